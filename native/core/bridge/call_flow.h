#pragma once

#include "base/result.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// Calls of one name waiting or running at once, at the most: reads that
// may share an answer, and calls that are each their own.
struct CallBounds {
    std::size_t shared = 256;
    std::size_t alone = 16;
};

// The calls that wait for the worker, held in bounds. A page with a bug, or
// a loop gone wrong, may send thousands of calls in a moment; queued one by
// one they would hold the worker for minutes, the popup's own calls behind
// them, and their answers would hold the user interface thread. So a read
// that asks what an identical read waiting to start asks joins it and gets
// its answer, and past a bound of calls waiting or running for one name
// a call is refused at once with a busy error the page can show. A joined
// read costs only its answer, so reads have a higher bound than the calls
// that write or start programs, each of which is work of its own.
class CallFlow {
public:
    using Json = nlohmann::json;
    using Answer = std::function<void(Result<Json>)>;

    // Whether identical calls may share one answer: reads may, calls that
    // write or start programs may not.
    enum class Sharing { Shared, Alone };

    // One call or several identical calls answered together.
    class Group;

    using Bounds = CallBounds;

    explicit CallFlow(Bounds bounds = {});

    // Takes in a call of `name` with `args`. Returns the group to run on
    // the worker, or nothing when the call joined a group waiting to start
    // or was refused, through `answer`, as busy.
    std::shared_ptr<Group> admit(std::string_view name, const Json& args, Sharing, Answer answer);

    // The group's work begins: a call that comes later is not answered
    // with what it finds.
    void start(Group&);

    // Answers every call of the group with `result` and lets their places go.
    void answer(Group&, const Result<Json>& result);


private:
    friend class Group;

    // Both with the lock held.
    void release(const std::string& name, std::size_t calls);
    void stop_waiting(Group&);

    Bounds m_bounds;
    std::mutex m_lock;
    std::map<std::string, std::size_t, std::less<>> m_in_flight;
    // The groups of shared calls not yet started; a group leaves at its
    // start, or as it goes.
    std::map<std::string, Group*, std::less<>> m_waiting;
};

class CallFlow::Group {
public:
    Group(CallFlow& flow, std::string name, std::string key);
    // A group dropped unanswered (the worker stopped) lets its places go too.
    ~Group();

    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

private:
    friend class CallFlow;

    CallFlow& m_flow;
    std::string m_name;
    std::string m_key; // empty for a call that shares nothing
    std::vector<Answer> m_answers;
};

}
