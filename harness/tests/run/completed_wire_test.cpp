// A completed check through the bytes a worker process sends: what the reports read of
// it comes back, the descriptor from the reporting side's own selected check.
#include "run/completed_wire.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "test_support/harness/scripted_run.hpp"

namespace brimlet::harness {
namespace {

CheckDescriptor declared_ignored(std::optional<std::string_view> message) {
    CheckDescriptor d = testing::descriptor("declared");
    d.ignore = true;
    d.ignore_message = message;
    return d;
}

// Each case goes through encode_completed and decode_completed, and ignore_message then picks the
// text to show from the declared message and the skip that was sent.
TEST(CompletedWire, ASkipsReasonOrItsAbsenceReplacesTheDeclaredMessage) {
    struct Case {
        std::string what;
        std::optional<std::string_view> declared;
        // The outer optional tells whether the check skipped itself, the inner one whether it gave
        // a reason. Only an empty outer one lets the declared message through.
        std::optional<std::optional<std::string_view>> skipped;
        std::optional<std::string_view> shown;
    };
    // In the last case the empty inner optional still fills the outer one, so "slow" is declared
    // and yet nothing is shown; std::nullopt in its place would mean not skipped and show "slow".
    const Case cases[] = {
        {"declared message, not skipped", "slow", std::nullopt, "slow"},
        {"no message, not skipped", std::nullopt, std::nullopt, std::nullopt},
        {"skipped with a reason", "slow", std::optional<std::string_view>{"no network"}, "no network"},
        {"skipped without a reason", "slow", std::optional<std::string_view>{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompletedCheck sent = testing::completed(declared_ignored(c.declared), Ignored{}, "printed\n");
        sent.id = 7;
        sent.skipped = c.skipped;
        std::string bytes;
        encode_completed(sent, bytes);
        // The id can be read from the bytes alone, whereas decode_completed also has to be given
        // the check.
        EXPECT_EQ(encoded_id(bytes), 7u);

        const std::optional<CompletedCheck> received = decode_completed(bytes, sent.check);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->check.descriptor, sent.check.descriptor) << "the reporting side's descriptor, no copy";
        EXPECT_TRUE(std::holds_alternative<Ignored>(received->outcome));
        EXPECT_EQ(received->output, "printed\n");
        EXPECT_EQ(ignore_message(*received), c.shown);
        // Both levels must hold a value before the reason's address can be taken. The comparison
        // of texts above would also pass for a view of the sender's characters, so the addresses
        // are compared too.
        if (c.skipped && *c.skipped) {
            EXPECT_NE(ignore_message(*received)->data(), (*c.skipped)->data()) << "the reason is this side's copy";
        }
    }
}

// Cuts the record at each length from zero to one byte short, then adds one byte, so that only the
// exact length is accepted.
TEST(CompletedWire, RefusesCutRecords) {
    CompletedCheck sent = testing::completed(testing::descriptor("cut"), FailedWithMessage{"why"}, "out");
    // With a reason, a message and an output all present, cuts can fall inside each of these texts
    // as well as between them.
    sent.skipped = std::optional<std::string_view>{"reason"};
    std::string bytes;
    encode_completed(sent, bytes);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(decode_completed(std::string_view(bytes).substr(0, size), sent.check).has_value()) << size;
    }
    EXPECT_FALSE(decode_completed(bytes + "x", sent.check).has_value()) << "bytes after the record";
}

// The other record on the results pipe: a late thread stop comes back whole, is never
// taken for a result (nor a result for it), and a cut one is refused.
TEST(CompletedWire, ALateThreadStopIsARecordOfItsOwn) {
    // The message spans several lines, so a line feed must not end the record.
    const LateThreadStop sent{3, "assertion `left == right` failed\n  left: 2\n right: 3"};
    std::string bytes;
    encode_late_stop(sent, bytes);
    EXPECT_EQ(encoded_id(bytes), 3u);
    const std::optional<LateThreadStop> received = decode_late_stop(bytes);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->id, 3u);
    EXPECT_EQ(received->message, sent.message);

    // encoded_id reads an id from either kind of record, so the id does not tell them apart; each
    // decoder has to refuse the other's bytes itself.
    const CompletedCheck completed = testing::completed(testing::descriptor("a"), FailedWithMessage{"why"}, "out");
    EXPECT_FALSE(decode_completed(bytes, completed.check).has_value());
    std::string result;
    encode_completed(completed, result);
    EXPECT_FALSE(decode_late_stop(result).has_value());

    // A prefix must not come back as a stop with a shortened message.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(decode_late_stop(std::string_view(bytes).substr(0, size)).has_value()) << size;
    }
    EXPECT_FALSE(decode_late_stop(bytes + "x").has_value()) << "bytes after the record";
}

}  // namespace
}  // namespace brimlet::harness
