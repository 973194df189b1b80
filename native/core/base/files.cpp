#include "base/files.h"

#include "base/identity.h"
#include "base/owned_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace brindlewick {

namespace {

FileContent failed_read(ReadStatus status, int error = 0)
{
    return { status, {}, error };
}

// The prefix of replace_file's temporary files for `name`: ".NAME.".
std::string temporary_prefix(const std::string& name)
{
    return "." + name + ".";
}

// Writes all of `bytes` at `offset`, or at the file's own position for a
// negative one, going on after short and interrupted writes.
bool write_all_at(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        ssize_t count = offset < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
        if (offset >= 0)
            offset += count;
    }
    return true;
}

// Rewrites the regular file at `path` with `text` where no file can be made
// beside it. The file may need room to grow, so the part past the old end
// goes first: when the disk is full the file is cut back to its old length
// and stays as it was. Then the old bytes are overwritten, the file cut to
// the new length and flushed. A write that fails over the old bytes puts
// them back. Answers 0 or the errno of the step that failed.
int write_in_place(const std::filesystem::path& path, std::string_view text)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    OwnedFd closer { fd };

    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    std::string old;
    old.resize(static_cast<std::size_t>(status.st_size));
    for (std::size_t done = 0; done < old.size();) {
        ssize_t count = ::pread(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0) {
            old.resize(done);
            break;
        }
        done += static_cast<std::size_t>(count);
    }

    auto old_size = static_cast<off_t>(old.size());
    if (text.size() > old.size() && !write_all_at(fd, text.substr(old.size()), old_size)) {
        int error = errno;
        (void)::ftruncate(fd, old_size);
        return error;
    }
    if (!write_all_at(fd, text.substr(0, std::min(text.size(), old.size())), 0)) {
        int error = errno;
        (void)write_all_at(fd, old, 0);
        (void)::ftruncate(fd, old_size);
        return error;
    }
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// A new, empty temporary file beside `path`, made with O_EXCL so that it is
// ours alone; `mode` goes through the umask as for any new file.
int create_temporary(const std::filesystem::path& path, mode_t mode, std::string& name)
{
    static std::atomic<unsigned> counter { 0 };
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random(static_cast<unsigned>(::getpid()) * 2654435761u ^ counter++ ^ static_cast<unsigned>(::time(nullptr)));
    std::string prefix = (path.parent_path() / temporary_prefix(path.filename().string())).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}

FileContent read_file(const std::filesystem::path& path, std::size_t limit, int directory)
{
    int fd = ::openat(directory, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        return failed_read(error == ENOENT || error == ENOTDIR ? ReadStatus::Missing : ReadStatus::Unreadable, error);
    }
    OwnedFd closer { fd };
    return read_open_file(fd, limit);
}

FileContent read_open_file(int fd, std::size_t limit)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return failed_read(ReadStatus::Unreadable, errno);
    if (!S_ISREG(status.st_mode))
        return failed_read(ReadStatus::NotRegular);
    auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    if (size > limit)
        return failed_read(ReadStatus::TooLarge);

    // Room for one byte more than the file holds: a read that fills less than
    // the room has met the end (a regular file gives all it has), so the usual
    // file costs one read; one that grew goes on, within the cap.
    FileContent content { ReadStatus::Read, {}, 0 };
    std::string& bytes = content.bytes;
    bytes.resize(std::min(size, limit) + 1);
    std::size_t filled = 0;
    for (;;) {
        ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failed_read(ReadStatus::Unreadable, errno);
        filled += static_cast<std::size_t>(count);
        if (filled > limit)
            return failed_read(ReadStatus::TooLarge);
        if (count == 0 || filled < bytes.size())
            break;
        bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    bytes.resize(filled);
    return content;
}

namespace {

FileIdentity identity_of(const struct stat& status)
{
    return {
        static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
    };
}

}

std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return identity_of(status);
}

