/*
 * Has outside programs judge XML that the tests produce. parse_xml gives read_back a Python script
 * and the text, and xml_element turns the tokens of a printed line into an element; the two
 * xmllint calls go straight to run_tool.
 */
#include "support.hpp"

#include <cstddef>

namespace brimlet::harness::testing {
namespace {

using test_support::from_hex;

// Names, values and text are printed in hex, so a space, '=' or line feed inside them cannot break
// the space-separated line that xml_element takes apart.
constexpr std::string_view xml_script = R"(import sys
import xml.etree.ElementTree as ET

root = ET.parse(sys.argv[1]).getroot()
for element in root.iter():
    parts = [hexed(element.tag)]
    parts += ['a' + hexed(k) + '=' + hexed(v) for k, v in element.attrib.items()]
    if element.text is not None:
        parts.append('t=' + hexed(element.text))
    print(' '.join(parts))
)";

XmlElement xml_element(const std::vector<std::string>& tokens) {
    XmlElement element;
    // The script prints every element's tag first, so a line is never empty.
    element.tag = from_hex(tokens.at(0));
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // Hex holds no '=', so the first one is the separator: "a6964=3132" splits into 6964
        // ("id") and 3132 ("12").
        const std::size_t equals = token.find('=');
        if (token[0] == 't') {
            element.text = from_hex(token.substr(equals + 1));
        } else {
            element.attributes.emplace_back(from_hex(token.substr(1, equals - 1)), from_hex(token.substr(equals + 1)));
        }
    }
    return element;
}

}  // namespace

std::optional<XmlDocument> parse_xml(std::string_view text) {
    return test_support::read_back(xml_script, text, &XmlDocument::elements, xml_element);
}

std::optional<ToolRun> xmllint(std::string_view text) { return test_support::run_tool("xmllint --noout", "", text); }

std::optional<ToolRun> xmllint_schema(std::string_view text) {
    return test_support::run_tool("xmllint --noout --schema ci_junit.xsd", "", text);
}

}  // namespace brimlet::harness::testing
