#include <gtest/gtest.h>
#include "run_program.hpp"
namespace brimlet::e2e { namespace { TEST(Isolation, Placeholder) {} } }
