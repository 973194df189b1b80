/*
 * Builds the argument vector in one pass over the template, noting in `placed` whether the path
 * still has to be added at the end.
 */
#include "config/program_template.h"

namespace brindlewick {

std::vector<std::string> expand_template(const ProgramTemplate& program, const TemplateValues& values)
{
    std::vector<std::string> argv;
    argv.reserve(program.size() + 1 + (values.command ? values.command->size() : 0));
    bool placed = false;
    bool command_placed = false;
    for (const std::string& element : program) {
        if (values.command && !command_placed && element == kCommandPlaceholder) {
            argv.insert(argv.end(), values.command->begin(), values.command->end());
            // Set even when the command has no arguments, so the path is not appended then either.
            command_placed = placed = true;
            continue;
        }
        std::string argument;
        std::size_t start = 0;
        for (auto found = element.find(kPathPlaceholder); found != std::string::npos; found = element.find(kPathPlaceholder, start)) {
            argument.append(element, start, found - start);
            argument += values.path;
            // The search resumes in `element`, not in the built argument, so a path containing
            // "{path}" is kept literally.
            start = found + kPathPlaceholder.size();
            placed = true;
        }
        argument.append(element, start);
        argv.push_back(std::move(argument));
    }
    if (!placed)
        argv.push_back(values.path);
    return argv;
}

}
