#pragma once

#include "projects/folder_names.h"

#include "base/user_folders.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

class Worker;

// The visible sub-folders of `root`, sorted without regard to case. A folder
// that cannot be opened is an empty list; a listing that fails part way keeps
// what it found. A large folder's parts are sorted by a free thread of `pool`,
// if it has one, as they are read (see share_parts).
std::vector<std::string> list_projects_in(const std::string& root, FolderNames = FolderNames::Repaired, Worker* pool = nullptr);

// The visible sub-folders of the stored projects folder.
std::vector<std::string> list_projects(const UserFolders&, Worker* pool = nullptr);

// Whether `root` names a folder (or a link to one) that exists now. A missing
// projects folder lists as empty, like an empty one; this tells them apart.
bool folder_exists(const std::string& root);

// Whether the stored projects folder exists; false while none is stored.
bool projects_root_exists(const UserFolders&);

}
