// The game layer's hot paths against references measured in the same run:
//   - converting and hashing a 32 MiB cartridge in place vs bare zlib inflate of the same streams plus
//     XXH3 of the cartridge (and vs a memcpy of the cartridge), median of alternating rounds,
//   - applying a 4,000-text language bundle to a USA-sized image vs its bare zlib work (CRC-32 of the
//     image, one copy of it, level-1 deflate of every produced asset on one reused stream),
//   - a call into a resident overlay through the dispatcher vs a direct get_function call, for 10- and
//     1,000-function overlays, with the allocations counted after warm-up.
// Prints one line per figure; build in Release and run by hand (usage at main).
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../allocation_counter.h"
#include "../best_of_rounds.h"
#include "game/integration/game_identity.h"
#include "game/integration/image_conversion.h"
#include "game/integration/overlays.h"
#include "game/language/asset_table.h"
#include "game/language/bundle_expansion.h"
#include "game/language/ia_sprite.h"
#include "game/language/language_hook.h"
#include "game/language/text_records.h"
#include "game_integration/cartridge_fixture.h" // tests/
#include "game_language/font_fixture.h"         // tests/
#include "game_language/image_fixture.h"        // tests/
#include "game_language/pack_writer.h"          // tests/
#include "runtime/cartridge.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/synthetic_sections.h" // tests/runtime

