// Reads the branches of 5,000 projects that are all git repositories (most
// with a .git folder, every tenth a linked worktree with a .git file, every
// seventh on a detached HEAD), alone and together with the listing that
// comes before it, and prints each against the 40 ms goal.

#include "base/worker.h"
#include "projects/git_branch.h"
#include "projects/projects.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kGoalMs = 40.0;
// Set by main before the benchmarks run, since a benchmark function receives nothing but its
// State.
std::filesystem::path g_base;

void write(const std::filesystem::path& path, const std::string& text)
{
    // An ofstream makes no folders, so without this the open would fail and the file would be
    // missing without a word.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Builds the tree for `count` once and answers its root. The shared git folders lie beside the
// root, not in it, so that a listing of the root holds the projects alone.
std::filesystem::path repositories(std::int64_t count)
{
    auto root = g_base / std::to_string(count);
    // The library may call a benchmark function several times to settle its iteration count, and
    // both benchmarks use the same count; the later calls find the tree built.
    if (std::filesystem::exists(root))
        return root;
    auto shared = g_base / ("shared-" + std::to_string(count));
    for (std::int64_t i = 0; i < count; ++i) {
        std::string name = "repo-" + std::to_string(i);
        // Tested before the sevenths, so repo-70 is a worktree, not a detached HEAD. Of 5,000
        // repositories 500 are worktrees, 643 are detached and 3,857 are on main.
        if (i % 10 == 0) {
            write(shared / "worktrees" / name / "HEAD", "ref: refs/heads/feature/" + name + "\n");
            // Relative to the project's own folder: from 5000/repo-10, "../.." leads to g_base,
            // and so to shared-5000/worktrees/repo-10, where HEAD was just written.
            write(root / name / ".git", "gitdir: ../../shared-" + std::to_string(count) + "/worktrees/" + name + "\n");
        } else if (i % 7 == 0) {
            write(root / name / ".git/HEAD", "0123456789abcdef0123456789abcdef01234567\n");
        } else {
            write(root / name / ".git/HEAD", "ref: refs/heads/main\n");
        }
    }
    return root;
}

void read_branches(benchmark::State& state)
{
    auto root = repositories(state.range(0)).string();
    auto names = brindlewick::list_projects_in(root);
    // Made before the timed loop, so that setting up the worker is not measured. The callback
    // drops the task it is handed.
    brindlewick::Worker pool(brindlewick::kWorkerThreads, [](brindlewick::Worker::Task) {});
    std::size_t found = 0;
    for (auto _ : state) {
        auto branches = brindlewick::read_git_branches(root, names, &pool);
        // Counted within the timed loop, so this pass over the results is part of the figure; the
        // counter shows the last iteration's count.
        found = std::count_if(branches.begin(), branches.end(), [](const auto& branch) { return branch.has_value(); });
        benchmark::DoNotOptimize(branches);
    }
    state.counters["with_branch"] = static_cast<double>(found);
}

void list_then_read_branches(benchmark::State& state)
{
    auto root = repositories(state.range(0)).string();
    brindlewick::Worker pool(brindlewick::kWorkerThreads, [](brindlewick::Worker::Task) {});
    for (auto _ : state) {
        // Inside the loop here, unlike in read_branches, so the time covers the listing as well.
        auto names = brindlewick::list_projects_in(root);
        benchmark::DoNotOptimize(brindlewick::read_git_branches(root, names, &pool));
    }
}

BENCHMARK(read_branches)->Arg(5'000)->Unit(benchmark::kMillisecond);
BENCHMARK(list_then_read_branches)->Arg(5'000)->Unit(benchmark::kMillisecond);

// Prints the usual console table and keeps each run's times under its name, for the lines that
// main prints against the goal. The times come in the unit a benchmark was registered with, so
// both must stay in milliseconds for those lines to be right.
class GoalReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            times[run.benchmark_name()] = { run.GetAdjustedRealTime(), run.GetAdjustedCPUTime() };
    }
    // Wall-clock and CPU time; on a busy machine the CPU time is the fairer figure.
    std::map<std::string, std::pair<double, double>> times;
};

}

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/brindlewick-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    // Only now, because mkdtemp writes the real folder name over the X's in `pattern`.
    g_base = pattern;

    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& [name, ms] : reporter.times)
        std::printf("%-30s %6.2f ms wall, %6.2f ms CPU for 5,000 repositories (goal: under %.0f ms)\n", name.c_str(), ms.first, ms.second, kGoalMs);

    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so a failed cleanup
    // leaves the exit status at 0.
    std::filesystem::remove_all(g_base, ignored);
    return 0;
}
