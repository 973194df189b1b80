/*
 * Counts the calls in flight by name and groups identical shared calls that have not started.
 * admit takes a place for a call and joins it to a waiting group or makes a new one; start closes
 * the group to newcomers; answer delivers one result to all its calls and frees their places. The
 * maps change only under m_lock, and answers are called outside it.
 */
#include "bridge/call_flow.h"

#include <utility>

namespace brindlewick {

CallFlow::CallFlow(Bounds bounds)
    : m_bounds(bounds)
{
}

std::shared_ptr<CallFlow::Group> CallFlow::admit(std::string_view name, const Json& args, Sharing sharing, Answer answer)
{
    // The arguments as text tell identical calls apart; the bridge caps a
    // message's size, so this costs no more than reading it did.
    std::size_t bound = sharing == Sharing::Shared ? m_bounds.shared : m_bounds.alone;
    std::string key = sharing == Sharing::Shared ? std::string(name) + '\n' + args.dump(-1, ' ', false, Json::error_handler_t::replace) : std::string();
    {
        std::lock_guard guard(m_lock);
        auto in_flight = m_in_flight.find(name);
        if (in_flight == m_in_flight.end())
            in_flight = m_in_flight.emplace(std::string(name), 0).first;
        if (in_flight->second < bound) {
            // A joining call takes a place too, so 256 identical reads fill the default shared
            // bound.
            ++in_flight->second;
            if (!key.empty()) {
                if (auto waiting = m_waiting.find(key); waiting != m_waiting.end()) {
                    waiting->second->m_answers.push_back(std::move(answer));
                    return nullptr;
                }
            }
            auto group = std::make_shared<Group>(*this, std::string(name), key);
            group->m_answers.push_back(std::move(answer));
            // The map does not own the group; the group's destructor removes an entry still
            // pointing to it.
            if (!key.empty())
                m_waiting[key] = group.get();
            return group;
        }
    }
    // The lock is released by now, so an answer may call admit again without deadlock.
    answer(Error { "busy: " + std::to_string(bound) + " calls of " + std::string(name) + " are waiting already; try again when they are answered" });
    return nullptr;
}

void CallFlow::start(Group& group)
{
    std::lock_guard guard(m_lock);
    stop_waiting(group);
}

void CallFlow::answer(Group& group, const Result<Json>& result)
{
    std::vector<Answer> answers;
    {
        std::lock_guard guard(m_lock);
        stop_waiting(group);
        // Leaves the group empty, so its destructor releases zero places rather than these a
        // second time.
        answers.swap(group.m_answers);
        release(group.m_name, answers.size());
    }
    for (auto& answer : answers)
        answer(result);
}

void CallFlow::stop_waiting(Group& group)
{
    // A started group may find its key held by a newer one, which must stay.
    if (auto waiting = m_waiting.find(group.m_key); waiting != m_waiting.end() && waiting->second == &group)
        m_waiting.erase(waiting);
}

void CallFlow::release(const std::string& name, std::size_t calls)
{
    auto in_flight = m_in_flight.find(name);
    // Capped so that the unsigned count stops at 0 rather than wrapping.
    if (in_flight != m_in_flight.end())
        in_flight->second -= std::min(calls, in_flight->second);
}

CallFlow::Group::Group(CallFlow& flow, std::string name, std::string key)
    : m_flow(flow)
    , m_name(std::move(name))
    , m_key(std::move(key))
{
}

CallFlow::Group::~Group()
{
    // Unanswered calls answer "the call ended without an answer" as their
    // replies go; only their places are let go here.
    std::lock_guard guard(m_flow.m_lock);
    m_flow.stop_waiting(*this);
    m_flow.release(m_name, m_answers.size());
}

}
