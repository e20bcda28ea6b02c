// The game layer as the program runs it, headless through the runtime's start routine: a 32 MiB
// cartridge is selected (converted, hashed and stored), a French language bundle is applied at game
// start, the boot replacement brings in the system library, the game loads its main code segment and
// calls into a compressed overlay twice through its system-call stubs.
//
// The generated tables are synthetic: rows at the real addresses carrying the program's section-table
// replacements and, where the game's own code would run, small host functions that check what the game
// layer handed them. Console memory holds the game's overlay bookkeeping; the allocator and the other
// routines the loader calls are fakes.
#include <gtest/gtest.h>

#include <unistd.h>
#include <xxhash.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cartridge_fixture.h"
#include "game/integration/game_identity.h"
#include "game/integration/overlays.h"
#include "game/language/asset_table.h"
#include "game/language/language_hook.h"
#include "game/wiring/game_registration.h"
#include "game/wiring/section_replacements.h"
#include "game_language/image_fixture.h"
#include "game_language/pack_writer.h"
#include "guestos/run_state.h"
#include "guestos/start.h"
#include "runtime/app_folder.h"
#include "runtime/cartridge.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "runtime/stored_image.h"
#include "testgame/runner/recording_renderer.h"

namespace {

using namespace integration_test;
namespace fs = std::filesystem;

constexpr uint32_t kEntry = 0x80000400;
constexpr uint32_t kSystemLibrary = 0x80012030, kSystemLibraryRom = 0x1E29B60, kSystemLibrarySize = 0x31350;
constexpr uint32_t kMainSegment = 0x800815C0, kMainSegmentRom = 0x1E5AEB0, kMainSegmentSize = 0x40000;
// Two stubs in the main segment calling overlay 2's entries 0 and 1.
constexpr uint32_t kStubEntry0 = 0x80090000, kStubEntry1 = 0x80090008;
constexpr uint32_t kCalledOverlay = 2;
constexpr uint32_t kHeap = 0x80400000;
constexpr uint32_t kStack = 0x80300000;
constexpr uint32_t kZeroArea = 0x800C15C0;

// What the host functions standing in for the game saw.
struct Observed {
    std::atomic<int> system_library_runs{0};
    std::atomic<int> allocations{0};
    std::atomic<int> entry0_calls{0}, entry1_calls{0};
    std::atomic<uint32_t> entry0_t0{~0u}, entry1_t0{~0u};
    std::atomic<uint32_t> listed{0}, code_address{0};
    std::atomic<bool> relocated{false};
    std::atomic<bool> second_function_mapped{false};
    std::atomic<bool> segment_copied{false}, zero_area_cleared{false};
    std::atomic<size_t> image_size{0};
    std::atomic<bool> done{false};
};
Observed* observed = nullptr;

uint32_t word(uint8_t* rdram, uint32_t address) {
    return recomp::GuestMemory(rdram).read_u32(address).value_or(0xDEADBEEF);
}
void set_reg(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// ---- the game's own code, as far as the run reaches it

void system_library_entry(uint8_t*, GuestCpuContext*) {
    observed->system_library_runs++;
}
void game_allocate(uint8_t*, GuestCpuContext* ctx) {
    const uint32_t at = kHeap + 0x10000 * static_cast<uint32_t>(observed->allocations++);
    set_reg(ctx, 2, at);
}
void game_routine(uint8_t*, GuestCpuContext*) {}

void stub_entry0(uint8_t* rdram, GuestCpuContext* ctx) {
    velto::recomp_syscall_handler(rdram, ctx, kStubEntry0);
}
void stub_entry1(uint8_t* rdram, GuestCpuContext* ctx) {
    velto::recomp_syscall_handler(rdram, ctx, kStubEntry1);
}

// Overlay 2's entries, compiled (as the generator would) for the overlay area.
void overlay_entry0(uint8_t* rdram, GuestCpuContext* ctx) {
    observed->entry0_calls++;
    observed->entry0_t0 = static_cast<uint32_t>(ctx->gpr[8]);
    observed->listed = word(rdram, 0x80117C60);
    const uint32_t record = word(rdram, 0x80126738);
    const uint32_t code = word(rdram, record + 0x34);
    observed->code_address = code;
    // The overlay's code, relocated for where it lives: lui/addiu of code + 0x10, jal code + 0x400, and
    // a word holding code + 0x40.
    const uint32_t hi = word(rdram, code), lo = word(rdram, code + 4), jal = word(rdram, code + 8);
    const uint32_t pair = (hi << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(lo)));
    const uint32_t target = 0x80000000u | ((jal & 0x03FFFFFFu) << 2);
    observed->relocated =
        pair == code + 0x10 && target == code + 0x400 && word(rdram, code + 12) == code + 0x40;
}
void overlay_entry1(uint8_t*, GuestCpuContext* ctx) {
    observed->entry1_calls++;
    observed->entry1_t0 = static_cast<uint32_t>(ctx->gpr[8]);
    observed->second_function_mapped = recomp::find_function(observed->code_address + 8) == overlay_entry1;
}

// The translated entry at 0x80000400: boot, load the main segment, start the overlay system and call
// into overlay 2 twice.
void game_entry(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory memory(rdram);
    observed->image_size = recomp::get_rom().size();
    set_reg(ctx, 29, kStack);
    get_function(0x80000450)(rdram, ctx);

    for (uint32_t at = kZeroArea; at < kZeroArea + 8; at += 4) {
        memory.write_u32(at, 0xFFFFFFFF);
    }
    memory.write_u32(kStack + 0x10, 0xB0000000u + kMainSegmentRom + kMainSegmentSize);
    memory.write_u32(kStack + 0x24, kZeroArea);
    memory.write_u32(kStack + 0x28, kZeroArea + 6); // one whole word
    set_reg(ctx, 5, kMainSegment);
    set_reg(ctx, 7, 0xB0000000u + kMainSegmentRom);
    get_function(0x80019EC0)(rdram, ctx);
    observed->segment_copied = word(rdram, kStubEntry0) == 0x0000008C;
    observed->zero_area_cleared = word(rdram, kZeroArea) == 0 && word(rdram, kZeroArea + 4) == 0xFFFFFFFF;

    get_function(0x800815CC)(rdram, ctx);
    get_function(kStubEntry0)(rdram, ctx);
    get_function(kStubEntry1)(rdram, ctx);
    observed->done = true;
}

// ---- the generated tables

struct SyntheticGame {
    std::vector<std::vector<recomp::SectionFunctionEntry>> functions;
    std::vector<recomp::SectionEntry> rows;
    std::vector<uint32_t> overlay_numbers;
    std::vector<velto::OverlayEntryRow> entry_rows =
        std::vector<velto::OverlayEntryRow>(velto::kOverlayCount);
    GuestFunction* overlay_entries[2] = {overlay_entry0, overlay_entry1};

