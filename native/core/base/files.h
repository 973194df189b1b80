#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>

namespace brindlewick {

// File helpers shared by the stores of the program's own files (settings,
// recent projects, the user's snippet file, the autostart entry).

// The whole content of the regular file at `path`, or nothing when it
// cannot be opened or read (errno says why), is not a regular file, or holds
// more than `max_bytes` (errno is EFBIG). A FIFO in its place does not stall
// the caller.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

// Writes all of `bytes` to `fd`, going on after interruptions and short
// writes. False (with errno set) when a write fails.
bool write_all(int fd, std::string_view bytes);

// Replaces the file at `path` with `text`: the whole text goes to a new
// temporary file in the same folder, which gets `mode`, is synced to disk and
// renamed over `path`; then the folder is synced, so that the rename lasts.
// Readers see the old file or the new one, never a part, and a failure
// leaves the old one as it was and removes the temporary file. The error is
// "cannot write PATH: REASON".
Result<std::monostate> replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode);

}
