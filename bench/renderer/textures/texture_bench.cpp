// Texture hashing and pack loading against the bare library calls they wrap, measured in the same
// run with alternating rounds so both see the same machine. Prints median times and their ratios:
//   hashTextureMemory v5 of a 4 KiB tile / one-shot XXH3-64 of the bytes it covers:
//     contiguous (target ≤ 1.3), 32 strided rows (≤ 2.5), CI8 with palette tracking (≤ 4; once
//     with every palette entry in use, once with 200 of 256, where tracking runs to the last texel)
//   FileSystemZip::load of a 4 MiB entry / bare raw inflate (≤ 1.15), / bare ZSTD_decompress (≤ 1.1)
//   64 zstd-compressed BC1 DDS entries streamed by one stream worker / by four (>= 3.3 on the null
//   device; lavapipe alongside, and the cores the process may use, since four workers need four).
//   The entries are the preloads of a pack, and the time is the cache's wait for them
//   (`lastPreloadTime`): from queueing the 64 files until no worker is busy. Opening the archive
//   and reading its database come before that and are shared by no worker; the whole
//   loadReplacements is printed beside it, and the opening alone (the same pack with nothing to
//   preload). The caches and their threads are made before the clock starts, and each does one
//   round untimed (buffers and decoder contexts it keeps). Then rounds of one and of four workers
//   alternate, 60 each; a round is a few milliseconds, so other work on the machine lands in some
//   of them. The speed-up is the median of the ratios of neighbouring rounds (one and four workers
//   run back to back, on the same machine state); the ratios of the best rounds and of the medians
//   are printed beside it. The whole load also shows how many cores the process kept busy (CPU
//   time over wall time): where the scheduler grants the process less than four, as on a machine
//   shared with other work, the speed-up is bounded by that and not by the workers; the load
//   average is printed alongside, and so is the same speed-up of bare decompression (the entries'
//   frames from memory, by one and by four plain threads at the workers' priority, in the same
//   alternation): the most that four threads get out of the machine at that moment.
//   Opening a pack of 200 streamed textures through the cache / bare libzip opening it and parsing its
//   database (no target: the figure to compare across changes of the pack readers).
// Run: build-release/bench/renderer/textures/bench_renderer_textures [hash|zip|stream|open]
// The hash rounds are short (tens of microseconds) so that on a loaded machine most of them run
// without being preempted; the median then is the undisturbed time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "renderer/packs/file_system_zip.h"
#include "renderer/textures/renderer_thread.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_hash.h"
#include "rhi/null/null_interface.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "tree_paths.h"

