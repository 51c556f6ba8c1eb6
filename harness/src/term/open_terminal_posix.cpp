/*
 * Finds the user's home directory, from HOME or else from the account database, and tells whether
 * standard output is a terminal.
 */
#include "term/open_terminal.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace brimlet::harness {

std::optional<std::string> home_directory(const Environment& environment) {
    if (auto home = environment.get("HOME"); home && !home->empty()) return home;

    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        // ERANGE means the buffer was too small, so its size doubles, say from 1024 to 2048, and
        // the lookup runs again.
        const int code = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Account entries are small; the bound keeps a misbehaving lookup from growing forever.
        if (code == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
        // pw_dir points into the buffer, so its text is copied before the buffer goes away.
        return std::string{found->pw_dir};
    }
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace brimlet::harness
