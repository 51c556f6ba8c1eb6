/*
 * Reads a test run's JSON stream or JUnit XML document back into one `ReadBack`, and checks that
 * or the console text against how a check was meant to end its process. Two small parsers do the
 * reading, each eating a `string_view` from the front: `JsonObject` takes one line at a time,
 * `XmlDocument` builds a whole tree of `Element`. Malformed input comes back as an empty optional,
 * which the readers turn into `ok == false` with a reason, never an exception of their own.
 * `expect_crash_run` therefore looks at `ok` before anything else.
 */
#include "crash_expectations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

// Appends one code point as one to four bytes: the first byte's high bits give the length, and
// each later byte carries six bits under 0x80. For example 0xE9 becomes C3 A9, and 0x20AC becomes
// E2 82 AC.
void put_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::optional<std::uint32_t> hex_number(std::string_view digits) {
    // Eight hex digits fill 32 bits exactly, so the loop below cannot overflow. Refusing an empty
    // string makes `&#x;` a bad reference instead of character 0.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // "1f" goes 0, 1, then 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// One line of the JSON stream: an object of strings, numbers, booleans and nulls, the
// strings unescaped and the rest as written.
class JsonObject {
public:
    // Only a view is kept, so the text must outlive the parser. Parsing uses the view up, so an
    // object is good for one `parse()`.
    explicit JsonObject(std::string_view text) : rest_(text) {}

    // Accepts the line only if one flat object fills it. Nested objects and arrays are refused,
    // because `value_text` finds no value at a bracket.
    std::optional<std::map<std::string, std::string>> parse() {
        std::map<std::string, std::string> fields;
        if (!take('{')) return std::nullopt;
        if (!take('}')) {
            // After a comma another name must follow, so `{"a":1,}` fails in `string` on the
            // closing brace.
            do {
                std::string name, value;
                if (!string(name) || !take(':') || !value_text(value)) return std::nullopt;
                // `emplace` leaves an existing name alone and reports false, so a repeated field
                // fails the line instead of one value silently hiding the other.
                if (!fields.emplace(std::move(name), std::move(value)).second) return std::nullopt;
            } while (take(','));
            if (!take('}')) return std::nullopt;
        }
        skip_space();
        if (!rest_.empty()) return std::nullopt;
        return fields;
    }

private:
    // Carriage return is not in the set, so a line ending in CR LF is refused: the CR is still
    // there when `parse` checks that nothing is left.
    void skip_space() {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) rest_.remove_prefix(1);
    }
    // Skips blanks first and consumes the character only on a match, so a failed `take` can be
    // followed by a try for another character.
    bool take(char c) {
        skip_space();
        if (rest_.empty() || rest_.front() != c) return false;
        rest_.remove_prefix(1);
        return true;
    }
    // Appends the unescaped text to `out` and needs both quotes. On failure `out` may hold a part
    // of the string, which `parse` throws away.
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (!rest_.empty()) {
            const char c = rest_.front();
            rest_.remove_prefix(1);
            if (c == '"') return true;
            // Control characters have to arrive escaped. The cast matters where `char` is signed:
            // without it the bytes of UTF-8 text would be negative and be refused here too.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (rest_.empty()) return false;
            const char escaped = rest_.front();
            rest_.remove_prefix(1);
            switch (escaped) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    // `remove_prefix` past the end is undefined, so the length is checked before
                    // the four digits are taken.
                    if (rest_.size() < 4) return false;
                    auto code = hex_number(rest_.substr(0, 4));
                    rest_.remove_prefix(4);
                    if (!code) return false;
                    // A high surrogate is only half a character and must be followed at once by an
                    // escaped low one. D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600, written as four bytes of UTF-8 rather than two groups of three.
                    if (*code >= 0xD800 && *code < 0xDC00) {
                        if (rest_.size() < 6 || rest_.substr(0, 2) != "\\u") return false;
                        const auto low = hex_number(rest_.substr(2, 4));
                        rest_.remove_prefix(6);
                        if (!low || *low < 0xDC00 || *low >= 0xE000) return false;
                        code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    put_utf8(out, *code);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    // Loses the difference between the string "true" and the bare word, since both come out as the
    // same text.
    bool value_text(std::string& out) {
        skip_space();
        if (!rest_.empty() && rest_.front() == '"') return string(out);
        for (const std::string_view word : {"true", "false", "null"}) {
            // `substr` clamps to what is left, so a short rest compares unequal. Something like
            // `truex` passes here but fails in `parse`, which wants a comma or brace next.
            if (rest_.substr(0, word.size()) == word) {
                out = word;
                rest_.remove_prefix(word.size());
                return true;
            }
        }
        std::size_t length = 0;
        // Finds where the number ends and copies its characters; nothing is converted, so counts
        // are later compared as text.
        while (length < rest_.size() && std::string_view("0123456789+-.eE").find(rest_[length]) != std::string_view::npos) {
            ++length;
        }
        if (length == 0) return false;
        out = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return true;
    }

    std::string_view rest_;
};

// `text` joins the character data directly inside the element, around any children; a child's text
// stays in the child.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
    std::string text;

    // Looks at direct children only and returns the first match or null. The pointer leads into
    // `children`, so it lasts only as long as this element stays alive and unchanged.
    const Element* child(std::string_view wanted) const {
        for (const Element& element : children) {
            if (element.name == wanted) return &element;
        }
        return nullptr;
    }
};

// An XML document: the declaration, comments, elements with attributes, text with
// character and entity references, and CDATA sections; tags must match.
class XmlDocument {
public:
    explicit XmlDocument(std::string_view text) : rest_(text) {}

    // One root element, with only blanks, declarations and comments allowed around it. After an
    // empty result `error()` has the reason.
    std::optional<Element> parse() {
        skip_misc();
        Element root;
        if (!element(root)) return std::nullopt;
        skip_misc();
        if (!rest_.empty()) {
            fail("text after the root element");
            return std::nullopt;
        }
        return root;
    }
    const std::string& error() const { return error_; }

private:
    // Returns false so that a caller can record the reason and give up in one statement. The first
    // reason is kept.
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }
    bool starts(std::string_view prefix) const { return rest_.substr(0, prefix.size()) == prefix; }
    void skip_space() {
        while (!rest_.empty() && std::string_view(" \t\r\n").find(rest_.front()) != std::string_view::npos) {
            rest_.remove_prefix(1);
        }
    }
    bool skip_past(std::string_view end) {
        const std::size_t at = rest_.find(end);
        if (at == std::string_view::npos) return false;
        rest_.remove_prefix(at + end.size());
        return true;
    }
    // An unclosed declaration or comment is left in place, so after the root it is reported as
    // leftover text.
    void skip_misc() {
        for (;;) {
            skip_space();
            if (starts("<?")) {
                if (!skip_past("?>")) return;
            } else if (starts("<!--")) {
                if (!skip_past("-->")) return;
            } else {
                return;
            }
        }
    }
    // Takes everything up to a blank, `/`, `>` or `=`, and is empty when one of those comes first.
    // Callers must check for that.
    std::string name() {
        std::size_t length = 0;
        while (length < rest_.size() && std::string_view(" \t\r\n/>=").find(rest_[length]) == std::string_view::npos) {
            ++length;
        }
        std::string text(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return text;
    }
    // Expects `rest_` to start with the ampersand, which `substr(1, end - 1)` drops along with the
    // semicolon. Both `&#x41;` and `&#65;` append "A"; an unknown name is an error, not passed on
    // as text.
    bool reference(std::string& out) {
        const std::size_t end = rest_.find(';');
        if (end == std::string_view::npos) return false;
        const std::string_view entity = rest_.substr(1, end - 1);
        rest_.remove_prefix(end + 1);
        if (entity == "amp") out += '&';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.substr(0, 2) == "#x") {
            const auto code = hex_number(entity.substr(2));
            if (!code) return false;
            put_utf8(out, *code);
        } else if (!entity.empty() && entity.front() == '#') {
            std::uint32_t code = 0;
            for (const char c : entity.substr(1)) {
                if (c < '0' || c > '9') return false;
                code = code * 10 + static_cast<std::uint32_t>(c - '0');
            }
            // For `&#;` the loop above has no digits to reject and leaves 0, so the missing number
            // is caught here.
            if (entity.size() < 2) return false;
            put_utf8(out, code);
        } else {
            return false;
        }
        return true;
    }
    // Parses from `<` to the matching end tag, calling itself for each child, so nesting depth is
    // also call depth.
    bool element(Element& out) {
        if (!starts("<")) return fail("no element where one should start");
        rest_.remove_prefix(1);
        out.name = name();
        if (out.name.empty()) return fail("an element without a name");
        for (;;) {
            skip_space();
            if (starts("/>")) {
                rest_.remove_prefix(2);
                return true;
            }
            if (starts(">")) {
                rest_.remove_prefix(1);
                break;
            }
            std::string attribute = name();
            skip_space();
            if (attribute.empty() || !starts("=")) return fail("a bad attribute in <" + out.name + ">");
            rest_.remove_prefix(1);
            skip_space();
            if (rest_.empty() || (rest_.front() != '"' && rest_.front() != '\'')) {
                return fail("an attribute value without quotes");
            }
            const char quote = rest_.front();
            rest_.remove_prefix(1);
            std::string value;
            while (!rest_.empty() && rest_.front() != quote) {
                if (rest_.front() == '<') return fail("'<' in an attribute value");
                if (rest_.front() == '&') {
                    if (!reference(value)) return fail("a bad reference");
                    // `reference` has already consumed its characters; falling through would also
                    // add the one after them.
                    continue;
                }
                value += rest_.front();
                rest_.remove_prefix(1);
            }
            if (rest_.empty()) return fail("an attribute value without its end");
            rest_.remove_prefix(1);
            if (!out.attributes.emplace(std::move(attribute), std::move(value)).second) {
                return fail("an attribute twice in <" + out.name + ">");
            }
        }
        // The order of the tests matters: end tags, CDATA and comments also begin with `<`, so the
        // plain `<` of a child element must come after them.
        for (;;) {
            if (rest_.empty()) return fail("<" + out.name + "> is not closed");
            if (starts("</")) {
                rest_.remove_prefix(2);
                const std::string closing = name();
                skip_space();
                if (closing != out.name || !starts(">")) {
                    return fail("<" + out.name + "> closed by </" + closing + ">");
                }
                rest_.remove_prefix(1);
                return true;
            }
            if (starts("<![CDATA[")) {
                rest_.remove_prefix(9);
                const std::size_t end = rest_.find("]]>");
                if (end == std::string_view::npos) return fail("a CDATA section without its end");
                // Copied as it stands, with no references resolved: `&amp;` in a CDATA section
                // stays five characters.
                out.text += rest_.substr(0, end);
                rest_.remove_prefix(end + 3);
            } else if (starts("<!--")) {
                if (!skip_past("-->")) return fail("a comment without its end");
            } else if (starts("<")) {
                Element child;
                if (!element(child)) return false;
                out.children.push_back(std::move(child));
            } else if (starts("&")) {
                if (!reference(out.text)) return fail("a bad reference");
            } else {
                out.text += rest_.front();
                rest_.remove_prefix(1);
            }
        }
    }

    std::string_view rest_;
    std::string error_;
};

