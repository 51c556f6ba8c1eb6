/*
 * Builds the error from errno, so call it straight after the failure.
 */
#include "io/system_error.hpp"

#include <cerrno>

namespace brimlet::harness {

OutputError last_system_error() { return OutputError::from_errno(errno); }

}  // namespace brimlet::harness
