// Relocation against the cross linker: an overlay written in MIPS assembly is linked at 0 (what the
// cartridge stores), at the overlay area and at two heap addresses. Conversion must turn the cartridge's
// form into the overlay-area link word for word, plain or compressed, and the game's relocator must turn
// the converted record into the link at whatever address the game loaded it to. The relocation entries
// are the ones the cross readelf lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cartridge_fixture.h"
#include "game/integration/overlays.h"
#include "runtime/cartridge.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "tree_paths.h"

namespace {

using namespace integration_test;

// Files in this folder are named by link base: 0x0.bin holds the code bytes linked at 0, and
// 0x0.elf is the link whose relocations are listed.
const std::string kDir = LINKED_OVERLAY_DIR;

// A file that can't be opened gives an empty vector and no error, so a caller that indexes the
// result has to check its size first.
std::vector<uint8_t> linked_code(const std::string& base) {
    std::ifstream in(kDir + "/" + base + ".bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Words are read big-endian. One to three bytes left over at the end are dropped. Comparing words
// instead of bytes makes a failed test print whole instructions.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        words.push_back(get_be32(bytes, at));
    }
    return words;
}

// The link's relocations as `readelf -r` lists them, in its order.
std::vector<Reloc> readelf_relocations(const std::string& elf) {
    // If readelf can't be started, the list stays empty.
    std::vector<Reloc> relocs;
    std::string command = MIPS_READELF;
    command.append(" -rW ").append(elf);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return relocs;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        unsigned offset = 0, info = 0;
        char type[64] = {};
        // Only relocation rows begin with two hex numbers and a type name, so titles and column
        // headings fail the scan and are skipped. The width 63 leaves room for the terminator in
        // `type`.
        if (std::sscanf(line, "%8x %8x %63s", &offset, &info, type) != 3) {
            continue;
        }
        const std::string name = type;
        // These are the type numbers the cartridge packs into the low bits of its relocation
        // entries. Any unknown name falls through to 3, so the check below accepts 3 only for
        // R_MIPS_LO16.
        const uint8_t kind = name == "R_MIPS_32"     ? 0
                             : name == "R_MIPS_26"   ? 1
                             : name == "R_MIPS_HI16" ? 2
                                                     : 3;
        EXPECT_TRUE(kind != 3 || name == "R_MIPS_LO16") << name;
        relocs.push_back({offset, kind});
    }
    ::pclose(pipe);
    return relocs;
}

// The cartridge's overlay 2: the link at 0 with the readelf entries.
Overlay linked_overlay(bool compressed) {
    Overlay o;
    o.name = "linked";
    o.compressed = compressed;
    // Entries are code offsets here, as in the link at 0. After relocation they are addresses: for
    // code at 0x80257F40 the helper's entry reads 0x80257F74.
    o.entries = {0, 0x34}; // start and helper
    o.code = words_of(linked_code("0x0"));
    o.relocs = readelf_relocations(kDir + "/0x0.elf");
    return o;
}

// The three numbers are bytes: `record` and `code` are offsets from the start of `flat`, and
// `length` covers the whole record, header included.
struct Converted {
    std::vector<uint8_t> flat;
    uint32_t record = 0, length = 0, code = 0;
};

Converted convert(bool compressed) {
    // An overlay in front makes the linked one number 2, so its table words are not the first
    // pair.
    Overlay first;
    first.name = "first";
    const Cartridge cartridge({first, linked_overlay(compressed)});
    Converted c;
    std::string error;
    EXPECT_TRUE(velto::preprocess_rom_image(cartridge.image, c.flat, std::nullopt, &error)) << error;
    const size_t table = (velto::kCartridgeFrontSize + 64 * (1 + 2 + 3 + 4) + 15) & ~size_t{15};
    // Overlay n lies between table words n - 1 and n, both relative to the table. Overlay 2
    // therefore starts at the word at +4 and ends at the word at +8.
    c.record = static_cast<uint32_t>(table + get_be32(c.flat, table + 4));
    c.length = get_be32(c.flat, table + 8) - get_be32(c.flat, table + 4);
    velto::OverlayHeader header;
    std::copy_n(c.flat.begin() + c.record, 16, header.bytes);
    // The code offset counts from the end of the 16-byte header, hence the extra 16.
    c.code = c.record + 16 + static_cast<uint32_t>(velto::overlay_code_offset(header));
    return c;
}

