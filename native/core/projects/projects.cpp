#include "projects/projects.h"

#include "projects/folder_listing.h"

#include "config/settings.h"
#include "base/owned_fd.h"
#include "base/worker.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace brindlewick {

namespace {

constexpr off_t kMaxReserve = off_t { 16 } << 20;
constexpr std::size_t kMinRead = 32 << 10;
constexpr std::size_t kMaxRead = 256 << 10;

bool is_directory_entry(int folder_fd, const dirent64& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat status {};
    if (::fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISDIR(status.st_mode);
}

// The visible sub-folders of an open folder, one by one. Entries come
// straight from the kernel, many at a time: a large folder takes a few reads
// instead of one for every thousand entries.
class SubFolders {
public:
    SubFolders(int folder_fd, std::size_t folder_size)
        : m_folder(folder_fd)
        , m_size(std::clamp(folder_size, kMinRead, kMaxRead))
        , m_buffer(std::make_unique_for_overwrite<char[]>(m_size))
    {
    }

    // The next sub-folder's name, valid until the next call; nothing at the
    // end. A read error ends the listing: what was found so far is kept.
    std::optional<std::string_view> next()
    {
        for (;;) {
            if (m_offset == m_filled) {
                ssize_t read = m_ended ? 0 : ::getdents64(m_folder, m_buffer.get(), m_size);
                if (read <= 0) {
                    m_ended = true;
                    return std::nullopt;
                }
                m_filled = static_cast<std::size_t>(read);
                m_offset = 0;
            }
            const auto* entry = reinterpret_cast<const dirent64*>(m_buffer.get() + m_offset);
            std::size_t length = entry->d_reclen;
            if (length <= offsetof(dirent64, d_name) || length > m_filled - m_offset) {
                m_ended = true;
                m_offset = m_filled;
                return std::nullopt;
            }
            m_offset += length;
            std::string_view name(entry->d_name, ::strnlen(entry->d_name, length - offsetof(dirent64, d_name)));
            if (!name.empty() && name[0] != '.' && is_directory_entry(m_folder, *entry))
                return name;
        }
    }

private:
    int m_folder;
    std::size_t m_size;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_filled = 0;
    std::size_t m_offset = 0;
    bool m_ended = false;
};

// A folder's first part, read before another thread sorts the parts, is as
// large as this many of the others.
constexpr std::size_t kPartsReadAlone = 2;

}

std::vector<std::string> list_projects_in(const std::string& root, FolderNames form, Worker* pool)
{
    if (root.find('\0') != std::string::npos)
        return {};
    OwnedFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return {};
    struct stat status {};
    std::size_t folder_size = 0;
    if (::fstat(folder.get(), &status) == 0 && status.st_size > 0)
        folder_size = static_cast<std::size_t>(std::min(status.st_size, kMaxReserve));
    // A folder of a few parts is read and sorted on this thread alone, as
    // its first part: waking another and waiting for it would cost more
    // than its share of the sort.
    Listing listing(form, folder_size, pool ? kPartsReadAlone * kSortChunk : SIZE_MAX);
    SubFolders sub_folders(folder.get(), folder_size);

    // Reads until `parts` parts are complete (true) or the folder ends (false).
    auto read_until = [&](std::size_t parts) {
        while (listing.complete_parts() < parts) {
            auto name = sub_folders.next();
            if (!name || !listing.add(*name))
                return false;
        }
        return true;
    };
    if (!read_until(1)) {
        listing.finish_reading();
        return listing.sorted(nullptr);
    }
    share_parts(pool, 2, 1, [&](std::size_t part) {
        if (part == 1) {
            listing.sort_parts();
            return;
        }
        try {
            read_until(SIZE_MAX);
        } catch (...) {
            listing.abandon_reading();
            throw;
        }
        listing.finish_reading();
    });
    return listing.sorted(pool);
}

std::vector<std::string> list_projects(const UserFolders& app, Worker* pool)
{
    auto root = read_settings(app).projects_root;
    if (!root)
        return {};
    return list_projects_in(*root, FolderNames::Repaired, pool);
}

bool folder_exists(const std::string& root)
{
    if (root.empty() || root.find('\0') != std::string::npos)
        return false;
    struct stat status {};
    return ::stat(root.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool projects_root_exists(const UserFolders& app)
{
    auto root = read_settings(app).projects_root;
    return root && folder_exists(*root);
}

}