// A missing field and an empty one look alike to the caller.
std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string{} : found->second;
}

}  // namespace

ProgramSpec crash(std::vector<std::string> args, std::map<std::string, std::string> env) {
    return unstable_run("crash_checks", std::move(args), std::move(env));
}

// Each line must end in a line feed, so a stream cut off in mid-line is an error. Empty text is
// accepted, with no results and the summary "none".
ReadBack read_json_stream(std::string_view text) {
    ReadBack back;
    std::string summary;
    for (std::size_t line_number = 1; !text.empty(); ++line_number) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            back.error = "line " + std::to_string(line_number) + " has no line feed";
            return back;
        }
        const auto fields = JsonObject(text.substr(0, end)).parse();
        text.remove_prefix(end + 1);
        if (!fields) {
            back.error = "line " + std::to_string(line_number) + " is not a JSON object";
            return back;
        }
        const std::string type = field(*fields, "type"), event = field(*fields, "event");
        // Only events that settle a check become results; other lines need only parse.
        if (type == "test" && (event == "ok" || event == "failed" || event == "ignored")) {
            back.results.emplace(field(*fields, "name"),
                                 Result{event, field(*fields, "message"), field(*fields, "stdout")});
        }
        if (type == "suite" && (event == "ok" || event == "failed")) {
            // A later suite end replaces an earlier one. Passed 2 and failed 2 give "2 2".
            summary = field(*fields, "passed") + " " + field(*fields, "failed");
        }
    }
    back.summary = summary.empty() ? "none" : summary;
    back.ok = true;
    return back;
}

