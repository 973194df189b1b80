#include "snippets/places_watch.h"

#include <cerrno>
#include <utility>
#include <sys/inotify.h>
#include <unistd.h>

namespace brindlewick {

namespace {

class InotifyWatch final : public PlacesWatch {
public:
    ~InotifyWatch() override { close(); }

    void reset() override
    {
        close();
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_pending = false;
    }

    bool add(const std::filesystem::path& folder) override
    {
        if (m_fd < 0)
            return false;
        constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
            | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        // A place that does not exist yet is watched at its nearest folder
        // that does, so that making it counts as a change.
        std::filesystem::path at = folder;
        for (;;) {
            if (::inotify_add_watch(m_fd, at.c_str(), kEvents | IN_ONLYDIR) >= 0)
                return true;
            if ((errno != ENOENT && errno != ENOTDIR) || !at.has_relative_path() || at == at.parent_path())
                return false;
            at = at.parent_path();
        }
    }

    bool changed() override
    {
        if (m_fd < 0)
            return true;
        alignas(inotify_event) char buffer[16384];
        // Bounded, so that a program writing without pause cannot hold the
        // caller here; what is left counts next time.
        for (int reads = 0; reads < 64; ++reads) {
            ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count > 0) {
                m_pending = true;
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            // EAGAIN: nothing more is queued.
            break;
        }
        return std::exchange(m_pending, false);
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    bool m_pending = false;
};

}

std::unique_ptr<PlacesWatch> make_places_watch()
{
    return std::make_unique<InotifyWatch>();
}

}
