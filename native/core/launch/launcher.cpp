/*
 * Turns a request to open a folder into a list of programs that could do it, starts the first, and
 * tries one more when that fails. launch reads the config anew, builds the plan, answers a quick
 * repeat without starting anything, asks admit for a place, and hands an Attempt to try_next. The
 * Attempt lives on in the starter's callbacks until its done has heard the outcome. The place is
 * given back by finished once, when a program has started or the last try has failed.
 * SystemProgramStarter does the real starting and posts the watcher's outcomes through m_post.
 */
#include "launch/launcher.h"

#include "base/identity.h"
#include "base/text.h"
#include "launch/terminal.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace brindlewick {

namespace {

// An absolute path can never be taken for an option, even when the folder's
// own name begins with "-".
std::string absolute_folder(const std::string& folder)
{
    std::error_code error;
    std::string absolute = std::filesystem::absolute(folder, error).lexically_normal().string();
    if (error || absolute.empty())
        return folder;
    // "/home/a/../b/" has become "/home/b/" here and loses its slash; "/" alone is kept by the
    // size check.
    if (absolute.size() > 1 && absolute.ends_with('/'))
        absolute.pop_back();
    return absolute;
}

// $VISUAL or $EDITOR as an argument vector. Such variables often carry
// options ("emacs -nw", "code --wait"); they are split at spaces and tabs,
// without any further shell rules, since no shell is involved.
std::vector<std::string> editor_variable(const EnvironmentLookup& environment)
{
    for (const char* name : { "VISUAL", "EDITOR" }) {
        auto value = environment(name);
        if (!value)
            continue;
        std::vector<std::string> argv;
        for (std::string_view part : split_list(*value, " \t"))
            argv.emplace_back(part);
        if (!argv.empty())
            return argv;
    }
    return {};
}

Result<std::vector<ProgramStart>> terminal_plan(const std::string& folder, const UserConfig& config, const ProgramLookup& lookup,
    const EnvironmentLookup& environment, const std::vector<std::string>& run)
{
    // A configured terminal is the whole plan, so try_next has no second candidate if it fails.
    if (config.terminal) {
        auto argv = configured_terminal(*config.terminal, folder, run);
        if (argv.empty())
            return Error { "`terminal` in config.toml names no program" };
        return std::vector { ProgramStart { std::move(argv), folder } };
    }
#if defined(__APPLE__)
    // The system's own tool opens Terminal when the config names no program.
    if (run.empty())
        return std::vector { ProgramStart { { "open", "-a", "Terminal", folder }, {} } };
#endif
    auto candidates = terminal_candidates(folder, lookup, environment, run);
    if (candidates.empty())
        return Error { "no terminal found: install one or set `terminal` in config.toml" };
    return candidates;
}

void report(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
}

}

// One launch in progress: its plan, and the failures so far.
struct Launcher::Attempt {
    // Must not be empty: try_next takes the entry at failures.size(), so the failures also count
    // how far the plan has been gone through.
    std::vector<ProgramStart> plan;
    std::vector<std::string> failures;
    Launcher::Done done;
    Launcher::FailedLate failed_late;
};

// Only the first failure earns a second try: a desktop where two terminals
// in a row fail has a problem that a third would not solve.
void Launcher::try_next(std::shared_ptr<Attempt> attempt)
{
    const ProgramStart& next = attempt->plan[attempt->failures.size()];
    // A late failure comes after done has already told of a start, so it has its own way out, and
    // finished() is not called again.
    auto failed_late = [this, attempt](Error error) {
        report(error.message);
        if (m_report)
            m_report({ error.message, true });
        if (attempt->failed_late)
            attempt->failed_late(error);
    };
    // The callback may run before start returns, as with SystemProgramStarter when the spawn
    // fails, so m_lock must not be held here: finished() takes it.
    m_starter.start(next, [this, attempt, program = next.argv.front()](Result<std::monostate> started) {
        if (started) {
            finished();
            std::string note;
            if (!attempt->failures.empty()) {
                note = attempt->failures.front() + "; opened " + program_name(program) + " instead";
                report(note);
            }
            attempt->done(std::move(note));
            return;
        }
        attempt->failures.push_back(started.error().message);
        // After one failure plan[1] is tried in the place admit already gave; after two the size
        // is 2 and the attempt ends, even with more candidates left.
        if (attempt->failures.size() == 1 && attempt->plan.size() > 1) {
            try_next(attempt);
            return;
        }
        finished();
        // Only terminals have a second candidate.
        std::string message = attempt->failures.front();
        if (attempt->failures.size() > 1)
            message = "no terminal could be started: " + attempt->failures[0] + "; " + attempt->failures[1];
        report(message);
        if (m_report)
            m_report({ message, false });
        attempt->done(Error { std::move(message) });
    }, std::move(failed_late));
}

