// The model road on two machines: velto-testgame runs it through the game layer (the diagnostics' host
// functions and wrappers in place, with every switch off, with every switch on, and in the image without
// them), and qemu-system-mips runs the same objects, linked where the image has them, on the console's
// processor with the game's code for the host-only functions. Each run leaves the console memory; the
// ledger read from it and the road's data (its objects' data and zeroed sections, its block of words and
// its game words) must be the same byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "testgame/model_road.h"
#include "testgame/overlays.h"
#include "testgame/runner/model_road_run.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBase = 0x80000000u;
constexpr size_t kMemoryBytes = 8u << 20;

struct Range {
    uint32_t start, size;
    std::string what;
};

// The road's own data: its objects' data and zeroed input sections from the link map, its block of words
// and player model, and the game words fixed.txt gives it.
std::vector<Range> road_ranges(const std::string& map, const std::string& fixed) {
    std::vector<Range> ranges{
        {TG_ROAD_ADDRESS, TG_ROAD_PLAYER_MODEL + 0x13178u - TG_ROAD_ADDRESS, "the road's block"}};
    static const std::set<std::string> objects{"model_road.o", "road_demo.o", "road_eggs.o", "road_enable.o",
                                               "road_target.o"};
    // " .bss 0x80140010 0x1a0 .../model_road.o", the name on a line of its own when it is long.
    static const std::regex line(
        R"(^ (\.(?:s?data|s?bss)\S*|COMMON)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+\.o)$)");
    std::istringstream in(map);
    std::string text, pending;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_match(text, m, line)) {
            const std::string name = m[1].matched ? m[1].str() : pending;
            const fs::path object(m[4].str());
            const uint32_t size = static_cast<uint32_t>(std::stoul(m[3].str(), nullptr, 16));
            if (!name.empty() && size != 0 && objects.count(object.filename().string()) != 0) {
                ranges.push_back({static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16)), size,
                                  object.filename().string() + " " + name});
            }
            pending.clear();
        } else {
            static const std::regex alone(R"(^ (\.(?:s?data|s?bss)\S*)$)");
            pending = std::regex_match(text, m, alone) ? m[1].str() : "";
        }
    }
    std::istringstream words(fixed);
    while (std::getline(words, text)) {
        std::istringstream fields(text);
        std::string kind, address, name;
        uint32_t size = 0;
        if (fields >> kind >> address >> size >> name && kind == "word" && name.rfind("road_", 0) == 0) {
            ranges.push_back({static_cast<uint32_t>(std::stoul(address, nullptr, 16)), size, name});
        }
    }
    return ranges;
}

// The velto-side ledger of a console memory in the console's byte order.
std::string ledger_of(const std::string& memory) {
    std::vector<uint8_t> rdram(memory.size());
    for (size_t i = 0; i < memory.size(); ++i) {
        rdram[i ^ 3] = static_cast<uint8_t>(memory[i]);
    }
    return testgame::model_road_ledger(rdram.data());
}

// Where the ELF has a symbol and its size (nm -S), or an empty range.
Range symbol_range(const std::string& elf, const std::string& name) {
    std::string output;
    EXPECT_TRUE(velto_test::runCommand("'" + std::string(MIPS_NM) + "' -S '" + elf + "' 2>&1", output))
        << output;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, size, type, symbol;
        if (fields >> address >> size >> type >> symbol && symbol == name) {
            return {static_cast<uint32_t>(std::stoull(address, nullptr, 16)),
                    static_cast<uint32_t>(std::stoul(size, nullptr, 16)), name};
        }
    }
    ADD_FAILURE() << "no " << name << " in " << elf;
    return {0, 0, name};
}

// The first difference of two memories over the ranges, leaving out the words in `unless`, or "".
std::string first_difference(const std::string& a, const std::string& b, const std::vector<Range>& ranges,
                             const std::vector<Range>& unless) {
    for (const Range& r : ranges) {
        for (uint32_t at = r.start; at < r.start + r.size; ++at) {
            const size_t i = at - kBase;
            const bool left_out = std::any_of(unless.begin(), unless.end(), [at](const Range& u) {
                return at >= u.start && at < u.start + u.size;
            });
            if (a[i] != b[i] && !left_out) {
                char text[160];
                std::snprintf(text, sizeof text, "%08X (%s + 0x%X): %02X against %02X", at, r.what.c_str(),
                              at - r.start, static_cast<uint8_t>(a[i]), static_cast<uint8_t>(b[i]));
                return text;
            }
        }
    }
    return "";
}

