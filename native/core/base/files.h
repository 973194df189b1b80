#pragma once

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>

namespace brindlewick {

// File helpers for every file the program reads or writes. The files it
// reads are written by other programs and people, so each read is bounded:
// a regular file only (a FIFO or a device in its place is refused without
// waiting for it), and no more bytes than a cap chosen for its kind.

enum class ReadStatus {
    Read,
    // Nothing at the path (ENOENT, ENOTDIR): usually "not set up", not a fault.
    Missing,
    // A FIFO, a device, a folder, a socket.
    NotRegular,
    // Larger than the cap the caller gave.
    TooLarge,
    // Any other reason the open or a read failed (`error` says which).
    Unreadable,
};

struct FileContent {
    ReadStatus status = ReadStatus::Unreadable;
    std::string bytes; // only when status is Read
    int error = 0;     // errno, for Missing and Unreadable

    explicit operator bool() const { return status == ReadStatus::Read; }
    // Why the file was not read, for a note or a line on standard error:
    // "not a regular file", "larger than 4 MiB", "Permission denied".
    std::string reason(std::size_t limit) const;
};

// The whole content of the regular file at `path` (relative paths are taken
// from the folder `directory`), when it holds at most `limit` bytes. The file
// is opened without blocking and checked after it is open, so that nothing
// that replaces it between a check and the open can stall the caller; a file
// that grows past `limit` while it is read is TooLarge.
FileContent read_file(const std::filesystem::path& path, std::size_t limit, int directory = AT_FDCWD);

// read_file, and a file that is there but is skipped (not a regular file, or
// over `limit`) named on standard error with the reason.
FileContent read_file_saying_why(const std::filesystem::path& path, std::size_t limit);

// The same for a file already open as `fd`, from its current offset.
FileContent read_open_file(int fd, std::size_t limit);

// Which file is at a path and how it stood when it was looked at. A file
// that only grows at its end (a log, a shell's history) keeps its device and
// inode; one replaced by a rename gets another inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = -1;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (links followed), without
// opening it; nullopt when nothing is there or it is no regular file.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path);

// A part of a file that grows at its end, and the identity of the file it
// was read from (taken from the open file, so the two always agree).
struct FileTail {
    FileContent content;
    // Where the bytes begin in the file.
    std::uint64_t start = 0;
    FileIdentity identity;
};

// The bytes of the regular file at `path` from `offset` to its end as it
// stood when opened, at most the last `limit` of them: when more are there,
// or when the file is now shorter than `offset` (it was cut or replaced),
// `start` says where the bytes read begin instead. Never TooLarge.
FileTail read_file_tail(const std::filesystem::path& path, std::uint64_t offset, std::size_t limit);

// "4 MiB", "64 KiB", "1024 bytes": a cap as notes give it.
std::string size_text(std::size_t bytes);

// Writes all of `bytes` to `fd`, going on after interruptions and short
// writes. False (with errno set) when a write fails.
bool write_all(int fd, std::string_view bytes);

struct ReplaceOptions {
    // The mode of a new file. A file that already exists keeps its own.
    mode_t mode = 0644;
    // Where the folder takes no new file (no write permission on it, no
    // inode or space left) but the file itself is writable, rewrite the file
    // in place instead: the part past the old end first, then the rest,
    // restoring the old bytes when a write fails part way.
    bool in_place_fallback = false;
    // The start of an error text, before the path.
    std::string_view failure = "cannot write ";
};

// The file that `path` names once its links are followed (a link may name
// a path that does not exist yet): `path` itself when it is no link, and
// also when its links go round in a loop.
std::filesystem::path through_links(const std::filesystem::path& path);

// Replaces the file at `path` with `text`: the whole text goes to a new
// temporary file in the same folder (".NAME.XXXXXX", see
// remove_stale_temporaries), which is synced to disk and renamed over
// `path`; then the folder is synced, so that the rename lasts. Readers see
// the old file or the new one, never a part, and a failure leaves the old
// one as it was and removes the temporary file. Where `path` is a link (as
// with files kept among dotfiles), the file it names is replaced and the
// link stays. The error is "FAILURE PATH: REASON".
Result<std::monostate> replace_file(const std::filesystem::path& path, std::string_view text, const ReplaceOptions& = {});

// Removes what replace_file left beside `path` when the process was killed
// part way: its temporary files older than `age`. A younger one may belong
// to a write that is still going on in another instance.
void remove_stale_temporaries(const std::filesystem::path& path, std::chrono::seconds age);

}
