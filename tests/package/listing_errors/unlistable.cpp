// Stands in for a check program whose listing goes wrong; see CMakeLists.txt.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

int main() {
    constexpr std::string_view mode = UNLISTABLE_MODE;
    if (mode == "exit_status") {
        std::puts("first_check: test");
        std::fputs("cannot list: the registry is broken\n", stderr);
        return 3;
    }
    if (mode == "not_a_listing") {
        std::puts("first_check: test");
        std::puts("Usage: unlistable [OPTIONS]");
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}
