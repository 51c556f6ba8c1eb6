#include <brimlet/thread_identity.hpp>

#include "system.hpp"

namespace brimlet {
namespace {

thread_local std::string given_name;
thread_local bool has_given_name = false;

}  // namespace

std::string_view current_thread_name() noexcept {
    if (has_given_name) return given_name;
    return detail::is_main_thread() ? std::string_view{"main"} : std::string_view{"<unnamed>"};
}

void set_current_thread_name(std::string name) {
    detail::set_system_thread_name(name);
    given_name = std::move(name);
    has_given_name = true;
}

std::uint64_t current_thread_id() noexcept { return detail::system_thread_id(); }

}  // namespace brimlet
