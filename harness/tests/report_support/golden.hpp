#pragma once

#include <string>

namespace brimlet::harness::testing {

// Compares `actual` with the golden file data/<name>, relative to the test program's
// working directory; with BRIMLET_UPDATE_BASELINES=1 the file is rewritten instead.
void expect_golden(const std::string& name, const std::string& actual);

}  // namespace brimlet::harness::testing
