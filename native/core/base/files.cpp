#include "base/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewick {

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> content;
    bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
        errno = EFBIG;
    } else if (regular) {
        std::string bytes;
        char buffer[16384];
        for (;;) {
            ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                break;
            if (count == 0) {
                content = std::move(bytes);
                break;
            }
            // The file may grow while it is read: the cap holds all the same.
            if (bytes.size() + static_cast<std::size_t>(count) > max_bytes) {
                errno = EFBIG;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    return content;
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            if (count == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

Result<std::monostate> replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode)
{
    std::filesystem::path folder = path.parent_path();
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return Error { "cannot write " + path.string() + ": " + std::strerror(errno) };
    bool written = write_all(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        saved = written ? errno : saved;
        ::unlink(temporary.c_str());
        return Error { "cannot write " + path.string() + ": " + std::strerror(saved) };
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::monostate {};
}

}