    // A row at `ram` holding the program's replacements inside it and the given game functions.
    void add_row(uint32_t rom, uint32_t ram, uint32_t size, std::vector<velto::AddressedFunction> own,
                 bool with_replacements = true) {
        if (with_replacements) {
            for (const velto::NamedReplacement& r : velto::section_table_replacements()) {
                if (r.address >= ram && r.address - ram < size) {
                    own.push_back({r.address, r.function});
                }
            }
        }
        std::sort(own.begin(), own.end(), [](auto& a, auto& b) { return a.address < b.address; });
        std::vector<recomp::SectionFunctionEntry> list;
        for (const velto::AddressedFunction& f : own) {
            list.push_back({f.function, f.address - ram, 4});
        }
        functions.push_back(std::move(list));
        rows.push_back({rom, ram, size, nullptr, 0, nullptr, 0, rows.size()});
    }

    SyntheticGame(uint32_t overlay_code_rom, uint32_t overlay_code_size) {
        add_row(0x1000, kEntry, 0x4000, {{kEntry, game_entry}});
        add_row(kSystemLibraryRom, kSystemLibrary, kSystemLibrarySize,
                {{kSystemLibrary, system_library_entry},
                 {0x8001ACEC, game_allocate},
                 {0x8001B084, game_routine},
                 {0x8001B3B0, game_routine},
                 {0x8002E660, game_routine},
                 {0x80030AB0, game_routine}});
        add_row(kMainSegmentRom, kMainSegment, kMainSegmentSize,
                {{0x80082380, game_routine},
                 {0x80082428, game_routine},
                 {kStubEntry0, stub_entry0},
                 {kStubEntry1, stub_entry1}});
        add_row(overlay_code_rom, velto::kOverlayBase, overlay_code_size,
                {{velto::kOverlayBase, overlay_entry0}, {velto::kOverlayBase + 8, overlay_entry1}}, false);
        overlay_numbers.push_back(3);
        for (size_t r = 0; r < rows.size(); ++r) {
            rows[r].functions = functions[r].data();
            rows[r].num_functions = functions[r].size();
        }
        entry_rows[kCalledOverlay] = {overlay_code_rom, overlay_code_size, 2, overlay_entries};
    }