namespace {

using bench::best_pair;

volatile uint64_t g_sink;

uint32_t be32_at(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Overlays whose code draws from a small set of instruction words, so the streams compress about as
// well as game code does; 300 of them fill most of the cartridge's overlay area.
std::vector<integration_test::Overlay> bench_overlays() {
    std::mt19937 random(11);
    std::vector<uint32_t> dictionary(48);
    for (uint32_t& word : dictionary) {
        word = random();
    }
    std::vector<integration_test::Overlay> overlays(300);
    for (size_t i = 0; i < overlays.size(); ++i) {
        integration_test::Overlay& o = overlays[i];
        o.compressed = i % 8 != 0;
        o.name = "overlay_" + std::to_string(i);
        o.code.resize(2000 + random() % 2000);
        for (uint32_t& word : o.code) {
            word = dictionary[random() % dictionary.size()];
        }
        for (uint32_t r = 0; r < 64; ++r) {
            o.relocs.push_back({r * 16, static_cast<uint8_t>(r % 4)});
        }
    }
    return overlays;
}

// The streams the converter inflates, inflated by zlib alone into one reused buffer, the way the
// converter calls it.
uint64_t bare_inflate(const std::vector<uint8_t>& image, z_stream& stream, std::vector<uint8_t>& buffer) {
    auto inflate_one = [&](size_t at, size_t length, size_t out_size) {
        if (buffer.size() < out_size) {
            buffer.resize(out_size);
        }
        inflateReset(&stream);
        stream.next_in = const_cast<Bytef*>(image.data() + at);
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(out_size);
        inflate(&stream, Z_FINISH); // one call with the whole output at hand: zlib keeps no window
        return stream.total_out;
    };
    uint64_t total = 0;
    for (const velto::CoreSection& section : velto::kCoreSections) {
        const size_t size = ((size_t{image[section.offset]} << 8) | image[section.offset + 1]) * 16;
        total += inflate_one(section.offset + 2, section.length - 2, size);
    }
    const uint32_t words = be32_at(image, velto::kSourceOverlayTable) / 4;
    for (uint32_t k = 1; k < words; ++k) {
        const uint32_t start = k == 1 ? 4 * words : be32_at(image, velto::kSourceOverlayTable + 4 * (k - 1));
        const uint32_t end = be32_at(image, velto::kSourceOverlayTable + 4 * k);
        const size_t record = velto::kSourceOverlayTable + start;
        if (end > start && (image[record + 15] & 0x80) != 0) {
            const size_t body = ((size_t{image[record + 16]} << 8) | image[record + 17]) * 16;
            total += inflate_one(record + 18, end - start - 18, body);
        }
    }
    return total;
}

// Rounds alternate the conversion in place (the cartridge refilled before each, untimed), the bare work
// and a memcpy of the cartridge, so clock ramps and neighbours affect all three alike. The figure is
// the median of the per-round ratios; the best-of ratio is printed beside it.
void measure_conversion(int rounds) {
    const integration_test::Cartridge cartridge(bench_overlays());
    const std::vector<uint8_t>& image = cartridge.image;
    velto::GameIdentity identity;
    identity.cartridge_image_hash = XXH3_64bits(image.data(), image.size());
    velto::set_game_identity(identity);
    if (velto::prepare_rom_image(image) != cartridge.expected) {
        std::printf("conversion: the converted image differs from the expected one\n");
        std::exit(1);
    }
    z_stream stream{};
    inflateInit2(&stream, -15);
    std::vector<uint8_t> buffer, copy(image.size());
    std::printf("conversion: %zu bytes of overlay streams inflate to %llu bytes\n",
                image.size() - velto::kSourceOverlayTable,
                static_cast<unsigned long long>(bare_inflate(image, stream, buffer)));
    auto bare = [&] {
        g_sink = XXH3_64bits(image.data(), image.size()) + bare_inflate(image, stream, buffer);
    };
    const auto [fresh, fresh_bare] = best_pair(
        std::max(3, rounds / 3), [&] { g_sink = velto::prepare_rom_image(image).size(); }, bare);
    // In place, as the runtime hands the image over: the vector with the room the registration asks
    // for.
    std::vector<uint8_t> in_place;
    in_place.reserve(velto::kConvertedImageCapacity);
    std::vector<double> converted, bare_times, copied, ratios;
    for (int round = 0; round < rounds; ++round) {
        in_place.assign(image.begin(), image.end());
        converted.push_back(
            bench::seconds_of([&] { g_sink = static_cast<uint64_t>(velto::convert_rom_image(in_place)); }));
        bare_times.push_back(bench::seconds_of(bare));
        copied.push_back(bench::seconds_of([&] { std::memcpy(copy.data(), image.data(), image.size()); }));
        ratios.push_back(converted.back() / bare_times.back());
    }
    if (in_place != cartridge.expected) {
        std::printf("conversion: the in-place conversion differs from the expected image\n");
        std::exit(1);
    }
    inflateEnd(&stream);
    const double median = bench::median_of(ratios);
    const double best = bench::best_of(converted) / bench::best_of(bare_times);
    // The copying form: a new vector each time, whose 35 MiB of fresh pages the kernel fills on first
    // touch. Printed for comparison; the target is the in-place form below.
    std::printf("conversion+hash (fresh output)  %8.2f ms  %.2fx bare inflate+XXH3 (%.2f ms), best of %d, "
                "for comparison\n",
                fresh * 1e3, fresh / fresh_bare, fresh_bare * 1e3, std::max(3, rounds / 3));
    std::printf("conversion+hash (in place)      %8.2f ms  bare inflate+XXH3 %.2f ms  memcpy of the "
                "cartridge %.2f ms (best of %d rounds)\n",
                bench::best_of(converted) * 1e3, bench::best_of(bare_times) * 1e3,
                bench::best_of(copied) * 1e3, rounds);
    std::printf("conversion+hash (in place) / bare: median %.2fx of %d alternating rounds, best-of %.2fx, "
                "target <= 1.20x: %s; %.1fx a memcpy (medians)\n",
                median, rounds, best, median <= 1.2 ? "met" : "MISSED",
                bench::median_of(converted) / bench::median_of(copied));
}

// ---- language bundles

// A text asset of eight one-record groups, each record a 40-byte line of type 0x81.
std::vector<uint8_t> text_stream(uint32_t id, char salt) {
    std::vector<uint8_t> stream;
    for (int group = 0; group < 8; ++group) {
        stream.insert(stream.end(), {1, 0x81, 40});
        for (int c = 0; c < 40; ++c) {
            stream.push_back(
                static_cast<uint8_t>('a' + (id * 7 + static_cast<uint32_t>(group * 3 + c) + salt) % 26));
        }
    }
    return stream;
}

void measure_bundle() {
    using namespace velto::language;
    std::map<uint32_t, std::vector<uint8_t>> assets;
    const std::vector<uint8_t> font0(4096, 0x42);
    std::vector<uint8_t> font1;
    std::string error;
    serialize_ia_sprite(language_test::usa_font1(), font1, error);
    assets[kFont0Asset] = language_test::compressed(font0);
    assets[kFont1Asset] = language_test::compressed(font1);
    language_test::BundleSpec spec;
    spec.font0_size = static_cast<uint32_t>(font0.size());
    spec.font0_crc = crc32_of(font0);
    for (uint32_t id = kFirstTextAsset; id <= kLastTextAsset; ++id) {
        std::vector<uint8_t> text(std::begin(kTextHeader), std::end(kTextHeader));
        const std::vector<uint8_t> usa = text_stream(id, 0);
        text.insert(text.end(), usa.begin(), usa.end());
        assets[id] = language_test::compressed(text);
        // The translation replaces every line.
        const std::vector<uint8_t> translated = text_stream(id, 5);
        std::vector<uint8_t> overlay;
        for (size_t at = 0; at < translated.size(); at += 43) {
            overlay.push_back(1);
            overlay.insert(overlay.end(), translated.begin() + static_cast<std::ptrdiff_t>(at + 2),
                           translated.begin() + static_cast<std::ptrdiff_t>(at + 43));
        }
        spec.texts.push_back({id, 1, overlay});
    }
    std::vector<uint8_t> image = language_test::make_image(assets);
    // The rest of a USA-sized image: one large asset of other data before the fonts, which the rebuilt
    // image keeps in place (everything from the first replaced asset on is written again after the end).
    const size_t filler = (kUsaImageSize - image.size()) & ~size_t{3};
    assets[100] = std::vector<uint8_t>(filler, 0x5C);
    image = language_test::make_image(assets);
    const std::vector<uint8_t> bundle_bytes = spec.bytes();

    std::vector<uint8_t> rebuilt;
    size_t asset_count = 0;
    auto apply = [&] {
        LanguageBundle bundle;
        LanguagePack pack;
        std::string message;
        if (!parse_language_bundle(bundle_bytes, bundle, message) || crc32_of(image) == 0 ||
            !expand_language_bundle(bundle, image, pack, message) || !normalize_pack_fonts(pack, message) ||
            !rebuild_image_with_pack(image, pack, rebuilt, message)) {
            std::printf("bundle: %s (image %zu bytes, rebuilt %zu)\n", message.c_str(), image.size(),
                        rebuilt.size());
            std::exit(1);
        }
        asset_count = pack.entries.size();
    };
    apply();
    // The bare work: the same assets as the expansion produced them, deflated on one stream.
    std::vector<std::vector<uint8_t>> produced;
    for (uint32_t id = kFirstTextAsset; id <= kLastTextAsset; ++id) {
        std::span<const uint8_t> compressed;
        std::vector<uint8_t> raw;
        find_asset(rebuilt, id, compressed, error);
        inflate_asset(compressed, raw, error);
        produced.push_back(std::move(raw));
    }
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> copy, out(1 << 16);
    auto bare = [&] {
        uint64_t total = crc32_of(image);
        copy.assign(image.begin(), image.end());
        for (const std::vector<uint8_t>& asset : produced) {
            deflateReset(&stream);
            stream.next_in = const_cast<Bytef*>(asset.data());
            stream.avail_in = static_cast<uInt>(asset.size());
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, Z_FINISH);
            total += stream.total_out;
        }
        g_sink = total + copy.size();
    };
    const auto [applied, bare_time] = best_pair(9, apply, bare);
    std::printf("bundle: %zu assets over a %zu-byte image: %.2f ms, %.2fx bare zlib work (%.2f ms)\n",
                asset_count, image.size(), applied * 1e3, applied / bare_time, bare_time * 1e3);
    deflateEnd(&stream);
}

// ---- resident overlay dispatch

constexpr uint32_t kTable = velto::kFlatOverlayTable;
constexpr uint32_t kStub = 0x80090000;
constexpr uint32_t kStubImage = kStub - 0x800815C0 + 0x1E5AEB0;
constexpr uint32_t kRecordImage = kTable + 0x100;

uint32_t g_next_record = 0x80400000;
uint64_t g_entry_calls = 0;

void fake_allocate(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(g_next_record)));
    g_next_record += 0x10000;
}
void fake_nothing(uint8_t*, GuestCpuContext*) {}
void entry(uint8_t*, GuestCpuContext*) {
    g_entry_calls = g_entry_calls + 1;
}
GuestFunction* const kEntries[] = {entry};