class RoadOnTheConsolesProcessor : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(ROAD_QEMU_ELF).empty() || std::string(QEMU_SYSTEM_MIPS).empty()) {
            GTEST_SKIP() << "qemu-system-mips or the MIPS cross toolchain is missing (scripts/install-deps "
                            "installs them): the road is not run on the console's processor";
        }
        folder_ = fs::temp_directory_path() / ("velto-road-qemu-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    // The console memory after the road's frames on the system emulator, or "" (with the failure noted).
    std::string qemu_memory(uint32_t variant, uint32_t frames) {
        const fs::path parameters = folder_ / "parameters", memory = folder_ / "qemu.memory";
        {
            std::ofstream out(parameters, std::ios::binary);
            for (uint32_t word : {variant, frames}) {
                const char bytes[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
                                       static_cast<char>(word >> 8), static_cast<char>(word)};
                out.write(bytes, 4);
            }
        }
        fs::remove(memory);
        const std::string command =
            "timeout 120 '" + std::string(QEMU_SYSTEM_MIPS) +
            "' -M mipssim -m 16 -display none -serial none -monitor none -nic none -no-reboot "
            "-chardev file,id=out,path='" +
            memory.string() + "' -semihosting-config enable=on,target=native,chardev=out -kernel '" +
            ROAD_QEMU_ELF + "' -device loader,file='" + parameters.string() +
            "',addr=0x7F0000,force-raw=on 2>&1";
        std::string output;
        EXPECT_TRUE(velto_test::runCommand(command, output)) << command << "\n" << output;
        std::string bytes = velto_test::readFile(memory);
        EXPECT_EQ(bytes.size(), kMemoryBytes) << output;
        return bytes.size() == kMemoryBytes ? bytes : "";
    }

    // The console memory velto-testgame leaves beside the scenario's ledger, and the ledger.
    std::pair<std::string, std::string> velto_memory(const std::string& name, const std::string& scenario,
                                                     uint32_t frames, const std::string& environment,
                                                     const std::string& options) {
        const fs::path ledger = folder_ / (name + ".ledger"), memory = folder_ / (name + ".memory");
        fs::remove(ledger);
        fs::remove(memory);
        const std::string command = "env XDG_DATA_HOME='" + folder_.string() + "' " + environment + " '" +
                                    RUNNER_PATH + "' --image '" + TESTGAME_DIR +
                                    "/testgame.z64' --scenario " + scenario + " --frames " +
                                    std::to_string(frames) + " --ledger '" + ledger.string() +
                                    "' --memory '" + memory.string() + "' " + options + " 2>&1";
        std::string output;
        EXPECT_TRUE(velto_test::runCommand(command, output)) << name << ":\n" << output;
        std::string bytes = velto_test::readFile(memory);
        EXPECT_EQ(bytes.size(), kMemoryBytes) << name << ":\n" << output;
        return {bytes.size() == kMemoryBytes ? bytes : "", velto_test::readFile(ledger)};
    }

    fs::path folder_;
};

// The console memory is written only beside a scenario's ledger: elsewhere the option is refused with the
// usage, not ignored.
TEST(RoadMemoryOption, OnlyAScenarioWithALedgerWritesMemory) {
    const fs::path memory = fs::temp_directory_path() / ("velto-road-memory-" + std::to_string(::getpid()));
    const std::string image = " --image '" + TESTGAME_DIR + "/testgame.z64'";
    for (const std::string& options :
         {std::string(" --scenario garbage"), image, image + " --frontend --ledger x",
          image + " --scenario model --measure-frames 1"}) {
        std::string output;
        const bool ran = velto_test::runCommand(
            "'" + RUNNER_PATH + "'" + options + " --memory '" + memory.string() + "' 2>&1", output);
        EXPECT_FALSE(ran) << options;
        EXPECT_NE(output.find("usage:"), std::string::npos) << options << ":\n" << output;
        EXPECT_FALSE(fs::exists(memory)) << options;
    }
}

