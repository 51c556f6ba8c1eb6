/*
 * Turns system error numbers into OutputError values and renders them as text. The number is
 * reduced to a coarse kind but also kept as it is, so codes that share a kind can still be told
 * apart in the message. The factories leave the file name empty; code that knows the file fills it
 * in afterwards.
 */
#include "io/output_error.hpp"

#include <cerrno>
#include <cstring>

namespace brimlet::harness {
namespace {

OutputError::Kind kind_of(int code) {
    switch (code) {
        case ENOENT: return OutputError::Kind::NotFound;
        case EACCES:
        case EPERM: return OutputError::Kind::PermissionDenied;
        case EPIPE: return OutputError::Kind::BrokenPipe;
        case ENOSPC: return OutputError::Kind::StorageFull;
        case EISDIR: return OutputError::Kind::IsADirectory;
        default: return OutputError::Kind::Other;
    }
}

const char* kind_text(OutputError::Kind kind) {
    switch (kind) {
        case OutputError::Kind::NotFound: return "not found";
        case OutputError::Kind::PermissionDenied: return "permission denied";
        case OutputError::Kind::BrokenPipe: return "broken pipe";
        case OutputError::Kind::StorageFull: return "storage full";
        case OutputError::Kind::IsADirectory: return "is a directory";
        case OutputError::Kind::InvalidData: return "invalid data";
        // Other leaves the switch for the shared fallback below, which also covers a value outside
        // the enumeration.
        case OutputError::Kind::Other: break;
    }
    return "other error";
}

}  // namespace

OutputError OutputError::from_errno(int code) { return {kind_of(code), code, std::strerror(code), {}}; }

OutputError OutputError::invalid_data(std::string message) {
    return {Kind::InvalidData, 0, std::move(message), {}};
}

std::string describe(const OutputError& error) {
    std::string text = error.file.empty() ? std::string{} : error.file + ": ";
    text += kind_text(error.kind);
    text += ": ";
    text += error.message;
    // Code 0 means no system error, so invalid data with the message "bad name" reads "invalid
    // data: bad name" without a number.
    if (error.code != 0) text += " (os error " + std::to_string(error.code) + ")";
    return text;
}

}  // namespace brimlet::harness