// Only chooses and starts nothing. The config's choice comes first, then for an editor the first
// of kKnownEditors that lookup finds, then $VISUAL or $EDITOR.
Result<std::vector<ProgramStart>> launch_plan(const LaunchRequest& request, const UserConfig& config, const ProgramLookup& lookup,
    const EnvironmentLookup& environment)
{
    std::string folder = absolute_folder(request.folder);
    switch (request.way) {
    case OpenWith::Terminal:
        return terminal_plan(folder, config, lookup, environment, request.run);
    case OpenWith::Editor: {
        if (config.editor)
            return std::vector { ProgramStart { expand_template(*config.editor, { folder }), folder } };
        for (const char* editor : kKnownEditors) {
            if (lookup(editor))
                return std::vector { ProgramStart { { editor, folder }, folder } };
        }
        // An editor from the environment may need a terminal, so it becomes the command run in
        // one. The folder is not added to its arguments but goes to terminal_plan.
        auto editor = editor_variable(environment);
        if (editor.empty())
            return Error { "no editor found: install one, set $VISUAL or $EDITOR, or set `editor` in config.toml" };
        return terminal_plan(folder, config, lookup, environment, editor);
    }
    case OpenWith::FileManager:
        if (config.file_manager)
            return std::vector { ProgramStart { expand_template(*config.file_manager, { folder }), folder } };
#if defined(__APPLE__)
        return std::vector { ProgramStart { { "open", folder }, folder } };
#else
        return std::vector { ProgramStart { { "xdg-open", folder }, folder } };
#endif
    }
    return Error { "unknown way to open a folder" };
}

void SystemProgramStarter::start(const ProgramStart& program_start, Done done, FailedLate failed_late)
{
    // Both the watcher's callback and the failed spawn below may need done, so they share one.
    auto shared_done = std::make_shared<Done>(std::move(done));
    std::string program = program_start.argv.empty() ? std::string() : program_start.argv.front();
    ChildWatch watch;
    // This runs on the watcher's thread, which all watched programs share, so it only posts. It
    // captures copies and not this, so it does not need the starter to be alive.
    watch.started = [post = m_post, shared_done, program](StartOutcome outcome) {
        post([shared_done, program, outcome = std::move(outcome)] {
            if (outcome.started())
                (*shared_done)(std::monostate {});
            else
                (*shared_done)(Error { describe_failed_start(program, outcome) });
        });
    };
    // Left empty, watch.failed_late makes the watcher stop judging the program after its start
    // window and only reap it.
    if (failed_late) {
        watch.failed_late = [post = m_post, failed_late = std::move(failed_late), program](StartOutcome outcome) {
            post([failed_late, program, outcome = std::move(outcome)] { failed_late(Error { describe_failed_start(program, outcome) }); });
        };
    }
    auto spawned = spawn_detached(program_start, std::move(watch));
    if (!spawned)
        (*shared_done)(spawned.error());
}

Launcher::Launcher(const UserFolders& app, ProgramStarter& starter, ProgramLookup lookup, Clock clock, ConfigErrorReport* config_errors)
    : m_app(app)
    , m_starter(starter)
    , m_lookup(std::move(lookup))
    , m_clock(std::move(clock))
    , m_config_errors(config_errors)
{
}

bool Launcher::is_repeat(const LaunchRequest& request)
{
    if (request.way != OpenWith::Terminal || !request.run.empty())
        return false;
    auto now = m_clock();
    // A repeat leaves the stored time alone, so the interval runs from the last request let
    // through. If it were 1000 ms, requests at 0, 600 and 1200 ms would give open, repeat, open.
    if (m_last_terminal_folder == request.folder && now - m_last_terminal_at < kRepeatInterval)
        return true;
    m_last_terminal_folder = request.folder;
    m_last_terminal_at = now;
    return false;
}

// Gives nothing when the launch may go on, else the text that refuses it. A refused launch is not
// recorded, so asking again does not lengthen the wait.
std::optional<std::string> Launcher::admit()
{
    std::lock_guard guard(m_lock);
    auto now = m_clock();
    // Starts are added in time order, so the loop can stop at the first recent one. A start at 10
    // s is dropped at 70 s, when exactly a minute has passed.
    while (!m_recent_starts.empty() && now - m_recent_starts.front() >= std::chrono::minutes(1))
        m_recent_starts.pop_front();
    if (m_starting >= kMaxStarting)
        return "not started: " + std::to_string(m_starting) + " programs are still starting; try again when they have";
    if (m_recent_starts.size() >= kMaxStartsPerMinute)
        return "not started: " + std::to_string(kMaxStartsPerMinute) + " programs were started within a minute; try again in a moment";
    ++m_starting;
    m_recent_starts.push_back(now);
    return std::nullopt;
}

void Launcher::finished()
{
    std::lock_guard guard(m_lock);
    if (m_starting > 0)
        --m_starting;
}

void Launcher::launch(const LaunchRequest& request, Done done, FailedLate failed_late)
{
    LoadedConfig loaded = read_user_config(m_app);
    if (m_config_errors)
        m_config_errors->report(loaded);
    auto plan = launch_plan(request, loaded.config, m_lookup, [this](const char* name) { return m_app.environment(name); });
    if (!plan) {
        report(plan.error().message);
        done(plan.error());
        return;
    }
    // Answered as a success with an empty note. It comes before admit, so a dropped repeat takes
    // no place and does not count towards the minute.
    if (is_repeat(request)) {
        done(std::string());
        return;
    }
    if (auto refused = admit()) {
        report(*refused);
        done(Error { std::move(*refused) });
        return;
    }
    try_next(std::make_shared<Attempt>(Attempt { std::move(*plan), {}, std::move(done), std::move(failed_late) }));
}

}