// Overlay 2: one entry at its code's start, no relocations, stays loaded; `functions` functions of
// 16 bytes each. The stub at kStub calls its entry 0.
struct DispatchSetup {
    explicit DispatchSetup(uint32_t functions)
        : code_offset(velto::overlay_code_offset_in_record(1, 0, 0, 0)),
          sections({{kRecordImage + code_offset, 0x80800000, functions * 16, 0, offsets(functions)}}, 1) {
        std::vector<uint8_t> image(kTable + 0x100 + code_offset + functions * 16 + 0x100, 0);
        using integration_test::be16;
        using integration_test::be32;
        be32(image, kTable + 0, 0x100);
        be32(image, kTable + 4, 0x100);
        be32(image, kTable + 8, 0x100 + code_offset + functions * 16);
        be16(image, kRecordImage + 0x00, static_cast<uint16_t>(functions));
        be16(image, kRecordImage + 0x08, 1);
        image[kRecordImage + 0x0F] = 0x04;
        be32(image, kStubImage, (2u << 6) | 0xC);
        be32(image, kStubImage + 4, (8u << 26) | (8u << 16) | 0u);
        recomp::set_rom(std::move(image));
        sections.install();
        recomp::override_function(0x8001ACEC, fake_allocate);
        for (uint32_t address :
             {0x8001B3B0u, 0x80082380u, 0x80082428u, 0x8001B084u, 0x8002E660u, 0x80030AB0u}) {
            recomp::override_function(address, fake_nothing);
        }
        recomp::override_function(0x80700000, entry);
        rows.assign(velto::kOverlayCount, {});
        rows[2] = {kRecordImage + code_offset, functions * 16, 1, kEntries};
        velto::set_overlay_entry_table(rows);
        velto::reset_thread_overlay_state();
        ctx.gpr[29] = 0xFFFFFFFF80100000ull;
        velto::overlay_system_init(console.rdram(), &ctx);
    }
    ~DispatchSetup() { velto_test::unload_everything(); }

