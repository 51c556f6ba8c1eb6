#include "term/open_terminal.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "term/console_terminal.hpp"
#include "term/description_terminal.hpp"
#include "term/terminfo_search.hpp"

namespace brimlet::harness {

std::unique_ptr<Terminal> open_terminal(const Environment& environment, const std::optional<std::string>& home,
                                        const DescriptionFiles& files, Sink& standard_out, ConsoleApi& console) {
    auto description = description_from_environment(environment, home, files);
    if (description.ok()) return std::make_unique<DescriptionTerminal>(std::move(description.value()), standard_out);
    return std::make_unique<ConsoleTerminal>(standard_out, console);
}

std::unique_ptr<Terminal> open_terminal(const Environment& environment, Sink& standard_out, ConsoleApi& console) {
    return open_terminal(environment, home_directory(environment), system_description_files(), standard_out,
                         console);
}

std::optional<std::string> home_directory(const Environment& environment) {
    if (auto home = environment.get("HOME"); home && !home->empty()) return home;

    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int code = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Account entries are small; the bound keeps a misbehaving lookup from growing forever.
        if (code == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
        return std::string{found->pw_dir};
    }
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace brimlet::harness
