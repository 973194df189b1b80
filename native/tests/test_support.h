#pragma once

#include "base/user_folders.h"
#include "base/worker.h"
#include "launch/launcher.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewick::testing {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets a variable of this process for one test (unsets it for nullptr) and
// puts back what was there before.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

// A gate that threads wait at until the test opens it. A wait gives up after
// ten seconds and says so, so that a test that goes wrong fails instead of
// hanging. A gate that a worker's threads use is made before the worker, so
// that it outlives their last look at it.
class Gate {
public:
    // Wakes the waiters with the lock held: a waiter may end the gate as
    // soon as it wakes, and the opener touches nothing after the lock.
    void open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Where work that shares a worker's threads is started: on a thread of its
// own, or as a job of the worker, as the program's calls run.
enum class StartedFrom { OutsideTheWorker, AJobOfTheWorker };

// Runs `work`, started from `from`, while `held` of `worker`'s threads wait
// on a gate; they are let go once it ends. False when it did not end within
// a gate's wait: it waited for a thread that could not begin.
bool ends_with_threads_held(Worker& worker, std::size_t held, StartedFrom from, const std::function<void()>& work);

// An environment that holds exactly `variables`.
using Variables = std::map<std::string, std::string>;
EnvironmentLookup environment(Variables variables);

// A Linux app handle that resolves against exactly `variables`.
UserFolders app_with(Variables variables);

std::string read_file(const std::filesystem::path&);
void write_file(const std::filesystem::path&, std::string_view bytes);

// A PATH that holds exactly `programs`, each in a folder that exists nowhere,
// so that no program of this machine can stand in for one of them.
ProgramLookup installed(std::set<std::string> programs);

// Starts nothing: records each command, and answers at once as told for its
// program: a start, unless `failing` gives the reason it failed. Each start's
// late failure is kept, for a test to call.
class RecordingStarter final : public ProgramStarter {
public:
    void start(const ProgramStart& command, Done done, FailedLate failed_late) override
    {
        started.push_back(command);
        late.push_back(std::move(failed_late));
        auto failure = failing.find(command.argv.front());
        if (failure != failing.end())
            done(Error { failure->second });
        else
            done(std::monostate {});
    }
    std::vector<std::string> programs() const
    {
        std::vector<std::string> names;
        for (const auto& command : started)
            names.push_back(command.argv.front());
        return names;
    }

    std::vector<ProgramStart> started;
    std::vector<FailedLate> late;
    std::map<std::string, std::string> failing;
};

}
