/*
 * Compares, stores and prints under one lock, so calls racing with the same lines print them once.
 */
#include "base/line_report.h"

#include "base/identity.h"

#include <cstdio>

namespace brindlewick {

void LineReport::report(const std::vector<std::string>& lines)
{
    std::lock_guard guard(m_lock);
    if (lines == m_last)
        return;
    m_last = lines;
    for (const auto& line : lines)
        std::fprintf(stderr, "%s: %s\n", kProgramName, line.c_str());
}

}
