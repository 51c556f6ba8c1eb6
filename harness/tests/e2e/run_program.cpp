#include "run_program.hpp"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace brimlet::e2e {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::string normalise(std::string text) {
    static const std::regex finished("finished in [0-9]+\\.[0-9]+s");
    static const std::regex thread_id("' \\([0-9]+\\) panicked at");
    static const std::regex check_time(" <[0-9]+\\.[0-9]{3}s>");
    text = std::regex_replace(text, finished, "finished in <time>");
    text = std::regex_replace(text, thread_id, "' (<tid>) panicked at");
    text = std::regex_replace(text, check_time, " <<time>>");
    return text;
}

std::string golden(const std::string& name, const std::string& actual) {
    const std::string path = "data/" + name;
    if (std::getenv("BRIMLET_UPDATE_BASELINES") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return actual;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace brimlet::e2e