namespace {

volatile uint64_t sink;

double medianNanoseconds(std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Median time per call of `ours` and `reference`, each round running `calls` calls of one then the other.
void compare(const char* name, double target, int rounds, int calls, const std::function<void()>& ours,
             const std::function<void()>& reference) {
    std::vector<double> oursTimes, referenceTimes;
    for (int round = 0; round < rounds; round++) {
        for (int side = 0; side < 2; side++) {
            const std::function<void()>& work = side == 0 ? ours : reference;
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < calls; i++) {
                work();
            }
            double elapsed =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            (side == 0 ? oursTimes : referenceTimes).push_back(elapsed / calls);
        }
    }
    double a = medianNanoseconds(oursTimes), b = medianNanoseconds(referenceTimes);
    std::printf("%-44s %10.1f ns  reference %10.1f ns  ratio %.2f (target <= %.2f)\n", name, a, b, a / b,
                target);
}

// The bytes a hash covers: the TMEM runs, then width, height, tlut, line, siz and fmt. The reference
// hashes exactly these; `check` makes sure they give our hash, so the reference is the right one.
std::vector<uint8_t> coveredBytes(const uint8_t* tmem, const std::vector<std::pair<size_t, size_t>>& runs,
                                  const RO64::TileDescriptor& tile, uint16_t width, uint16_t height,
                                  uint32_t tlut) {
    std::vector<uint8_t> bytes;
    for (auto [offset, length] : runs) {
        bytes.insert(bytes.end(), tmem + offset, tmem + offset + length);
    }
    const uint8_t parameters[12] = {uint8_t(width),
                                    uint8_t(width >> 8),
                                    uint8_t(height),
                                    uint8_t(height >> 8),
                                    uint8_t(tlut),
                                    uint8_t(tlut >> 8),
                                    uint8_t(tlut >> 16),
                                    uint8_t(tlut >> 24),
                                    uint8_t(tile.line),
                                    uint8_t(tile.line >> 8),
                                    tile.siz,
                                    tile.fmt};
    bytes.insert(bytes.end(), std::begin(parameters), std::end(parameters));
    return bytes;
}

bool check(const char* name, uint64_t ours, const std::vector<uint8_t>& covered) {
    if (ours == XXH3_64bits(covered.data(), covered.size())) {
        return true;
    }
    std::fprintf(stderr, "%s: the reference bytes are not the ones the hash covers\n", name);
    return false;
}

void hashBenchmarks() {
    std::vector<uint8_t> tmem(RO64::kTmemSize);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 131 + 7 + (i >> 9));
    }
    const int rounds = 2001, calls = 64;

    RO64::TileDescriptor contiguous{};
    contiguous.fmt = 4;
    contiguous.siz = 1;
    contiguous.line = 8;
    std::vector<uint8_t> all = coveredBytes(tmem.data(), {{0, 4096}}, contiguous, 64, 64, 0);
    if (check("contiguous", RO64::hashTextureMemory(tmem.data(), contiguous, 64, 64, 0, 5), all)) {
        compare(
            "hash v5, contiguous 4 KiB", 1.3, rounds, calls,
            [&] { sink = RO64::hashTextureMemory(tmem.data(), contiguous, 64, 64, 0, 5); },
            [&] { sink = XXH3_64bits(all.data(), all.size()); });
    }

    // 32 rows of 64 bytes, 128 bytes apart.
    RO64::TileDescriptor strided = contiguous;
    strided.line = 16;
    std::vector<std::pair<size_t, size_t>> rows;
    for (size_t row = 0; row < 32; row++) {
        rows.push_back({row * 128, 64});
    }
    std::vector<uint8_t> rowBytes = coveredBytes(tmem.data(), rows, strided, 64, 32, 0);
    if (check("strided", RO64::hashTextureMemory(tmem.data(), strided, 64, 32, 0, 5), rowBytes)) {
        compare(
            "hash v5, 32 strided rows", 2.5, rounds, calls,
            [&] { sink = RO64::hashTextureMemory(tmem.data(), strided, 64, 32, 0, 5); },
            [&] { sink = XXH3_64bits(rowBytes.data(), rowBytes.size()); });
    }

    // 2 KiB of 8-bit indices and the palette in the upper half.
    RO64::TileDescriptor ci8{};
    ci8.fmt = 2;
    ci8.siz = 1;
    ci8.line = 8;
    std::vector<uint8_t> ciBytes = coveredBytes(tmem.data(), {{0, 2048}, {2048, 2048}}, ci8, 64, 32, 0x8000);
    if (check("CI8", RO64::hashTextureMemory(tmem.data(), ci8, 64, 32, 0x8000, 5), ciBytes)) {
        compare(
            "hash v5, CI8, every palette entry used", 4.0, rounds, calls,
            [&] { sink = RO64::hashTextureMemory(tmem.data(), ci8, 64, 32, 0x8000, 5); },
            [&] { sink = XXH3_64bits(ciBytes.data(), ciBytes.size()); });
    }

    // Indices 0 to 199 only: there is no point where every index is known to be in use, and the
    // palette goes in as the run of the 200 entries used.
    std::vector<uint8_t> partial = tmem;
    for (size_t i = 0; i < 2048; i++) {
        partial[i] = uint8_t((i * 131 + 7 + (i >> 9)) % 200);
    }
    std::vector<uint8_t> partialBytes =
        coveredBytes(partial.data(), {{0, 2048}, {2048, 200 * 8}}, ci8, 64, 32, 0x8000);
    if (check("CI8 partial", RO64::hashTextureMemory(partial.data(), ci8, 64, 32, 0x8000, 5), partialBytes)) {
        compare(
            "hash v5, CI8, 200 of 256 palette entries", 4.0, rounds, calls,
            [&] { sink = RO64::hashTextureMemory(partial.data(), ci8, 64, 32, 0x8000, 5); },
            [&] { sink = XXH3_64bits(partialBytes.data(), partialBytes.size()); });
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void zipBenchmarks() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ro64-bench-XXXXXX").string();
    std::filesystem::path folder = ::mkdtemp(pattern.data());
    // 4 MiB that compresses about as well as texture data: blocks of a gradient with noise.
    std::string plain(4 << 20, '\0');
    uint32_t state = 1;
    for (size_t i = 0; i < plain.size(); i++) {
        state = state * 1664525u + 1013904223u;
        plain[i] = char(((i >> 3) & 0x3f) + ((state >> 28) & 3));
    }
    std::ofstream(folder / "plain.bin", std::ios::binary) << plain;
    std::string tools = std::string(VELTO_SOURCE_DIR) + "/tests/renderer/packs/make_zip.py";
    std::string command = "cd '" + folder.string() + "' && zstd -q -19 plain.bin -o plain.zst && python3 " +
                          tools +
                          " pack.rtz deflate=plain.bin,method=8 zstd=plain.zst,method=93,raw=plain.bin";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make the benchmark archive\n");
        return;
    }
    std::unique_ptr<RO64::FileSystem> pack = RO64::FileSystemZip::create(folder / "pack.rtz", "");
    std::string zstdBytes = readFile(folder / "plain.zst");
    std::string deflateBytes;
    {
        z_stream stream{};
        deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        deflateBytes.resize(deflateBound(&stream, plain.size()));
        stream.next_in = reinterpret_cast<Bytef*>(plain.data());
        stream.avail_in = uInt(plain.size());
        stream.next_out = reinterpret_cast<Bytef*>(deflateBytes.data());
        stream.avail_out = uInt(deflateBytes.size());
        deflate(&stream, Z_FINISH);
        deflateBytes.resize(stream.total_out);
        deflateEnd(&stream);
    }
    std::vector<uint8_t> out(plain.size());
    const int rounds = 15, calls = 4;
    compare(
        "FileSystemZip::load 4 MiB deflate", 1.15, rounds, calls,
        [&] { sink = pack->load("deflate", out.data(), out.size()); },
        [&] {
            z_stream stream{};
            inflateInit2(&stream, -MAX_WBITS);
            stream.next_in = reinterpret_cast<Bytef*>(deflateBytes.data());
            stream.avail_in = uInt(deflateBytes.size());
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            sink = inflate(&stream, Z_FINISH);
            inflateEnd(&stream);
        });
    compare(
        "FileSystemZip::load 4 MiB zstd", 1.1, rounds, calls,
        [&] { sink = pack->load("zstd", out.data(), out.size()); },
        [&] { sink = ZSTD_decompress(out.data(), out.size(), zstdBytes.data(), zstdBytes.size()); });
    std::filesystem::remove_all(folder);
}

