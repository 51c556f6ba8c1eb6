/*
 * Writes a compact JUnit document for a run and leaves listings to a separate listing object. The
 * XML declaration goes out when the run starts; testcases then gather in memory until
 * run_finished, because the suite's start tag needs totals known only by then. testcase_names
 * splits a check's name by its kind into class and test, and the CI report in this document uses
 * it as well. Ignored checks get no element here and show only in the "skipped" total.
 */
#include "junit/junit_formatter.hpp"

#include <variant>

#include "junit/xml_text.hpp"
#include "report/text.hpp"

namespace brimlet::harness {
namespace {

// Text made of white space alone gives an empty view, before the end is looked for.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The last "::" found divides class from test: "a::b::c" gives class "a::b" and test "c". A name
// without one goes under root_class_name.
TestcaseNames unit_names(std::string_view name) {
    // Split at every "::" from the left, so ":::" ends the class at its first two colons.
    std::size_t last_part = 0;
    bool split = false;
    // Resuming two characters on keeps matches from overlapping: for "a:::b" the class is "a" and
    // the test ":b".
    for (std::size_t at = name.find("::"); at != std::string_view::npos; at = name.find("::", at + 2)) {
        last_part = at + 2;
        split = true;
    }
    if (!split) return {std::string(root_class_name), std::string(name)};
    return {std::string(name.substr(0, last_part - 2)), std::string(name.substr(last_part))};
}

TestcaseNames doc_names(std::string_view name) {
    // A doc check is "{path} - {item}". Without the separator the whole name is the test
    // name under the word "doc"; with more than one, the item keeps the later ones.
    const std::size_t at = name.find(" - ");
    if (at == std::string_view::npos) return {"doc", std::string(trimmed(name))};
    return {std::string(trimmed(name.substr(0, at))), std::string(trimmed(name.substr(at + 3)))};
}

// Writes the value as given, so any text from a check must go through xml_attribute_value first.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

void append_system_out(std::string& out, std::string_view output) {
    out += "<system-out>";
    out += cdata_form(output);
    out += "</system-out>";
}

}  // namespace

// Integration names are kept whole, even when they contain "::". The Unknown kind leaves the
// switch and gets the class "unknown".
TestcaseNames testcase_names(const CheckDescriptor& descriptor) {
    switch (descriptor.kind) {
        case CheckKind::Integration: return {"integration", std::string(descriptor.name)};
        case CheckKind::Unit: return unit_names(descriptor.name);
        case CheckKind::Doc: return doc_names(descriptor.name);
        case CheckKind::Unknown: break;
    }
    return {"unknown", std::string(descriptor.name)};
}

IoStatus JunitFormatter::write(std::string_view bytes) {
    // Flushing follows only a write that succeeded; the first error is what the caller sees.
    if (auto error = out_.write(bytes)) return error;
    return out_.flush();
}

IoStatus JunitFormatter::run_started(std::uint64_t count, std::optional<std::uint64_t> /*seed*/) {
    // Kept for the suite's "tests" attribute, which therefore shows the number announced at the
    // start, not the number of elements written.
    announced_ = count;
    return write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

IoStatus JunitFormatter::check_started(const SelectedCheck& /*check*/) { return std::nullopt; }

IoStatus JunitFormatter::check_timed_out(const SelectedCheck& /*check*/) { return std::nullopt; }

IoStatus JunitFormatter::check_finished(const CompletedCheck& completed, const RunState& /*state*/) {
    // Nothing reaches the sink here, so a write error cannot show up before the run finishes.
    append_testcase(testcases_, completed);
    return std::nullopt;
}

void JunitFormatter::append_testcase(std::string& body, const CompletedCheck& completed) const {
    const CheckOutcome& outcome = completed.outcome;
    if (std::holds_alternative<Ignored>(outcome)) return;

    const TestcaseNames names = testcase_names(*completed.check.descriptor);
    // Both names are escaped once here, as the local append_attribute does not do it.
    const std::string class_name = xml_attribute_value(names.class_name);
    const std::string test_name = xml_attribute_value(names.test_name);

    body += "<testcase";
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) {
        append_attribute(body, "classname", "benchmark::" + class_name);
        append_attribute(body, "name", test_name);
        // The time of a benchmark is the sum from its summary, not exec_time, and it returns
        // before any output is considered.
        append_attribute(body, "time", shortest_decimal(bench->summary.sum));
        body += " />";
        return;
    }
    append_attribute(body, "classname", class_name);
    append_attribute(body, "name", test_name);
    // Zero when the run measured no time.
    append_attribute(body, "time", seconds_text(completed.exec_time.value_or(Nanos{0})));

    if (std::holds_alternative<Passed>(outcome)) {
        // A pass with nothing to show closes its own tag and returns, so it must not reach the end
        // tag below.
        if (completed.output.empty() || !show_output_) {
            body += "/>";
            return;
        }
        body += '>';
        append_system_out(body, completed.output);
    } else if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        // A time-out has a fixed failure element with no message, and its captured output is not
        // added.
        body += R"(><failure type="timeout"/>)";
    } else {
        body += "><failure";
        // A failure without text of its own gets no message attribute, just the type.
        if (const auto* failed = std::get_if<FailedWithMessage>(&outcome)) {
            append_attribute(body, "message", xml_attribute_value(failed->text));
        }
        body += R"( type="assert"/>)";
        // Failures show their output whatever show_output_ says.
        if (!completed.output.empty()) append_system_out(body, completed.output);
    }
    body += "</testcase>";
}

Result<bool> JunitFormatter::run_finished(const RunState& state) {
    std::string body = "<testsuites><testsuite";
    append_attribute(body, "name", "test");
    append_attribute(body, "package", "test");
    append_attribute(body, "id", "0");
    append_attribute(body, "errors", "0");
    append_attribute(body, "failures", std::to_string(state.failed));
    append_attribute(body, "tests", std::to_string(announced_));
    append_attribute(body, "skipped", std::to_string(state.ignored));
    body += " >";
    // The elements become the body in place: a copy of them would double the peak of
    // a large run at its very end.
    testcases_.insert(0, body);
    // Closes what the inserted head opened. The call changes testcases_ itself, so it must come
    // once, after the last check_finished.
    testcases_ += "<system-out/><system-err/></testsuite></testsuites>\n";
    if (auto error = write(testcases_)) return *error;
    // False means the document was written but some check failed; a sink error has already
    // returned above.
    return state.failed == 0;
}

IoStatus JunitFormatter::discovery_started() { return std::nullopt; }

IoStatus JunitFormatter::check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) {
    // A listing goes through listing_ entry by entry, so neither testcases_ nor the XML
    // declaration of run_started is involved.
    return listing_.entry(descriptor, type_word);
}

IoStatus JunitFormatter::discovery_finished(const DiscoveryCounts& counts) { return listing_.summary(counts); }

}  // namespace brimlet::harness