void no_op(uint8_t*, GuestCpuContext*) {}

// A low half with bit 15 set is added as a negative number, so its high half must be one larger:
// 0x8080F000 is built from 0x8081 and 0xF000. Without such pairs in the fixture, a relocator that
// forgets this carry would still pass the tests below.
TEST(LinkedOverlay, TheFixtureHasLowHalvesFromTheUpperRange) {
    const std::vector<uint32_t> code = words_of(linked_code("0x0"));
    // Checked before the loop, which indexes the words by relocation offset.
    ASSERT_EQ(code.size(), 24u);
    int upper = 0;
    for (const Reloc& r : linked_overlay(false).relocs) {
        upper += r.type == 3 && (code[r.offset / 4] & 0x8000) != 0;
    }
    EXPECT_GE(upper, 2);
}

TEST(LinkedOverlay, ConversionReproducesTheOverlayAreaLink) {
    const std::vector<uint8_t> expected = linked_code("0x80800000");
    for (bool compressed : {false, true}) {
        const Converted c = convert(compressed);
        // Keeps the iterator range below inside the image.
        ASSERT_LE(c.code + expected.size(), c.flat.size());
        EXPECT_EQ(words_of({c.flat.begin() + c.code, c.flat.begin() + c.code + expected.size()}),
                  words_of(expected))
            << (compressed ? "compressed" : "plain");
    }
}

TEST(LinkedOverlay, RelocationReproducesTheLinkAtTheLoadAddress) {
    recomp::ConsoleMemory console;
    ASSERT_TRUE(console.valid());
    const recomp::GuestMemory memory(console.rdram());
    recomp::init_overlays();
    recomp::override_function(0x8002E660, no_op); // the cache flushes after relocating
    recomp::override_function(0x80030AB0, no_op);
    Converted c = convert(true);
    // Distance from the record's start to its code, the same wherever the record is loaded.
    const uint32_t in_record = c.code - c.record;
    // The bytes move out of `c.flat` here, so they are read back through get_rom. The offsets in
    // `c` stay valid.
    recomp::set_rom(std::move(c.flat));
    const std::span<const uint8_t> flat = recomp::get_rom();

    // At the second address the 0x60 bytes of code run from 0x803FFFF0 to 0x80400050, so labels on
    // either side of the 64 KiB boundary need different high halves.
    for (const char* base : {"0x80257F40", "0x803FFFF0"}) {
        const std::vector<uint8_t> expected = linked_code(base);
        const uint32_t address = static_cast<uint32_t>(std::stoul(base, nullptr, 16));
        const uint32_t record = address - in_record;
        // Relocation changes the record in place, so each address starts from a fresh copy.
        for (uint32_t i = 0; i < c.length; ++i) {
            memory.write_u8(record + i, flat[c.record + i]);
        }
        memory.write_u8(record + 0x2C, 0), memory.write_u8(record + 0x2D, 2); // the overlay's number
        GuestCpuContext ctx{};
        // A 32-bit address is held sign-extended in a 64-bit register: 0x80257F40 would be
        // 0xFFFFFFFF80257F40. The second argument stays 0, which selects the code's own address as
        // the base.
        ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(record)));
        velto::ovl_relocate(console.rdram(), &ctx);

        std::vector<uint32_t> got;
        for (uint32_t at = 0; at < expected.size(); at += 4) {
            got.push_back(memory.read_u32(address + at).value_or(0));
        }
        EXPECT_EQ(got, words_of(expected)) << base;
        // The two entries and the word at 0x34 must hold addresses now, no longer offsets.
        EXPECT_EQ(memory.read_u32(record + 0x38).value_or(0), address) << base;
        EXPECT_EQ(memory.read_u32(record + 0x3C).value_or(0), address + 0x34) << base;
        EXPECT_EQ(memory.read_u32(record + 0x34).value_or(0), address) << base;
    }
}

} // namespace
