#pragma once

#include "page_files.h"

#include <webkit2/webkit2.h>

namespace brindlewick::gtk_shell {

// The URL scheme of the application's own page, brindlewick://localhost/.
inline constexpr char kPageScheme[] = "brindlewick";

// Answers every request of the `brindlewick` scheme in `context` from the
// embedded page file table. `table` must live as long as the context.
void register_page_scheme(WebKitWebContext* context, const PageFileTable& table);

// The URL that shows `key` of the page file table.
std::string page_url(std::string_view key);

}
