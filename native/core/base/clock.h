#pragma once

#include <chrono>
#include <functional>

namespace brindlewick {

// The one clock of the program: monotonic, so that a clock set back or
// forward by the user or NTP never makes an interval negative or huge.
// Objects that measure time take one, and tests hand them their own.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

inline Clock system_clock()
{
    return [] { return std::chrono::steady_clock::now(); };
}

}