    velto::GeneratedGameTables tables() const {
        velto::GeneratedGameTables t;
        t.sections = rows;
        t.section_index_count = rows.size();
        t.overlay_numbers = overlay_numbers;
        t.overlay_entries = entry_rows;
        t.entry = game_entry;
        return t;
    }
};

// ---- the cartridge

std::vector<uint8_t> zeros_with(size_t size, uint32_t at, std::vector<uint32_t> words) {
    std::vector<uint8_t> body(size, 0);
    for (uint32_t w : words) {
        be32(body, at, w);
        at += 4;
    }
    return body;
}

// The core sections sized as the game's, so the main segment and the overlay table land where the
// game's code expects them; the main segment holds the two stubs.
CartridgeContents game_contents() {
    CartridgeContents contents;
    const uint32_t stub = kStubEntry0 - kMainSegment;
    contents.core = {std::vector<uint8_t>(kSystemLibrarySize, 0),
                     zeros_with(kMainSegmentSize, stub, {0x0000008C, 0x20080000, 0x0000008C, 0x20080004}),
                     std::vector<uint8_t>(0x40000, 0), std::vector<uint8_t>(0x25170, 0)};
    contents.front = [](std::vector<uint8_t>& front) {
        const std::vector<uint8_t> assets =
            language_test::make_image(language_test::UsaAssets().compressed_assets());
        std::copy(assets.begin() + velto::language::kAssetTableOffset, assets.end(),
                  front.begin() + velto::language::kAssetTableOffset);
    };
    return contents;
}

// Overlay 1 plain, overlay 2 compressed and scrambled with every relocation kind, then compressed
// zero-filled overlays sized so the flat image is exactly as long as the USA image.
std::vector<Overlay> game_overlays(size_t pad_words_last) {
    Overlay plain;
    plain.name = "first";
    Overlay called;
    called.name = "called";
    called.compressed = true;
    called.entries = {0, 8};
    called.relocs = {{0, 2}, {4, 3}, {8, 1}, {12, 0}};
    std::vector<Overlay> overlays = {plain, called};
    for (int i = 0; i < 4; ++i) {
        Overlay pad;
        pad.name = "pad";
        pad.compressed = true;
        pad.code.assign(i == 3 ? pad_words_last : 0xB0000 / 4, 0);
        overlays.push_back(pad);
    }
    return overlays;
}

const Cartridge& game_cartridge() {
    static const Cartridge cartridge = [] {
        size_t last = 0xB0000 / 4;
        const Cartridge first(game_overlays(last), game_contents());
        const int64_t missing = int64_t(velto::language::kUsaImageSize) - int64_t(first.expected.size());
        last = size_t(int64_t(last) + missing / 4);
        return Cartridge(game_overlays(last), game_contents());
    }();
    return cartridge;
}

// The code of overlay number k in the flat image: its record, the header, then the body's code.
std::pair<uint32_t, uint32_t> overlay_code(const std::vector<uint8_t>& flat, uint32_t k) {
    const uint32_t record = velto::kFlatOverlayTable + get_be32(flat, velto::kFlatOverlayTable + 4 * (k - 1));
    velto::OverlayHeader header;
    std::copy_n(flat.begin() + record, 16, header.bytes);
    const uint32_t code = record + 16 + static_cast<uint32_t>(velto::overlay_code_offset(header));
    return {code, 16u * header.code_units()};
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Byte orders a cartridge file may come in: as stored, 16-bit swapped, 32-bit swapped.
std::vector<uint8_t> reordered(const std::vector<uint8_t>& image, int order) {
    std::vector<uint8_t> out = image;
    for (size_t i = 0; order != 0 && i + 3 < out.size(); i += 4) {
        if (order == 1) {
            std::swap(out[i], out[i + 1]), std::swap(out[i + 2], out[i + 3]);
        } else {
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                         out.begin() + static_cast<std::ptrdiff_t>(i + 4));
        }
    }
    return out;
}

std::atomic<int> host_updates{0};
testgame::HostLog renderer_log;
testgame::RendererCounters renderer_counters;

std::unique_ptr<guestos::renderer::RendererContext> make_renderer(uint8_t* rdram, guestos::WindowHandle,
                                                                  bool) {
    return std::make_unique<testgame::RecordingRenderer>(rdram, renderer_log, renderer_counters);
}

#ifdef XXHSUM
uint64_t xxhsum_h3(const fs::path& file) {
    std::string command = XXHSUM;
    command.append(" -H3 '").append(file.string()).append("'");
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char line[1024] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    const char* hash = read ? std::strstr(line, ") = ") : nullptr; // "XXH3 (file) = 0123456789abcdef"
    return hash != nullptr ? std::strtoull(hash + 4, nullptr, 16) : 0;
}
#endif

class GameEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("velto-game-e2e-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "work");
        previous_cwd = fs::current_path();
        fs::current_path(root / "work");
        recomp::set_app_folder(root / "app");
    }
    void TearDown() override {
        fs::current_path(previous_cwd);
        fs::remove_all(root);
        velto::set_game_identity({});
        velto::language::set_language_host({});
    }

