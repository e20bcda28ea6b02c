// Texture hashing and pack loading against the bare library calls they wrap, measured in the same
// run with alternating rounds so both see the same machine. Prints median times and their ratios:
//   hashTextureMemory v5 of a 4 KiB tile / one-shot XXH3-64 of the bytes it covers:
//     contiguous (target ≤ 1.3), 32 strided rows (≤ 2.5), CI8 with palette tracking (≤ 4)
//   FileSystemZip::load of a 4 MiB entry / bare raw inflate (≤ 1.15), / bare ZSTD_decompress (≤ 1.1)
// Run: build-rel/bench/renderer/textures/bench_renderer_textures
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <zstd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "renderer/packs/file_system_zip.h"
#include "renderer/textures/texture_hash.h"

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

std::vector<uint8_t> gather(const uint8_t* tmem, const std::vector<std::pair<size_t, size_t>>& runs) {
    std::vector<uint8_t> bytes;
    for (auto [offset, length] : runs) {
        bytes.insert(bytes.end(), tmem + offset, tmem + offset + length);
    }
    return bytes;
}

void hashBenchmarks() {
    std::vector<uint8_t> tmem(RO64::kTmemSize);
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 131 + 7 + (i >> 9));
    }
    const int rounds = 31, calls = 20000;

    RO64::TileDescriptor contiguous{};
    contiguous.fmt = 4;
    contiguous.siz = 1;
    contiguous.line = 8;
    std::vector<uint8_t> all = gather(tmem.data(), {{0, 4096}});
    compare(
        "hash v5, contiguous 4 KiB", 1.3, rounds, calls,
        [&] { sink = RO64::hashTextureMemory(tmem.data(), contiguous, 64, 64, 0, 5); },
        [&] { sink = XXH3_64bits(all.data(), all.size()); });

    RO64::TileDescriptor strided = contiguous;
    strided.line = 16;
    std::vector<std::pair<size_t, size_t>> rows;
    for (size_t row = 0; row < 32; row++) {
        rows.push_back({row * 128, 64});
    }
    std::vector<uint8_t> rowBytes = gather(tmem.data(), rows);
    compare(
        "hash v5, 32 strided rows", 2.5, rounds, calls,
        [&] { sink = RO64::hashTextureMemory(tmem.data(), strided, 64, 32, 0, 5); },
        [&] { sink = XXH3_64bits(rowBytes.data(), rowBytes.size()); });

    RO64::TileDescriptor ci8{};
    ci8.fmt = 2;
    ci8.siz = 1;
    ci8.line = 8;
    std::vector<uint8_t> ciBytes = gather(tmem.data(), {{0, 2048}, {2048, 2048}});
    compare(
        "hash v5, CI8 2 KiB with palette tracking", 4.0, rounds, calls,
        [&] { sink = RO64::hashTextureMemory(tmem.data(), ci8, 64, 32, 0x8000, 5); },
        [&] { sink = XXH3_64bits(ciBytes.data(), ciBytes.size()); });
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

} // namespace

int main() {
    hashBenchmarks();
    zipBenchmarks();
    return 0;
}
