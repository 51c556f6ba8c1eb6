#pragma once

#include <string_view>

// C's standard output and error streams, routed like the C++ streams while a check's
// output is captured; one implementation per platform (stdio_routing_posix.cpp,
// stdio_routing_windows.cpp).
namespace brimlet::detail {

// Routes stdout and stderr, once, before any check thread starts; where the platform
// routes them through the linker instead, nothing is left to do.
void route_stdio();

// Whether the calling thread's output is captured now, and handing `bytes` to its
// capture target: true when it has one, false (and nothing done) otherwise. Defined in
// capture.cpp.
bool capturing_output() noexcept;
bool capture_output(std::string_view bytes);

}  // namespace brimlet::detail
