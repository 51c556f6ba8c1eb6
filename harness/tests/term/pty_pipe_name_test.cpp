/*
 * Runs is_pty_pipe_name over a table of literal pipe names, so the rule can be tested without real
 * pipes.
 */
#include "term/pty_pipe_name.hpp"

#include <gtest/gtest.h>

namespace brimlet::harness {
namespace {

TEST(PtyPipeName, TellsTheTerminalPipesOfMsysAndCygwinFromOtherPipes) {
    struct Case {
        const char* name;
        bool terminal;
    };
    // An accepted name has a backslash, msys or cygwin, a hexadecimal key in either case, pty with
    // a number, and to-master or from-master. After master a name may end or go on with -nat or
    // -cyg, but "masterful" is refused.
    const Case cases[] = {
        {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
        {"\\msys-1888ae32e00d56aa-pty12-from-master", true},
        {"\\cygwin-e022582115c10879-pty3-to-master", true},
        {"\\cygwin-E022582115C10879-pty3-to-master-nat", true},
        {"\\msys-1888ae32e00d56aa-pty0-to-master-cyg", true},
        {"msys-1888ae32e00d56aa-pty0-to-master", false},      // no leading backslash
        {"\\msys--pty0-to-master", false},                    // no installation key
        {"\\msys-1888ae32e00d56ag-pty0-to-master", false},    // key not hexadecimal
        {"\\msys-1888ae32e00d56aa-pty-to-master", false},     // no terminal number
        {"\\msys-1888ae32e00d56aa-ptyx-to-master", false},
        {"\\msys-1888ae32e00d56aa-pty0-to-slave", false},
        {"\\msys-1888ae32e00d56aa-pty0-to-masterful", false},
        {"\\msys-1888ae32e00d56aa-pipe-0x1", false},          // an ordinary MSYS pipe
        {"\\mingw-1888ae32e00d56aa-pty0-to-master", false},
        {"", false},
    };
    // EXPECT lets the remaining names run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(is_pty_pipe_name(c.name), c.terminal) << c.name;
}

}  // namespace
}  // namespace brimlet::harness
