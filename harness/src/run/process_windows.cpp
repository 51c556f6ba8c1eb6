#include "run/entry.hpp"

#include <windows.h>
#include <shellapi.h>

#include "io/wide_text.hpp"

namespace brimlet::harness {

// The command line as the system holds it, in UTF-16, split by the system's own rules
// and converted to UTF-8: the narrow arguments of the C runtime would be in the local
// code page and lose every character outside it.
std::vector<std::string> process_arguments() {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) return arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_from_wide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

// A write to a pipe without a reader fails with an error of its own; there is no signal.
void keep_running_when_readers_leave() {}

}  // namespace brimlet::harness
