// Mod system speed, each against a reference measured in the same run:
// - SlotMap::get against std::unordered_map<uint32_t, uint32_t>::find over the same 10^6 live keys;
// - destroying a memory slot map of 10^5 keys through the exports (target: at most 20 ms);
// - scanning 200 mods and applying "mods.json" against opening the same archives with libzip and reading
//   each "mod.json" (target: at most 1.5 times the reference).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <zip.h>

#include "game/data_api/data_api.h"
#include "mods/mod_context.h"
#include "mods/slot_map.h"
#include "runtime/app_folder.h"
#include "runtime/console_memory.h"
#include "runtime/heap.h"

namespace {

namespace fs = std::filesystem;
using namespace recomp::mods;

constexpr size_t kLiveKeys = 1000000;

struct LookupData {
    SlotMap<uint32_t> slots;
    std::unordered_map<uint32_t, uint32_t> hashed;
    std::vector<uint32_t> probes; // live keys in random order

    LookupData() {
        std::vector<uint32_t> keys;
        keys.reserve(kLiveKeys);
        for (uint32_t i = 0; i < kLiveKeys; i++) {
            const uint32_t key = slots.create(i);
            keys.push_back(key);
            hashed.emplace(key, i);
        }
        probes = keys;
        std::shuffle(probes.begin(), probes.end(), std::mt19937(42));
    }
};

LookupData& lookup_data() {
    static LookupData data;
    return data;
}

void BM_SlotMapGet(benchmark::State& state) {
    LookupData& data = lookup_data();
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t key : data.probes) {
            sum += *data.slots.get(key);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.probes.size()));
}
BENCHMARK(BM_SlotMapGet)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State& state) {
    LookupData& data = lookup_data();
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t key : data.probes) {
            sum += data.hashed.find(key)->second;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.probes.size()));
}
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

uint32_t call(uint8_t* rdram, GuestFunction* func, uint32_t a0 = 0) {
    GuestCpuContext ctx{};
    ctx.gpr[4] = recomp::sign_extend32(a0);
    func(rdram, &ctx);
    return static_cast<uint32_t>(ctx.gpr[2]);
}

void BM_DestroyMemorySlotMap(benchmark::State& state) {
    static recomp::ConsoleMemory memory;
    static const bool heap = (recomp::init_heap(memory.rdram(), 0x81000000), true);
    benchmark::DoNotOptimize(heap);
    uint8_t* rdram = memory.rdram();
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t map = call(rdram, recomputil_create_memory_slotmap, 16);
        for (int i = 0; i < 100000; i++) {
            call(rdram, recomputil_memory_slotmap_create, map);
        }
        state.ResumeTiming();
        call(rdram, recomputil_destroy_memory_slotmap, map);
    }
}
BENCHMARK(BM_DestroyMemorySlotMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// 200 mods: ".nrm" packages with a configuration schema, folders, and zips searched for a root.
struct ScanFolder {
    fs::path app = fs::temp_directory_path() / ("velto-mods-bench-" + std::to_string(::getpid()));
    std::vector<fs::path> archives;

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
            archives.push_back(path);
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

void BM_ScanModsFolder(benchmark::State& state) {
    ScanFolder& folder = scan_folder();
    ModContext context{std::chrono::hours(1)};
    context.register_game("game");
    const ModContentTypeId texture = context.register_content_type({"ro64.json", true});
    context.register_container_type("zip", {texture}, false, true);
    context.set_mods_config_path(folder.app / "mods.json");
    // The scan's lines go to /dev/null while it runs; the results table keeps standard output.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    for (auto _ : state) {
        auto failures = context.scan_mod_folder(folder.app / "mods");
        context.load_mods_config();
        if (!failures.empty() || context.num_opened_mods() != 200) {
            state.SkipWithError("the scan did not open every mod");
        }
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null_fd);
}
BENCHMARK(BM_ScanModsFolder)->Unit(benchmark::kMillisecond);

// The reference: libzip opens each archive and reads its "mod.json" (folders read their file).
void BM_OpenArchivesWithLibzip(benchmark::State& state) {
    ScanFolder& folder = scan_folder();
    size_t bytes = 0;
    for (auto _ : state) {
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
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_OpenArchivesWithLibzip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
