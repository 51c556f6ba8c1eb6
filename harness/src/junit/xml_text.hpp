#pragma once

#include <string>
#include <string_view>

namespace brimlet::harness {

// The bytes as characters an XML 1.0 document may hold: read as UTF-8 with each
// invalid sequence replaced by U+FFFD, and each character XML 1.0 forbids even in CDATA
// (the C0 controls other than tab, line feed and carriage return; U+FFFE and U+FFFF)
// replaced by U+FFFD as well. A single stray byte would otherwise make the whole
// document ill-formed, and a CI server would drop the entire report.
std::string xml_characters(std::string_view bytes);

// The inside of a double-quoted attribute value: & < > " as entity references and each
// line feed as "&#xA;", so the document stays on one line.
std::string xml_attribute_value(std::string_view text);

// The text as CDATA sections: "]]>" and "<?" are split across two sections, each line
// feed becomes "&#xA;" between sections, and no empty section is left between two line
// feeds. Empty sections at either end stay: "a\n" gives
// "<![CDATA[a]]>&#xA;<![CDATA[]]>".
std::string cdata_form(std::string_view text);

}  // namespace brimlet::harness
