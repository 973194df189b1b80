// Any arguments (the bytes cut at NUL, as the kernel cuts them) give an
// action or an answer with an exit status, never a crash.

#include "desktop/command_line.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> arguments;
    while (!bytes.empty()) {
        auto end = bytes.find('\0');
        arguments.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    auto parsed = brindlewick::parse_command_line(arguments);
    if (auto* exit = std::get_if<brindlewick::CommandLineExit>(&parsed); exit && (exit->status < 0 || exit->status > 255))
        std::abort();
    return 0;
}
