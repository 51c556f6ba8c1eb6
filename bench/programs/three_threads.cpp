// The floor of a small check program: an empty C++ program that starts three threads
// at once and joins them.
#include <thread>

int main() {
    std::thread a([] {}), b([] {}), c([] {});
    a.join();
    b.join();
    c.join();
}
