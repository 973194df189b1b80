// Reads 100,000 history lines of bash, zsh and fish (a third each, with
// their times, commands of several lines and repeats among them) and builds
// the answer of shell_history from them, JSON text included (the goal is
// under 60 ms, off the user interface thread); then a show with nothing
// changed, which reads nothing, and a show after one command was appended,
// which reads only that.

#include "history/shell_history.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 100'000;

brindlewick::HistoryPlaces g_places;

// Every tenth command repeats an earlier one, as a real history does.
std::string command(int i)
{
    int n = i % 10 == 0 ? i / 7 : i;
    switch (n % 5) {
    case 0: return "git commit -m 'change number " + std::to_string(n) + "'";
    case 1: return "docker run --rm -it -v \"$PWD\":/work image:" + std::to_string(n);
    case 2: return "ssh deploy@server" + std::to_string(n % 40) + ".example.com journalctl -u app -n " + std::to_string(n);
    case 3: return "grep -rn 'needle" + std::to_string(n) + "' src/ | head";
    default: return "make -j4 target" + std::to_string(n);
    }
}

void make_files(const fs::path& home)
{
    g_places = { home / ".bash_history", home / ".zsh_history", home / "fish" / "fish_history", home / "atuin" / "history.db" };
    fs::create_directories(home / "fish");
    std::ofstream bash(g_places.bash), zsh(g_places.zsh), fish(g_places.fish);
    long long time = 1'700'000'000;
    for (int i = 0; i < kLines; ++i, time += 7) {
        std::string text = command(i);
        switch (i % 3) {
        case 0: bash << '#' << time << '\n' << text << '\n'; break;
        case 1:
            zsh << ": " << time << ":0;" << text;
            if (i % 100 == 1)
                zsh << " \\\n  && echo done";
            zsh << '\n';
            break;
        default: fish << "- cmd: " << text << "\n  when: " << time << "\n  paths:\n    - src/\n"; break;
        }
    }
}

std::size_t entries_in(const std::string& answer)
{
    std::size_t count = 0;
    for (auto at = answer.find("{\"command\""); at != std::string::npos; at = answer.find("{\"command\"", at + 1))
        ++count;
    return count;
}

void read_and_answer(benchmark::State& state)
{
    std::size_t entries = 0;
    brindlewick::HistoryConfig config;
    for (auto _ : state) {
        brindlewick::ShellHistory history;
        auto answer = history.answer(g_places, config, "");
        entries = entries_in(answer);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void unchanged_show(benchmark::State& state)
{
    brindlewick::ShellHistory history;
    brindlewick::HistoryConfig config;
    auto first = history.answer(g_places, config, "");
    std::string known = first.substr(12, first.find('"', 12) - 12);
    for (auto _ : state) {
        auto answer = history.answer(g_places, config, known);
        benchmark::DoNotOptimize(answer);
    }
}

void show_after_one_command(benchmark::State& state)
{
    brindlewick::ShellHistory history;
    brindlewick::HistoryConfig config;
    (void)history.answer(g_places, config, "");
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(g_places.bash, std::ios::app) << "echo appended " << ++i << '\n';
        state.ResumeTiming();
        auto answer = history.answer(g_places, config, "");
        benchmark::DoNotOptimize(answer);
    }
}

BENCHMARK(read_and_answer)->Unit(benchmark::kMillisecond);
BENCHMARK(unchanged_show)->Unit(benchmark::kMicrosecond);
BENCHMARK(show_after_one_command)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/brindlewick-history-bench-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (!folder)
        return 1;
    make_files(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
