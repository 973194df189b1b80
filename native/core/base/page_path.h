#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace brindlewick {

// A path as the page carries it. The page's text is Unicode, while a folder's
// name is any bytes but "/" and NUL; a name that is not UTF-8 would reach the
// page repaired, and the repaired path names no folder. So such a path
// travels as a file URI, its bytes escaped ("file:///src/caf%E9"), which the
// page only hands back; every other path travels as it is, and since a path
// begins with "/", the two never meet.
//
// The page form is also how recent.json and pins.json keep the path: they
// are JSON, whose text is UTF-8 too.
std::string path_for_page(std::string_view bytes);

// The bytes of a path the page sent in either form; a URI whose escapes do
// not read, or that hides a NUL, is an error.
Result<std::string> path_from_page(std::string_view text);

}
