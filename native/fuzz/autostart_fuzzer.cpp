// Any bytes as the autostart entry are read without a crash, and any path of
// this program's file gives an Exec value that fits on one line of the entry
// the program writes, which then does not read as hidden.

#include "desktop/autostart.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)brindlewick::entry_is_hidden(bytes);
    if (bytes.find('\0') != std::string_view::npos || bytes.find('\n') != std::string_view::npos || bytes.empty())
        return 0;
    std::string exec = brindlewick::autostart_exec(std::filesystem::path(std::string(bytes)), std::nullopt);
    if (exec.find('\n') != std::string::npos)
        std::abort();
    if (brindlewick::entry_is_hidden(brindlewick::autostart_entry(exec)))
        std::abort();
    return 0;
}