ReadBack read_junit_document(std::string_view text) {
    ReadBack back;
    XmlDocument document(text);
    const std::optional<Element> root = document.parse();
    if (!root) {
        back.error = document.error();
        return back;
    }
    const Element* suite = root->child("testsuite");
    if (root->name != "testsuites" || suite == nullptr) {
        back.error = "no <testsuites> with a <testsuite>";
        return back;
    }
    // A case's outcome is read from whether it has a `<failure>`, so this reader gives only "ok"
    // or "failed".
    for (const Element& testcase : suite->children) {
        if (testcase.name != "testcase") continue;
        const Element* failure = testcase.child("failure");
        const Element* out = testcase.child("system-out");
        // The multimap keeps a case reported twice as two entries, which is what lets
        // `expect_crash_run` notice it.
        back.results.emplace(testcase.attributes.count("name") ? testcase.attributes.at("name") : "",
                             Result{failure != nullptr ? "failed" : "ok",
                                    failure != nullptr && failure->attributes.count("message")
                                        ? failure->attributes.at("message")
                                        : "",
                                    out != nullptr ? out->text : ""});
    }
    const auto attribute = [&](const std::string& name) {
        return suite->attributes.count(name) ? suite->attributes.at(name) : std::string{};
    };
    // Failures come first and then the total, so two failures among four cases give "2 4" where
    // the JSON reader would give "2 2".
    back.summary = attribute("failures") + " " + attribute("tests");
    back.ok = true;
    return back;
}

