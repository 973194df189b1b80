#include "projects/projects.h"

#include "config/settings.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace brindlewick {

namespace {

// A listed folder's place in the sort: the first sixteen bytes of its
// lower-case key as two numbers that order like the bytes (shorter keys are
// padded with 0, which no name contains, so these alone decide for nearly
// every name), the rest of a longer key, and the name's place in the listing.
// Kept small: for large folders, moving records costs more than comparing them.
struct SortRecord {
    std::uint64_t head;
    std::uint64_t tail;
    std::uint32_t index;
    // Where the key's bytes after the sixteenth start in the buffer of long
    // keys, each ended by a 0; read only for a key of sixteen bytes or more.
    std::uint32_t rest;
};

constexpr std::uint64_t kEveryByte(std::uint8_t byte)
{
    return 0x0101010101010101ull * byte;
}

// Up to eight bytes from `bytes` as a number that orders like the bytes,
// padded with 0.
std::uint64_t ordered_chunk(const char* bytes, std::size_t length)
{
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, bytes, std::min<std::size_t>(8, length));
    // One byte swap instead of eight shifts: it runs twice for every name listed.
    if constexpr (std::endian::native == std::endian::little)
        chunk = __builtin_bswap64(chunk);
    return chunk;
}

// `chunk` with the ASCII capitals of its bytes lowered, all eight at once; every
// byte of `chunk` is below 0x80.
std::uint64_t lower_ascii_chunk(std::uint64_t chunk)
{
    // A byte's top bit is set after the add exactly when the byte is at least
    // 'A', or above 'Z'; no add carries into the next byte.
    std::uint64_t at_least_a = chunk + kEveryByte(0x80 - 'A');
    std::uint64_t above_z = chunk + kEveryByte(0x80 - 'Z' - 1);
    std::uint64_t capital = at_least_a & ~above_z & kEveryByte(0x80);
    return chunk | (capital >> 2);
}

bool is_directory_entry(int folder_fd, const dirent& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat status {};
    if (::fstatat(folder_fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISDIR(status.st_mode);
}

// The byte of a record's key at `depth` (below 16), 0 past its end.
unsigned key_byte(const SortRecord& record, unsigned depth)
{
    std::uint64_t chunk = depth < 8 ? record.head : record.tail;
    return static_cast<unsigned>(chunk >> (56 - 8 * (depth % 8))) & 0xff;
}

// Whether a record's key runs past its sixteenth byte.
bool has_rest(const SortRecord& record)
{
    return (record.tail & 0xff) != 0;
}

// Sorts records by their keys, equal keys in listing order. A stable radix
// sort on the key's first sixteen bytes, which leaves only small groups (or
// long keys alike in those bytes) to compare: a third of the time std::sort
// takes on a large folder, where the sort is most of what the listing adds
// to reading the folder.
class KeySort {
public:
    explicit KeySort(const std::string& rests)
        : m_rests(rests)
    {
    }

    void sort(std::vector<SortRecord>& records)
    {
        m_scratch.resize(records.size());
        sort_from(records.data(), records.size(), 0);
    }

private:
    static constexpr std::size_t kSmallGroup = 24;

    bool less(const SortRecord& a, const SortRecord& b) const
    {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.tail != b.tail)
            return a.tail < b.tail;
        if (has_rest(a)) {
            if (int order = std::strcmp(m_rests.data() + a.rest, m_rests.data() + b.rest))
                return order < 0;
        }
        return a.index < b.index;
    }

    void insertion_sort(SortRecord* records, std::size_t count) const
    {
        for (std::size_t i = 1; i < count; ++i) {
            SortRecord record = records[i];
            std::size_t j = i;
            for (; j > 0 && less(record, records[j - 1]); --j)
                records[j] = records[j - 1];
            records[j] = record;
        }
    }

    // Sorts `count` records whose keys agree in their first `depth` bytes.
    void sort_from(SortRecord* records, std::size_t count, unsigned depth)
    {
        for (;;) {
            if (count <= kSmallGroup) {
                insertion_sort(records, count);
                return;
            }
            // The first sixteen bytes are alike: the rest of the keys decide.
            if (depth == 16) {
                std::stable_sort(records, records + count, [this](const SortRecord& a, const SortRecord& b) { return less(a, b); });
                return;
            }
            // Skips at once the bytes that all these keys share (a common
            // prefix such as "project-"), instead of one count for each.
            std::uint64_t head_bits = 0;
            std::uint64_t tail_bits = 0;
            for (std::size_t i = 1; i < count; ++i) {
                head_bits |= records[i].head ^ records[0].head;
                tail_bits |= records[i].tail ^ records[0].tail;
            }
            unsigned shared = head_bits ? static_cast<unsigned>(std::countl_zero(head_bits)) / 8
                : tail_bits             ? 8 + static_cast<unsigned>(std::countl_zero(tail_bits)) / 8
                                        : 16;
            if (shared > depth) {
                depth = shared;
                continue;
            }
            std::array<std::size_t, 257> starts {};
            for (std::size_t i = 0; i < count; ++i)
                ++starts[key_byte(records[i], depth) + 1];
            for (std::size_t byte = 1; byte < starts.size(); ++byte)
                starts[byte] += starts[byte - 1];
            std::array<std::size_t, 256> next;
            std::copy(starts.begin(), starts.end() - 1, next.begin());
            // In listing order within each byte, so equal keys keep it.
            for (std::size_t i = 0; i < count; ++i)
                m_scratch[next[key_byte(records[i], depth)]++] = records[i];
            std::copy(m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(count), records);
            // Keys that ended before this byte are equal, and in listing order.
            for (std::size_t byte = 1; byte < 256; ++byte) {
                if (std::size_t size = starts[byte + 1] - starts[byte]; size > 1)
                    sort_from(records + starts[byte], size, depth + 1);
            }
            return;
        }
    }

    const std::string& m_rests;
    std::vector<SortRecord> m_scratch;
};

}