    fs::path root, previous_cwd;
};

TEST_F(GameEndToEnd, SelectApplyBootLoadAndCallAnOverlay) {
    const Cartridge& cartridge = game_cartridge();
    ASSERT_EQ(cartridge.expected.size(), velto::language::kUsaImageSize);
    // The overlay table landed where the game's loader reads it.
    ASSERT_EQ(get_be32(cartridge.expected, velto::kFlatOverlayTable),
              get_be32(cartridge.expected, velto::kFlatOverlayTable + 4));

    velto::GameIdentity identity;
    identity.converted_image_hash = XXH3_64bits(cartridge.expected.data(), cartridge.expected.size());
    identity.cartridge_image_hash = XXH3_64bits(cartridge.image.data(), cartridge.image.size());
    identity.usa_image_crc32 = crc_of(cartridge.expected);
    velto::set_game_identity(identity);

    const auto [code_rom, code_size] = overlay_code(cartridge.expected, kCalledOverlay);
    static SyntheticGame* game = nullptr; // the runtime keeps pointers into the tables
    delete game;
    game = new SyntheticGame(code_rom, code_size);
    const recomp::GameRegistration registration = velto::make_game_registration(game->tables());
    ASSERT_TRUE(recomp::register_game(registration));
    velto::register_section_tables(game->tables());

    // Select: every byte order converts to the same stored flat image; a damaged cartridge is refused
    // and leaves the stored copy as it was.
    const fs::path stored = recomp::stored_rom_path(registration.game_id);
    for (int order = 0; order < 3; ++order) {
        write_file(root / "cartridge.bin", reordered(cartridge.image, order));
        ASSERT_EQ(recomp::select_rom(root / "cartridge.bin", registration.game_id),
                  recomp::ImageCheckResult::Accepted)
            << order;
        ASSERT_EQ(fs::file_size(stored), cartridge.expected.size()) << order;
    }
    std::vector<uint8_t> damaged = cartridge.image;
    damaged[kSourceOverlayTable + 4] ^= 0x10;
    write_file(root / "damaged.bin", damaged);
    EXPECT_NE(recomp::select_rom(root / "damaged.bin", registration.game_id),
              recomp::ImageCheckResult::Accepted);
    std::vector<uint8_t> kept;
    ASSERT_TRUE(velto::language::read_file_bytes(stored, kept));
    EXPECT_TRUE(kept == cartridge.expected);
#ifdef XXHSUM
    // The registered hash is the one the reference tool gives the stored file.
    EXPECT_EQ(xxhsum_h3(stored), identity.converted_image_hash);
#endif

    // A French bundle for this image in the working folder, and French chosen.
    language_test::BundleSpec bundle;
    const language_test::UsaAssets usa;
    bundle.font0_size = static_cast<uint32_t>(usa.font0.size());
    bundle.font0_crc = crc_of(usa.font0);
    bundle.texts = {{4000, 1, {1, 2, 'e', 'x'}}};
    write_file("assets/languages/fr.vlpb", bundle.bytes());
    std::vector<std::string> reports;
    velto::language::LanguageHost host;
    host.language_option = [] { return 2u; };
    host.app_folder = [this] { return root / "app"; };
    host.report_error = [&reports](const std::string& text) { reports.push_back(text); };
    host.usa_image_crc32 = identity.usa_image_crc32;
    velto::language::set_language_host(std::move(host));

    Observed seen;
    observed = &seen;
    guestos::set_game_services(guestos::runtime_game_services());
    std::thread driver([&] {
        // The game starts once the runtime's main loop turns; the test ends it after the entry.
        while (host_updates == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        recomp::start_game(registration.game_id, "");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen.done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        recomp::request_exit();
    });
    guestos::WindowHandle window{reinterpret_cast<void*>(0x1), 1};
    guestos::renderer::RendererCallbacks renderer{make_renderer, nullptr};
    guestos::GfxCallbacks gfx;
    gfx.update_host = [](void*) { host_updates++; };
    ::testing::internal::CaptureStderr();
    recomp::start_runtime(
        "1.0.0", window, nullptr, renderer, {}, {}, gfx, {},
        [&reports](const std::string& text) { reports.push_back(text); }, nullptr);
    driver.join();
    const std::string log = ::testing::internal::GetCapturedStderr();
    guestos::set_game_services({});
    observed = nullptr;

    ASSERT_TRUE(seen.done) << log;
    EXPECT_TRUE(reports.empty()) << reports.front();
    // The bundle was applied: the image the game ran on grew by the rebuilt assets.
    EXPECT_NE(log.find("[velto-lang] applied "), std::string::npos) << log;
    EXPECT_GT(seen.image_size.load(), velto::language::kUsaImageSize);
    EXPECT_EQ(seen.system_library_runs, 1);
    EXPECT_TRUE(seen.segment_copied);
    EXPECT_TRUE(seen.zero_area_cleared);
    // The first call loaded, relocated and called the overlay; the second found it resident.
    EXPECT_EQ(seen.allocations, 1);
    EXPECT_EQ(seen.entry0_calls, 1);
    EXPECT_EQ(seen.entry1_calls, 1);
    EXPECT_EQ(seen.entry0_t0, 0u);
    EXPECT_EQ(seen.entry1_t0, 4u);
    EXPECT_EQ(seen.listed, 1u);
    EXPECT_EQ(seen.code_address.load() % 16, 0u);
    EXPECT_GE(seen.code_address.load(), kHeap);
    EXPECT_TRUE(seen.relocated);
    EXPECT_TRUE(seen.second_function_mapped);
}

} // namespace
