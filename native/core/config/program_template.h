#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick {

// A program the user named in the config file (an editor, a file manager, a
// terminal), as an argument vector whose elements may hold placeholders.
using ProgramTemplate = std::vector<std::string>;

// Stands for the folder, anywhere inside an element.
inline constexpr std::string_view kPathPlaceholder = "{path}";
// Stands for the program to run inside a terminal: an element of its own.
inline constexpr std::string_view kCommandPlaceholder = "{command}";

// What the placeholders of a template stand for.
struct TemplateValues {
    std::string path;
    // The arguments that the first element that is exactly "{command}"
    // becomes (none: it is left out). Without a command, "{command}" is text
    // like any other.
    std::optional<std::vector<std::string>> command {};
};

// The argument vector that `program` is for `values`: each "{path}" inside an
// element becomes the path, and the first "{command}" element the command's
// arguments. A template with neither gets the path as its last argument; one
// with "{command}" gets no path added, as the folder is the working
// directory anyway. A value that itself holds a placeholder is not expanded
// again.
std::vector<std::string> expand_template(const ProgramTemplate& program, const TemplateValues& values);

}
