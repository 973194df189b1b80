#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace brindlewick {

// Prints a set of lines on standard error, once for each change of the set,
// so that a popup shown many times does not repeat what it was told before.
// The program keeps one for each kind of line; reads that run at once may
// report to it.
class LineReport {
public:
    void report(const std::vector<std::string>& lines);

private:
    std::mutex m_lock;
    std::vector<std::string> m_last;
};

}