// Makes in `folder` COUNT BC1 DDS files of SIZE x SIZE with LEVELS mip levels, each Zstandard-
// compressed, and two zip packs of them: NAME.rtz, every file preloaded, and NAME-streamed.rtz, the
// same files streamed when drawn. The path of the first, or empty when the tools failed.
std::filesystem::path makeDdsPacks(const std::filesystem::path& folder, const std::string& name, int count,
                                   int size, int levels) {
    std::string script = R"(
import json, random, struct, subprocess, sys
folder, count, size, levels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(7)
entries, textures = [], []
for i in range(count):
    name = "t%02d.dds" % i
    blocks = bytearray()
    for level in range(levels):
        side = max(1, (size >> level + 2))
        for b in range(side * side):
            blocks += struct.pack("<HHI", random.getrandbits(16), random.getrandbits(16), random.getrandbits(8) * 0x01010101)
    header = struct.pack("<4sIIIIIII44xII4sIIIIIIIIII", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000,
                         size, size, size * 2, 0, levels, 32, 0x4, b"DXT1", 0, 0, 0, 0, 0, 0x401008, 0, 0, 0, 0)
    open("%s/%s" % (folder, name), "wb").write(header + blocks)
    subprocess.run(["zstd", "-q", "-f", "-3", "%s/%s" % (folder, name), "-o", "%s/%s.zst" % (folder, name)], check=True)
    entries.append("%s=%s/%s.zst,method=93,raw=%s/%s" % (name, folder, name, folder, name))
    textures.append({"path": name[:-4], "hashes": {"ro64": "%016x" % (i + 1), "rice": ""}})
database = {"configuration": {"autoPath": "ro64", "configurationVersion": 3, "hashVersion": 5,
            "defaultOperation": "preload", "defaultShift": "none"}, "textures": textures}
open("%s/ro64.json" % folder, "w").write(json.dumps(database))
database["configuration"]["defaultOperation"] = "stream"
open("%s/streamed.json" % folder, "w").write(json.dumps(database))
open("%s/entries.txt" % folder, "w").write("\n".join(entries + ["ro64.json=%s/ro64.json" % folder]))
open("%s/streamed.txt" % folder, "w").write("\n".join(entries + ["ro64.json=%s/streamed.json" % folder]))
)";
    std::ofstream(folder / "make_pack.py") << script;
    const std::string tools = std::string(VELTO_SOURCE_DIR) + "/tests/renderer/packs/make_zip.py";
    const std::string command =
        "cd '" + folder.string() + "' && python3 make_pack.py . " + std::to_string(count) + " " +
        std::to_string(size) + " " + std::to_string(levels) + " && python3 " + tools + " " + name +
        ".rtz $(cat entries.txt) && python3 " + tools + " " + name + "-streamed.rtz $(cat streamed.txt)";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return folder / (name + ".rtz");
}

