/*
 * Works out the snippet places from the environment and, unless told not to, from pet's config.
 * Defaults are filled in first and the config can replace only pet_file, so a config that cannot
 * be read still leaves a complete answer.
 */
#include "snippets/places.h"

#include "base/files.h"
#include "base/state_file.h"
#include "base/text.h"
#include "snippets/snippets.h"

namespace brindlewick {

namespace fs = std::filesystem;

Result<SnippetPlaces> snippet_places(const UserFolders& app, PetConfig pet_config)
{
    auto config = app.xdg_home(XdgHome::Config);
    if (!config)
        return config.error();
    auto data = app.xdg_home(XdgHome::Data);
    if (!data)
        return data.error();

    auto own = written_file_path(app, kOwnSnippetsFile);
    if (!own)
        return own.error();

    SnippetPlaces places;
    places.user_folder = own->parent_path();
    // An empty NAVI_PATH counts as unset.
    if (auto navi_path = app.environment("NAVI_PATH"); navi_path && !navi_path->empty()) {
        for (std::string_view folder : split_list(*navi_path, ":"))
            places.navi_folders.emplace_back(folder);
    } else {
        places.navi_folders.push_back(*data / "navi" / "cheats");
    }

    places.pet_config = *config / "pet" / "config.toml";
    places.pet_file = *config / "pet" / "snippet.toml";
    if (pet_config == PetConfig::Unread)
        return places;
    if (auto file = read_file(places.pet_config, kMaxPetConfigBytes)) {
        std::string named = pet_snippet_file_setting(file.bytes);
        // With HOME=/home/u, `~/s.toml` becomes /home/u/s.toml, since substr(1) keeps the slash.
        // Without HOME the `~` stays and the path counts as relative below.
        if (named.starts_with("~/")) {
            auto home = app.environment("HOME");
            named = (home && !home->empty() ? *home : std::string("~")) + named.substr(1);
        }
        // A relative name is taken from the config's own folder, not the working directory.
        if (!named.empty())
            places.pet_file = fs::path(named).is_absolute() ? fs::path(named) : places.pet_config.parent_path() / named;
    }
    return places;
}

}
