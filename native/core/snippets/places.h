#pragma once

#include "base/result.h"
#include "base/user_folders.h"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace brindlewick {

// pet's config.toml names one file; a larger one is not read.
inline constexpr std::size_t kMaxPetConfigBytes = 1024 * 1024;
// Where snippets are looked for. Nothing here needs to exist.
struct SnippetPlaces {
    // $XDG_CONFIG_HOME/brindlewick/snippets: the user's `*.cheat` files.
    std::filesystem::path user_folder;
    // The folders of NAVI_PATH, else $XDG_DATA_HOME/navi/cheats; read recursively.
    std::vector<std::filesystem::path> navi_folders;
    // pet's config.toml, which may name the snippet file.
    std::filesystem::path pet_config;
    // The `snippetfile` that pet's config names, else
    // $XDG_CONFIG_HOME/pet/snippet.toml.
    std::filesystem::path pet_file;

    bool operator==(const SnippetPlaces&) const = default;
};

enum class PetConfig {
    Read,
    // pet_file stays $XDG_CONFIG_HOME/pet/snippet.toml: the places as the
    // environment gives them, without touching the disk.
    Unread,
};

// The places for the environment of `app` (pet's config is read here,
// unless asked not to). Fails only when no home folder can be found at all.
Result<SnippetPlaces> snippet_places(const UserFolders& app, PetConfig = PetConfig::Read);

}
