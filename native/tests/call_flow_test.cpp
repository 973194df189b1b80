/*
 * Checks how calls wait for their work: admit takes a call in and returns a group to work on,
 * start marks that work as begun, and answer gives one result to the calls of the group. Identical
 * shared calls join a waiting group, and a bound for each command refuses calls beyond it. The
 * tests play the worker and take these steps by hand, while Answers records what each call got.
 */
#include "bridge/call_flow.h"

#include <gtest/gtest.h>

using namespace brindlewick;
using Json = nlohmann::json;

namespace {

// What each call was answered, in the order the calls were made: a value's
// text, "error: ..." or "" while unanswered.
struct Answers {
    std::vector<std::string> got;

    // Adds an empty slot and returns the callback that fills it. The callback keeps the index and
    // not a reference, because a later next() can move the strings as the vector grows.
    CallFlow::Answer next()
    {
        std::size_t index = got.size();
        got.emplace_back();
        return [this, index](Result<Json> result) { got[index] = result ? result->dump() : "error: " + result.error().message; };
    }
};

}

TEST(CallFlow, identical_reads_waiting_to_start_share_one_answer)
{
    using Sharing = CallFlow::Sharing;
    struct Case {
        const char* label;
        Sharing sharing;
        Json second_args;
        bool first_started; // the first call's work began before the second came
        bool shared;
    };
    const Case kCases[] = {
        { "the same read joins", Sharing::Shared, Json::object(), false, true },
        { "a read with other arguments runs apart", Sharing::Shared, { { "path", "/b" } }, false, false },
        { "a read that comes after the work began runs again", Sharing::Shared, Json::object(), true, false },
        { "writes are each their own", Sharing::Alone, Json::object(), false, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        CallFlow flow;
        Answers answers;
        auto first = flow.admit("usage", Json::object(), c.sharing, answers.next());
        ASSERT_TRUE(first);
        // Work that has begun may have read its data before the second call came, so its result
        // could be stale for that call.
        if (c.first_started)
            flow.start(*first);
        auto second = flow.admit("usage", c.second_args, c.sharing, answers.next());
        // Null here means that the call joined the first group. admit returns null for a refused
        // call as well, so the recorded answers have to tell the two apart.
        EXPECT_EQ(second == nullptr, c.shared);
        flow.answer(*first, Json(1));
        if (second)
            flow.answer(*second, Json(2));
        EXPECT_EQ(answers.got, (std::vector<std::string> { "1", c.shared ? "1" : "2" }));
    }
}

TEST(CallFlow, past_its_bound_a_command_is_refused_at_once_until_calls_are_answered)
{
    CallFlow flow({ .shared = 2, .alone = 2 });
    Answers answers;
    auto first = flow.admit("record_use", Json::object(), CallFlow::Sharing::Alone, answers.next());
    auto second = flow.admit("record_use", Json::object(), CallFlow::Sharing::Alone, answers.next());
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(flow.admit("record_use", Json::object(), CallFlow::Sharing::Alone, answers.next()));
    EXPECT_EQ(answers.got[2], "error: busy: 2 calls of record_use are waiting already; try again when they are answered");

    // Joined calls hold places too, and other commands have bounds of their own.
    CallFlow reads({ .shared = 2, .alone = 2 });
    Answers read_answers;
    auto usage = reads.admit("usage", Json::object(), CallFlow::Sharing::Shared, read_answers.next());
    EXPECT_FALSE(reads.admit("usage", Json::object(), CallFlow::Sharing::Shared, read_answers.next()));
    // The first call and the joined one fill both places, so this third one is refused although it
    // would add no work.
    EXPECT_FALSE(reads.admit("usage", Json::object(), CallFlow::Sharing::Shared, read_answers.next()));
    EXPECT_EQ(read_answers.got[2].substr(0, 11), "error: busy");
    EXPECT_TRUE(reads.admit("projects_area", Json::object(), CallFlow::Sharing::Shared, read_answers.next()));

    // An answer, or a group dropped unanswered, lets its places go.
    flow.answer(*first, Json(nullptr));
    auto third = flow.admit("record_use", Json::object(), CallFlow::Sharing::Alone, answers.next());
    EXPECT_TRUE(third);
    // One answer freed one place and `third` took it, so the bound is reached again.
    EXPECT_FALSE(flow.admit("record_use", Json::object(), CallFlow::Sharing::Alone, answers.next()));
    second.reset();
    auto fourth = flow.admit("record_use", Json::object(), CallFlow::Sharing::Alone, answers.next());
    EXPECT_TRUE(fourth);
}
