#pragma once

#include <memory>
#include <string>

#include "io/output_error.hpp"
#include "io/sink.hpp"

namespace brimlet::harness {

// The report file, written beside its place and moved there whole when the run has
// finished: a reader (or a second run writing the same path, as tests run side by side
// do) never meets half a document. An earlier report at the path is removed when the
// file is opened, so a run that ends before it could write leaves none behind. The
// temporary file goes away with this object unless it was put in place.
class ReportFile {
public:
    // Errors as opening the path would give them: a missing folder, a folder at the path.
    static Result<std::unique_ptr<ReportFile>> open(const std::string& path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    Sink& sink() noexcept { return sink_; }
    // Moves the written file to its path.
    IoStatus put_in_place();

private:
    ReportFile(std::string path, std::string temporary, int fd) noexcept
        : path_(std::move(path)), temporary_(std::move(temporary)), sink_(fd, true) {}

    std::string path_;
    std::string temporary_;  // empty once in place
    FdSink sink_;
};

}  // namespace brimlet::harness
