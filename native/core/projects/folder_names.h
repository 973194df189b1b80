#pragma once

namespace brindlewick {

// How a listing gives a name that is not UTF-8: repaired for showing, or as
// it is on disk, to reach the folder by (sorted by its repaired form).
enum class FolderNames { Repaired, AsOnDisk };

}
