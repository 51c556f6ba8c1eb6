/*
 * Turns an opened path into a sink that owns its descriptor, and gives an in-memory sink that can
 * fail at a chosen size.
 */
#include "io/sink.hpp"

#include "io/file_open.hpp"

namespace brimlet::harness {

Result<FdSink> create_file(const std::string& path, std::string_view role) {
    std::string file = role.empty() ? std::string{} : std::string{role} + " `" + path + "`";
    Result<OpenedFile> opened = open_for_writing(path, OpenMode::CreateOrEmpty);
    if (!opened.ok()) {
        OutputError error = opened.error();
        error.file = std::move(file);
        return error;
    }
    return FdSink(opened.value().fd, true, std::move(file));
}

IoStatus StringSink::write(std::string_view bytes) {
    // With `fail_after` 10 and 8 bytes held, a write of 5 keeps 2 and fails; a write of 2 still
    // succeeds.
    if (fail_after && text.size() + bytes.size() > *fail_after) {
        text.append(bytes.substr(0, *fail_after - text.size()));
        return error;
    }
    text.append(bytes);
    return std::nullopt;
}

IoStatus StringSink::flush() {
    ++flushes;
    return std::nullopt;
}

}  // namespace brimlet::harness
