#include "projects/projects.h"

#include "config/settings.h"
#include "base/text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace brindlewick {

namespace {

// Eight bytes of a key from `start` as a number that orders like the bytes;
// shorter keys are padded with 0, which no name contains.
std::uint64_t big_endian_chunk(std::string_view key, std::size_t start)
{
    std::uint64_t chunk = 0;
    if (start < key.size())
        std::memcpy(&chunk, key.data() + start, std::min<std::size_t>(8, key.size() - start));
    // One byte swap instead of eight shifts: it runs twice for every name listed.
    if constexpr (std::endian::native == std::endian::little)
        chunk = __builtin_bswap64(chunk);
    return chunk;
}

// Appends an ASCII name to `names` and its lower-case form to `keys` in one
// pass, the case of nearly every folder name; false, with nothing appended,
// for a name with any other byte.
bool append_ascii_name(std::string_view name, std::string& names, std::string& keys)
{
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    names.append(name);
    std::size_t start = keys.size();
    keys.append(name);
    for (std::size_t i = start; i < keys.size(); ++i) {
        if (keys[i] >= 'A' && keys[i] <= 'Z')
            keys[i] = static_cast<char>(keys[i] - 'A' + 'a');
    }
    return true;
}

// Kept small: for large folders, touching fresh memory costs more than the
// comparisons. A name is at most 255 bytes, 765 once repaired, and the name
// offsets grow with the listing position, so they also break ties.
struct SortRecord {
    // The key's first sixteen bytes: most keys are shorter, and then these
    // alone decide.
    std::uint64_t head;
    std::uint64_t tail;
    std::uint32_t key_offset;
    std::uint32_t name_offset;
    std::uint16_t key_length;
    std::uint16_t name_length;
};

bool is_directory_entry(int folder_fd, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat status {};
    if (::fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISDIR(status.st_mode);
}

}

std::vector<std::string> list_projects_in(const std::string& root, FolderNames form)
{
    if (root.find('\0') != std::string::npos)
        return {};
    DIR* folder = ::opendir(root.c_str());
    if (!folder)
        return {};
    int folder_fd = ::dirfd(folder);

    // Names and their lower-case keys go into two flat buffers, and each
    // kept entry into one small record: no allocation per name until the
    // sorted result is made. A key's first eight bytes sit in the record as
    // an integer, so most comparisons end without touching the buffers; the
    // name's place in the listing breaks ties, so equal keys keep the listing's order.
    // Opened at the first name that needs it: most folders hold ASCII names only.
    CaseMap map;
    std::string names;
    std::string keys;
    std::vector<SortRecord> records;
    // A folder's size on disk grows with its entries, names included. Room
    // reserved from it is only address space until it is written, and it
    // spares the large listings their copies on growth.
    struct stat folder_status {};
    if (::fstat(folder_fd, &folder_status) == 0 && folder_status.st_size > 0) {
        auto size = static_cast<std::size_t>(std::min<off_t>(folder_status.st_size, off_t { 16 } << 20));
        names.reserve(size);
        keys.reserve(size);
        records.reserve(size / 16);
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        // A read error ends the listing; what was found so far is kept.
        if (!entry)
            break;
        if (entry->d_name[0] == '.' || !is_directory_entry(folder_fd, *entry))
            continue;
        std::size_t name_offset = names.size();
        std::size_t key_offset = keys.size();
        if (!append_ascii_name(entry->d_name, names, keys)) {
            if (!map)
                map = open_root_case_map();
            std::string repaired = to_valid_utf8(entry->d_name);
            append_lower(map.get(), repaired, keys);
            names.append(form == FolderNames::AsOnDisk ? std::string_view(entry->d_name) : std::string_view(repaired));
        }
        std::string_view key = std::string_view(keys).substr(key_offset);
        // Offsets past 4 GiB of names would not fit a record; no folder has that.
        if (keys.size() > UINT32_MAX || names.size() > UINT32_MAX)
            break;
        records.push_back({ big_endian_chunk(key, 0), big_endian_chunk(key, 8), static_cast<std::uint32_t>(key_offset), static_cast<std::uint32_t>(name_offset),
            static_cast<std::uint16_t>(key.size()), static_cast<std::uint16_t>(names.size() - name_offset) });
    }
    ::closedir(folder);

    std::sort(records.begin(), records.end(), [&keys](const SortRecord& a, const SortRecord& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.tail != b.tail)
            return a.tail < b.tail;
        if ((a.key_length > 16 || b.key_length > 16) && a.key_length != b.key_length) {
            if (int order = std::string_view(keys).substr(a.key_offset, a.key_length).compare(std::string_view(keys).substr(b.key_offset, b.key_length)))
                return order < 0;
        } else if (a.key_length > 16) {
            if (int order = std::string_view(keys).substr(a.key_offset, a.key_length).compare(std::string_view(keys).substr(b.key_offset, b.key_length)))
                return order < 0;
        }
        return a.name_offset < b.name_offset;
    });

    std::vector<std::string> sorted;
    sorted.reserve(records.size());
    for (const auto& record : records)
        sorted.emplace_back(names, record.name_offset, record.name_length);
    return sorted;
}

std::vector<std::string> list_projects(const UserFolders& app)
{
    auto root = read_settings(app).projects_root;
    if (!root)
        return {};
    return list_projects_in(*root);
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
