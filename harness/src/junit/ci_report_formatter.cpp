/*
 * Collects one testcase element per finished check in memory and writes them as a single XML
 * document at the end of the run. check_finished derives names, attributes and a body from the
 * outcome, using failure_of and find_stop_report to pull the reason for a failure out of the
 * captured output. run_finished then puts the suite's start tag in front, closes the document and
 * sends it to the sink. Start, time-out and discovery events are accepted and produce nothing.
 */
#include "junit/ci_report_formatter.hpp"

#include <chrono>
#include <ctime>
#include <variant>

#include "junit/host_facts.hpp"
#include "junit/junit_formatter.hpp"
#include "junit/xml_text.hpp"
#include "report/text.hpp"

namespace brimlet::harness {
namespace {

// Takes raw text and escapes it here, so callers must not pass a value that is already escaped.
void append_attribute(std::string& out, std::string_view name, std::string_view text) {
    out += ' ';
    out += name;
    out += "=\"";
    out += xml_attribute_value(text);
    out += '"';
}

// Without a line feed, find gives npos and substr returns the whole text.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

struct FailureText {
    std::string_view type;
    std::string message;
    std::string text;  // the element's content; may be empty
};

// Picks the type, title and content of a failure element. A time limit has no content, a failure
// with a message puts the stop report before that message, and a plain failure takes its title
// from the stop report or falls back to "failed".
FailureText failure_of(const CompletedCheck& completed) {
    const std::string_view output = completed.output;
    const std::optional<StopInOutput> stop = find_stop_report(output);
    // The report runs from its opening line to the end of the output, so whatever was printed
    // after it is included.
    const std::string_view report = stop ? output.substr(stop->begin) : std::string_view{};
    if (std::holds_alternative<TimeLimitExceeded>(completed.outcome)) return {"timeout", "time limit exceeded", {}};
    if (const auto* failed = std::get_if<FailedWithMessage>(&completed.outcome)) {
        // The harness's own text says why; a stop report, when the check stopped, comes first.
        std::string text(report);
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += failed->text;
        // The message is a title: its first line. Parsers that keep "&#xA;" in an
        // attribute as it stands would show the rest garbled.
        return {"assert", std::string(first_line(failed->text)), std::move(text)};
    }
    // A failure result leaves no stop report, and with capture off none is kept.
    return {"assert", stop ? std::string(stop->message) : std::string("failed"), std::string(report)};
}

// Accepts a line such as "thread 'a::b' (12) panicked at src/a.rs:3:5:". The id is what lies
// between the last "' (" before the ") panicked at " and that marker, here "12", and it must be
// digits only. Searching backwards lets the name itself contain "' (".
bool opens_stop_report(std::string_view line) {
    if (!line.starts_with("thread '") || !line.ends_with(":")) return false;
    const std::size_t at = line.find(") panicked at ");
    if (at == std::string_view::npos) return false;
    const std::size_t id = line.rfind("' (", at);
    // An empty id is refused here, because the digit test below would accept it.
    if (id == std::string_view::npos || id + 3 == at) return false;
    return line.substr(id + 3, at - id - 3).find_first_not_of("0123456789") == std::string_view::npos;
}

std::string utc_timestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The fields are in UTC, but the format adds no zone suffix.
    const std::tm parts = utc_calendar(seconds);
    char text[32];
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return std::string(text, size);
}

}  // namespace

SuiteFacts suite_facts_now(std::string_view program) {
    SuiteFacts facts;
    // "target/debug/demo" gives "demo", and a program without a slash is used whole. An empty
    // result, as from a path that ends in a slash, becomes "test".
    const std::size_t slash = program.rfind('/');
    facts.name = std::string(slash == std::string_view::npos ? program : program.substr(slash + 1));
    if (facts.name.empty()) facts.name = "test";
    facts.timestamp = utc_timestamp(std::chrono::system_clock::now());
    facts.hostname = host_name();
    // The hostname attribute is thus never empty, even when the system gives no name.
    if (facts.hostname.empty()) facts.hostname = "localhost";
    return facts;
}

std::optional<StopInOutput> find_stop_report(std::string_view output) {
    // A stop report opens with "thread '{name}' ({id}) panicked at {location}:" on a line
    // of its own; the check's own lines before it are not part of it.
    for (std::size_t begin = 0; begin < output.size();) {
        std::size_t end = output.find('\n', begin);
        // A last line without a line feed still counts. The step to end + 1 then passes the size
        // and ends the loop.
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(begin, end - begin);
        if (opens_stop_report(line)) {
            std::string_view rest = end < output.size() ? output.substr(end + 1) : std::string_view{};
            // The message is a view into `output`, so it is valid only as long as that text is. It
            // is empty when nothing follows the opening line.
            return StopInOutput{begin, rest.substr(0, rest.find('\n'))};
        }
        begin = end + 1;
    }
    return std::nullopt;
}

