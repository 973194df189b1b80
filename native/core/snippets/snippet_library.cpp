/*
 * Answers the native calls about the user's snippets. The public methods of `UserSnippets` take
 * the lock, get an up-to-date library from `current()`, and draw their answer from it or from the
 * cache's version number. The two free functions only work in the user's own folder, one adding a
 * snippet and one creating the folder, and touch neither cache nor lock.
 */
#include "snippets/snippet_library.h"

#include <system_error>

namespace brindlewick {

namespace fs = std::filesystem;

UserSnippets::UserSnippets()
    : m_cache(make_places_watch())
{
}

// The library now: with nothing changed at the places since the last call,
// without touching the disk at all.
Result<const SnippetLibrary*> UserSnippets::current(const UserFolders& app)
{
    // This lookup is enough to ask the cache whether anything changed; the full one below follows
    // only when the cache has no answer. The pointer returned comes from the cache, so callers
    // hold `m_lock` until they are done with it.
    auto unread = snippet_places(app, PetConfig::Unread);
    if (!unread)
        return unread.error();
    if (const auto* library = m_cache.unchanged(*unread))
        return library;
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    const auto* library = &m_cache.current(*places);
    m_cache.remember_unread(*unread);
    return library;
}

Result<std::string> UserSnippets::list(const UserFolders& app)
{
    std::lock_guard guard(m_lock);
    auto library = current(app);
    if (!library)
        return library.error();
    return snippet_library_text(**library, m_cache.version());
}

Result<std::uint64_t> UserSnippets::version(const UserFolders& app)
{
    std::lock_guard guard(m_lock);
    auto library = current(app);
    if (!library)
        return library.error();
    return m_cache.version();
}

Result<std::optional<Suggestion>> UserSnippets::suggestion(const UserFolders& app, std::string_view command, std::string_view name)
{
    std::lock_guard guard(m_lock);
    auto library = current(app);
    if (!library)
        return library.error();
    for (const auto& category : (*library)->categories) {
        for (const auto& snippet : category.snippets) {
            // Commands are compared byte for byte. A match without a suggestion of that name does
            // not end the search, since another snippet may have the same command.
            if (snippet.command != command)
                continue;
            for (const auto& suggestion : snippet.suggestions) {
                if (suggestion.name == name)
                    return std::optional<Suggestion>(suggestion);
            }
        }
    }
    return std::optional<Suggestion>();
}

Result<fs::path> add_snippet(const UserFolders& app, const NewSnippet& snippet)
{
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    return append_snippet(places->user_folder, snippet);
}

Result<fs::path> ensure_snippets_folder(const UserFolders& app)
{
    auto places = snippet_places(app);
    if (!places)
        return places.error();
    std::error_code error;
    // A folder that exists already is no error here.
    fs::create_directories(places->user_folder, error);
    if (error)
        return Error { "cannot create " + places->user_folder.string() + ": " + error.message() };
    return places->user_folder;
}

}
