/*
 * Reads JSON lines back through a python3 script, so that the tests do not judge the writer with
 * code of their own. The script prints one line of hex tokens for each object, json_object turns
 * the tokens into pairs again, and member looks up a key in them.
 */
#include "support.hpp"

#include <cstddef>

namespace brimlet::harness::testing {
namespace {

using test_support::from_hex;

// Keys and values are printed in hex so that spaces, equals signs and line feeds in them cannot
// split a token. The script asks for bool before int, because Python's bool is a subclass of int.
constexpr std::string_view json_lines_script = R"(import json, sys

def reject(name):
    raise ValueError('non-finite constant ' + name)

def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError('duplicate key')
    return pairs

data = open(sys.argv[1], 'rb').read().decode('utf-8')
if not data.endswith('\n'):
    sys.exit('no line feed after the last line')
for line in data[:-1].split('\n'):
    if not line.startswith('{'):
        sys.exit('not an object: ' + line)
    members = []
    for key, value in json.loads(line, object_pairs_hook=no_duplicates, parse_constant=reject):
        if isinstance(value, bool):
            tagged = 'b:' + ('true' if value else 'false')
        elif isinstance(value, int):
            tagged = 'i:' + str(value)
        elif isinstance(value, float):
            tagged = 'f:' + repr(value)
        elif isinstance(value, str):
            tagged = 's:' + value
        else:
            sys.exit('unexpected value in: ' + line)
        members.append(hexed(key) + '=' + hexed(tagged))
    print(' '.join(members))
)";

// The token 61=733a62 becomes the pair "a" and "s:b".
JsonObject json_object(const std::vector<std::string>& tokens) {
    JsonObject object;
    for (const std::string& token : tokens) {
        const std::size_t equals = token.find('=');
        object.emplace_back(from_hex(token.substr(0, equals)), from_hex(token.substr(equals + 1)));
    }
    return object;
}

}  // namespace

std::optional<JsonLines> parse_json_lines(std::string_view text) {
    return test_support::read_back(json_lines_script, text, &JsonLines::objects, json_object);
}

// The first match is enough, since the script refuses duplicate keys.
std::optional<std::string> member(const JsonObject& object, std::string_view key) {
    for (const auto& [k, v] : object) {
        if (k == key) return v;
    }
    return std::nullopt;
}

}  // namespace brimlet::harness::testing
