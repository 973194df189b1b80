/*
 * Sorts a folder's names while they are still being read. The reading thread fills one part at a
 * time and seals it by opening the next; a sorting thread takes sealed parts, sorts them and
 * merges the runs. At the end the reading thread sorts what is left, and the last merge makes the
 * strings. m_lock guards the part list and its counters, but m_runs is used without it, so
 * sorted() must wait until finish_reading and sort_parts have both returned.
 */
#include "projects/folder_listing.h"

#include "base/worker.h"

#include <algorithm>
#include <utility>

namespace brindlewick {

void Listing::finish_reading()
{
    std::size_t first_left;
    {
        std::lock_guard guard(m_lock);
        // Claims every part not yet taken and leaves m_taken equal to m_sealed, which sends the
        // sorting thread home. With 5 parts and 2 taken, parts 2 to 4 are sorted here as one run.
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

// The counters stay as they are, so sort_parts still sorts the sealed parts that wait before it
// returns.
void Listing::abandon_reading()
{
    {
        std::lock_guard guard(m_lock);
        m_reading_ended = true;
    }
    m_part_ready.notify_all();
}

void Listing::sort_parts()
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
            // Records find their text through their part's index, so the table must reach each
            // sealed part. It is copied under the lock because next_part may be growing m_parts.
            while (names.size() < m_sealed)
                names.push_back(m_parts[names.size()]->names.data());
        }
        KeySort(names).sort(part->records);
        m_runs.push_back({ std::move(part->records), 1 });
        // Merging only equal counts keeps a large run from being copied for each new part: a run
        // of 2 parts followed by one of 1 waits until another single part pairs with that 1.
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

std::vector<std::string> Listing::sorted(Worker* pool)
{
    std::vector<SortedRun> runs = std::move(m_runs);
    runs.push_back(std::move(m_last_run));
    // Down to two runs, the smallest merged first, and those two merged
    // as the names are made.
    while (runs.size() > 2) {
        // Sorted anew each round, since a merged run may outgrow others: 8, 5, 2, 1 becomes 8, 5,
        // 3 and then 8, 8.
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
        // Slices may finish in any order, so all the strings exist beforehand and each record is
        // written by its place.
        sorted.resize(total);
        merge_in_slices(pool, m_part_names, first, second, [&](std::size_t place, const SortRecord& record) { sorted[place].assign(name_of(record)); }, ahead);
    } else {
        // One slice, in order: each string is made once, in its place.
        sorted.reserve(total);
        merge_in_slices(nullptr, m_part_names, first, second, [&](std::size_t, const SortRecord& record) { sorted.emplace_back(name_of(record)); }, ahead);
    }
    return sorted;
}

std::unique_ptr<ListingPart> Listing::new_part() const
{
    auto part = std::make_unique<ListingPart>();
    // The smaller of m_part_size * 32 and m_folder_size, tested by division so that the product
    // cannot overflow: sizes 100 and 6400 reserve 3200, 100 and 800 reserve 800.
    part->names.reserve(m_part_size < m_folder_size / 32 ? m_part_size * 32 : m_folder_size);
    part->records.reserve(std::min(m_folder_size / 16, m_part_size));
    return part;
}

bool Listing::next_part()
{
    if (m_parts.size() == kMaxParts)
        return false;
    m_part_size = kSortChunk;
    auto part = new_part();
    m_filling = part.get();
    {
        std::lock_guard guard(m_lock);
        // Counted before the push, so the new part stays unsealed while it is filled: with 2
        // parts, 0 and 1 are free to sort and 2 is not.
        m_sealed = m_parts.size();
        m_parts.push_back(std::move(part));
    }
    m_part_ready.notify_one();
    return true;
}

}
