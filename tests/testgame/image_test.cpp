// The packed test-game image: the layout the runtime's boot and stored-image check rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <xxhash.h>

#include "testgame/overlays.h"
#include "testgame/results.h"
#include "testgame_image_hash.h"
#include "tree_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

class TestGameImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        image_ = read_file(std::string(TESTGAME_DIR) + "/testgame.z64");
        elf_ = read_file(std::string(TESTGAME_DIR) + "/testgame.elf");
    }
    static Bytes image_;
    static Bytes elf_;
};

Bytes TestGameImage::image_;
Bytes TestGameImage::elf_;

TEST_F(TestGameImage, HeaderCarriesOrderMarkEntryAndName) {
    ASSERT_GE(image_.size(), size_t{TG_ROM_MIN_SIZE});
    EXPECT_EQ(be32(image_, 0), 0x80371240u);
    EXPECT_EQ(be32(image_, 8), TG_ENTRY_ADDRESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image_[0x20]), 11), TG_INTERNAL_NAME);
    EXPECT_EQ(image_.size() % 4, 0u);
}

// Where the load segment holding the file bytes at `offset` stores them (0: a segment that runs where
// it is stored).
uint32_t stored_address(const Bytes& elf, uint32_t offset) {
    const uint32_t phoff = be32(elf, 0x1C);
    const uint16_t phentsize = static_cast<uint16_t>((elf[0x2A] << 8) | elf[0x2B]);
    const uint16_t phnum = static_cast<uint16_t>((elf[0x2C] << 8) | elf[0x2D]);
    for (uint16_t k = 0; k < phnum; k++) {
        const size_t ph = phoff + size_t{k} * phentsize;
        const uint32_t start = be32(elf, ph + 4), vaddr = be32(elf, ph + 8), paddr = be32(elf, ph + 12);
        if (be32(elf, ph) == 1 && paddr != vaddr && offset >= start && offset < start + be32(elf, ph + 16)) {
            return paddr + (offset - start);
        }
    }
    return 0;
}

// Every allocated section with contents sits where the boot copy puts it at its link address; the
// segment past the boot megabyte follows the same formula, and so does an overlay of the game's own code
// at its load address: at the real game's image offset of that overlay.
TEST_F(TestGameImage, SectionsSitWhereTheBootCopiesThem) {
    ASSERT_GT(elf_.size(), 52u);
    const uint32_t shoff = be32(elf_, 0x20);
    const uint16_t shentsize = static_cast<uint16_t>((elf_[0x2E] << 8) | elf_[0x2F]);
    const uint16_t shnum = static_cast<uint16_t>((elf_[0x30] << 8) | elf_[0x31]);
    int placed = 0;
    int past_boot = 0;
    std::vector<uint32_t> overlays;
    for (uint16_t i = 0; i < shnum; i++) {
        const size_t sh = shoff + size_t{i} * shentsize;
        if (be32(elf_, sh + 4) != 1 || (be32(elf_, sh + 8) & 2) == 0) {
            continue;
        }
        const uint32_t address = be32(elf_, sh + 0x0C);
        const uint32_t offset = be32(elf_, sh + 0x10);
        const uint32_t size = be32(elf_, sh + 0x14);
        const uint32_t stored = stored_address(elf_, offset);
        const size_t at = 0x1000 + ((stored != 0 ? stored : address) - TG_ENTRY_ADDRESS);
        if (stored != 0) {
            EXPECT_EQ(address, TG_OVERLAY_AREA);
            overlays.push_back(static_cast<uint32_t>(at));
        }
        ASSERT_LE(at + size, image_.size());
        EXPECT_EQ(std::memcmp(&image_[at], &elf_[offset], size), 0) << "section at 0x" << std::hex << address;
        placed++;
        past_boot += stored == 0 && address >= TG_ENTRY_ADDRESS + 0x100000 ? 1 : 0;
        EXPECT_FALSE(at < TG_ROM_TABLE_OFFSET + TG_ROM_TABLE_SIZE && at + size > TG_ROM_TABLE_OFFSET)
            << "section at 0x" << std::hex << address << " overlaps the DMA table";
    }
    EXPECT_GE(placed, 2); // code and data at least
    EXPECT_GE(past_boot, 1);
    std::vector<uint32_t> listed;
#define TG_LISTED_OVERLAY(number, rom, update, size, name) listed.push_back(rom);
    TG_CODE_OVERLAYS(TG_LISTED_OVERLAY)
#undef TG_LISTED_OVERLAY
    EXPECT_EQ(overlays, listed);
}

TEST_F(TestGameImage, TableForDmaFollowsItsFormula) {
    for (uint32_t i = 0; i < TG_ROM_TABLE_SIZE; i++) {
        ASSERT_EQ(image_[TG_ROM_TABLE_OFFSET + i], TG_TABLE_BYTE(i)) << i;
    }
}

TEST_F(TestGameImage, GeneratedHashIsTheImagesHash) {
    EXPECT_EQ(XXH3_64bits(image_.data(), image_.size()), kTestGameImageHash);
}

// The fixtures in the two other byte orders turn back into the same image.
TEST_F(TestGameImage, OtherByteOrdersHoldTheSameImage) {
    struct Case {
        const char* file;
        uint8_t mark[4];
        int group; // bytes reversed per group
    };
    const Case cases[] = {{"testgame.v64", {0x37, 0x80, 0x40, 0x12}, 2},
                          {"testgame.n64", {0x40, 0x12, 0x37, 0x80}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes other = read_file(std::string(TESTGAME_DIR) + "/" + c.file);
        ASSERT_EQ(other.size(), image_.size());
        EXPECT_EQ(std::memcmp(other.data(), c.mark, 4), 0);
        for (size_t i = 0; i < other.size(); i += c.group) {
            std::reverse(other.begin() + static_cast<long>(i),
                         other.begin() + static_cast<long>(i) + c.group);
        }
        EXPECT_TRUE(other == image_);
    }
}

} // namespace
