#pragma once

// The reading of a folder's sub-folders into parts, which are sorted and
// merged as the reading goes on. Only list_projects_in (projects.cpp) uses
// this.

#include "projects/folder_names.h"
#include "projects/name_sort.h"

#include "base/text.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

class Worker;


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

    // Takes the sub-folder `name`; false when no more fit. Inlined into the
    // reading loop, since it runs for every name listed.
    [[gnu::always_inline]] bool add(std::string_view name)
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
    void finish_reading();

    // Ends the reading where it is when it fails: the sorting stops waiting.
    void abandon_reading();

    // Sorts each complete part as it comes, until the reading has ended.
    // Runs of as many parts are merged as they come, as a binary counter
    // carries, so that a few runs are left to merge at the end and each
    // record moves once for each doubling.
    void sort_parts();

    // The names in their order, once the reading and the sorting have
    // ended. The last merges are cut in slices, which a free thread of
    // `pool` shares.
    std::vector<std::string> sorted(Worker* pool);

private:
    std::unique_ptr<ListingPart> new_part() const;

    // Hands the full part to the sorting and starts the next one; false
    // when no more fit.
    bool next_part();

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

}
