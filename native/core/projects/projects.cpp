#include "projects/projects.h"

#include "config/settings.h"
#include "base/owned_fd.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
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
// every name), and where its name lies in the buffer of names, which holds
// them in listing order. Kept small: for large folders, moving records costs
// more than comparing them.
struct SortRecord {
    std::uint64_t head;
    std::uint64_t tail;
    std::uint32_t name;
    // The name's length in bytes. A key of sixteen bytes or more has the rest
    // of its bytes right after the name, ended by a 0.
    std::uint32_t length;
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
// long keys alike in those bytes) to compare: a fraction of the time
// std::sort takes on a large folder, where the sort is most of what the
// listing adds to reading the folder. Each byte takes one pass to count and
// one to move the records to the other of two buffers, where they stay
// until the next byte moves them back.
class KeySort {
public:
    explicit KeySort(const std::string& names)
        : m_names(names)
    {
    }

    void sort(std::vector<SortRecord>& records)
    {
        m_scratch.resize(records.size());
        sort_from(records.data(), m_scratch.data(), records.size(), 0, Place::InPlace);
    }

private:
    static constexpr std::size_t kSmallGroup = 64;

    bool less(const SortRecord& a, const SortRecord& b) const
    {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.tail != b.tail)
            return a.tail < b.tail;
        if (has_rest(a)) {
            if (int order = std::strcmp(m_names.data() + a.name + a.length, m_names.data() + b.name + b.length))
                return order < 0;
        }
        return a.name < b.name;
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

    // How many of `count` records whose keys agree in their first `depth`
    // bytes have each byte at `depth` (at or past it, where the bytes they
    // all share are skipped at once), or nothing left to count when those
    // are small enough, or alike in their first sixteen bytes, to compare.
    bool count_bytes(const SortRecord* records, std::size_t count, unsigned& depth, std::array<std::uint32_t, 256>& counts) const
    {
        while (count > kSmallGroup && depth < 16) {
            counts.fill(0);
            for (std::size_t i = 0; i < count; ++i)
                ++counts[key_byte(records[i], depth)];
            if (counts[key_byte(records[0], depth)] != count)
                return true;
            // One byte for all: skip every byte that all these keys share
            // (a common prefix such as "project-"), not one at a time.
            std::uint64_t head_bits = 0;
            std::uint64_t tail_bits = 0;
            for (std::size_t i = 1; i < count; ++i) {
                head_bits |= records[i].head ^ records[0].head;
                tail_bits |= records[i].tail ^ records[0].tail;
            }
            unsigned shared = head_bits ? static_cast<unsigned>(std::countl_zero(head_bits)) / 8
                : tail_bits             ? 8 + static_cast<unsigned>(std::countl_zero(tail_bits)) / 8
                                        : 16;
            depth = std::max(depth + 1, shared);
        }
        return false;
    }

    // Sorts what is left to compare: a small group, or keys alike in their
    // first sixteen bytes, which the rest of the keys decide.
    void compare_sort(SortRecord* records, std::size_t count) const
    {
        if (count <= kSmallGroup)
            insertion_sort(records, count);
        else
            std::stable_sort(records, records + count, [this](const SortRecord& a, const SortRecord& b) { return less(a, b); });
    }

    // Moves `count` records from `from` to `to` by their byte at `depth`,
    // in listing order within each byte, so equal keys keep it; the
    // starts of each byte's records in `starts`.
    static void distribute(const SortRecord* from, SortRecord* to, std::size_t count, unsigned depth, const std::array<std::uint32_t, 256>& counts, std::array<std::uint32_t, 257>& starts)
    {
        starts[0] = 0;
        for (std::size_t byte = 0; byte < 256; ++byte)
            starts[byte + 1] = starts[byte] + counts[byte];
        std::array<std::uint32_t, 256> next;
        std::copy(starts.begin(), starts.end() - 1, next.begin());
        for (std::size_t i = 0; i < count; ++i)
            to[next[key_byte(from[i], depth)]++] = from[i];
    }

    // Where sort_from leaves the sorted records.
    enum class Place { InPlace, InSpare };

    // Sorts `count` records whose keys agree in their first `depth` bytes,
    // from `records` into `records` or into `spare`, which has room for as
    // many: the other of the two is left as room to work in.
    void sort_from(SortRecord* records, SortRecord* spare, std::size_t count, unsigned depth, Place place)
    {
        std::array<std::uint32_t, 256> counts;
        if (!count_bytes(records, count, depth, counts)) {
            if (place == Place::InSpare)
                records = std::copy(records, records + count, spare) - count;
            compare_sort(records, count);
            return;
        }
        std::array<std::uint32_t, 257> starts;
        distribute(records, spare, count, depth, counts, starts);
        for (std::size_t byte = 0; byte < 256; ++byte) {
            std::size_t start = starts[byte];
            std::size_t size = starts[byte + 1] - start;
            // Keys that ended before this byte are equal, and in listing order.
            bool sorted = byte == 0 || size <= 1;
            if (place == Place::InSpare) {
                if (!sorted)
                    sort_from(spare + start, records + start, size, depth + 1, Place::InPlace);
            } else if (sorted) {
                std::copy(spare + start, spare + start + size, records + start);
            } else {
                sort_from(spare + start, records + start, size, depth + 1, Place::InSpare);
            }
        }
    }