    static std::vector<uint32_t> offsets(uint32_t functions) {
        std::vector<uint32_t> result(functions);
        for (uint32_t i = 0; i < functions; ++i) {
            result[i] = 16 * i;
        }
        return result;
    }

    uint32_t code_offset;
    recomp::ConsoleMemory console;
    GuestCpuContext ctx{};
    std::vector<velto::OverlayEntryRow> rows;
    velto_test::SyntheticSections sections;
};

struct DispatchFigures {
    double dispatch_ns, direct_ns;
    uint64_t allocations;
};

DispatchFigures measure_dispatch(uint32_t functions) {
    DispatchSetup setup(functions);
    uint8_t* rdram = setup.console.rdram();
    constexpr int kCalls = 1 << 20;
    velto::recomp_syscall_handler(rdram, &setup.ctx, kStub); // loads the overlay once
    const long before = bench::allocations();
    const auto [dispatch, direct] = best_pair(
        7,
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                velto::recomp_syscall_handler(rdram, &setup.ctx, kStub);
            }
        },
        [&] {
            for (int i = 0; i < kCalls; ++i) {
                get_function(0x80700000)(rdram, &setup.ctx);
            }
        });
    return {dispatch / kCalls * 1e9, direct / kCalls * 1e9,
            static_cast<uint64_t>(bench::allocations() - before)};
}

} // namespace

// Usage: bench_game [conversion|bundle|dispatch] [rounds]; with no part named, all three run.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 31;
    if (only.empty() || only == "conversion") {
        measure_conversion(rounds);
    }
    if (only.empty() || only == "bundle") {
        measure_bundle();
    }
    if (!only.empty() && only != "dispatch") {
        return 0;
    }
    const DispatchFigures small = measure_dispatch(10);
    const DispatchFigures large = measure_dispatch(1000);
    for (const auto& [functions, f] : {std::pair{10, small}, std::pair{1000, large}}) {
        std::printf("resident dispatch, %4d functions: %7.1f ns  direct %5.2f ns  %.1fx  allocations after "
                    "warm-up %llu\n",
                    functions, f.dispatch_ns, f.direct_ns, f.dispatch_ns / f.direct_ns,
                    static_cast<unsigned long long>(f.allocations));
    }
    std::printf("resident dispatch, 1000 vs 10 functions: %.2fx\n", large.dispatch_ns / small.dispatch_ns);
    return 0;
}
