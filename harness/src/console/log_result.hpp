#pragma once

#include "io/sink.hpp"
#include "outcome/outcome.hpp"

namespace brimlet::harness {

// One result line of the log file: "{result} {name}", " <{time}>" when the check was
// timed, then a line feed. Written piece by piece, never coloured, whatever the format.
IoStatus log_result(Sink& log, const CompletedCheck& completed);

}  // namespace brimlet::harness
