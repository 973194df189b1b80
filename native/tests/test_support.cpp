/*
 * Gives tests surroundings they control: a temporary folder, process variables that are put back,
 * lookups that answer from fixed sets, and a worker whose threads are kept busy. The two guard
 * types make their change in the constructor and undo it in the destructor, so the scope decides
 * how long it lasts. app_with builds on environment, so the folders it resolves come from the
 * given map.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace brindlewick::testing {

// Keeps the pointer and not a copy of the name, so the caller's string must outlive the object.
ScopedVariable::ScopedVariable(const char* name, const char* value)
    : m_name(name)
{
    // Copied before the change, since setenv may make getenv's pointer stale. A variable set to an
    // empty text is put back as empty, not unset.
    if (const char* previous = std::getenv(name))
        m_previous = previous;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedVariable::~ScopedVariable()
{
    if (m_previous)
        ::setenv(m_name, m_previous->c_str(), 1);
    else
        ::unsetenv(m_name);
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brindlewick-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern then holds the real folder name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    // Tests make folders read-only; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Access comes back before the iterator's next step opens the folder. Links are skipped
        // because permissions would follow them to their target.
        if (it->is_directory(error) && !it->is_symlink(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_path, error);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

EnvironmentLookup environment(Variables variables)
{
    // The closure owns the map. A name that maps to an empty text gives an empty string, an absent
    // one nullopt.
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
}

UserFolders app_with(Variables variables)
{
    return UserFolders(kIdentifier, DataDirRule::Linux, environment(std::move(variables)));
}

ProgramLookup installed(std::set<std::string> programs)
{
    return [programs = std::move(programs)](const std::string& name) -> std::optional<std::string> {
        if (!programs.contains(name))
            return std::nullopt;
        return "/brindlewick-test-bin/" + name;
    };
}

bool ends_with_threads_held(Worker& worker, std::size_t held, StartedFrom from, const std::function<void()>& work)
{
    // The jobs own the gates they wait on, so that a job still waking when
    // this returns touches no gate already gone.
    auto release = std::make_shared<Gate>();
    auto ended = std::make_shared<Gate>();
    // Queued before the work, so that these jobs take their threads first.
    for (std::size_t i = 0; i < held; ++i)
        worker.run([release] { release->wait(); });
    auto run = [&work, ended] {
        work();
        ended->open();
    };
    if (from == StartedFrom::OutsideTheWorker)
        run();
    else
        worker.run(run);
    bool in_time = ended->wait();
    release->open();
    // Work that waited for a held thread goes on now: it ends before
    // `work` goes.
    if (!in_time)
        ended->wait();
    return in_time;
}

}
