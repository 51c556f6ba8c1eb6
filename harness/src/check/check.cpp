#include <brimlet/check.hpp>

namespace brimlet {

std::string termination_failure_text(long long code) {
    return "the test returned a termination value with a non-zero status code (" + std::to_string(code) +
           ") which indicates a failure";
}

}  // namespace brimlet
