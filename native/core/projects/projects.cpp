#include "projects/projects.h"

#include "config/settings.h"
#include "base/owned_fd.h"
#include "base/text.h"
#include "base/worker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <climits>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sys/stat.h>

namespace brindlewick {

namespace {

// A listed folder's place in the sort: the first sixteen bytes of its
// lower-case key as two numbers that order like the bytes (shorter keys are
// padded with 0, which no name contains, so these alone decide for nearly
// every name), and where its name lies: in which part of the listing, and
// where in that part's buffer of names. Parts and names within a part are in
// listing order. Kept small: for large folders, moving records costs more
// than comparing them.
struct SortRecord {
    std::uint64_t head;
    std::uint64_t tail;
    std::uint32_t name;
    // The name's length in bytes (a name shorter than PATH_MAX fits, even
    // repaired). A key of sixteen bytes or more has the rest of its bytes right after the
    // name, ended by a 0.
    std::uint16_t length;
    std::uint16_t part;
};

// Where each part's buffer of names begins, by part.
using PartNames = std::vector<const char*>;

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

// Whether `a` comes before `b`: by their keys, equal keys in listing order.
bool comes_before(const PartNames& names, const SortRecord& a, const SortRecord& b)
{
    if (a.head != b.head)
        return a.head < b.head;
    if (a.tail != b.tail)
        return a.tail < b.tail;
    if (has_rest(a)) {
        if (int order = std::strcmp(names[a.part] + a.name + a.length, names[b.part] + b.name + b.length))
            return order < 0;
    }
    if (a.part != b.part)
        return a.part < b.part;
    return a.name < b.name;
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
    explicit KeySort(const PartNames& names)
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
        return comes_before(m_names, a, b);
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

    const PartNames& m_names;
    std::vector<SortRecord> m_scratch;
};

// Records sorted by comes_before, and how many parts of a listing they hold.
struct SortedRun {
    std::vector<SortRecord> records;
    std::size_t parts = 0;
};

// How many of the first `count` records of `a` and `b` merged are from `a`.
std::size_t merge_split(const PartNames& names, std::span<const SortRecord> a, std::span<const SortRecord> b, std::size_t count)
{
    std::size_t low = count > b.size() ? count - b.size() : 0;
    std::size_t high = std::min(count, a.size());
    while (low < high) {
        std::size_t from_a = low + (high - low) / 2;
        if (comes_before(names, a[from_a], b[count - from_a - 1]))
            low = from_a + 1;
        else
            high = from_a;
    }
    return low;
}

// A large merge is cut into slices of this many records, each merged on its
// own: the threads that share a merge take them in turn, so that none waits
// long for another that the system has set aside.
constexpr std::size_t kMergeSlice = 8192;

// Merges `a` and `b`, handing each record and its place in the merged order
// to `put`, slice by slice, the slices shared with a free thread of `pool`
// (see share_parts). `ahead` is shown each record a few places before its
// turn. False when `stop` was set before the last slice, which leaves the
// merge unfinished.
template<typename Put, typename Ahead>
bool merge_in_slices(Worker* pool, const PartNames& names, std::span<const SortRecord> a, std::span<const SortRecord> b, const Put& put, const Ahead& ahead, const std::atomic<bool>* stop = nullptr)
{
    constexpr std::size_t kAhead = 8;
    std::size_t total = a.size() + b.size();
    std::size_t slices = std::max<std::size_t>(1, total / kMergeSlice);
    std::atomic<bool> stopped { false };
    share_parts(pool, slices, 1, [&](std::size_t slice) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            stopped.store(true, std::memory_order_relaxed);
            return;
        }
        std::size_t place = total * slice / slices;
        std::size_t end = total * (slice + 1) / slices;
        std::size_t a_begin = merge_split(names, a, b, place);
        std::size_t a_end = merge_split(names, a, b, end);
        const SortRecord* x = a.data() + a_begin;
        const SortRecord* x_end = a.data() + a_end;
        const SortRecord* y = b.data() + (place - a_begin);
        const SortRecord* y_end = b.data() + (end - a_end);
        while (x != x_end && y != y_end) {
            if (x + kAhead < x_end)
                ahead(x[kAhead]);
            if (y + kAhead < y_end)
                ahead(y[kAhead]);
            // The first bytes of the keys nearly always decide, without a
            // call and without a branch the processor must guess.
            bool from_b = y->head != x->head ? y->head < x->head : comes_before(names, *y, *x);
            put(place++, from_b ? *y : *x);
            y += from_b;
            x += !from_b;
        }
        for (; x != x_end; ++x) {
            if (x + kAhead < x_end)
                ahead(x[kAhead]);
            put(place++, *x);
        }
        for (; y != y_end; ++y) {
            if (y + kAhead < y_end)
                ahead(y[kAhead]);
            put(place++, *y);
        }
    });
    return !stopped.load(std::memory_order_relaxed);
}

