// Mod system speed, each against a reference measured in the same run:
// - SlotMap::get against std::unordered_map<uint32_t, uint32_t>::find over the same 10^6 live keys, in the
//   same random order (target: at least 4 times the rate);
// - destroying a memory slot map of 10^5 keys through the exports (target: at most 20 ms);
// - scanning 200 mods and applying "mods.json" against opening the same archives with libzip and reading
//   each "mod.json" (target: at most 1.5 times the reference).
//
// The Google Benchmark table comes first; then one line per target with the measured figure beside it,
// timed again in alternating rounds (best of each, every timed pass after an untimed one) so that
// neighbours on a shared machine weigh on both sides alike. `--targets-only` prints only those lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <zip.h>

#include "best_of_rounds.h"
#include "game/data_api/data_api.h"
#include "mods/mod_context.h"
#include "mods/slot_map.h"
#include "runtime/app_folder.h"
#include "runtime/console_memory.h"
#include "runtime/heap.h"

namespace {

namespace fs = std::filesystem;
using namespace recomp::mods;

// ---- lookups ----

constexpr size_t kLiveKeys = 1000000;

struct LookupData {
    SlotMap<uint32_t> slots;
    std::unordered_map<uint32_t, uint32_t> hashed;
    std::vector<uint32_t> probes; // every live key once, in random order, for both maps

    LookupData() {
        probes.reserve(kLiveKeys);
        for (uint32_t i = 0; i < kLiveKeys; i++) {
            const uint32_t key = slots.create(i);
            probes.push_back(key);
            hashed.emplace(key, i);
        }
        std::shuffle(probes.begin(), probes.end(), std::mt19937(42));
    }

    uint64_t slot_pass() {
        uint64_t sum = 0;
        for (uint32_t key : probes) {
            sum += *slots.get(key);
        }
        return sum;
    }
    uint64_t hashed_pass() {
        uint64_t sum = 0;
        for (uint32_t key : probes) {
            sum += hashed.find(key)->second;
        }
        return sum;
    }
};

LookupData& lookup_data() {
    static LookupData data;
    return data;
}

void BM_SlotMapGet(benchmark::State& state) {
    LookupData& data = lookup_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.slot_pass());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.probes.size()));
}
BENCHMARK(BM_SlotMapGet)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State& state) {
    LookupData& data = lookup_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.hashed_pass());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.probes.size()));
}
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

// ---- destroying a memory slot map ----

constexpr int kMemoryMapKeys = 100000;

uint32_t call(uint8_t* rdram, GuestFunction* func, uint32_t a0 = 0) {
    GuestCpuContext ctx{};
    ctx.gpr[4] = recomp::sign_extend32(a0);
    func(rdram, &ctx);
    return static_cast<uint32_t>(ctx.gpr[2]);
}

uint8_t* heap_memory() {
    static recomp::ConsoleMemory memory;
    static const bool heap = (recomp::init_heap(memory.rdram(), 0x81000000), true);
    benchmark::DoNotOptimize(heap);
    return memory.rdram();
}

uint32_t filled_memory_map(uint8_t* rdram) {
    const uint32_t map = call(rdram, recomputil_create_memory_slotmap, 16);
    for (int i = 0; i < kMemoryMapKeys; i++) {
        call(rdram, recomputil_memory_slotmap_create, map);
    }
    return map;
}

