/*
 * Answers the host name and UTC calendar queries through POSIX calls.
 */
#include "junit/host_facts.hpp"

#include <climits>
#include <unistd.h>

namespace brimlet::harness {

std::string host_name() {
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte is kept out of the call and stays zero, so the name is terminated even if cut
    // short.
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::tm utc_calendar(std::time_t moment) {
    std::tm parts{};
    ::gmtime_r(&moment, &parts);
    return parts;
}

}  // namespace brimlet::harness
