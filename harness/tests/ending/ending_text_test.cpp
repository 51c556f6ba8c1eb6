// The one text that names how a check ended its process, whoever builds it: every kind of
// ending, with and without a known status, and the predicate a last report puts after
// the check's name.
#include "ending/ending_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brimlet::harness {
namespace {

// Signals that both platforms' tables name alike.
constexpr Cause sigterm{Cause::Kind::Signal, 15};
constexpr Cause sigint{Cause::Kind::Signal, 2};

TEST(EndingText, EachEndingHasOneText) {
    struct Case {
        EndingFacts facts;
        std::string text;
    };
    const Case cases[] = {
        {{Ending::Signal, sigterm, std::nullopt, {}}, "the check ended the process: signal 15 (SIGTERM)"},
        {{Ending::Terminate, sigint, std::nullopt, " after an exception of type `E` escaped"},
         "the check ended the process: std::terminate was called after an exception of type `E` escaped"},
        {{Ending::Exit, {}, 3, {}}, "the check called exit(3)"},
        {{Ending::Exit, {}, std::nullopt, {}}, "the check called exit"},
        {{Ending::QuickExit, {}, 4, {}}, "the check called quick_exit(4)"},
        {{Ending::UnderscoreExit, {}, -1, {}}, "the check called _exit(-1)"},
        {{Ending::UnderscoreExit, {}, 0, "ExitProcess"}, "the check called ExitProcess(0)"},
        {{Ending::Uncatchable, sigint, std::nullopt, {}},
         "the check ended the process by a stop that cannot be caught: signal 2 (SIGINT)"},
        {{Ending::Uncatchable, {}, 3, {}}, "the check ended the process by a stop that cannot be caught: exit status 3"},
        // No handler spoke.
        {{std::nullopt, sigterm, std::nullopt, {}}, "the check ended the process: signal 15 (SIGTERM)"},
        {{std::nullopt, {}, 0, {}}, "the check ended the process with exit status 0"},
        {{std::nullopt, {}, 120, {}, true},
         "the check closed or replaced the descriptors of the worker's channels to the run"},
        {{std::nullopt, {Cause::Kind::Signal, 200}, std::nullopt, {}}, "the check ended the process: signal 200"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ending_text(c.facts), c.text);
        FixedText predicate;
        put_ending_predicate(predicate, c.facts);
        EXPECT_EQ("the check" + std::string(predicate.view()), c.text);
    }
    EXPECT_EQ(cause_text({Cause::Kind::Exception, 0xC0000005u}).substr(0, 20), "exception 0xC0000005");
    EXPECT_EQ(cause_text({}), "");
    EXPECT_EQ(stopped_run_text(15), "the run was stopped by signal 15 (SIGTERM) while the check ran");
}

}  // namespace
}  // namespace brimlet::harness
