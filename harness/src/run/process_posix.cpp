#include "run/entry.hpp"

#include <csignal>
#include <fstream>
#include <iterator>

namespace brimlet::harness {

std::vector<std::string> process_arguments() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        arguments.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return arguments;
}

// A reader that goes away must show up as a write error, not end the process.
void keep_running_when_readers_leave() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace brimlet::harness
