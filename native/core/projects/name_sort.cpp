#include "projects/name_sort.h"

namespace brindlewick {

namespace {

// The byte of a record's key at `depth` (below 16), 0 past its end.
unsigned key_byte(const SortRecord& record, unsigned depth)
{
    std::uint64_t chunk = depth < 8 ? record.head : record.tail;
    return static_cast<unsigned>(chunk >> (56 - 8 * (depth % 8))) & 0xff;
}

}

void KeySort::sort(std::vector<SortRecord>& records)
{
    m_scratch.resize(records.size());
    sort_from(records.data(), m_scratch.data(), records.size(), 0, Place::InPlace);
}

bool KeySort::less(const SortRecord& a, const SortRecord& b) const
{
    return comes_before(m_names, a, b);
}

void KeySort::insertion_sort(SortRecord* records, std::size_t count) const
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
bool KeySort::count_bytes(const SortRecord* records, std::size_t count, unsigned& depth, std::array<std::uint32_t, 256>& counts) const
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
void KeySort::compare_sort(SortRecord* records, std::size_t count) const
{
    if (count <= kSmallGroup)
        insertion_sort(records, count);
    else
        std::stable_sort(records, records + count, [this](const SortRecord& a, const SortRecord& b) { return less(a, b); });
}

// Moves `count` records from `from` to `to` by their byte at `depth`,
// in listing order within each byte, so equal keys keep it; the
// starts of each byte's records in `starts`.
void KeySort::distribute(const SortRecord* from, SortRecord* to, std::size_t count, unsigned depth, const std::array<std::uint32_t, 256>& counts, std::array<std::uint32_t, 257>& starts)
{
    starts[0] = 0;
    for (std::size_t byte = 0; byte < 256; ++byte)
        starts[byte + 1] = starts[byte] + counts[byte];
    std::array<std::uint32_t, 256> next;
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    for (std::size_t i = 0; i < count; ++i)
        to[next[key_byte(from[i], depth)]++] = from[i];
}

// Sorts `count` records whose keys agree in their first `depth` bytes,
// from `records` into `records` or into `spare`, which has room for as
// many: the other of the two is left as room to work in.
void KeySort::sort_from(SortRecord* records, SortRecord* spare, std::size_t count, unsigned depth, Place place)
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

// `a` and `b` as one run; nothing when `stop` was set before it was done.
std::optional<SortedRun> merge_runs(Worker* pool, const PartNames& names, const SortedRun& a, const SortedRun& b, const std::atomic<bool>* stop)
{
    SortedRun merged { std::vector<SortRecord>(a.records.size() + b.records.size()), a.parts + b.parts };
    if (!merge_in_slices(pool, names, a.records, b.records, [&merged](std::size_t place, const SortRecord& record) { merged.records[place] = record; }, [](const SortRecord&) {}, stop))
        return std::nullopt;
    return merged;
}

}
