// Loading and saving every settings page (General, Graphics, Sound) as the program does at start-up and
// when the player leaves the settings: parse with the backup fallback, convert and check every option,
// run the change callbacks, then commit, encode and replace each file durably.
//
// References measured in the same run: the JSON library alone parsing and printing the same three documents
// in memory, plain unsynced writes of the same bytes, and one write flushed to disk, so the figure can be
// read against the machine. VELTO_BENCH_FOLDER=/dev/shm measures the store without the disk.
#include "config/config_location.h"
#include "config/json_files.h"
#include "game/options/option_services.h"
#include "game/options/port_options.h"
#include "runtime/app_folder.h"
#include "support/fake_option_services.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Pages {
    std::filesystem::path folder;
    velto_test::FakeOptionServices services;

    Pages() {
        // VELTO_BENCH_FOLDER picks the file system to measure on (default: the temporary folder).
        const char* where = std::getenv("VELTO_BENCH_FOLDER");
        const std::filesystem::path parent =
            where != nullptr ? std::filesystem::path(where) : std::filesystem::temp_directory_path();
        std::string pattern = (parent / "velto-pages-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        services.app_folder = folder;
        recomp::set_app_folder(folder);
        velto_options::set_option_services(&services);
        init_port_options(); // writes the three files with their defaults
    }
    ~Pages() {
        velto_options::set_option_services(nullptr);
        std::filesystem::remove_all(folder);
    }
    std::vector<recomp::config::Config*> all() {
        return {&services.get_general_config(), &services.get_graphics_config(),
                &services.get_sound_config()};
    }
};

Pages& pages() {
    static Pages instance;
    return instance;
}

void BM_LoadAndSaveEveryPage(benchmark::State& state) {
    auto configs = pages().all();
    for (auto _ : state) {
        for (auto* config : configs) {
            benchmark::DoNotOptimize(config->load());
        }
        for (auto* config : configs) {
            benchmark::DoNotOptimize(config->save());
        }
    }
}
BENCHMARK(BM_LoadAndSaveEveryPage)->Unit(benchmark::kMicrosecond);

void BM_LoadEveryPage(benchmark::State& state) {
    auto configs = pages().all();
    for (auto _ : state) {
        for (auto* config : configs) {
            benchmark::DoNotOptimize(config->load());
        }
    }
}
BENCHMARK(BM_LoadEveryPage)->Unit(benchmark::kMicrosecond);

// Reference: the JSON library parsing and printing the same documents, no files.
void BM_ReferenceJsonOnly(benchmark::State& state) {
    std::vector<std::string> texts;
    for (auto* config : pages().all()) {
        texts.push_back(recomp::json_text(config->make_json()));
    }
    for (auto _ : state) {
        for (const std::string& text : texts) {
            benchmark::DoNotOptimize(recomp::json_text(nlohmann::json::parse(text)));
        }
    }
}
BENCHMARK(BM_ReferenceJsonOnly)->Unit(benchmark::kMicrosecond);

// Reference: writing the same bytes in place with no sync and no backup (what a careless writer costs).
void BM_ReferenceUnsyncedWrites(benchmark::State& state) {
    std::vector<std::string> texts;
    for (auto* config : pages().all()) {
        texts.push_back(recomp::json_text(config->make_json()));
    }
    const std::filesystem::path scratch = pages().folder / "scratch.json";
    for (auto _ : state) {
        for (const std::string& text : texts) {
            std::ofstream out{scratch, std::ios::trunc};
            out << text;
        }
    }
}
BENCHMARK(BM_ReferenceUnsyncedWrites)->Unit(benchmark::kMicrosecond);

// Reference: the floor of one durable write on this file system (write and fsync of one page's bytes).
// A save of every page needs three of these; on a disk where a flush costs milliseconds that floor, not the
// store, is what the figure above shows.
void BM_ReferenceOneSyncedWrite(benchmark::State& state) {
    const std::string text = recomp::json_text(pages().services.get_graphics_config().make_json());
    const std::filesystem::path scratch = pages().folder / "synced.json";
    for (auto _ : state) {
        int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::fsync(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_ReferenceOneSyncedWrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
