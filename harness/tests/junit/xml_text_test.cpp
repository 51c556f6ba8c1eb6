/*
 * Checks in three ways how text is written as CDATA and as an attribute value. Tables give the
 * exact output for chosen inputs, and a plain search-and-replace model is compared with cdata_form
 * for every short text over a small alphabet. Last, the inputs of both tables go into one
 * document, which must read back through a parser as the same text, apart from the changes a
 * parser itself makes. A new table row therefore joins the round trip too.
 */
#include "junit/xml_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace brimlet::harness {
namespace {

// U+FFFD in UTF-8, expected wherever the input has a broken byte sequence or a character XML does
// not allow.
const std::string fffd = "\xEF\xBF\xBD";

struct TextCase {
    std::string input;
    std::string written;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.input); }

// Line feeds stand between sections as references, and a run of them leaves no empty section
// inside, while the first and last sections stay even when empty. A sequence cut short gives one
// U+FFFD, not one per byte, as "\xE2\x82" shows. The text with a NUL is built with its length, 5,
// because a bare literal would end at the NUL.
std::vector<TextCase> cdata_cases() {
    return {
        {"", "<![CDATA[]]>"},
        {"a", "<![CDATA[a]]>"},
        {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"\n\n", "<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
        {"a\n\n\nb", "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[b]]>"},
        {"\nthread 'x' panicked:\nboom\n",
         "<![CDATA[]]>&#xA;<![CDATA[thread 'x' panicked:]]>&#xA;<![CDATA[boom]]>&#xA;<![CDATA[]]>"},
        {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
        {"]]]>>", "<![CDATA[]]]]]><![CDATA[>>]]>"},
        {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
        {"a]]>\n<?b", "<![CDATA[a]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?b]]>"},
        {"\r\n", "<![CDATA[\r]]>&#xA;<![CDATA[]]>"},
        {"say \"hi\" & <b>\t'x'", "<![CDATA[say \"hi\" & <b>\t'x']]>"},
        // What a check prints is kept, even the opener of a section right before a line feed.
        {"x<![CDATA[\ny", "<![CDATA[x<![CDATA[]]>&#xA;<![CDATA[y]]>"},
        {"<![CDATA[\n\n", "<![CDATA[<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
        {"<![CDATA[]]>", "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>"},
        {std::string("a\x01\x1F\x00z", 5), "<![CDATA[a" + fffd + fffd + fffd + "z]]>"},
        {"\x7F\xC2\x85", "<![CDATA[\x7F\xC2\x85]]>"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBC", "<![CDATA[" + fffd + fffd + fffd + "\xEF\xBF\xBC]]>"},
        {"cut \xE2\x82 and \xFF\n", "<![CDATA[cut " + fffd + " and " + fffd + "]]>&#xA;<![CDATA[]]>"},
    };
}

class CdataForm : public ::testing::TestWithParam<TextCase> {};

TEST_P(CdataForm, WrapsTheText) { EXPECT_EQ(cdata_form(GetParam().input), GetParam().written); }

INSTANTIATE_TEST_SUITE_P(Texts, CdataForm, ::testing::ValuesIn(cdata_cases()));

// The four replacements and the wrapper exactly as the report's rule states them.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, because `to` may contain `from`: the
    // replacement for "]]>" does, and searching it again would never end. `from` must not be
    // empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The order matters: the second and third steps insert "]]>" themselves, which the first would
// split if it ran after them. The fourth removes the empty section that "\n\n" leaves between its
// two references. The wrapper is added after that, so an empty text still gives one empty section.
std::string cdata_by_the_letter(std::string text) {
    text = replaced(text, "]]>", "]]]]><![CDATA[>");
    text = replaced(text, "<?", "<]]><![CDATA[?");
    text = replaced(text, "\n", "]]>&#xA;<![CDATA[");
    text = replaced(text, "<![CDATA[]]>", "");
    return "<![CDATA[" + text + "]]>";
}

// Only a printed section opener may come out differently from the rule as written.
TEST(CdataForm, AgreesWithTheRuleAsWrittenForEveryShortText) {
    // Without '!' and '[' no text here can contain a section opener, the one input where the two
    // may differ.
    const std::string alphabet = "a]><?\n";
    std::vector<std::string> texts{""};
    std::size_t compared = 0;
    for (std::size_t length = 1; length <= 6; ++length) {
        std::vector<std::string> longer;
        for (const std::string& text : texts) {
            for (const char c : alphabet) longer.push_back(text + c);
        }
        texts = std::move(longer);
        for (const std::string& text : texts) {
            // Stops at the first difference, since one wrong rule could otherwise report thousands
            // of texts.
            ASSERT_EQ(cdata_form(text), cdata_by_the_letter(text)) << ::testing::PrintToString(text);
            ++compared;
        }
    }
    // Six characters at lengths 1 to 6: 6 + 36 + 216 + 1296 + 7776 + 46656 = 55986.
    EXPECT_EQ(compared, 55986u);
}

// An ampersand is escaped even where it already begins a reference, so "&amp;" reads back as those
// five characters. An apostrophe may stay because the value is written between double quotes.
std::vector<TextCase> attribute_cases() {
    return {
        {"", ""},
        {"scheduler_backoff", "scheduler_backoff"},
        {"a & b < c > d \"e\"", "a &amp; b &lt; c &gt; d &quot;e&quot;"},
        {"it's", "it's"},
        {"line one\nline two\n", "line one&#xA;line two&#xA;"},
        {"tab\tand\rreturn", "tab\tand\rreturn"},
        {"&amp;", "&amp;amp;"},
        {"bell\x07", "bell" + fffd},
        {"\xFE name \xEF\xBF\xBF", fffd + " name " + fffd},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
}

class AttributeValue : public ::testing::TestWithParam<TextCase> {};

TEST_P(AttributeValue, EscapesMarkupAndLineFeeds) {
    EXPECT_EQ(xml_attribute_value(GetParam().input), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Texts, AttributeValue, ::testing::ValuesIn(attribute_cases()));

// A parser reads every literal carriage return as a line feed: the line feeds of the text
// are character references by now, so none of them pairs with a carriage return.
std::string parsed_text(const std::string& text) { return replaced(text, "\r", "\n"); }

// In an attribute a literal tab or carriage return reads as a space; "&#xA;" is kept as
// the line feed it stands for.
std::string parsed_attribute(const std::string& text) {
    std::string out;
    for (const char c : text) out += (c == '\t' || c == '\r') ? ' ' : c;
    return out;
}

TEST(XmlTextParsed, EveryFormReadsBackThroughAParser) {
    std::vector<std::string> inputs;
    for (const TextCase& c : cdata_cases()) inputs.push_back(c.input);
    for (const TextCase& c : attribute_cases()) inputs.push_back(c.input);

    std::string document = "<cases>";
    for (const std::string& input : inputs) {
        document += "<case value=\"" + xml_attribute_value(input) + "\">" + cdata_form(input) + "</case>";
    }
    document += "</cases>\n";

    // A complaint from xmllint does not end the test, so the parser's view of the same document is
    // reported as well.
    if (const auto lint = testing::xmllint(document)) {
        EXPECT_EQ(lint->status, 0) << lint->output;
    }
    const auto parsed = testing::parse_xml(document);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(parsed->ok) << parsed->error;
    // The root comes first in document order, so input i is element i + 1. The size is asserted
    // because the loop indexes by it.
    ASSERT_EQ(parsed->elements.size(), inputs.size() + 1);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const testing::XmlElement& element = parsed->elements[i + 1];
        // Replaced characters cannot be read back, so the expected text starts from xml_characters
        // and not from the raw input.
        const std::string characters = xml_characters(inputs[i]);
        // An element without character data has no text at all, which is what the empty input
        // gives.
        EXPECT_EQ(element.text.value_or(""), parsed_text(characters)) << ::testing::PrintToString(inputs[i]);
        ASSERT_EQ(element.attributes.size(), 1u);
        EXPECT_EQ(element.attributes[0].second, parsed_attribute(characters)) << ::testing::PrintToString(inputs[i]);
    }
}

}  // namespace
}  // namespace brimlet::harness
