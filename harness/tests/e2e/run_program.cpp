/*
 * Prepares the arguments and environment of a child program's run and evens out its printed text,
 * so that the output of two runs can be compared.
 */
#include "run_program.hpp"

#include <regex>

namespace brimlet::e2e {

ProgramSpec unstable_run(std::string program, std::vector<std::string> args, std::map<std::string, std::string> env) {
    // emplace leaves an existing entry alone, so a caller's own value for this variable wins.
    env.emplace("BRIMLET_TEST_UNSTABLE", "1");
    return ProgramSpec{std::move(program), std::move(args), std::move(env)};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string normalise(std::string text) {
    static const std::regex finished("finished in [0-9]+\\.[0-9]+s");
    // The quote and "panicked at" are part of the pattern, so other numbers in brackets stay as
    // they are.
    static const std::regex thread_id("' \\([0-9]+\\) panicked at");
    static const std::regex check_time(" <[0-9]+\\.[0-9]{3}s>");
    text = std::regex_replace(text, finished, "finished in <time>");
    text = std::regex_replace(text, thread_id, "' (<tid>) panicked at");
    text = std::regex_replace(text, check_time, " <<time>>");
    return text;
}

}  // namespace brimlet::e2e
