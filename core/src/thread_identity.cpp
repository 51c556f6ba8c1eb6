#include <brimlet/thread_identity.hpp>

#include <mutex>
#include <string>
#include <unordered_set>

#include "system.hpp"

namespace brimlet {
namespace {

// Names given as strings, each kept once for the life of the process: a thread holds
// only a view of its own, since a thread_local with a destructor is not safe on every
// toolchain (see thread_slot.hpp).
// Never destroyed: threads that a run left behind may still ask for their names while
// the process ends.
const std::string& kept_name(std::string name) {
    static auto* const mutex = new std::mutex;
    static auto* const names = new std::unordered_set<std::string>;
    const std::lock_guard lock(*mutex);
    return *names->insert(std::move(name)).first;
}

thread_local constinit std::string_view given_name;
thread_local constinit bool has_given_name = false;

}  // namespace

std::string_view current_thread_name() noexcept {
    if (has_given_name) return given_name;
    return detail::is_main_thread() ? std::string_view{"main"} : std::string_view{"<unnamed>"};
}

void set_current_thread_name(std::string name) {
    set_current_thread_lasting_name(kept_name(std::move(name)));
}

void set_current_thread_lasting_name(std::string_view name) {
    detail::set_system_thread_name(name);
    given_name = name;
    has_given_name = true;
}

std::uint64_t current_thread_id() noexcept { return detail::system_thread_id(); }

}  // namespace brimlet
