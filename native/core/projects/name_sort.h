#pragma once

// The sort of a folder's listed names, for the listing (folder_listing.h):
// records small enough to move cheaply, a radix sort over them, and the
// merges of sorted runs. Only the listing, and its tests, include this.

#include "base/worker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace brindlewick {

// A large folder is listed in parts of this many sub-folders, each sorted
// while the next ones are read.
inline constexpr std::size_t kSortChunk = 8192;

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
inline std::uint64_t ordered_chunk(const char* bytes, std::size_t length)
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
inline std::uint64_t lower_ascii_chunk(std::uint64_t chunk)
{
    // A byte's top bit is set after the add exactly when the byte is at least
    // 'A', or above 'Z'; no add carries into the next byte.
    std::uint64_t at_least_a = chunk + kEveryByte(0x80 - 'A');
    std::uint64_t above_z = chunk + kEveryByte(0x80 - 'Z' - 1);
    std::uint64_t capital = at_least_a & ~above_z & kEveryByte(0x80);
    return chunk | (capital >> 2);
}

// Whether a record's key runs past its sixteenth byte.
inline bool has_rest(const SortRecord& record)
{
    return (record.tail & 0xff) != 0;
}

// Whether `a` comes before `b`: by their keys, equal keys in listing order.
inline bool comes_before(const PartNames& names, const SortRecord& a, const SortRecord& b)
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

    void sort(std::vector<SortRecord>& records);

private:
    static constexpr std::size_t kSmallGroup = 64;

    // Where sort_from leaves the sorted records.
    enum class Place { InPlace, InSpare };

    bool less(const SortRecord& a, const SortRecord& b) const;
    void insertion_sort(SortRecord* records, std::size_t count) const;
    bool count_bytes(const SortRecord* records, std::size_t count, unsigned& depth, std::array<std::uint32_t, 256>& counts) const;
    void compare_sort(SortRecord* records, std::size_t count) const;
    static void distribute(const SortRecord* from, SortRecord* to, std::size_t count, unsigned depth, const std::array<std::uint32_t, 256>& counts, std::array<std::uint32_t, 257>& starts);
    void sort_from(SortRecord* records, SortRecord* spare, std::size_t count, unsigned depth, Place place);

    const PartNames& m_names;
    std::vector<SortRecord> m_scratch;
};

// Records sorted by comes_before, and how many parts of a listing they hold.
struct SortedRun {
    std::vector<SortRecord> records;
    std::size_t parts = 0;
};

// How many of the first `count` records of `a` and `b` merged are from `a`.
std::size_t merge_split(const PartNames& names, std::span<const SortRecord> a, std::span<const SortRecord> b, std::size_t count);

// A large merge is cut into slices of this many records, each merged on its
// own: the threads that share a merge take them in turn, so that none waits
// long for another that the system has set aside.
inline constexpr std::size_t kMergeSlice = 8192;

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
std::optional<SortedRun> merge_runs(Worker* pool, const PartNames& names, const SortedRun& a, const SortedRun& b, const std::atomic<bool>* stop = nullptr);

}
