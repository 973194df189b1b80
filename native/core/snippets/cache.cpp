/*
 * Turns snippet files of two formats into one library of categories and keeps it until something
 * on disk changes. A call to current first asks the watch whether anything happened; if so, or if
 * the watch cannot be relied on, it scans the places and compares stamps. Only files with a new
 * stamp are parsed again, and the per-file results are merged in scan order. read_snippet_files
 * does the same reading and merging without any cache.
 */
#include "snippets/cache.h"

#include "base/files.h"
#include "base/text.h"

#include <unordered_map>

namespace brindlewick {

namespace {

std::string group_name_of(const SnippetFile& file)
{
    return file.path.stem().string();
}

// A file that cannot be used does not fail the listing: it yields no groups and a note that starts
// with its label. The stamp is left for the caller to fill in.
SnippetCache::FileResult read_snippet_file(const SnippetFile& file)
{
    SnippetCache::FileResult result;
    auto content = read_file(file.path, kMaxSnippetFileBytes);
    if (!content) {
        result.notes.push_back(file.label + (content.status == ReadStatus::TooLarge ? ": " + content.reason(kMaxSnippetFileBytes) : ": cannot be read"));
        return result;
    }
    if (!is_utf8_text(content.bytes)) {
        result.notes.push_back(file.label + ": not text");
        return result;
    }
    if (file.format == SnippetFormat::Pet) {
        auto pet = parse_pet(content.bytes);
        if (!pet) {
            result.notes.push_back(file.label + ": " + pet.error().message);
            return result;
        }
        if (pet->left_out > 0)
            result.notes.push_back(file.label + ": only the first " + std::to_string(kMaxPetSnippets) + " snippets are read, "
                + std::to_string(pet->left_out) + " more are left out");
        if (!pet->snippets.empty())
            result.groups.push_back({ kPetCategory, std::move(pet->snippets) });
        return result;
    }
    result.groups = parse_cheat(content.bytes, group_name_of(file));
    // A cheat sheet's suggestion commands run in its own folder, as navi's do.
    auto folder = file.path.parent_path().string();
    for (auto& group : result.groups) {
        for (auto& snippet : group.snippets) {
            for (auto& suggestion : snippet.suggestions)
                suggestion.folder = folder;
        }
    }
    return result;
}

// One library from the files' results, in file order: groups of the same
// name merge.
SnippetLibrary merge_results(const SnippetScan& scan, const std::vector<const SnippetCache::FileResult*>& results)
{
    SnippetLibrary library;
    library.notes = scan.notes;
    std::unordered_map<std::string, std::size_t> places;
    for (const auto* result : results) {
        library.notes.insert(library.notes.end(), result->notes.begin(), result->notes.end());
        for (const auto& group : result->groups) {
            // The map holds positions, not pointers, because the vector may move its elements as
            // it grows. Groups named git, docker, git get places 0, 1 and 0, so the third joins
            // the first.
            auto [it, added] = places.try_emplace(group.name, library.categories.size());
            if (added)
                library.categories.push_back({ group.name, {} });
            auto& merged = library.categories[it->second].snippets;
            // The snippets are copied, since the cache keeps the per-file results for the next
            // merge.
            merged.insert(merged.end(), group.snippets.begin(), group.snippets.end());
        }
    }
    return library;
}

}

SnippetLibrary read_snippet_files(const SnippetScan& scan)
{
    std::vector<SnippetCache::FileResult> results;
    // The pointers in order refer to elements of results, so the full size must be reserved first;
    // a reallocation would leave them dangling.
    results.reserve(scan.files.size());
    std::vector<const SnippetCache::FileResult*> order;
    for (const auto& file : scan.files) {
        results.push_back(read_snippet_file(file));
        order.push_back(&results.back());
    }
    return merge_results(scan, order);
}

SnippetCache::SnippetCache(std::unique_ptr<PlacesWatch> watch)
    : m_watch(std::move(watch))
{
}

bool SnippetCache::must_look()
{
    // Without a loaded library or a watch on every wanted folder, silence proves nothing, so each
    // call has to look.
    if (!m_loaded || !m_watch || !m_watching)
        return true;
    // A change seen once counts until the places were looked at again.
    if (m_watch->changed())
        m_changed = true;
    return m_changed;
}

// A null result sends the caller to current. Asking here does not lose a change, because must_look
// keeps it in m_changed until current clears it.
const SnippetLibrary* SnippetCache::unchanged(const SnippetPlaces& unread)
{
    if (m_unread != unread || must_look())
        return nullptr;
    return &m_library;
}

const SnippetLibrary& SnippetCache::current(const SnippetPlaces& places)
{
    if (m_places == places && !must_look())
        return m_library;
    // Cleared before the watch is reset and the places are scanned, so that it cannot wipe out a
    // change noticed later.
    m_changed = false;

    // The watch starts before the look, so that a change made while the
    // places are walked shows as a change next time; folders found by the
    // walk are added after it.
    if (m_watch) {
        m_watch->reset();
        m_watching = m_watch->add(places.user_folder) && m_watch->add(places.pet_config.parent_path()) && m_watch->add(places.pet_file.parent_path());
        for (const auto& folder : places.navi_folders)
            m_watching = m_watch->add(folder) && m_watching;
        for (const auto& folder : m_folders)
            m_watching = m_watch->add(folder) && m_watching;
    }
    auto scan = scan_snippet_places(places);
    if (m_watch) {
        for (const auto& folder : scan.folders)
            m_watching = m_watch->add(folder) && m_watching;
    }
    m_folders = scan.folders;
    m_places = places;
    // Equal stamps mean the library still holds, so it is returned without raising m_version.
    if (m_loaded && scan.stamp == m_stamp)
        return m_library;

    // Only the files whose stamp changed are read again.
    std::unordered_map<std::string, FileResult> files;
    std::vector<const FileResult*> order;
    order.reserve(scan.files.size());
    for (std::size_t i = 0, stamp = 0; i < scan.files.size(); ++i) {
        const auto& file = scan.files[i];
        std::string key = file.path.string();
        // The stamp of each file found is in scan.stamp, in the same order
        // among the notes' stamps.
        while (stamp < scan.stamp.size() && scan.stamp[stamp].path != key)
            ++stamp;
        FileStamp file_stamp = stamp < scan.stamp.size() ? scan.stamp[stamp] : FileStamp { key };
        auto old = m_files.find(key);
        FileResult result;
        // A negative modification time never counts as unchanged, so such a file is read again at
        // each rebuild.
        if (old != m_files.end() && old->second.stamp == file_stamp && file_stamp.modified_ns >= 0) {
            result = std::move(old->second);
        } else {
            result = read_snippet_file(file);
            result.stamp = file_stamp;
        }
        auto [it, added] = files.insert_or_assign(key, std::move(result));
        // Pointers to the elements of an unordered_map stay valid when it rehashes, so no
        // reservation is needed here.
        order.push_back(&it->second);
    }
    m_library = merge_results(scan, order);
    // Replacing the whole map also drops the results of files that the scan no longer found.
    m_files = std::move(files);
    m_stamp = std::move(scan.stamp);
    m_loaded = true;
    ++m_version;
    return m_library;
}

}