void BM_DestroyMemorySlotMap(benchmark::State& state) {
    uint8_t* rdram = heap_memory();
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t map = filled_memory_map(rdram);
        state.ResumeTiming();
        call(rdram, recomputil_destroy_memory_slotmap, map);
    }
}
BENCHMARK(BM_DestroyMemorySlotMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- scanning ----

// 200 mods: ".nrm" packages with a configuration schema, folders, and zips searched for a root.
struct ScanFolder {
    fs::path app = fs::temp_directory_path() / ("velto-mods-bench-" + std::to_string(::getpid()));

    ScanFolder() {
        fs::create_directories(app / "mods");
        fs::create_directories(app / "mod_config");
        std::string order = R"({"enabled_mods": [], "latest_game_mode": "", "mod_order": [)";
        for (int i = 0; i < 200; i++) {
            const std::string id = "mod" + std::to_string(i);
            const std::string manifest =
                R"({"game_id": "game", "id": ")" + id + R"(", "display_name": "M", "version": "1.0.0",
                "authors": ["a"], "minimum_recomp_version": "0.0.0", "config_schema": {"options": [
                {"id": "e", "name": "E", "type": "Enum", "options": ["A", "B", "C"]},
                {"id": "n", "name": "N", "type": "Number", "max": 10, "precision": 1},
                {"id": "b", "name": "B", "type": "Bool", "disabled_from": {"id": "e", "matches": ["A"]}}]}})";
            order += (i ? ", \"" : "\"") + id + "\"";
            if (i % 3 == 1) {
                fs::create_directories(app / "mods" / id);
                std::ofstream(app / "mods" / id / "mod.json") << manifest;
                continue;
            }
            const bool rooted = i % 3 == 2;
            const fs::path path = app / "mods" / (id + (rooted ? ".zip" : ".nrm"));
            const std::string prefix = rooted ? "pack/" : "";
            int error = 0;
            zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            const std::vector<std::pair<std::string, std::string>> files = {
                {prefix + "mod.json", manifest},
                {prefix + "ro64.json", "{}"},
                {prefix + "filler.bin", std::string(4096, 'x')}};
            for (const auto& [name, bytes] : files) {
                zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
                zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
            }
            zip_close(archive);
        }
        std::ofstream(app / "mods.json") << order << "]}";
        recomp::set_app_folder(app);
    }
    ~ScanFolder() {
        std::error_code ec;
        fs::remove_all(app, ec);
    }
};

ScanFolder& scan_folder() {
    static ScanFolder folder;
    return folder;
}

// The scan's lines go to /dev/null while one of these lives; the results keep standard output.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::close(null_fd);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

// A context set up as the program sets it up for the scan folder. False from `pass` when a mod failed.
struct Scanner {
    ScanFolder& folder = scan_folder();
    ModContext context{std::chrono::hours(1)};

    Scanner() {
        context.register_game("game");
        const ModContentTypeId texture = context.register_content_type({"ro64.json", true});
        context.register_container_type("zip", {texture}, false, true);
        context.set_mods_config_path(folder.app / "mods.json");
    }

    bool pass() {
        const auto failures = context.scan_mod_folder(folder.app / "mods");
        context.load_mods_config();
        return failures.empty() && context.num_opened_mods() == 200;
    }
};

// The reference: libzip opens each archive and reads its "mod.json" (folders read their file).
size_t libzip_pass(const ScanFolder& folder) {
    size_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder.app / "mods")) {
        if (entry.is_directory()) {
            std::ifstream in(entry.path() / "mod.json", std::ios::binary);
            bytes += std::string(std::istreambuf_iterator<char>(in), {}).size();
            continue;
        }
        int error = 0;
        zip_t* archive = zip_open(entry.path().c_str(), ZIP_RDONLY, &error);
        const bool rooted = entry.path().extension() == ".zip";
        zip_file_t* file = zip_fopen(archive, rooted ? "pack/mod.json" : "mod.json", 0);
        char buffer[4096];
        zip_int64_t got;
        while ((got = zip_fread(file, buffer, sizeof(buffer))) > 0) {
            bytes += static_cast<size_t>(got);
        }
        zip_fclose(file);
        zip_discard(archive);
    }
    return bytes;
}

void BM_ScanModsFolder(benchmark::State& state) {
    Scanner scanner;
    QuietStdout quiet;
    for (auto _ : state) {
        if (!scanner.pass()) {
            state.SkipWithError("the scan did not open every mod");
        }
    }
}
BENCHMARK(BM_ScanModsFolder)->Unit(benchmark::kMillisecond);

