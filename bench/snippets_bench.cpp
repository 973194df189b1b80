// Reads and parses 10,000 snippets in 100 cheat sheets and builds the
// answer of list_snippets from them, JSON text included (the goal is under
// 20 ms), and measures a show when nothing changed: with the places walked
// and the files' stamps taken, and with the places watched, also for
// 20,000 cheat sheets (the goal is under 5 ms).

#include "snippets/snippet_library.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100;
constexpr int kSnippetsPerFile = 100;

// Both are filled in by main before the benchmarks run, and only read by them.
brindlewick::SnippetPlaces g_places;
brindlewick::SnippetPlaces g_many_places;
constexpr int kManyFiles = 20'000;

// 100 files of 100 snippets each, in four groups per file; every third
// snippet has placeholders and every tenth runs over two lines.
void make_files(const fs::path& base)
{
    g_places.user_folder = base / "snippets";
    g_places.navi_folders = { base / "navi" };
    // The navi and pet places are named but nothing is written there, so the sheets in the user
    // folder are the only snippets.
    g_places.pet_config = base / "pet" / "config.toml";
    g_places.pet_file = base / "pet" / "snippet.toml";
    fs::create_directories(g_places.user_folder);
    for (int file = 0; file < kFiles; ++file) {
        std::ofstream out(g_places.user_folder / ("sheet" + std::to_string(file) + ".cheat"));
        out << "; Generated for the benchmark.\n";
        for (int i = 0; i < kSnippetsPerFile; ++i) {
            // Starts a new group at snippets 0, 25, 50 and 75. The number runs on across files: in
            // sheet 2, snippet 50 opens tools-10 (2 * 4 + 50 / 25), so the 400 groups all have
            // different names.
            if (i % 25 == 0)
                out << "\n% tools-" << (file * 4 + i / 25) << ", bench\n";
            out << "\n# Snippet " << i << " of sheet " << file << ": does something useful\n";
            // The tens are tested before the thirds, so snippet 30 is a two-line command without
            // placeholders. Each sheet gets 10 commands of two lines, 30 with placeholders and 60
            // plain ones.
            if (i % 10 == 0)
                out << "docker run --rm -it \\\n  -v \"$PWD\":/work image:" << i << "\n";
            else if (i % 3 == 0)
                out << "ssh <host=server" << i << ".example.com> -p <port=22> journalctl -u <unit>\n";
            else
                out << "git log --oneline --graph --decorate -n " << i << " -- src/file" << i << ".cpp\n";
        }
    }
}

// 20,000 small cheat sheets in one navi folder.
void make_many_files(const fs::path& base)
{
    g_many_places.user_folder = base / "many-user";
    g_many_places.navi_folders = { base / "many-navi" };
    g_many_places.pet_config = base / "many-pet" / "config.toml";
    g_many_places.pet_file = base / "many-pet" / "snippet.toml";
    // Only the navi folder is made; the user folder and the pet files of this set are names
    // without anything behind them.
    fs::create_directories(g_many_places.navi_folders[0]);
    for (int file = 0; file < kManyFiles; ++file) {
        std::ofstream out(g_many_places.navi_folders[0] / ("sheet" + std::to_string(file) + ".cheat"));
        out << "% many\n# Sheet " << file << "\necho " << file << "\n";
    }
}

// Times the scan of the places and the reading of the files found, without the JSON text.
void read_and_parse(benchmark::State& state)
{
    std::size_t snippets = 0;
    for (auto _ : state) {
        auto library = brindlewick::read_snippet_files(brindlewick::scan_snippet_places(g_places));
        // Starts again in each iteration, so the counter gives the size of one library and not a
        // sum over the runs.
        snippets = 0;
        for (const auto& group : library.categories)
            snippets += group.snippets.size();
        benchmark::DoNotOptimize(library);
    }
    state.counters["snippets"] = static_cast<double>(snippets);
}

// The whole path from the files to the JSON text, the figure that the 20 ms goal is about.
// Comparing it with read_and_parse and answer_only shows which half a change has slowed.
void read_parse_and_answer(benchmark::State& state)
{
    for (auto _ : state) {
        auto library = brindlewick::read_snippet_files(brindlewick::scan_snippet_places(g_places));
        benchmark::DoNotOptimize(brindlewick::snippet_library_text(library, 1));
    }
}

void answer_only(benchmark::State& state)
{
    // Read once ahead of the loop, so that only the making of the text is timed.
    auto library = brindlewick::read_snippet_files(brindlewick::scan_snippet_places(g_places));
    for (auto _ : state)
        benchmark::DoNotOptimize(brindlewick::snippet_library_text(library, 1));
}

void unchanged_show(benchmark::State& state)
{
    brindlewick::SnippetCache cache;
    // Fills the cache before the timing starts; without this call the first iteration would
    // include the reading and parsing of the sheets.
    cache.current(g_places);
    for (auto _ : state)
        benchmark::DoNotOptimize(&cache.current(g_places));
}

void unchanged_show_watched(benchmark::State& state)
{
    // The one difference from unchanged_show is the watch given to the cache, so the two figures
    // can be compared directly.
    brindlewick::SnippetCache cache(brindlewick::make_places_watch());
    cache.current(g_places);
    for (auto _ : state)
        benchmark::DoNotOptimize(&cache.current(g_places));
}

void unchanged_show_20000_files(benchmark::State& state)
{
    brindlewick::SnippetCache cache;
    // Here the untimed first call matters most, as it has 20,000 files to take in.
    cache.current(g_many_places);
    for (auto _ : state)
        benchmark::DoNotOptimize(&cache.current(g_many_places));
}

void unchanged_show_20000_files_watched(benchmark::State& state)
{
    brindlewick::SnippetCache cache(brindlewick::make_places_watch());
    cache.current(g_many_places);
    for (auto _ : state)
        benchmark::DoNotOptimize(&cache.current(g_many_places));
}

BENCHMARK(read_and_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(read_parse_and_answer)->Unit(benchmark::kMillisecond);
BENCHMARK(answer_only)->Unit(benchmark::kMillisecond);
BENCHMARK(unchanged_show)->Unit(benchmark::kMillisecond);
// The watched shows are reported in microseconds and the unwatched ones in milliseconds, so mind
// the unit when comparing the two.
BENCHMARK(unchanged_show_watched)->Unit(benchmark::kMicrosecond);
BENCHMARK(unchanged_show_20000_files)->Unit(benchmark::kMillisecond);
BENCHMARK(unchanged_show_20000_files_watched)->Unit(benchmark::kMicrosecond);

}

int main(int argc, char** argv)
{
    std::string pattern = (fs::temp_directory_path() / "brindlewick-snippets-bench-XXXXXX").string();
    // mkdtemp writes the final name into the string's own buffer, so `base` must be taken from
    // `pattern` afterwards.
    if (!::mkdtemp(pattern.data()))
        return 1;
    fs::path base = pattern;
    // Both sets are written before any benchmark starts: making them is never timed, and the files
    // stay unchanged while the caches are measured.
    make_files(base);
    make_many_files(base);
    std::printf("%d snippets in %d files; goal for read_parse_and_answer (the JSON text included): under 20 ms\n", kFiles * kSnippetsPerFile, kFiles);
    std::printf("%d files; goal for an unchanged show: under 5 ms\n", kManyFiles);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(base);
    return 0;
}
