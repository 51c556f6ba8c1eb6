#include <algorithm>
#include <mutex>
#include <tuple>
#include <vector>

#include <brimlet/declare.hpp>

namespace brimlet {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<CheckDescriptor> checks;
};

// Function-local, so that it exists before the first static initialiser of any file
// registers into it, whatever order the files are initialised in.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

namespace detail {

void register_check(const CheckDescriptor& descriptor) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.checks.push_back(descriptor);
}

}  // namespace detail

std::vector<CheckDescriptor> registered_checks() {
    std::vector<CheckDescriptor> checks;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        checks = r.checks;
    }
    // Static initialisers run in link order; the registry must not depend on it.
    std::sort(checks.begin(), checks.end(), [](const CheckDescriptor& a, const CheckDescriptor& b) {
        return std::tie(a.name, a.source_path, a.start_line) < std::tie(b.name, b.source_path, b.start_line);
    });
    return checks;
}

}  // namespace brimlet
