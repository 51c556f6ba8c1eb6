#include "io/sink.hpp"

namespace brimlet::harness {

IoStatus StringSink::write(std::string_view bytes) {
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