// A pack of 64 BC1 DDS files of 512 x 512 with their mip chains, each Zstandard-compressed in the
// archive, every one preloaded; the time is that of loading the pack, which waits for the workers.
// Beside it "stream-streamed.rtz", the same files streamed when drawn: loading it is the part of the
// work (opening the archive, reading the database) that no worker shares.
std::filesystem::path makeStreamingPack(const std::filesystem::path& folder) {
    return makeDdsPacks(folder, "stream", 64, 512, 10);
}

double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Fastest and median of a set of rounds, in milliseconds.
struct RoundTimes {
    double best = 0;
    double median = 0;
};

RoundTimes roundTimes(std::vector<double> samples) {
    const double median = medianNanoseconds(samples); // sorts the copy
    return {samples.front(), median};
}

// The median of the ratios of neighbouring rounds (run back to back, on the same machine state).
double neighbourRatio(const std::vector<double>& one, const std::vector<double>& four) {
    std::vector<double> ratios;
    for (size_t i = 0; i < one.size(); i++) {
        ratios.push_back(one[i] / four[i]);
    }
    return medianNanoseconds(ratios);
}

// One cache with `workers` stream workers over `device`, and the rounds it ran.
struct PreloadRun {
    PreloadRun(rhi::RenderDevice* device, uint32_t workers)
        : direct(device, "Texture Direct", rhi::RenderCommandListType::DIRECT),
          copy(device, "Texture Copy", rhi::RenderCommandListType::COPY), cache(&direct, &copy, workers) {}

    // Loads the pack, which returns once its preloads are in; the textures go again outside the time.
    void round(const std::filesystem::path& pack, bool timed = true) {
        const double cpuStart = processCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        cache.loadReplacements({{pack, ""}});
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (timed) {
            loads.push_back(elapsed);
            preloads.push_back(double(cache.lastPreloadTime()) / 1e3);
            cpu += processCpuMilliseconds() - cpuStart;
            wall += elapsed;
        }
        cache.unloadReplacements();
        cache.lockEvictions();
        cache.unlockEvictions();
    }

    RO64::RenderWorker direct;
    RO64::RenderWorker copy;
    RO64::TextureCache cache;
    std::vector<double> loads;    // milliseconds, the whole loadReplacements
    std::vector<double> preloads; // milliseconds, its wait for the stream workers
    double wall = 0, cpu = 0;
};

