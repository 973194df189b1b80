#pragma once

#include <filesystem>
#include <memory>

namespace brindlewick {

// Tells whether anything changed in a set of folders, so that a show of the
// popup with nothing changed costs no walk of the snippet places: with
// twenty thousand cheat sheets a walk takes longer than the show itself.
class PlacesWatch {
public:
    virtual ~PlacesWatch() = default;

    // Forgets every folder watched so far.
    virtual void reset() = 0;
    // Watches the entries of `folder` (not its sub-folders), or of its
    // nearest folder that exists when it does not, so that its making is
    // seen. False when it cannot be watched: then no change can be told.
    virtual bool add(const std::filesystem::path& folder) = 0;
    // Whether anything in the watched folders was made, changed, moved or
    // removed since reset() or the last call.
    virtual bool changed() = 0;
};

// The system's own file change notification (inotify), or nullptr where
// there is none.
std::unique_ptr<PlacesWatch> make_places_watch();

}
