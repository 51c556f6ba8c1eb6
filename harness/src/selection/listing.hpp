#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include <brimlet/check.hpp>
#include "io/output_error.hpp"
#include "io/sink.hpp"
#include "options/run_options.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness {

// Creates, or empties, the log file at a path.
using LogOpener = std::function<Result<std::unique_ptr<Sink>>(const std::string& path)>;

Result<std::unique_ptr<Sink>> open_log_file(const std::string& path);

// Lists the selected entries in registry order through `formatter`, and into the log file
// when one is set, as "{type} {name}" lines. The log is opened before anything is written,
// so a log that cannot be created leaves the listing unwritten. Returns the first output
// error; whatever was written before it stays written.
IoStatus list_checks(const RunOptions& options, std::span<const CheckDescriptor> registry,
                     ReportFormatter& formatter, const LogOpener& open_log = open_log_file);

}  // namespace brimlet::harness
