#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "base/user_folders.h"
#include "config/user_config.h"
#include "launch/spawn.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brindlewick {

// The ways a folder is opened.
enum class OpenWith {
    Terminal,
    Editor,
    FileManager,
};

// The editors tried, in this order, when the config names none.
inline constexpr const char* kKnownEditors[] = { "code", "codium", "zed", "subl", "kate", "gnome-text-editor", "gedit" };

// What to open, which way, and, for a terminal, a program to run in it in
// place of the user's shell (empty: the shell).
struct LaunchRequest {
    OpenWith way;
    std::string folder;
    std::vector<std::string> run {};
};

// The programs that may carry out `request`, best first; the launcher tries
// the first and, when it fails, the next one once. In the folder, made
// absolute so that it can never be taken for an option:
// - terminal: the config's `terminal`, else terminal_candidates();
// - editor: the config's `editor`, else the first known editor on PATH, else
//   $VISUAL or $EDITOR run inside the terminal;
// - file manager: the config's `file_manager`, else `xdg-open FOLDER`.
// An error says what is missing, in words meant for the user.
Result<std::vector<ProgramStart>> launch_plan(const LaunchRequest&, const UserConfig&, const ProgramLookup&, const EnvironmentLookup&);

// Starts one program and says how its start went: nothing once it has
// started, or the reason it has not ("kitty exited with status 1: ...").
// `done` runs once, on the thread that runs the program's main loop, never
// inside start() itself unless the program could not be executed at all.
// `failed_late` runs at most once, after `done` said it started, when the
// program then failed within kLateWindow, with the reason.
class ProgramStarter {
public:
    using Done = std::function<void(Result<std::monostate>)>;
    using FailedLate = std::function<void(Error)>;
    virtual ~ProgramStarter() = default;
    virtual void start(const ProgramStart&, Done done, FailedLate failed_late) = 0;
};

// Starts real programs with spawn_detached and judges them by their first
// kStartWindow. `post` runs a task on the main loop's thread, since the
// watching happens on a thread of its own.
class SystemProgramStarter final : public ProgramStarter {
public:
    using Post = std::function<void(std::function<void()>)>;
    explicit SystemProgramStarter(Post post)
        : m_post(std::move(post))
    {
    }
    void start(const ProgramStart&, Done done, FailedLate failed_late) override;

private:
    Post m_post;
};

// A failure the user should hear of wherever they are: `late` when the
// program had started and failed afterwards, so that the page was told it
// started.
struct LaunchFailure {
    std::string message;
    bool late = false;
};

// The one way this program starts another: a project's terminal, editor and
// file manager, and the snippets folder. It reads the user's config afresh on
// each launch (an edit needs no restart), tries the plan's first program and
// the next one once when the first fails, and tells the user on standard
// error what went wrong. A terminal asked for the same folder twice within
// kRepeatInterval opens once: a double click on a project row, or a second
// click while the first terminal is still starting.
//
// Starts are bounded, whoever asks for them: at most kMaxStarting programs
// in their start window at once, and at most kMaxStartsPerMinute in any
// minute; a launch past either is refused at once with an error that says
// so, and starts nothing.
class Launcher {
public:
    // Started: an empty text, or one line to show the user about it ("foot
    // exited with status 230: ...; opened xterm instead"). Not started: why.
    using Done = std::function<void(Result<std::string>)>;
    // The program started, then failed within kLateWindow: why.
    using FailedLate = std::function<void(const Error&)>;
    using FailureReport = std::function<void(const LaunchFailure&)>;
    static constexpr std::chrono::milliseconds kRepeatInterval { 500 };
    static constexpr std::size_t kMaxStarting = 4;
    static constexpr std::size_t kMaxStartsPerMinute = 30;

    // The config's errors go to `config_errors`, when given.
    Launcher(const UserFolders&, ProgramStarter&, ProgramLookup = find_program_on_path, Clock = system_clock(),
        ConfigErrorReport* config_errors = nullptr);
    void launch(const LaunchRequest&, Done done, FailedLate failed_late = {});

    // Hears of every failure, at once and late, besides the launch's own
    // callbacks: the shell tells the user where the popup cannot.
    void report_failures_to(FailureReport report) { m_report = std::move(report); }

private:
    bool is_repeat(const LaunchRequest&);
    // Takes a place among the starts, or says why there is none.
    std::optional<std::string> admit();
    void finished();
    struct Attempt;
    void try_next(std::shared_ptr<Attempt>);

    const UserFolders& m_app;
    ProgramStarter& m_starter;
    ProgramLookup m_lookup;
    Clock m_clock;
    ConfigErrorReport* m_config_errors;
    std::optional<std::string> m_last_terminal_folder;
    std::chrono::steady_clock::time_point m_last_terminal_at {};
    FailureReport m_report;
    // Launches run on the worker's threads and end on the main thread.
    std::mutex m_lock;
    std::size_t m_starting { 0 };
    std::deque<std::chrono::steady_clock::time_point> m_recent_starts;
};

}
