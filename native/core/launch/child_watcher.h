#pragma once

#include "launch/spawn.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace brindlewick {

// One thread that watches every program this one starts, however many there
// are: it judges each start, reads what each writes to standard error for as
// long as that is wanted, and reaps each when it ends. It sleeps in one poll
// on the programs' process descriptors and pipes. It is started with the
// first program and runs for as long as this program does; callbacks run on
// it and must hand any real work to another thread.
class ChildWatcher {
public:
    static ChildWatcher& shared();

    ChildWatcher(const ChildWatcher&) = delete;
    ChildWatcher& operator=(const ChildWatcher&) = delete;

    // Watches `pid`, which writes its standard error into `error_fd` (the
    // reading end, which this takes over; -1 for none).
    void watch(pid_t pid, int error_fd, ChildWatch);
    // Only reaps `pid` when it ends.
    void reap(pid_t pid);

    // How many children this thread looks after now, and how many threads
    // that takes (always one, once started): for benchmarks and tests.
    std::size_t children();

private:
    ChildWatcher();
    struct Child;
    void run();
    void wake();
    void add(std::unique_ptr<Child>);

    std::mutex m_lock;
    std::vector<std::unique_ptr<Child>> m_added;
    std::size_t m_count { 0 };
    int m_wake_read { -1 };
    int m_wake_write { -1 };
};

}
