// The `brindlewick` that users and key bindings run. It answers --help,
// --version and mistakes itself, hands every other command line to the
// running instance over the session bus, and only when none runs does it
// become the program proper (exec, same process).
//
// A key bound to `brindlewick --toggle` waits for all of this, so it is kept
// to the least a new process can do: it links neither GTK nor GLib (loading
// GLib and GIO alone took about 2 ms of CPU), and it speaks to the bus with
// sd-bus, which sends its authentication in one piece and its Hello with the
// call, two round trips through the bus where GDBus takes six. The instance
// answers the call from its bus thread, whatever its main loop is doing.

#include "base/identity.h"
#include "desktop/command_line.h"
#include "desktop/start_lock.h"

#include <systemd/sd-bus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace brindlewick;

namespace {

constexpr int kFailureExitStatus = 1;

// How long a start waits for another start that is under way to own the
// application's name: far more than a start takes, even on a loaded machine.
constexpr std::chrono::milliseconds kStartPatience { 5000 };

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusClose>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error that frees what it holds.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
};

// The user's session bus; nothing when there is none.
BusPtr session_bus()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    return BusPtr(bus);
}

// Writes the bytes of an `ay` that `reply` holds next to `stream`.
int print_bytes(sd_bus_message* reply, FILE* stream)
{
    const void* data = nullptr;
    std::size_t size = 0;
    int read = sd_bus_message_read_array(reply, 'y', &data, &size);
    if (read >= 0 && size > 0)
        std::fwrite(data, 1, size, stream);
    return read;
}

// Hands the arguments after the program's name to the instance that owns
// the application's name: it parses them again, acts once it has answered,
// and answers the exit status and what to print. Nothing when no instance
// runs.
std::optional<int> forward_to_running_instance(sd_bus* bus, int argc, char** argv)
{
    sd_bus_message* made = nullptr;
    if (sd_bus_message_new_method_call(bus, &made, kIdentifier, kCommandLineObjectPath, kCommandLineInterface, kCommandLineMethod) < 0)
        return std::nullopt;
    MessagePtr call(made);
    // No auto-start: the program is started below, by exec, not by the bus.
    int built = sd_bus_message_set_auto_start(call.get(), 0);
    if (built >= 0)
        built = sd_bus_message_open_container(call.get(), 'a', "ay");
    for (int i = 1; built >= 0 && i < argc; ++i)
        built = sd_bus_message_append_array(call.get(), 'y', argv[i], std::strlen(argv[i]));
    if (built >= 0)
        built = sd_bus_message_close_container(call.get());
    if (built < 0) {
        std::fprintf(stderr, "%s: cannot send the command line: %s\n", kProgramName, std::strerror(-built));
        return kFailureExitStatus;
    }

    BusError error;
    sd_bus_message* answered = nullptr;
    if (sd_bus_call(bus, call.get(), 0, &error.error, &answered) < 0) {
        // Nobody owns the name, or its owner is on its way out (or is not
        // yet taking command lines).
        if (sd_bus_error_has_names(&error.error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_UNKNOWN_METHOD))
            return std::nullopt;
        std::fprintf(stderr, "%s: the running instance did not answer: %s\n", kProgramName,
            error.error.message ? error.error.message : "no answer");
        return kFailureExitStatus;
    }
    MessagePtr reply(answered);
    int status = kFailureExitStatus;
    if (sd_bus_message_read(reply.get(), "i", &status) < 0 || print_bytes(reply.get(), stdout) < 0
        || print_bytes(reply.get(), stderr) < 0) {
        std::fprintf(stderr, "%s: the running instance answered what this program does not read\n", kProgramName);
        return kFailureExitStatus;
    }
    return status;
}

// This program's own path, with links resolved.
std::string own_path()
{
    std::string path(PATH_MAX, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

bool is_program(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program proper: beside this one in a build folder, else where the
// package installs it, relative to this program so that any prefix works.
std::string program_proper(const std::string& self)
{
    std::filesystem::path folder = self.empty() ? std::filesystem::path(".") : std::filesystem::path(self).parent_path();
    for (const char* relative : { BRINDLEWICK_APP_NAME, BRINDLEWICK_APP_FROM_BINDIR }) {
        auto candidate = (folder / relative).lexically_normal();
        if (is_program(candidate))
            return candidate.string();
    }
    return {};
}

// Becomes the program proper with the same arguments. Its first argument is
// this program's path, so that it knows what a user would run again (Start
// at login writes that).
int become_program_proper(int argc, char** argv)
{
    std::string self = own_path();
    std::string program = program_proper(self);
    if (program.empty()) {
        std::fprintf(stderr, "%s: %s is not installed beside this program\n", kProgramName, BRINDLEWICK_APP_NAME);
        return kFailureExitStatus;
    }
    std::vector<char*> arguments;
    arguments.push_back(self.empty() ? argv[0] : self.data());
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgramName, program.c_str(), std::strerror(errno));
    return kFailureExitStatus;
}

}

int main(int argc, char** argv)
{
    auto parsed = command_line_or_answer(argc, argv);
    if (auto* status = std::get_if<int>(&parsed))
        return *status;
    const CommandLine& line = std::get<CommandLine>(parsed);
    // A process under automation neither reaches nor is reached by a
    // running instance.
    if (line.automation == Automation::Allowed)
        return become_program_proper(argc, argv);

    BusPtr bus = session_bus();
    auto forwarded = [&]() -> std::optional<int> {
        if (!bus)
            return std::nullopt;
        auto status = forward_to_running_instance(bus.get(), argc, argv);
        if (status)
            std::fflush(stdout);
        return status;
    };
    // The usual case, a running instance, costs no file.
    if (auto status = forwarded())
        return *status;

    // No instance answered, but one may be starting: the start that holds
    // the lock is on its way to owning the name. This start waits for it and
    // hands over after all; the one that takes the lock at once is the start.
    // Without a runtime folder to lock in, starts go on as they would alone.
    auto runtime = user_runtime_folder();
    auto lock = runtime ? StartLock::open(start_lock_folder(*runtime)) : Result<StartLock>(Error { "no runtime folder" });
    bool stuck = false;
    if (lock) {
        stuck = !lock->try_take() && !lock->take_within(kStartPatience);
        // Asked again, since an instance may have owned the name, and let go
        // of the lock, between the first question and the lock.
        if (auto status = forwarded())
            return *status;
    }
    bool ends_something = line.action == CommandLineAction::Hide || line.action == CommandLineAction::Quit;
    if (stuck) {
        std::fprintf(stderr, "%s: another start of the program has not finished within %lld s%s\n", kProgramName,
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStartPatience).count()),
            ends_something ? "" : "; starting anyway");
        if (ends_something)
            return kFailureExitStatus;
    }
    // Nothing runs that could be hidden or ended.
    if (ends_something)
        return 0;
    // The program proper holds the lock until it owns the name. The bus
    // connection closes on exec (sd-bus opens its socket close-on-exec).
    if (lock)
        lock->keep_across_exec();
    return become_program_proper(argc, argv);
}
