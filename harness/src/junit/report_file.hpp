#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/output_error.hpp"
#include "io/sink.hpp"

namespace brimlet::harness {

// The report file. At a regular file (or a link to one, which stays a link) or at a path
// where nothing is yet, the report is written beside its place and moved there whole
// when the run has finished: a reader (or a second run writing the same path, as tests
// run side by side do) never meets half a document, and a run killed at any moment
// leaves the earlier report as it was, never a missing file. That earlier report can
// then stand where the new one should: TEST_PREMATURE_EXIT_FILE, which stays after such
// a run, tells a test runner so. A run that ends on its own without its report abandons
// it, and no older report stands in for it. The new file keeps the old one's mode (and
// owner, where the system lets it). A device or a FIFO is written in place, never
// removed or replaced. The temporary file goes away with this object unless it was put
// in place.
class ReportFile {
public:
    // Errors as opening the path would give them (a missing folder, a folder at the
    // path, a file the user may not write, a FIFO that nobody reads, a folder where no
    // file can be made beside it), naming the file by `role` as the user knows it
    // ("XML_OUTPUT_FILE `path`").
    static Result<std::unique_ptr<ReportFile>> open(const std::string& path, std::string_view role);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    Sink& sink() noexcept { return sink_; }
    // Moves the written file to its place; a device or FIFO has had every byte already.
    IoStatus put_in_place();
    // For a run that could not finish its report: the written part goes, and so does the
    // older report that was at the path (unless another file has taken its place since;
    // a device or FIFO stays).
    void abandon() noexcept;

private:
    // The report that was at the place when the run began, if any, as the system knows it
    // (device and inode, or volume and file index).
    struct Earlier {
        bool exists = false;
        std::uint64_t volume = 0;
        std::uint64_t index = 0;
    };

    ReportFile(std::string place, std::string temporary, Earlier earlier, int fd, std::string file) noexcept
        : place_(std::move(place)),
          temporary_(std::move(temporary)),
          earlier_(earlier),
          sink_(fd, true, file),
          file_(std::move(file)) {}

    std::string place_;      // where the report goes: the path, or the file its links lead to
    std::string temporary_;  // empty when written in place, or once in place
    Earlier earlier_;
    FdSink sink_;
    std::string file_;  // the name in errors
};

}  // namespace brimlet::harness
