#pragma once

#include "base/environment.h"
#include "base/result.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <string>
#include <variant>
#include <vector>

namespace brindlewick {

// One program start: argv[0] is looked up on PATH; no shell is involved.
struct ProgramStart {
    std::vector<std::string> argv;
    std::string working_directory;
    bool operator==(const ProgramStart&) const = default;
};

// Finds a program on PATH: its full path, or nothing.
using ProgramLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> find_program_on_path(const std::string& name);

// The last part of a program's path, as a person calls the program.
std::string program_name(const std::string& program);

// How long a program is watched after its start, and how much of what it
// writes to standard error in that time is kept to say why it failed.
inline constexpr std::chrono::milliseconds kStartWindow { 2000 };
inline constexpr std::size_t kStartErrorBytes = 4096;

// How long a program that has started is still watched: one that fails
// within it (xdg-open looking for a file manager gives up after a few
// seconds) failed all the same, and is reported as a late failure.
inline constexpr std::chrono::milliseconds kLateWindow { 15000 };

// How a program fared in its first moments. A program that is still running
// when the window ends, or that ended with status 0 (a client that handed its
// window to a running server), has started; one that ended otherwise has not.
struct StartOutcome {
    enum class Kind {
        Running,
        Exited,
        Signalled,
    };
    Kind kind { Kind::Running };
    int code { 0 }; // the exit status, or the signal's number
    // The line of its standard error that says what went wrong (see
    // error_line_of), valid UTF-8.
    std::string error_line {};

    bool started() const { return kind == Kind::Running || (kind == Kind::Exited && code == 0); }
};

// What the user is told of a start that failed: "kitty exited with status 1:
// unknown option --foo" (the line only when there was one).
std::string describe_failed_start(const std::string& program, const StartOutcome&);

// The line of a program's standard error that says what went wrong: the
// first that says so in words ("error", "failed", "cannot", ...), past any
// banner with its name and version; else, for a program killed by a signal,
// its last line, and for one that exited, its first.
std::string error_line_of(std::string_view bytes, StartOutcome::Kind);

// Called on the watching thread with how a program fared.
using StartWatch = std::function<void(StartOutcome)>;

// How one started program is judged, and who hears of it.
struct ChildWatch {
    // Called once, when the start window has ended or the program ended
    // before it.
    StartWatch started;
    // Called at most once: the program started, then ended with a failure
    // (a non-zero status or a signal) before the late window ended.
    StartWatch failed_late;
    std::chrono::milliseconds start_window { kStartWindow };
    std::chrono::milliseconds late_window { kLateWindow };
};

// Starts `cat` reading `fd` into /dev/null, in a session of its own, with
// nothing else of ours: it takes over a pipe that a program still writes
// into. Its process id, or -1 when it could not be started.
pid_t start_drain(int fd);

// Carries out `start`, its program running as one of the user's own, not a part of this one:
// in a session of its own (so that a Ctrl+C or a hang-up in the shell that
// started this program, or this program's exit, does not reach it), with
// standard input and output on /dev/null, no other descriptor of ours, the
// default signal handling, and this program's environment less the variables
// it set for itself. Nothing waits for it; the one ChildWatcher reaps it.
//
// With a `watch` (one whose `started` is set), its standard error is a pipe
// that the ChildWatcher reads for as long as the watch lasts, keeping what
// tells why it failed; after that, a `cat` of its own session reads the rest
// into /dev/null, so that the program never blocks on a full pipe, nor dies
// on a broken one when this program has ended. Without a watch, standard
// error is /dev/null.
//
// Fails, with the system's reason, when the program could not be executed.
Result<std::monostate> spawn_detached(const ProgramStart& start, ChildWatch watch, const OwnEnvironment& own = own_environment());
Result<std::monostate> spawn_detached(const ProgramStart& start);

}