// The machine's own ceiling for the same work, measured alongside: the 64 entries' compressed bytes,
// already in memory, decompressed by plain threads at the stream workers' priority that take entries
// from a shared counter. No archive, no textures, no queue: what is left is the decompression and
// how many cores the machine gives four threads at that priority right now.
class BareDecoders {
public:
    BareDecoders(const std::vector<std::string>& frames, unsigned count) : frames_(frames) {
        for (const std::string& frame : frames_) {
            outputSize_ = std::max<size_t>(outputSize_, ZSTD_getFrameContentSize(frame.data(), frame.size()));
        }
        for (unsigned i = 0; i < count; i++) {
            threads_.emplace_back([this] { run(); });
        }
    }
    ~BareDecoders() {
        stopping_ = true;
        generation_++;
        generation_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    // Milliseconds from waking the threads until the last one is done.
    double round() {
        next_ = 0;
        finished_ = 0;
        const auto start = std::chrono::steady_clock::now();
        generation_++;
        generation_.notify_all();
        for (uint32_t done = finished_; done < threads_.size(); done = finished_) {
            finished_.wait(done);
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    void run() {
        RO64::setCurrentThreadPriority(RO64::kStreamThreadPriority);
        ZSTD_DCtx* context = ZSTD_createDCtx();
        std::vector<char> output(outputSize_);
        uint64_t produced = 0;
        for (uint32_t served = 0;;) {
            generation_.wait(served);
            served = generation_; // the next round cannot start before this one's `finished_` is full
            if (stopping_) {
                break;
            }
            for (size_t i; (i = next_++) < frames_.size();) {
                produced += ZSTD_decompressDCtx(context, output.data(), output.size(), frames_[i].data(),
                                                frames_[i].size());
            }
            finished_++;
            finished_.notify_all();
        }
        ZSTD_freeDCtx(context);
        bareProduced += produced;
    }

    const std::vector<std::string>& frames_;
    size_t outputSize_ = 0;
    std::vector<std::thread> threads_;
    std::atomic<uint32_t> generation_{0};
    std::atomic<size_t> next_{0};
    std::atomic<uint32_t> finished_{0};
    std::atomic<bool> stopping_{false};

public:
    static inline std::atomic<uint64_t> bareProduced{0};
};

// The cores this process may run on (what `nproc` prints).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof(set), &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                          : std::thread::hardware_concurrency();
}

constexpr int kRounds = 60;

void streamingBenchmarks() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ro64-bench-XXXXXX").string();
    std::filesystem::path folder = ::mkdtemp(pattern.data());
    const std::filesystem::path pack = makeStreamingPack(folder);
    if (pack.empty()) {
        std::fprintf(stderr, "could not make the streaming pack\n");
        return;
    }
    struct Backend {
        const char* name;
        std::unique_ptr<rhi::RenderInterface> interface;
    };
    std::vector<Backend> backends;
    backends.push_back({"null device", rhi::createNullInterface()});
    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    if (auto vulkan = rhi::createVulkanInterface({})) {
        backends.push_back({"lavapipe", std::move(vulkan)});
    }
    std::string load = readFile("/proc/loadavg");
    load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
    std::printf("nproc %u (hardware threads %u), load average %s\n", usableCores(),
                std::thread::hardware_concurrency(), load.c_str());
    std::vector<std::string> frames;
    for (int i = 0; i < 64; i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "t%02d.dds.zst", i);
        frames.push_back(readFile(folder / name));
    }
    constexpr double kTarget = 3.3;
    for (Backend& backend : backends) {
        std::unique_ptr<rhi::RenderDevice> device = backend.interface->createDevice();
        if (device == nullptr) {
            continue;
        }
        // Rounds alternate between the two, so that both see the same machine.
        PreloadRun oneWorker(device.get(), 1), fourWorkers(device.get(), 4), opening(device.get(), 4);
        BareDecoders oneBare(frames, 1), fourBare(frames, 4);
        std::vector<double> oneBareTimes, fourBareTimes;
        const std::filesystem::path streamed = pack.parent_path() / "stream-streamed.rtz";
        oneWorker.round(pack, false);
        fourWorkers.round(pack, false);
        opening.round(streamed, false);
        oneBare.round();
        fourBare.round();
        for (int round = 0; round < kRounds; round++) {
            oneWorker.round(pack);
            fourWorkers.round(pack);
            opening.round(streamed);
            oneBareTimes.push_back(oneBare.round());
            fourBareTimes.push_back(fourBare.round());
        }
        const bool targeted = std::strcmp(backend.name, "null device") == 0;
        const RoundTimes one = roundTimes(oneWorker.preloads), four = roundTimes(fourWorkers.preloads);
        const double speedUp = neighbourRatio(oneWorker.preloads, fourWorkers.preloads);
        std::printf(
            "64 zstd BC1 DDS entries streamed, %s: 1 worker %6.2f ms (median %6.2f), 4 workers %6.2f ms "
            "(median %6.2f)\n",
            backend.name, one.best, one.median, four.best, four.median);
        std::printf(
            "  speed-up %.2f (median of neighbouring rounds; best rounds %.2f, medians %.2f), target >= "
            "%.2f%s\n",
            speedUp, one.best / four.best, one.median / four.median, kTarget,
            targeted ? (speedUp >= kTarget ? ": met" : ": MISSED") : " on the null device only");
        const RoundTimes oneLoad = roundTimes(oneWorker.loads), fourLoad = roundTimes(fourWorkers.loads);
        std::printf(
            "  whole pack load (opening, database, preloads): 1 worker %6.2f ms (median %6.2f, %.2f cores "
            "busy), 4 workers %6.2f ms (median %6.2f, %.2f cores busy), speed-up %.2f (best rounds %.2f)\n",
            oneLoad.best, oneLoad.median, oneWorker.cpu / oneWorker.wall, fourLoad.best, fourLoad.median,
            fourWorkers.cpu / fourWorkers.wall, neighbourRatio(oneWorker.loads, fourWorkers.loads),
            oneLoad.best / fourLoad.best);
        std::printf("  of which opening the pack and reading its database, shared by no worker: %.2f ms\n",
                    roundTimes(opening.loads).best);
        const RoundTimes oneBareRound = roundTimes(oneBareTimes), fourBareRound = roundTimes(fourBareTimes);
        std::printf(
            "  reference, bare ZSTD_decompressDCtx of the same entries from memory by plain threads at the "
            "workers' priority:\n    1 thread %6.2f ms (median %6.2f), 4 threads %6.2f ms (median %6.2f), "
            "speed-up %.2f (best rounds %.2f): what the machine gives four threads now\n",
            oneBareRound.best, oneBareRound.median, fourBareRound.best, fourBareRound.median,
            neighbourRatio(oneBareTimes, fourBareTimes), oneBareRound.best / fourBareRound.best);
    }
    std::filesystem::remove_all(folder);
}

