// Lists folders of 10,000 and 100,000 sub-folders with list_projects_in and
// with a bare readdir loop over the same folder, and prints the ratio, also
// as the median of pairs run in turn. Then
// walks three projects folders at depth 3 (5,000 repositories among 50,000
// folders, in the ghq layout) with their branches, against the 60 ms goal.

#include "base/worker.h"
#include "projects/projects.h"
#include "projects/walk.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::filesystem::path g_base;

std::filesystem::path folder_of(std::int64_t count)
{
    auto folder = g_base / std::to_string(count);
    if (!std::filesystem::exists(folder)) {
        std::filesystem::create_directories(folder);
        // Mixed case and a few non-ASCII names, as real project folders have.
        for (std::int64_t i = 0; i < count; ++i) {
            std::string name = (i % 3 == 0 ? "Project-" : i % 3 == 1 ? "app_" : "Ñame-") + std::to_string((i * 7919) % count);
            std::filesystem::create_directory(folder / name);
        }
    }
    return folder;
}

// The yardstick: every name of `folder` read into a string, unsorted.
std::vector<std::string> read_bare(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

void bare_readdir(benchmark::State& state)
{
    auto folder = folder_of(state.range(0)).string();
    for (auto _ : state)
        benchmark::DoNotOptimize(read_bare(folder));
}

// The program lists its projects folder as a job of its worker, whose free
// threads sort the parts of a large folder as they are read; here the
// benchmark's thread asks, with a worker of the program's size beside it.
std::vector<std::string> list_as_the_program_does(const std::string& folder)
{
    static brindlewick::Worker pool(brindlewick::kWorkerThreads, [](brindlewick::Worker::Task) {});
    return brindlewick::list_projects_in(folder, brindlewick::FolderNames::Repaired, &pool);
}

void list_projects(benchmark::State& state)
{
    auto folder = folder_of(state.range(0)).string();
    for (auto _ : state)
        benchmark::DoNotOptimize(list_as_the_program_does(folder));
}

// Three roots of host/owner/repo, each repository with its .git and eight
// folders of its own, which the walk must not enter.
std::vector<std::string> deep_roots()
{
    std::vector<std::string> roots;
    int repository = 0;
    for (int root = 0; root < 3; ++root) {
        auto base = g_base / ("root" + std::to_string(root));
        roots.push_back(base.string());
        if (std::filesystem::exists(base))
            continue;
        for (int owner = 0; repository < (root + 1) * 5000 / 3; ++owner) {
            for (int i = 0; i < 25 && repository < (root + 1) * 5000 / 3; ++i, ++repository) {
                auto folder = base / (owner % 2 ? "github.com" : "gitlab.com") / ("owner" + std::to_string(owner)) / ("repo" + std::to_string(repository));
                std::filesystem::create_directories(folder / ".git");
                std::ofstream(folder / ".git/HEAD") << "ref: refs/heads/main\n";
                for (const char* inner : { "src", "docs", "test", "build", "scripts", "assets", "lib", "bin" })
                    std::filesystem::create_directory(folder / inner);
            }
        }
    }
    return roots;
}

// Walks `roots` at `depth` for each run, sharing the work with a worker of
// the program's size, and counts the projects found.
void walk(benchmark::State& state, const std::vector<std::string>& roots, int depth)
{
    brindlewick::Worker pool(brindlewick::kWorkerThreads, [](brindlewick::Worker::Task) {});
    std::size_t found = 0;
    for (auto _ : state) {
        auto listing = brindlewick::walk_projects(roots, depth, {}, brindlewick::system_clock(), &pool);
        found = listing.projects.size();
        benchmark::DoNotOptimize(listing);
    }
    state.counters["projects"] = static_cast<double>(found);
}

void walk_three_roots(benchmark::State& state)
{
    walk(state, deep_roots(), 3);
}

// Forty spellings of one folder ("/usr", "/usr/.", "/usr/./.", ...) at depth 4,
// as a config.toml may list them: the folder is walked once.
void walk_forty_spellings(benchmark::State& state)
{
    std::vector<std::string> roots;
    std::string root = "/usr";
    for (int i = 0; i < 40; ++i, root += "/.")
        roots.push_back(root);
    walk(state, roots, 4);
}

BENCHMARK(walk_three_roots)->Unit(benchmark::kMillisecond);
BENCHMARK(walk_forty_spellings)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_readdir)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(list_projects)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Keeps each run's time so the ratios can be printed at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

// list_projects_in and the bare readdir of `count` folders in turn, `rounds`
// times: the median of each pair's ratio, which a machine that other work
// slows down or speeds up during the runs moves far less than the ratio of
// two separate runs.
double paired_ratio(std::int64_t count, int rounds)
{
    auto folder = folder_of(count).string();
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read_bare(folder));
        auto bare_done = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list_as_the_program_does(folder));
        auto listed = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(listed - bare_done) / std::chrono::duration<double>(bare_done - started));
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

}

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/brindlewick-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    g_base = pattern;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (reporter.times.contains("list_projects/100000"))
        std::printf("list_projects / bare readdir at 100000 entries, pair by pair: median %.2fx of 21 (goal: at most 1.1x)\n", paired_ratio(100'000, 21));
    for (const char* size : { "10000", "100000" }) {
        double bare = reporter.times[std::string("bare_readdir/") + size];
        double listed = reporter.times[std::string("list_projects/") + size];
        if (bare > 0)
            std::printf("list_projects / bare readdir at %s entries: %.2fx (goal: at most 1.1x at 100000)\n", size, listed / bare);
    }
    std::printf("3 roots at depth 3, 5000 repositories among 50000 folders, with branches: %.1f ms (goal: under 60 ms)\n", reporter.times["walk_three_roots"]);
    std::error_code ignored;
    std::filesystem::remove_all(g_base, ignored);
    return 0;
}
