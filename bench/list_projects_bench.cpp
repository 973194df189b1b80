// Lists folders of 10,000 and 100,000 sub-folders with list_projects_in and
// with a bare readdir loop over the same folder, and prints the ratio.

#include "projects/projects.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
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

void bare_readdir(benchmark::State& state)
{
    auto folder = folder_of(state.range(0)).string();
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.c_str());
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
        benchmark::DoNotOptimize(names);
    }
}

void list_projects(benchmark::State& state)
{
    auto folder = folder_of(state.range(0)).string();
    for (auto _ : state)
        benchmark::DoNotOptimize(brindlewick::list_projects_in(folder));
}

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

    for (const char* size : { "10000", "100000" }) {
        double bare = reporter.times[std::string("bare_readdir/") + size];
        double listed = reporter.times[std::string("list_projects/") + size];
        if (bare > 0)
            std::printf("list_projects / bare readdir at %s entries: %.2fx (goal: at most 1.5x at 100000)\n", size, listed / bare);
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_base, ignored);
    return 0;
}
