/*
 * Compares a child's error output with a fixed text although thread ids vary: reads() and
 * begins_with() build a matcher that replaces the ids in the actual output before comparing. The
 * expected text is not changed, so it must already say "(ID)".
 */
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace brimlet::core_tests {

// Thread identifiers differ from run to run: "' (1234)" becomes "' (ID)".
inline std::string with_thread_ids_hidden(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 3, "' (") == 0) {
            // For "' (1234)" `end` starts on the 1 and stops on the closing bracket, four further
            // on.
            std::size_t end = i + 3;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
            // Needs at least one digit and the bracket, so "' ()" and a cut-off "' (12" are copied
            // unchanged.
            if (end > i + 3 && end < text.size() && text[end] == ')') {
                out += "' (ID)";
                i = end + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Matches a child's standard error, thread identifiers aside: all of it, or its beginning.
class ReadsMatcher final : public ::testing::MatcherInterface<const std::string&> {
public:
    ReadsMatcher(std::string expected, bool whole) : expected_(std::move(expected)), whole_(whole) {}

    bool MatchAndExplain(const std::string& actual, ::testing::MatchResultListener* listener) const override {
        const std::string normal = with_thread_ids_hidden(actual);
        // Output shorter than the expected beginning simply compares unequal.
        if (whole_ ? normal == expected_ : normal.compare(0, expected_.size(), expected_) == 0) return true;
        *listener << "which reads, with thread ids hidden, " << ::testing::PrintToString(normal);
        return false;
    }
    void DescribeTo(std::ostream* os) const override {
        *os << (whole_ ? "reads" : "begins with") << ", with thread ids hidden, "
            << ::testing::PrintToString(expected_);
    }

private:
    std::string expected_;
    bool whole_;
};

inline ::testing::Matcher<const std::string&> reads(std::string expected) {
    // MakeMatcher takes ownership of the new object.
    return ::testing::MakeMatcher(new ReadsMatcher(std::move(expected), true));
}

inline ::testing::Matcher<const std::string&> begins_with(std::string expected) {
    return ::testing::MakeMatcher(new ReadsMatcher(std::move(expected), false));
}

}  // namespace brimlet::core_tests