std::vector<std::string> list_projects_in(const std::string& root, FolderNames form)
{
    if (root.find('\0') != std::string::npos)
        return {};
    DIR* folder = ::opendir(root.c_str());
    if (!folder)
        return {};
    int folder_fd = ::dirfd(folder);

    // Each kept name becomes its string at once, as any listing makes it,
    // and one small record with the first sixteen bytes of its key; keys
    // longer than that keep the rest in one flat buffer. The sort then
    // moves only records, and the names are moved into their places at the end.
    // Opened at the first name that needs it: most folders hold ASCII names only.
    CaseMap map;
    std::vector<std::string> names;
    std::vector<SortRecord> records;
    std::string rests;
    std::string key;
    // A folder's size on disk grows with its entries. Room reserved from it
    // is only address space until it is written, and it spares the large
    // listings their copies on growth.
    struct stat folder_status {};
    if (::fstat(folder_fd, &folder_status) == 0 && folder_status.st_size > 0) {
        auto size = static_cast<std::size_t>(std::min<off_t>(folder_status.st_size, off_t { 16 } << 20));
        names.reserve(size / 16);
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
        // Indices and offsets past 4 GiB would not fit a record; no folder has that.
        if (names.size() >= UINT32_MAX || rests.size() >= UINT32_MAX - 1024)
            break;
        std::string_view name = entry->d_name;
        SortRecord record { 0, 0, static_cast<std::uint32_t>(names.size()), 0 };
        std::uint64_t head = ordered_chunk(name.data(), name.size());
        std::uint64_t tail = name.size() > 8 ? ordered_chunk(name.data() + 8, name.size() - 8) : 0;
        if (((head | tail) & kEveryByte(0x80)) == 0 && (name.size() <= 16 || is_ascii(name.substr(16)))) {
            // ASCII, as nearly every folder name is: the key is the name with
            // its capitals lowered, made here without a copy.
            record.head = lower_ascii_chunk(head);
            record.tail = lower_ascii_chunk(tail);
            if (name.size() >= 16) {
                record.rest = static_cast<std::uint32_t>(rests.size());
                std::size_t start = rests.size();
                rests.append(name, 16);
                for (std::size_t i = start; i < rests.size(); ++i) {
                    if (rests[i] >= 'A' && rests[i] <= 'Z')
                        rests[i] = static_cast<char>(rests[i] - 'A' + 'a');
                }
                rests += '\0';
            }
            names.emplace_back(name);
        } else {
            if (!map)
                map = open_root_case_map();
            std::string repaired = to_valid_utf8(name);
            key.clear();
            append_lower(map.get(), repaired, key);
            record.head = ordered_chunk(key.data(), key.size());
            record.tail = key.size() > 8 ? ordered_chunk(key.data() + 8, key.size() - 8) : 0;
            if (key.size() >= 16) {
                record.rest = static_cast<std::uint32_t>(rests.size());
                rests.append(key, 16);
                rests += '\0';
            }
            if (form == FolderNames::AsOnDisk)
                names.emplace_back(name);
            else
                names.push_back(std::move(repaired));
        }
        records.push_back(record);
    }
    ::closedir(folder);

    KeySort(rests).sort(records);

    std::vector<std::string> sorted;
    sorted.reserve(records.size());
    // The names lie in listing order: fetching a few records ahead hides
    // most of the wait for each one.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i + kAhead < records.size())
            __builtin_prefetch(&names[records[i + kAhead].index]);
        sorted.push_back(std::move(names[records[i].index]));
    }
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