// `a` and `b` as one run; nothing when `stop` was set before it was done.
std::optional<SortedRun> merge_runs(Worker* pool, const PartNames& names, const SortedRun& a, const SortedRun& b, const std::atomic<bool>* stop = nullptr)
{
    SortedRun merged { std::vector<SortRecord>(a.records.size() + b.records.size()), a.parts + b.parts };
    if (!merge_in_slices(pool, names, a.records, b.records, [&merged](std::size_t place, const SortRecord& record) { merged.records[place] = record; }, [](const SortRecord&) {}, stop))
        return std::nullopt;
    return merged;
}

// One part of a listing: sub-folders in the order read, their names in one
// flat buffer, a record of each.
struct ListingPart {
    std::string names;
    std::vector<SortRecord> records;
};

// A record's part is a 16-bit number.
constexpr std::size_t kMaxParts = std::size_t { UINT16_MAX } + 1;

// The sub-folders of a folder as they are read, and then sorted. They are
// read in parts: each part, once complete, may be sorted on another thread
// (sort_parts) while the next ones are read, since the kernel's reading of a
// large folder is most of the time its listing takes, and the sorted parts
// are merged at the end. The reading never waits for the sorting: the parts
// that no thread has taken when it ends, the reading thread sorts itself.
class Listing {
public:
    // The first part holds up to `first_part` sub-folders, the others
    // kSortChunk each. A folder's size on disk grows with its entries. Room
    // reserved from it is only address space until it is written, and it
    // spares the large listings their copies on growth.
    Listing(FolderNames form, std::size_t folder_size, std::size_t first_part)
        : m_form(form)
        , m_folder_size(folder_size)
        , m_part_size(first_part)
    {
        m_parts.push_back(new_part());
        m_filling = m_parts.back().get();
    }

    // Takes the sub-folder `name`; false when no more fit.
    bool add(std::string_view name)
    {
        // No path can reach a folder whose name is that long; its length,
        // repaired, might not fit a record.
        if (name.size() >= PATH_MAX)
            return true;
        // Offsets past 4 GiB would not fit a record either.
        bool full = m_filling->records.size() == m_part_size || m_filling->names.size() >= UINT32_MAX - 16 * PATH_MAX;
        if (full && !next_part())
            return false;
        std::string& names = m_filling->names;
        SortRecord record { 0, 0, static_cast<std::uint32_t>(names.size()), static_cast<std::uint16_t>(name.size()), static_cast<std::uint16_t>(m_parts.size() - 1) };
        std::uint64_t head = ordered_chunk(name.data(), name.size());
        std::uint64_t tail = name.size() > 8 ? ordered_chunk(name.data() + 8, name.size() - 8) : 0;
        names.append(name);
        if (((head | tail) & kEveryByte(0x80)) == 0 && (name.size() <= 16 || is_ascii(name.substr(16)))) {
            // ASCII, as nearly every folder name is: the key is the name with
            // its capitals lowered, made here without a copy.
            record.head = lower_ascii_chunk(head);
            record.tail = lower_ascii_chunk(tail);
            if (name.size() >= 16)
                append_rest(names, name.substr(16));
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
                    names.resize(record.name);
                    names.append(repaired);
                    record.length = static_cast<std::uint16_t>(repaired.size());
                }
            }
            record.head = ordered_chunk(m_key.data(), m_key.size());
            record.tail = m_key.size() > 8 ? ordered_chunk(m_key.data() + 8, m_key.size() - 8) : 0;
            if (m_key.size() >= 16)
                append_rest(names, std::string_view(m_key).substr(16));
        }
        m_filling->records.push_back(record);
        return true;
    }

    // How many parts are complete; only the reading asks.
    std::size_t complete_parts() const { return m_parts.size() - 1; }

    // Ends the reading, and sorts the parts that sort_parts has not taken:
    // all of them together, in one sort.
    void finish_reading()
    {
        std::size_t first_left;
        {
            std::lock_guard guard(m_lock);
            first_left = std::exchange(m_taken, m_parts.size());
            m_sealed = m_parts.size();
            m_reading_ended = true;
        }
        m_part_ready.notify_all();
        for (const auto& part : m_parts)
            m_part_names.push_back(part->names.data());
        std::vector<SortRecord> left = std::move(m_parts[first_left]->records);
        for (std::size_t i = first_left + 1; i < m_parts.size(); ++i)
            left.insert(left.end(), m_parts[i]->records.begin(), m_parts[i]->records.end());
        KeySort(m_part_names).sort(left);
        m_last_run = { std::move(left), m_parts.size() - first_left };
    }

    // Ends the reading where it is when it fails: the sorting stops waiting.
    void abandon_reading()
    {
        {
            std::lock_guard guard(m_lock);
            m_reading_ended = true;
        }
        m_part_ready.notify_all();
    }

    // Sorts each complete part as it comes, until the reading has ended.
    // Runs of as many parts are merged as they come, as a binary counter
    // carries, so that a few runs are left to merge at the end and each
    // record moves once for each doubling.
    void sort_parts()
    {
        PartNames names;
        for (;;) {
            ListingPart* part;
            {
                std::unique_lock guard(m_lock);
                m_part_ready.wait(guard, [this] { return m_taken < m_sealed || m_reading_ended; });
                if (m_taken == m_sealed)
                    return;
                part = m_parts[m_taken++].get();
                while (names.size() < m_sealed)
                    names.push_back(m_parts[names.size()]->names.data());
            }
            KeySort(names).sort(part->records);
            m_runs.push_back({ std::move(part->records), 1 });
            while (m_runs.size() >= 2 && m_runs[m_runs.size() - 2].parts == m_runs.back().parts) {
                // Once the reading has ended, the runs left are merged with
                // the reading thread, which waits for this one.
                auto merged = merge_runs(nullptr, names, m_runs[m_runs.size() - 2], m_runs.back(), &m_reading_ended);
                if (!merged)
                    break;
                m_runs.pop_back();
                m_runs.back() = std::move(*merged);
            }
        }
    }

    // The names in their order, once the reading and the sorting have
    // ended. The last merges are cut in slices, which a free thread of
    // `pool` shares.
    std::vector<std::string> sorted(Worker* pool)
    {
        std::vector<SortedRun> runs = std::move(m_runs);
        runs.push_back(std::move(m_last_run));
        // Down to two runs, the smallest merged first, and those two merged
        // as the names are made.
        while (runs.size() > 2) {
            std::sort(runs.begin(), runs.end(), [](const SortedRun& a, const SortedRun& b) { return a.records.size() > b.records.size(); });
            SortedRun merged = *merge_runs(pool, m_part_names, runs[runs.size() - 2], runs.back());
            runs.pop_back();
            runs.back() = std::move(merged);
        }
        std::span<const SortRecord> first = runs[0].records;
        std::span<const SortRecord> second = runs.size() > 1 ? std::span<const SortRecord>(runs[1].records) : std::span<const SortRecord>();
        std::size_t total = first.size() + second.size();
        auto name_of = [this](const SortRecord& record) { return std::string_view(m_part_names[record.part] + record.name, record.length); };
        // A run's names lie in listing order, in a few parts: fetching a few
        // records ahead hides most of the wait for each one.
        auto ahead = [this](const SortRecord& record) { __builtin_prefetch(m_part_names[record.part] + record.name); };
        std::vector<std::string> sorted;
        if (pool && total > kMergeSlice) {
            sorted.resize(total);
            merge_in_slices(pool, m_part_names, first, second, [&](std::size_t place, const SortRecord& record) { sorted[place].assign(name_of(record)); }, ahead);
        } else {
            // One slice, in order: each string is made once, in its place.
            sorted.reserve(total);
            merge_in_slices(nullptr, m_part_names, first, second, [&](std::size_t, const SortRecord& record) { sorted.emplace_back(name_of(record)); }, ahead);
        }
        return sorted;
    }

