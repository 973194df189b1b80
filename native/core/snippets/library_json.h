#pragma once

#include "snippets/cache.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace brindlewick {

// The answer the page receives: categories with their snippets (each with
// its placeholder fields and its command cut at them), the notes, and the
// version.
std::string snippet_library_text(const SnippetLibrary&, std::uint64_t version);
nlohmann::json snippet_library_json(const SnippetLibrary&, std::uint64_t version);

}