void BM_OpenArchivesWithLibzip(benchmark::State& state) {
    const ScanFolder& folder = scan_folder();
    for (auto _ : state) {
        benchmark::DoNotOptimize(libzip_pass(folder));
    }
}
BENCHMARK(BM_OpenArchivesWithLibzip)->Unit(benchmark::kMillisecond);

// ---- targets ----

// Wall time and the calling thread's processor time (which a loaded machine inflates far less), seconds.
struct Times {
    double wall = 1e30;
    double cpu = 1e30;
};

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename F> void time_round(Times& best, F&& body) {
    const double cpu = thread_cpu_seconds();
    const double wall = bench::seconds_of(body);
    best.wall = std::min(best.wall, wall);
    best.cpu = std::min(best.cpu, thread_cpu_seconds() - cpu);
}

// The best of each side over `rounds` alternating rounds. Each timed pass follows an untimed one, so a
// side finds its data where its own work leaves it rather than where the other side's pushed it.
template <typename A, typename B> std::pair<Times, Times> best_alternating(int rounds, A&& a, B&& b) {
    std::pair<Times, Times> best;
    for (int round = 0; round < rounds; round++) {
        a();
        time_round(best.first, a);
        b();
        time_round(best.second, b);
    }
    return best;
}

void print_target(const std::string& what, double figure, double cpu_figure, const char* unit,
                  const char* target, bool met) {
    std::printf("%-80s %7.2f%s  target %-8s %-7s (by processor time %.2f%s)\n", what.c_str(), figure, unit,
                target, met ? "met" : "NOT MET", cpu_figure, unit);
}

void print_targets() {
    constexpr int kRounds = 15;
    LookupData& data = lookup_data();
    uint8_t* rdram = heap_memory();
    Scanner scanner;
    std::printf(
        "\nTargets (best of %d alternating rounds of each side, each after an untimed pass; the figure is by "
        "wall time):\n",
        kRounds);

    uint64_t sink = 0;
    const auto [slot, hashed] = best_alternating(
        kRounds, [&] { sink += data.slot_pass(); }, [&] { sink += data.hashed_pass(); });
    benchmark::DoNotOptimize(sink);
    const double rate = hashed.wall / slot.wall;
    print_target("SlotMap::get rate / unordered_map::find rate, same 10^6 random live keys", rate,
                 hashed.cpu / slot.cpu, "x", ">= 4x", rate >= 4.0);

    Times destroy;
    for (int round = 0; round < 5; round++) {
        const uint32_t map = filled_memory_map(rdram);
        time_round(destroy, [&] { call(rdram, recomputil_destroy_memory_slotmap, map); });
    }
    print_target("destroying a memory slot map of 10^5 keys", destroy.wall * 1e3, destroy.cpu * 1e3, " ms",
                 "<= 20 ms", destroy.wall <= 0.020);

    bool opened = true;
    size_t bytes = 0;
    std::pair<Times, Times> scan;
    {
        QuietStdout quiet;
        scan = best_alternating(
            kRounds, [&] { opened = scanner.pass() && opened; },
            [&] { bytes += libzip_pass(scanner.folder); });
    }
    benchmark::DoNotOptimize(bytes);
    const double ratio = scan.first.wall / scan.second.wall;
    char what[160];
    std::snprintf(what, sizeof(what), "scan 200 mods + mods.json (%.2f ms) / libzip open + read (%.2f ms)",
                  scan.first.wall * 1e3, scan.second.wall * 1e3);
    print_target(what, ratio, scan.first.cpu / scan.second.cpu, "x", "<= 1.5x", ratio <= 1.5 && opened);
    if (!opened) {
        std::printf("  the scan did not open every mod\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    bool targets_only = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--targets-only") == 0) {
            targets_only = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            argc--;
            break;
        }
    }
    bool filtered = false;
    for (int i = 1; i < argc; i++) {
        filtered = filtered || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!targets_only) {
        benchmark::RunSpecifiedBenchmarks();
    }
    if (targets_only || !filtered) {
        print_targets();
    }
    benchmark::Shutdown();
    return 0;
}