FileTail read_file_tail(const std::filesystem::path& path, std::uint64_t offset, std::size_t limit)
{
    FileTail tail;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        tail.content = failed_read(error == ENOENT || error == ENOTDIR ? ReadStatus::Missing : ReadStatus::Unreadable, error);
        return tail;
    }
    OwnedFd closer { fd };
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        tail.content = failed_read(ReadStatus::Unreadable, errno);
        return tail;
    }
    if (!S_ISREG(status.st_mode)) {
        tail.content = failed_read(ReadStatus::NotRegular);
        return tail;
    }
    tail.identity = identity_of(status);
    std::uint64_t end = tail.identity.size;
    tail.start = offset <= end ? offset : 0;
    if (end - tail.start > limit)
        tail.start = end - limit;

    // Only what was there when the file was opened: a writer that goes on
    // meanwhile is read next time, from where this read ends.
    std::string& bytes = tail.content.bytes;
    bytes.resize(static_cast<std::size_t>(end - tail.start));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(tail.start + filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            tail.content = failed_read(ReadStatus::Unreadable, errno);
            return tail;
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    tail.identity.size = tail.start + filled;
    tail.content.status = ReadStatus::Read;
    return tail;
}

std::string FileContent::reason(std::size_t limit) const
{
    switch (status) {
    case ReadStatus::Read:
        return {};
    case ReadStatus::NotRegular:
        return "not a regular file";
    case ReadStatus::TooLarge:
        return "larger than " + size_text(limit);
    case ReadStatus::Missing:
    case ReadStatus::Unreadable:
        break;
    }
    return std::strerror(error);
}

FileContent read_file_saying_why(const std::filesystem::path& path, std::size_t limit)
{
    auto file = read_file(path, limit);
    if (file.status == ReadStatus::NotRegular || file.status == ReadStatus::TooLarge)
        std::fprintf(stderr, "%s: %s: skipped: %s\n", kProgramName, path.c_str(), file.reason(limit).c_str());
    return file;
}

std::string size_text(std::size_t bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

bool write_all(int fd, std::string_view bytes)
{
    return write_all_at(fd, bytes, -1);
}

std::filesystem::path through_links(const std::filesystem::path& path)
{
    // As many links as the kernel follows in one path before ELOOP.
    constexpr int kMaxLinks = 40;
    std::filesystem::path at = path;
    for (int link = 0; link < kMaxLinks; ++link) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error)) || error)
            return at;
        std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error)
            return at;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return path;
}

Result<std::monostate> replace_file(const std::filesystem::path& named, std::string_view text, const ReplaceOptions& options)
{
    auto failed = [&](int error) {
        return Error { std::string(options.failure) + named.string() + ": " + std::strerror(error) };
    };
    const std::filesystem::path path = through_links(named);
    struct stat existing {};
    bool exists = ::stat(path.c_str(), &existing) == 0;

    std::string temporary;
    int fd = create_temporary(path, options.mode, temporary);
    if (fd < 0) {
        int error = errno;
        bool refuses_new_files = error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
        if (options.in_place_fallback && exists && S_ISREG(existing.st_mode) && refuses_new_files) {
            if (int in_place = write_in_place(path, text); in_place != 0)
                return failed(in_place);
            return std::monostate {};
        }
        return failed(error);
    }

    int error = 0;
    if (!write_all(fd, text) || (exists && S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777) != 0) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failed(error);
    }
    int folder = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::monostate {};
}

void remove_stale_temporaries(const std::filesystem::path& path, std::chrono::seconds age)
{
    std::string folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    std::string name = path.filename().string();
    std::string ours = temporary_prefix(name);
    // Earlier versions named the settings file's temporary "NAME.tmp-PID-N".
    std::string earlier = name + ".tmp-";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    int descriptor = ::dirfd(listing);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view found = entry->d_name;
        bool is_ours = found.size() == ours.size() + 6 && found.starts_with(ours);
        if (!is_ours && !found.starts_with(earlier))
            continue;
        struct stat status {};
        if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (now.tv_sec - status.st_mtim.tv_sec >= age.count())
            ::unlinkat(descriptor, entry->d_name, 0);
    }
    ::closedir(listing);
}

}