private:
    std::unique_ptr<ListingPart> new_part() const
    {
        auto part = std::make_unique<ListingPart>();
        part->names.reserve(m_part_size < m_folder_size / 32 ? m_part_size * 32 : m_folder_size);
        part->records.reserve(std::min(m_folder_size / 16, m_part_size));
        return part;
    }

    // Hands the full part to the sorting and starts the next one; false
    // when no more fit.
    bool next_part()
    {
        if (m_parts.size() == kMaxParts)
            return false;
        m_part_size = kSortChunk;
        auto part = new_part();
        m_filling = part.get();
        {
            std::lock_guard guard(m_lock);
            m_sealed = m_parts.size();
            m_parts.push_back(std::move(part));
        }
        m_part_ready.notify_one();
        return true;
    }

    // Keeps the lower-case bytes of a key after its sixteenth, ended by a 0.
    static void append_rest(std::string& names, std::string_view rest)
    {
        std::size_t start = names.size();
        names.append(rest);
        for (std::size_t i = start; i < names.size(); ++i) {
            if (names[i] >= 'A' && names[i] <= 'Z')
                names[i] = static_cast<char>(names[i] - 'A' + 'a');
        }
        names += '\0';
    }

    FolderNames m_form;
    std::size_t m_folder_size;
    std::size_t m_part_size;
    // Opened at the first name that needs it: most folders hold ASCII names only.
    CaseMap m_map;
    std::string m_key;
    // The part being read, the last of m_parts: only the reading touches it.
    ListingPart* m_filling = nullptr;

    // Shared by the reading and the sorting. The reading adds parts; a part
    // below m_sealed is complete and no longer changes, and the sorting
    // takes those below m_taken.
    std::mutex m_lock;
    std::condition_variable m_part_ready;
    std::vector<std::unique_ptr<ListingPart>> m_parts;
    std::size_t m_sealed = 0;
    std::size_t m_taken = 0;
    // Also read without the lock, by a merge that stops once it is set.
    std::atomic<bool> m_reading_ended { false };

    // What sort_parts has sorted, and what finish_reading has.
    std::vector<SortedRun> m_runs;
    SortedRun m_last_run;
    PartNames m_part_names;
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
