#pragma once

#include "base/user_folders.h"
#include "base/result.h"
#include "launch/terminal.h"
#include "config/user_config.h"

#include <string>
#include <variant>

namespace brindlewick {

// The three ways a project folder is opened.
enum class OpenWith {
    Terminal,
    Editor,
    FileManager,
};

// The editors tried, in this order, when the config names none.
inline constexpr const char* kKnownEditors[] = { "code", "codium", "zed", "subl", "kate", "gnome-text-editor", "gedit" };

// The program that opens `folder` the chosen way, in the folder:
// - terminal: the config's `terminal`, else xdg-terminal-exec, else
//   $TERMINAL, else x-terminal-emulator and the known terminals;
// - editor: the config's `editor`, else the first known editor on PATH, else
//   $VISUAL or $EDITOR run inside that terminal;
// - file manager: the config's `file_manager`, else `xdg-open FOLDER`.
// An error says what is missing, in words meant for the user.
Result<LaunchCommand> open_with_command(OpenWith, const std::string& folder, const UserConfig&, const ProgramLookup&, const EnvironmentLookup&);

// Starts `command` without waiting, as spawn_detached does; an error gives
// the reason it could not start.
Result<std::monostate> start_program(const LaunchCommand&, const ProgramLookup&);

// Opens a folder the chosen way. The application's opener starts real
// programs; tests record what would start.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    virtual Result<std::monostate> open_folder(OpenWith, const std::string& path) = 0;
};

// Reads the user's config afresh on each open (an edit needs no restart),
// chooses the program and starts it from the process's PATH and environment.
class SystemFolderOpener final : public FolderOpener {
public:
    explicit SystemFolderOpener(const UserFolders& app)
        : m_app(app)
    {
    }
    Result<std::monostate> open_folder(OpenWith, const std::string& path) override;

private:
    const UserFolders& m_app;
};

}