// The driver's link moves nothing: every symbol of the image is where the image has it (but for the
// overlays of the game's own code, which the road does not hold).
TEST_F(RoadOnTheConsolesProcessor, TheRoadsLinkKeepsTheImagesLayout) {
    auto symbols = [](const std::string& elf) {
        std::string output;
        EXPECT_TRUE(velto_test::runCommand("'" + std::string(MIPS_NM) + "' '" + elf + "' 2>&1", output))
            << output;
        std::multiset<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            lines.insert(line);
        }
        return lines;
    };
    const auto image = symbols(TESTGAME_ELF), road = symbols(ROAD_QEMU_ELF);
    ASSERT_GT(image.size(), 500u);
    std::vector<std::string> moved;
    for (const std::string& line : image) {
        const uint32_t address = static_cast<uint32_t>(std::strtoull(line.c_str(), nullptr, 16));
        if (address >= TG_OVERLAY_AREA && address < TG_OVERLAY_AREA + 0x100000u) {
            continue;
        }
        if (road.count(line) < image.count(line)) {
            moved.push_back(line);
        }
    }
    EXPECT_TRUE(moved.empty()) << moved.size()
                               << " symbols not at the image's place, the first: " << moved[0];
}

// The road's variants, switches off, all on, and as the image without the diagnostics' host functions,
// against the console's processor.
TEST_F(RoadOnTheConsolesProcessor, LedgerAndDataMemoryEqualTheConsolesProcessors) {
    const std::vector<Range> ranges =
        road_ranges(velto_test::readFile(ROAD_QEMU_MAP), velto_test::readFile(TESTGAME_FIXED));
    ASSERT_GT(ranges.size(), 6u) << "no data sections of the road's objects in " << ROAD_QEMU_MAP;
    // The attract demo keeps the game's words as it found them, to put them back: as the scenes before the
    // road left them in velto-testgame, zero on the board, which runs the road alone.
    const std::vector<Range> scenes_words{symbol_range(ROAD_QEMU_ELF, "entry_saved")};
    const fs::path diag = folder_ / "diag";
    fs::create_directories(diag);
    const std::string all_on =
        "VELTO_DIAG=1 VELTO_DIAG_TIMING=1 VELTO_DIAG_DIRECTION=1 VELTO_DIAG_ATTRACT=1 VELTO_DIAG_DEMO_PATH=1 "
        "VELTO_DIAG_DEMO7_DRIFT=1 VELTO_DIAG_DEMO1_PARITY=1 VELTO_DIAG_DEMO1_PROJECTILE=1 "
        "VELTO_DIAG_DEMO1_TARGET=1 VELTO_DIAG_UD5=1 VELTO_UD4_WALKSTART=1 VELTO_DIAG_FORCED_FACING=1 "
        "VELTO_DIAG_BACKPACK_FLAP=1 VELTO_DIAG_SECONDARY_SWAY=1 VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT=1 "
        "VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1 VELTO_DIAG_INTERVAL_MS=100000 VELTO_DIAG_DIR='" +
        diag.string() + "'";
    struct Run {
        const char* name;
        std::string environment;
        const char* options;
    };
    const Run off{"off", "", ""}, on{"on", all_on, ""}, unwrapped{"unwrapped", "", "--unwrapped"};
    // The attract demos run all their frames (demos 1, 5, 4 and 8, then gameplay).
    struct Scenario {
        const char* name;
        uint32_t frames;
        std::vector<Run> runs;
    };
    const std::vector<Scenario> scenarios{
        {"model", 12, {off, on, unwrapped}},
        {"backpack+sway+tree", 12, {off, on, unwrapped}},
        {"backpack+sway+tree+enable", 12, {off, on, unwrapped}},
        {"demo+enable", 84, {off, on, unwrapped}},
    };
    for (const auto& [scenario, frames, runs] : scenarios) {
        SCOPED_TRACE(scenario);
        uint32_t variant = 0;
        ASSERT_TRUE(testgame::road_scenario_variant(scenario, variant));
        const std::string qemu = qemu_memory(variant, frames);
        ASSERT_FALSE(qemu.empty());
        const std::string qemu_ledger = ledger_of(qemu);
        ASSERT_NE(qemu_ledger.find("frames " + std::to_string(frames) + "\n"), std::string::npos)
            << qemu_ledger;
        for (const Run& run : runs) {
            const auto [memory, ledger] =
                velto_memory(run.name, scenario, frames, run.environment, run.options);
            if (memory.empty()) {
                continue;
            }
            EXPECT_EQ(ledger, qemu_ledger) << run.name;
            EXPECT_EQ(ledger_of(memory), ledger) << run.name << ": the ledger file against its memory";
            EXPECT_EQ(first_difference(memory, qemu, ranges, scenes_words), "")
                << run.name << " against qemu";
        }
    }
}

} // namespace
