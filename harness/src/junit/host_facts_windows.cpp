/*
 * Answers the same two queries through Windows calls, giving the name as UTF-8.
 */
#include "junit/host_facts.hpp"

#include <windows.h>

#include "io/wide_text.hpp"

namespace brimlet::harness {

std::string host_name() {
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(host, &size)) return {};
    // On success `size` holds the name's length without its terminator, so the view covers just
    // the name.
    return utf8_from_wide(std::wstring_view(host, size));
}

std::tm utc_calendar(std::time_t moment) {
    std::tm parts{};
    ::gmtime_s(&parts, &moment);
    return parts;
}

}  // namespace brimlet::harness
