#pragma once

#include "manifest/page_files.h"

#include <webkit2/webkit2.h>

namespace brindlewick::gtk_shell {

// Answers every request of the page's scheme (kPageScheme) in `context` from the
// embedded page file table. `table` must live as long as the context.
void register_page_scheme(WebKitWebContext* context, const PageFileTable& table);

}
