// Microcode detection and display-list walking.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "testgame/gfx.h"

namespace RO64 {
namespace {

using test::Console;

TEST(MicrocodeDatabase, KnownTableHasItsShape) {
    MicrocodeDatabase db;
    EXPECT_EQ(kKnownMicrocodeCount, 110u);
    EXPECT_EQ(db.textSegments().size(), 94u);
    EXPECT_EQ(db.dataSegments().size(), 105u);
    for (size_t i = 1; i < db.textSegments().size(); i++) {
        EXPECT_LE(db.textSegments()[i - 1].size, db.textSegments()[i].size);
    }
    int pointLighting = 0, h = 0;
    for (size_t i = 0; i < kKnownMicrocodeCount; i++) {
        pointLighting += kKnownMicrocode[i].description.pointLighting;
        h += kKnownMicrocode[i].description.flags.h;
        EXPECT_NE(kKnownMicrocode[i].text.hash, kProbeHash);
    }
    EXPECT_EQ(pointLighting, 3);
    EXPECT_EQ(h, 2);
}

TEST(MicrocodeDatabase, LargestMatchingPrefixWins) {
    Console console;
    // A second row whose text prefix is shorter but matches the same bytes, mapped to another family.
    auto& db = console.interpreter.microcodeDatabase();
    const uint8_t* m = console.bytes();
    db.addMicrocode({"short prefix", GBIF3D, {}, 0}, {0x40, XXH3_64bits(m + Console::kText, 0x40)},
                    {Console::kDataSize, XXH3_64bits(m + Console::kData, Console::kDataSize)});
    GBI* gbi = db.detect(m, Console::kSize, Console::kText, Console::kData);
    ASSERT_NE(gbi, nullptr);
    EXPECT_EQ(gbi->family, uint32_t(GBIF3DEX2));
}

TEST(MicrocodeDatabase, FamilyZeroReturnsRecordZeroAndFlagsFollowEachDetection) {
    Console console;
    auto& db = console.interpreter.microcodeDatabase();
    console.registerBlob(GBIUnsupported, 0x8000, 0x9000, 77);
    GBI* gbi = db.detect(console.bytes(), Console::kSize, 0x8000, 0x9000);
    ASSERT_EQ(gbi, &db.record(0));
    EXPECT_EQ(gbi->family, 0u);
    EXPECT_NE(gbi->handlers[0xF6], nullptr); // display-processor commands still run

    // Same family, other flags: the record is shared and only the flags change.
    db.addMicrocode({"lite build", GBIF3DEX2, {1, 0, 0, 0}, 0},
                    {0x10, XXH3_64bits(console.bytes() + 0x8000, 0x10)},
                    {0x10, XXH3_64bits(console.bytes() + 0x9000, 0x10)});
    GBI* first = db.detect(console.bytes(), Console::kSize, Console::kText, Console::kData);
    EXPECT_EQ(first->flags.lite, 0);
}

TEST(MicrocodeDatabase, UnknownMicrocodeReportsItsName) {
    Console console;
    // Data that names itself, in console byte order, ended by a line feed.
    const std::string name = "RSP Gfx ucode F3DEX       fifo 2.08  Test";
    for (size_t i = 0; i < name.size(); i++) {
        console.byte(0x20000 + 0x100 + uint32_t(i), uint8_t(name[i]));
    }
    console.byte(0x20000 + 0x100 + uint32_t(name.size()), 10);
    testing::internal::CaptureStderr();
    GBI* gbi =
        console.interpreter.microcodeDatabase().detect(console.bytes(), Console::kSize, 0x10000, 0x20000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gbi, nullptr);
    EXPECT_NE(err.find("This game is not supported in HLE."), std::string::npos);
    EXPECT_NE(err.find("Detected name in data: " + name + "\n"), std::string::npos);
    EXPECT_NE(err.find("Detected text size is 0x"), std::string::npos);
    EXPECT_NE(err.find("Estimated data size is 0x"), std::string::npos);
}

TEST(MicrocodeDatabase, SegmentsNearTheEndOfMemoryDoNotReadPastIt) {
    Console console;
    testing::internal::CaptureStderr();
    EXPECT_EQ(console.interpreter.microcodeDatabase().detect(console.bytes(), Console::kSize,
                                                             Console::kSize - 8, Console::kSize - 8),
              nullptr);
    testing::internal::GetCapturedStderr();
}

// XXH3-64 of `length` bytes as the reference command-line tool computes it; 0 without the tool.
uint64_t xxhsum(const uint8_t* bytes, size_t length) {
    const std::string path = testing::TempDir() + "ro64_xxhsum.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
    }
    std::string command = "xxhsum -H3 ";
    command += path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    char line[256] = {};
    const bool read = fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    // "XXH3 (<file>) = <digest>" in BSD style, else "XXH3_<digest>  <file>" or "<digest>  <file>".
    std::string text = read ? line : "";
    const size_t equals = text.find(" = ");
    if (equals != std::string::npos) {
        text = text.substr(equals + 3);
    } else if (text.rfind("XXH3_", 0) == 0) {
        text = text.substr(5);
    }
    return std::strtoull(text.substr(0, 16).c_str(), nullptr, 16);
}

// Rows whose digests come from the reference tool are detected: the incremental hashing of the
// segments and the tool agree. The display processor's hash of a tile's console memory agrees too.
TEST(MicrocodeDatabase, DigestsAgreeWithXxhsum) {
    if (std::system("command -v xxhsum > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xxhsum is not installed";
    }
    Console console(GBIF3DEX2);
    constexpr uint32_t kText = 0x5000, kData = 0x6000;
    for (uint32_t i = 0; i < 0x400; i++) {
        console.byte(kText + i, uint8_t(i * 13 + 5));
        console.byte(kData + i, uint8_t(i * 29 + 1));
    }
    const uint64_t text = xxhsum(console.bytes() + kText, 0x400);
    const uint64_t data = xxhsum(console.bytes() + kData, 0x200);
    ASSERT_NE(text, 0u);
    console.interpreter.microcodeDatabase().addMicrocode({"tool digests", GBIS2DEX2, {}, 0}, {0x400, text},
                                                         {0x200, data});
    console.hub.rsp().reset();
    console.interpreter.setupMicrocode(kText, kData, true);
    ASSERT_NE(console.interpreter.currentGBI(), nullptr);
    EXPECT_EQ(console.interpreter.currentGBI()->family, uint32_t(GBIS2DEX2));

    // A 16-bit tile of 8 x 4 texels, 32 texels to a row: three whole rows, the fourth up to the
    // tile's edge, then pixel size, format and the two 16-bit words.
    RDP& rdp = console.hub.rdp();
    rdp.setTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 32, kText);
    rdp.setTile(0, G_IM_FMT_RGBA, G_IM_SIZ_16b, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t hash = 0;
    rdp.hashTileRDRAM(0, 0, 0, 7 << 2, 3 << 2, G_IM_SIZ_16b, G_IM_FMT_RGBA, 0x1234, 0xABCD, hash);
    std::vector<uint8_t> stream(console.bytes() + kText, console.bytes() + kText + 64 * 3 + 16);
    for (uint8_t b : {uint8_t(G_IM_SIZ_16b), uint8_t(G_IM_FMT_RGBA), uint8_t(0x34), uint8_t(0x12),
                      uint8_t(0xCD), uint8_t(0xAB)}) {
        stream.push_back(b);
    }
    EXPECT_EQ(hash, xxhsum(stream.data(), stream.size()));
}

TEST(DisplayListInterpreter, DetectsOncePerAddressPairAndResetsEveryTask) {
    Console console;
    console.startTask();
    ASSERT_NE(console.interpreter.currentGBI(), nullptr);
    console.hub.rsp().clipRatio[0] = 7;
    // Same addresses modulo the high byte and low three bits: no detection, the reset still runs.
    console.interpreter.setupMicrocode(Console::kText | 0x3000007, Console::kData | 0x5000000, true);
    EXPECT_EQ(console.hub.rsp().clipRatio[0], 2);
}

// Walk shapes: each list starts at 0x10000; the test counts the fill rectangles that ran.
TEST(DisplayListInterpreter, WalksCallsBranchesAndEnds) {
    struct Case {
        const char* name;
        void (*build)(Console&);
        size_t rectangles;
    };
    const Case cases[] = {
        {"end stops the walk",
         [](Console& c) {
             c.list(0x10000) << tg_fill_rect(0, 0, 40, 40) << tg_f3dex2_end() << tg_fill_rect(0, 0, 40, 40);
         },
         1},
        {"a call returns after itself",
         [](Console& c) {
             c.list(0x10000) << tg_f3dex2_display_list(0x20000, 0) << tg_fill_rect(0, 0, 40, 40)
                             << tg_f3dex2_end();
             c.list(0x20000) << tg_fill_rect(0, 0, 40, 40) << tg_f3dex2_end();
         },
         2},
        {"a branch does not return",
         [](Console& c) {
             c.list(0x10000) << tg_f3dex2_display_list(0x20000, 1) << tg_fill_rect(0, 0, 40, 40)
                             << tg_f3dex2_end();
             c.list(0x20000) << tg_fill_rect(0, 0, 40, 40) << tg_f3dex2_end();
         },
         1},
        {"segmented call",
         [](Console& c) {
             c.list(0x10000) << tg_f3dex2_segment(6, 0x20000) << tg_f3dex2_display_list(0x06000100, 0)
                             << tg_f3dex2_end();
             c.list(0x20100) << tg_fill_rect(0, 0, 40, 40) << tg_f3dex2_end();
         },
         1},
        {"a call outside console memory ends the walk",
         [](Console& c) {
             c.list(0x10000) << tg_f3dex2_display_list(0x00FFFFF8, 0) << tg_fill_rect(0, 0, 40, 40)
                             << tg_f3dex2_end();
         },
         0},
    };
    for (const Case& c : cases) {
        Console console;
        console.startTask();
        c.build(console);
        console.hub.rdp().setOtherMode(3u << 20, 0);
        console.run(0x10000);
        console.hub.flushDrawCall();
        EXPECT_EQ(console.drawCalls().size(), c.rectangles) << c.name;
    }
}

TEST(DisplayListInterpreter, EndlessListsStopWithAMessage) {
    struct Case {
        const char* name;
        TgGfx command;
        const char* message;
    };
    const Case cases[] = {
        {"branch to itself", tg_f3dex2_display_list(0x10000, 1), "did not end"},
        {"call to itself", tg_f3dex2_display_list(0x10000, 0), "nests calls deeper"},
    };
    for (const Case& c : cases) {
        Console console;
        console.startTask();
        console.list(0x10000) << c.command;
        testing::internal::CaptureStderr();
        console.run(0x10000);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(console.hub.displayListDepth(), 0u);
    }
}

TEST(DisplayListInterpreter, ListRunningOffTheEndOfMemoryStops) {
    Console console;
    console.startTask();
    console.run(Console::kSize - 16); // zero words are no-ops up to the end
    EXPECT_EQ(console.interpreter.commandsWalked(), 2u);
    EXPECT_EQ(console.hub.outOfRangeAccesses(), 1u);
}

void countingHandler(StateHub* hub, const DisplayListCommand**) {
    hub->rdpHalf2++;
}

TEST(DisplayListInterpreter, ExtendedOpcodeTakesPrecedence) {
    Console console;
    console.startTask();
    console.interpreter.extendedOpcode = 0xF6; // the fill rectangle's opcode
    console.interpreter.extendedHandler = countingHandler;
    console.hub.rdp().setOtherMode(3u << 20, 0);
    console.list(0x10000) << tg_fill_rect(0, 0, 40, 40) << tg_f3dex2_end();
    console.run(0x10000);
    console.hub.flushDrawCall();
    EXPECT_EQ(console.hub.rdpHalf2, 1u);
    EXPECT_TRUE(console.drawCalls().empty());
}

// A 22-word raw triangle split over buffers of 8, 80 and 96 bytes runs once, when the last part
// arrives; the 1-word command after it runs normally.
TEST(DisplayListInterpreter, RawCommandsSplitOverThreeBuffers) {
    Console console;
    console.startTask();
    const uint32_t base = 0x40000;
    // Triangle 0x0F: shade, texture and depth; a flat triangle from y 4 to y 12.
    console.word(base, 0x0F000000 | uint32_t(uint16_t(12 * 4)));
    console.word(base + 4, uint32_t(uint16_t(12 * 4)) << 16 | uint16_t(4 * 4));
    console.word(base + 8, 20u << 16);                      // XL
    console.word(base + 16, 10u << 16);                     // XH
    console.word(base + 24, 10u << 16);                     // XM
    console.word(base + 176, 0xF6000000 | (40 << 12) | 40); // FILLRECT after the triangle
    console.word(base + 180, 0);
    console.hub.rdp().setOtherMode(3u << 20, 0);
    const uint8_t* m = console.bytes() + base;
    console.interpreter.processRDPCommands(base, m, m + 8);
    console.interpreter.processRDPCommands(base, m + 8, m + 88);
    EXPECT_EQ(console.hub.rdp().partialMissing, 88u);
    EXPECT_EQ(console.hub.drawCall().triangleCount, 0u);
    console.interpreter.processRDPCommands(base, m + 88, m + 184);
    console.hub.flushDrawCall();
    const auto calls = console.drawCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].triangleCount, 1u);
    EXPECT_EQ(calls[1].rect, FixedPointRect(0, 0, 43, 43));
    EXPECT_EQ(console.hub.rdp().partialMissing, 0u);
}

} // namespace
} // namespace RO64
