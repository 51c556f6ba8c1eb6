// Stands in for a check program whose listing goes wrong; see CMakeLists.txt. It uses no
// library and no recent language level, so it builds with any compiler's default.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main() {
    const char* mode = UNLISTABLE_MODE;
    if (std::strcmp(mode, "exit_status") == 0) {
        std::puts("first_check: test");
        std::fputs("cannot list: the registry is broken\n", stderr);
        return 3;
    }
    if (std::strcmp(mode, "not_a_listing") == 0) {
        std::puts("first_check: test");
        std::puts("Usage: unlistable [OPTIONS]");
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}