IoStatus CiReportFormatter::run_started(std::uint64_t /*count*/, std::optional<std::uint64_t> /*seed*/) {
    return std::nullopt;
}

IoStatus CiReportFormatter::check_started(const SelectedCheck& /*check*/) { return std::nullopt; }

IoStatus CiReportFormatter::check_timed_out(const SelectedCheck& /*check*/) { return std::nullopt; }

IoStatus CiReportFormatter::check_finished(const CompletedCheck& completed, const RunState& /*state*/) {
    const CheckDescriptor& descriptor = *completed.check.descriptor;
    const CheckOutcome& outcome = completed.outcome;
    const TestcaseNames names = testcase_names(descriptor);
    const auto* bench = std::get_if<Benchmarked>(&outcome);
    // Ignored checks and benchmarks are counted too, as each adds an element; this becomes the
    // suite's "tests" total.
    ++testcase_count_;

    std::string& out = testcases_;
    out += "    <testcase";
    append_attribute(out, "classname", bench ? "benchmark::" + names.class_name : names.class_name);
    append_attribute(out, "name", names.test_name);
    // Uses `elapsed` rather than exec_time, with zero standing in when nothing was measured.
    append_attribute(out, "time", seconds_text(completed.elapsed.value_or(Nanos{0})));
    // The line number means nothing without a file, so both attributes are left out together.
    if (!descriptor.source_path.empty()) {
        append_attribute(out, "file", descriptor.source_path);
        append_attribute(out, "line", std::to_string(descriptor.start_line));
    }

    // Child elements are gathered apart from the start tag, because whether there are any decides
    // how that tag ends.
    std::string body;
    if (bench) {
        body += "      <properties>\n        <property";
        append_attribute(body, "name", "median_ns_per_iteration");
        append_attribute(body, "value", shortest_decimal(bench->summary.median));
        body += "/>\n      </properties>\n";
    } else if (std::holds_alternative<Ignored>(outcome)) {
        body += "      <skipped";
        // A check skipped while it ran shows its reason the same way as one declared
        // ignored with a message.
        if (const auto reason = ignore_message(completed)) append_attribute(body, "message", *reason);
        body += "/>\n";
    } else if (is_failure(outcome)) {
        const FailureText failure = failure_of(completed);
        body += "      <failure";
        append_attribute(body, "message", failure.message);
        append_attribute(body, "type", failure.type);
        if (failure.text.empty()) {
            body += "/>\n";
        } else {
            body += '>';
            body += cdata_form(failure.text);
            body += "</failure>\n";
        }
    }
    // Failures always show their output, passes only on request, and ignored checks and benchmarks
    // never. After a failure, the stop report can therefore appear both in the failure element and
    // here.
    const bool shows_output = is_failure(outcome) || (show_output_ && std::holds_alternative<Passed>(outcome));
    if (shows_output && !completed.output.empty()) {
        body += "      <system-out>";
        body += cdata_form(completed.output);
        body += "</system-out>\n";
    }
    if (body.empty()) {
        out += "/>\n";
    } else {
        out += ">\n";
        out += body;
        out += "    </testcase>\n";
    }
    return std::nullopt;
}

Result<bool> CiReportFormatter::run_finished(const RunState& state) {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite";
    append_attribute(head, "name", facts_.name);
    append_attribute(head, "tests", std::to_string(testcase_count_));
    append_attribute(head, "failures", std::to_string(state.failed));
    // Every failure is counted under "failures", so "errors" is fixed at zero.
    append_attribute(head, "errors", "0");
    append_attribute(head, "skipped", std::to_string(state.ignored));
    append_attribute(head, "time", seconds_text(state.exec_time.value_or(Nanos{0})));
    append_attribute(head, "timestamp", facts_.timestamp);
    append_attribute(head, "hostname", facts_.hostname);
    append_attribute(head, "package", facts_.name);
    append_attribute(head, "id", "0");
    head += ">\n    <properties/>\n";
    // The head goes in front of the collected elements in place, which changes the member: a
    // second call would wrap the finished document again.
    testcases_.insert(0, head);
    testcases_ += "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
    if (auto error = out_.write(testcases_)) return *error;
    if (auto error = out_.flush()) return *error;
    // Reached only when the whole document was written and flushed; sink errors return earlier as
    // errors, not as false.
    return state.failed == 0;
}

IoStatus CiReportFormatter::discovery_started() { return std::nullopt; }

IoStatus CiReportFormatter::check_discovered(const CheckDescriptor& /*descriptor*/, std::string_view /*type_word*/) {
    return std::nullopt;
}

IoStatus CiReportFormatter::discovery_finished(const DiscoveryCounts& /*counts*/) { return std::nullopt; }

}  // namespace brimlet::harness
