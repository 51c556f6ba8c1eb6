#include "thread_inheritance.hpp"

// Windows has no symbol interposition to put a thread start in front of the system's
// (CreateThread is called through an import table and _beginthreadex from inside the C
// runtime): a plain std::thread there starts without the check's capture target, tally
// and tag, and spawn_captured is the way to pass them on.
namespace brimlet::detail {

void link_thread_inheritance() noexcept {}

}  // namespace brimlet::detail