// The ASSERT checks leave this function at once, but not the test that called it.
void expect_crash_run(const ReadBack& back, const Ending& ending, const std::string& summary, bool z_passes_ran) {
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.summary, summary);
    // The total together with the count of each name rules out both duplicates and unexpected
    // extra checks. The counts also make the later `find(...)->second` valid, as a missing name
    // would yield `end()`.
    ASSERT_EQ(back.results.size(), z_passes_ran ? 4u : 3u);
    for (const std::string name : {"a_passes", "b_fails", ending.check.c_str()}) {
        ASSERT_EQ(back.results.count(name), 1u) << name;
    }
    ASSERT_EQ(back.results.count("z_passes"), z_passes_ran ? 1u : 0u);
    EXPECT_EQ(back.results.find("a_passes")->second.event, "ok");
    if (z_passes_ran) {
        EXPECT_EQ(back.results.find("z_passes")->second.event, "ok");
    }
    EXPECT_EQ(back.results.find("b_fails")->second.event, "failed");
    const Result& crashed = back.results.find(ending.check)->second;
    EXPECT_EQ(crashed.event, "failed");
    EXPECT_EQ(crashed.message, ending.message);
    if (ending.prints) {
        // `rfind` with position 0 can match only at the start, so the output must begin with this
        // text. The prefix stops before the part that differs between checks.
        EXPECT_EQ(crashed.output.rfind("before the end of ends_by_", 0), 0u) << crashed.output;
    }
}

void expect_console_failure(const std::string& out, const Ending& ending, const std::string& counts) {
    EXPECT_NE(out.find("test " + ending.check + " ... FAILED\n"), std::string::npos) << out;
    // For a check that prints, its line must follow the heading directly, so output placed under
    // another heading does not count.
    const std::string block =
        "---- " + ending.check + " stdout ----\n" + (ending.prints ? "before the end of ends_by_" : "");
    const std::size_t at = out.find(block);
    ASSERT_NE(at, std::string::npos) << out;
    // The search starts at the section found above, so a note printed earlier in the report cannot
    // satisfy it.
    EXPECT_NE(out.find("note: " + ending.message + "\n", at), std::string::npos) << out;
    // `counts` brings its own last semicolon but no space after it: "2 passed; 2 failed;" is
    // followed here by " 0 ignored; 0 measured;".
    EXPECT_NE(normalise(out).find("test result: FAILED. " + counts + " 0 ignored; 0 measured;"), std::string::npos)
        << out;
}

}  // namespace brimlet::e2e
