#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace brindlewick {

// The lock that one start of the program holds from the moment its front
// finds no running instance and decides to start one, until that instance
// owns the application's name on the session bus. A later start that finds
// no instance but the lock held waits for the holder and then hands its
// command line over, so that a --quit sent while the first instance is still
// starting reaches it instead of being answered by "nothing runs".
//
// It is an flock on a file in the user's runtime folder: the kernel lets go
// of it when its holder exits, however that ends, so a start that fails
// never leaves the next one waiting for long.
class StartLock {
public:
    // The lock file in `folder` (made, private, when missing), open but not
    // taken. Fails when the folder cannot be made or the file there is not a
    // regular file of ours (a link, a FIFO).
    static Result<StartLock> open(const std::filesystem::path& folder);

    // The lock that the front handed over across exec (see keep_across_exec)
    // when it is the lock file in `folder`; nullopt when none was handed
    // over, or there is no folder to lock in. The hand-over's variable leaves
    // the environment either way, so that no program started later sees it.
    static std::optional<StartLock> inherited(const std::optional<std::filesystem::path>& folder);

    StartLock(StartLock&&) noexcept;
    StartLock& operator=(StartLock&&) noexcept;
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;
    // Lets go of the lock.
    ~StartLock();

    // Takes the lock when it is free; false while another start holds it.
    bool try_take();

    // Takes the lock, waiting at most `patience` for the start that holds
    // it; false when that start still holds it then.
    bool take_within(std::chrono::milliseconds patience);

    // Keeps the lock, taken, held by this process across its next exec, and
    // says so to the program that the exec starts.
    void keep_across_exec();

    // Lets go of the lock (and closes the file) now.
    void release();

private:
    explicit StartLock(int fd)
        : m_fd(fd)
    {
    }

    int m_fd { -1 };
};

// The folder of the start lock inside the user's runtime folder.
std::filesystem::path start_lock_folder(const std::filesystem::path& runtime_folder);

// The user's runtime folder as GLib finds it: $XDG_RUNTIME_DIR, else the
// user's cache folder ($XDG_CACHE_HOME, else ~/.cache). Nothing when none of
// them is set. The front, which links no GLib, and the program proper both
// look here, so that they lock the same file.
std::optional<std::filesystem::path> user_runtime_folder();

}
