#pragma once

#include <unistd.h>
#include <utility>

namespace brindlewick {

// A file descriptor that is closed with its owner: the one way the core
// holds a descriptor it opened, whether for the length of a scope (a file
// read or appended to) or handed on (the read end of a started program's
// standard error, given to its watcher with release()).
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1)
        : m_fd(fd)
    {
    }
    OwnedFd(OwnedFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    OwnedFd& operator=(OwnedFd&& other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

}