    const std::string& m_names;
    std::vector<SortRecord> m_scratch;
};

// The sub-folders of a folder as they are read, and then sorted: their
// names in one flat buffer, a record of each.
class Listing {
public:
    // A folder's size on disk grows with its entries. Room reserved from it
    // is only address space until it is written, and it spares the large
    // listings their copies on growth.
    Listing(FolderNames form, std::size_t folder_size)
        : m_form(form)
    {
        m_names.reserve(folder_size);
        m_records.reserve(folder_size / 16);
    }

    // Takes the sub-folder `name`; false when no more fit.
    bool add(std::string_view name)
    {
        // Offsets past 4 GiB would not fit a record; no folder has that.
        if (m_names.size() >= UINT32_MAX - 16 * NAME_MAX)
            return false;
        SortRecord record { 0, 0, static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(name.size()) };
        std::uint64_t head = ordered_chunk(name.data(), name.size());
        std::uint64_t tail = name.size() > 8 ? ordered_chunk(name.data() + 8, name.size() - 8) : 0;
        m_names.append(name);
        if (((head | tail) & kEveryByte(0x80)) == 0 && (name.size() <= 16 || is_ascii(name.substr(16)))) {
            // ASCII, as nearly every folder name is: the key is the name with
            // its capitals lowered, made here without a copy.
            record.head = lower_ascii_chunk(head);
            record.tail = lower_ascii_chunk(tail);
            if (name.size() >= 16)
                append_rest(name.substr(16));
        } else {
            m_key.clear();
            // Names of Latin letters are their own repaired form, and lower
            // without ICU.
            if (!append_lower_latin1(name, m_key)) {
                if (!m_map)
                    m_map = open_root_case_map();
                std::string repaired = to_valid_utf8(name);
                append_lower(m_map.get(), repaired, m_key);
                if (m_form == FolderNames::Repaired) {
                    m_names.resize(record.name);
                    m_names.append(repaired);
                    record.length = static_cast<std::uint32_t>(repaired.size());
                }
            }
            record.head = ordered_chunk(m_key.data(), m_key.size());
            record.tail = m_key.size() > 8 ? ordered_chunk(m_key.data() + 8, m_key.size() - 8) : 0;
            if (m_key.size() >= 16)
                append_rest(std::string_view(m_key).substr(16));
        }
        m_records.push_back(record);
        return true;
    }

    std::vector<std::string> sorted()
    {
        KeySort(m_names).sort(m_records);
        std::vector<std::string> sorted;
        sorted.reserve(m_records.size());
        // The names lie in listing order: fetching a few records ahead hides
        // most of the wait for each one.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < m_records.size(); ++i) {
            if (i + kAhead < m_records.size())
                __builtin_prefetch(m_names.data() + m_records[i + kAhead].name);
            sorted.emplace_back(m_names.data() + m_records[i].name, m_records[i].length);
        }
        return sorted;
    }

private:
    // Keeps the lower-case bytes of a key after its sixteenth, ended by a 0.
    void append_rest(std::string_view rest)
    {
        std::size_t start = m_names.size();
        m_names.append(rest);
        for (std::size_t i = start; i < m_names.size(); ++i) {
            if (m_names[i] >= 'A' && m_names[i] <= 'Z')
                m_names[i] = static_cast<char>(m_names[i] - 'A' + 'a');
        }
        m_names += '\0';
    }

    FolderNames m_form;
    std::string m_names;
    std::vector<SortRecord> m_records;
    // Opened at the first name that needs it: most folders hold ASCII names only.
    CaseMap m_map;
    std::string m_key;
};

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

}

std::vector<std::string> list_projects_in(const std::string& root, FolderNames form)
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
    Listing listing(form, folder_size);

    // Entries come straight from the kernel, many at a time: a large folder
    // takes a few reads instead of one for every thousand entries.
    std::size_t read_size = std::clamp(folder_size, kMinRead, kMaxRead);
    auto buffer = std::make_unique_for_overwrite<char[]>(read_size);
    for (bool more = true; more;) {
        ssize_t read = ::getdents64(folder.get(), buffer.get(), read_size);
        // A read error ends the listing; what was found so far is kept.
        if (read <= 0)
            break;
        for (std::size_t offset = 0; more && offset < static_cast<std::size_t>(read);) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + offset);
            std::size_t length = entry->d_reclen;
            if (length <= offsetof(dirent64, d_name) || length > static_cast<std::size_t>(read) - offset) {
                more = false;
                break;
            }
            offset += length;
            std::string_view name(entry->d_name, ::strnlen(entry->d_name, length - offsetof(dirent64, d_name)));
            if (!name.empty() && name[0] != '.' && is_directory_entry(folder.get(), *entry))
                more = listing.add(name);
        }
    }
    return listing.sorted();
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
