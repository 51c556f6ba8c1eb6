#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <brimlet/capture.hpp>
#include "run/check_launcher.hpp"
#include "run/launch.hpp"
#include "ending/handover_slots.hpp"
#include "run/worker_protocol.hpp"

namespace brimlet::harness {

// --force-run-in-process, while a run waits for its plain checks: the handover (its
// slots and what handlers do with them are ending/handover_slots.hpp's). The launcher
// here takes the handovers, reports the checks whose threads ended the process through
// the usual formatter calls, and the run then ends the program itself. The main
// thread's own ending, or one outside the run, keeps the platform's direct last report.

// start_in_process_launcher and finish_in_process_run (worker.hpp) are the handover's:
// the launcher takes the handovers, and the end takes those that came after it had
// gone and, when a thread is parked or the run was stopped with checks still running,
// ends the program at once with 101 through the platform.


}  // namespace brimlet::harness