// Opening a pack of 200 streamed textures (BC1 DDS of 128 x 128 with their mip chains, each
// Zstandard-compressed) through the cache: the archive's directory, the database and the maps, with
// nothing loaded. Against bare libzip opening the same archive, looking at every entry's record and
// parsing the database it holds: the work no pack reader can skip.
void openingBenchmarks() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ro64-bench-XXXXXX").string();
    std::filesystem::path folder = ::mkdtemp(pattern.data());
    if (makeDdsPacks(folder, "open", 200, 128, 8).empty()) {
        std::fprintf(stderr, "could not make the 200-texture pack\n");
        return;
    }
    const std::filesystem::path pack = folder / "open-streamed.rtz";
    std::unique_ptr<rhi::RenderInterface> interface = rhi::createNullInterface();
    std::unique_ptr<rhi::RenderDevice> device = interface->createDevice();
    PreloadRun opening(device.get(), 4);
    opening.round(pack, false);
    std::vector<double> bare;
    auto bareOpening = [&] {
        const auto start = std::chrono::steady_clock::now();
        int error = 0;
        zip_t* archive = zip_open(pack.c_str(), ZIP_RDONLY, &error);
        const zip_int64_t count = archive != nullptr ? zip_get_num_entries(archive, 0) : 0;
        uint64_t declared = 0;
        for (zip_int64_t i = 0; i < count; i++) {
            zip_stat_t status;
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &status) == 0) {
                declared += status.size;
            }
        }
        zip_stat_t status;
        if (archive != nullptr && zip_stat(archive, "ro64.json", 0, &status) == 0) {
            std::string text(status.size, '\0');
            if (zip_file_t* file = zip_fopen(archive, "ro64.json", 0)) {
                zip_fread(file, text.data(), text.size());
                zip_fclose(file);
            }
            declared += nlohmann::json::parse(text, nullptr, false).size();
        }
        zip_discard(archive);
        sink = int(declared);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    bareOpening();
    for (int round = 0; round < kRounds; round++) {
        opening.round(pack);
        bare.push_back(bareOpening());
    }
    const RoundTimes ours = roundTimes(opening.loads), reference = roundTimes(bare);
    std::printf("opening a pack of 200 streamed zstd BC1 DDS textures (loadReplacements, nothing preloaded): "
                "%.2f ms (median %.2f)\n  bare libzip open, every entry's record and the database parsed: "
                "%.2f ms (median %.2f); ratio of the medians %.2f\n",
                ours.best, ours.median, reference.best, reference.median, ours.median / reference.median);
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    auto wanted = [&](const char* part) { return argc < 2 || std::strcmp(argv[1], part) == 0; };
    if (wanted("hash")) {
        hashBenchmarks();
    }
    if (wanted("zip")) {
        zipBenchmarks();
    }
    if (wanted("stream")) {
        streamingBenchmarks();
    }
    if (wanted("open")) {
        openingBenchmarks();
    }
    return 0;
}
