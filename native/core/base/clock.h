#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <ctime>
#include <functional>
#include <type_traits>
#include <utility>

namespace brindlewick {

// The one clock of the program, which the program owns and hands to every
// object that reads the time; tests hand them their own. It tells two times:
//
// - monotonic time (calling the clock), for intervals: a clock set back or
//   forward by the user or NTP never makes one negative or huge;
// - wall time (seconds_since_epoch), for what is kept in files: when a
//   project was opened, when a snippet was used.
//
// A clock made from a function alone tells that function's monotonic time
// and the system's wall time.
class Clock {
public:
    using Monotonic = std::function<std::chrono::steady_clock::time_point()>;
    using Wall = std::function<std::int64_t()>;

    Clock()
        : Clock(std::chrono::steady_clock::now)
    {
    }
    template<typename Function>
        requires(!std::same_as<std::remove_cvref_t<Function>, Clock> && std::convertible_to<std::invoke_result_t<Function&>, std::chrono::steady_clock::time_point>)
    Clock(Function monotonic, Wall wall = system_wall)
        : m_monotonic(std::move(monotonic))
        , m_wall(std::move(wall))
    {
    }

    std::chrono::steady_clock::time_point operator()() const { return m_monotonic(); }
    std::int64_t seconds_since_epoch() const { return m_wall(); }

private:
    static std::int64_t system_wall() { return static_cast<std::int64_t>(std::time(nullptr)); }

    Monotonic m_monotonic;
    Wall m_wall;
};

inline Clock system_clock()
{
    return Clock();
}

}
