#pragma once

#include <string_view>

#include "io/sink.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness {

// The listing of the plain formats: "{name}: {type}" per entry, then, unless it is the
// terse form, an empty line (when anything was listed) and "N tests, M benchmarks".
class PlainListing {
public:
    PlainListing(Sink& out, bool with_summary) noexcept : out_(out), with_summary_(with_summary) {}

    IoStatus entry(const CheckDescriptor& descriptor, std::string_view type_word);
    IoStatus summary(const DiscoveryCounts& counts);

private:
    Sink& out_;
    bool with_summary_;
};

}  // namespace brimlet::harness
