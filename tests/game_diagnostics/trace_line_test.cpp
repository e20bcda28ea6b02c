// The trace line's own number and text pieces give the bytes their printf forms give, also where a piece
// meets the end of the buffer; the camera printers built on them print what their format strings say.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/diagnostics/trace_line.h"
#include "game/diagnostics/ud4_pivot.h"

namespace {

using velto_diag::TraceLine;

// Text built from TraceLine's own pieces is compared with text formatted by printf. Plain numbers
// are checked against a vsnprintf helper, and cuts at the end of the buffer against a second
// TraceLine filled through its format call. For the camera printers, a fixture lays out a small
// guest memory, and the expected text is rebuilt from that same memory with the fixture's own
// readers, so printer and reference share the data but not the code that reads it.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    // Longer text would be cut here without a sign, which is why the camera reference is joined
    // from several short calls.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

TEST(TraceLinePieces, NumbersMatchTheirPrintfForms) {
    // INT32_MIN has no positive counterpart in 32 bits, so a digit loop that simply negated its
    // input would fail on it.
    const int32_t signed_values[] = {0,     1,          -1,        9,         10,           -10,
                                     99999, 1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (int32_t v : signed_values) {
        TraceLine line;
        line.dec(v);
        EXPECT_EQ(line.text(), printed("%d", v));
    }
    // The values sit on both sides of the places where a hex digit is added, such as 0xFF and
    // 0x100. The width is a minimum, never a cut: 0xF with width 2 gives "0f", while 0x100 gives
    // "100". Without a width, hex pads to eight digits.
    const uint32_t words[] = {0,          1,          0xF,        0x10,       0xFF,       0x100,
                              0xFFF,      0x1000,     0xFFFF,     0x10000,    0xABCDEF,   0x1234567,
                              0x7FFFFFFF, 0x80000000, 0xDEADBEEF, 0xFFFFFFFF, 1000000000, 4294967295u};
    for (uint32_t v : words) {
        SCOPED_TRACE(v);
        TraceLine line;
        line.udec(v).text("|").hex(v, 1).text("|").hex(v, 2).text("|").hex(v, 4).text("|").hex(v);
        EXPECT_EQ(line.text(), printed("%u|%x|%02x|%04x|%08x", v, v, v, v, v));
    }
}

// A piece that does not fit is cut where a printf piece is: what fits, then "...", and nothing after.
TEST(TraceLinePieces, APieceAtTheEndIsCutAsAPrintfPieceIs) {
    const std::string filler(4000, 'x');
    // The head is 4080 to 4090 characters long and 26 more follow it, so each step makes the end
    // of the buffer fall on a different character of the pieces.
    for (size_t lead = 80; lead <= 90; ++lead) {
        SCOPED_TRACE(lead);
        TraceLine fast, slow;
        const std::string head = filler.substr(0, lead) + filler;
        fast.add("%s", head.c_str());
        slow.add("%s", head.c_str());
        // Four separate pieces stand against one format call. After the piece that is cut, the
        // later ones must add nothing, or the fast line would go on behind its "...".
        fast.field(" n=", 0xDEADBEEF).dec(INT32_MIN).text("tail");
        slow.add(" n=%08x%d%s", 0xDEADBEEF, INT32_MIN, "tail");
        EXPECT_EQ(std::string(fast.text(), fast.size()), std::string(slow.text(), slow.size()));
        // Only the fast line gets this text; it must still equal the untouched slow one, which
        // shows that a cut line stays closed.
        fast.text("more");
        EXPECT_EQ(std::string(fast.text(), fast.size()), std::string(slow.text(), slow.size()));
    }
}

// A small console memory: each guest word at its address's offset, as the console's memory holds it.
class CameraPrinters : public ::testing::Test {
protected:
    static constexpr uint32_t kNode = 0x80200000, kP4 = 0x80201000, kP14 = 0x80202000, kP3C = 0x80203000,
                              kP4C = 0x80204000, kP5C = 0x80205000, kP60 = 0x80206000, kTarget = 0x80207000;
    // The 8 MiB match the range that valid accepts: the last word, 0x807FFFFC, masks to offset
    // 0x7FFFFC. put makes no such check, so its callers must stay inside that range.
    std::vector<uint8_t> memory = std::vector<uint8_t>(8u << 20, 0);
    uint8_t* rdram() { return memory.data(); }
    void put(uint32_t address, uint32_t word) { std::memcpy(&memory[address & 0x1FFFFFFF], &word, 4); }
    static bool valid(uint32_t p) { return (p & 3) == 0 && p >= 0x80000000u && p <= 0x807FFFFCu; }
    // The word, half and byte through the guest word check (0 where the word holding them fails).
    uint32_t at(uint32_t address) {
        uint32_t word = 0;
        if (valid(address)) {
            std::memcpy(&word, &memory[address & 0x1FFFFFFF], 4);
        }
        return word;
    }
    // Words are stored in host order, so the half at the lower guest address is the upper 16 bits.
    // With 0x00A1B2C3 at +0x10, the half at +0x12 is 0xB2C3.
    uint32_t half_at(uint32_t address) {
        return (address & 2) != 0 ? at(address & ~3u) & 0xFFFF : at(address) >> 16;
    }
    uint32_t byte_at(uint32_t address) {
        // On a little-endian host, flipping the low two address bits finds the guest's byte: +0x11
        // of 0x00A1B2C3 reads offset +0x12 and gives 0xA1.
        return valid(address & ~3u) ? memory[(address & 0x1FFFFFFF) ^ 3] : 0;
    }
    // Each offset within a block gets a different word, so a printer that reads the wrong field
    // prints different text. The two words set last give the single-byte fields known values,
    // among them 00, which needs its padding.
    void SetUp() override {
        for (uint32_t i = 0; i < 0x100; i += 4) {
            put(kNode + i, 0x3F800000u + i);
            for (uint32_t base : {kP4, kP14, kP3C, kP4C, kP5C, kP60, kTarget}) {
                put(base + i, base ^ (i * 0x01010101u));
            }
        }
        put(kP3C + 0x10, 0x00A1B2C3u);
        put(kP3C + 0x1C, 0xFF000000u);
    }

    // The camera node piece as its format strings give it (the pointer fields of the node decide the
    // optional parts).
    std::string reference(uint32_t node) {
        const auto w = [&](uint32_t offset) { return at(node + offset); };
        const uint32_t p4 = w(4), p14 = w(0x14), target = w(0x30), p3c = w(0x3C), p4c = w(0x4C),
                       p5c = w(0x5C), p60 = w(0x60);
        std::string s =
            printed(" node=%08x +4=%08x +14=%08x +28=%08x +30=%08x", node, p4, p14, w(0x28), target);
        s += printed(" +3c=%08x +4c=%08x +5c=%08x +60=%08x", p3c, p4c, p5c, p60);
        // These two fields are printed even when their pointers are bad, with 0 as the value. The
        // parts further down are left out whole instead.
        s += printed(" *5c=%08x +4.2e=%04x", at(p5c), valid(p4) ? half_at(p4 + 0x2E) : 0u);
        s += printed(" n74=%08x,%08x,%08x n80=%08x,%08x,%08x", w(0x74), w(0x78), w(0x7C), w(0x80), w(0x84),
                     w(0x88));
        if (valid(target)) {
            s += printed(" tgt=%08x,%08x,%08x", at(target + 4), at(target + 8), at(target + 12));
        }
        if (valid(p14)) {
            s += printed(" p14c=%08x p14_10=%08x", at(p14 + 0xC), at(p14 + 0x10));
        }
        if (valid(p3c)) {
            s += printed(" p3c0=%08x p3c4=%08x p3c8=%08x p3c10=%02x p3c11=%02x p3c12=%02x p3c1c=%02x",
                         at(p3c), at(p3c + 4), at(p3c + 8), byte_at(p3c + 0x10), byte_at(p3c + 0x11),
                         byte_at(p3c + 0x12), byte_at(p3c + 0x1C));
        }
        if (valid(p4c)) {
            s += printed(" p4cC=%08x", at(p4c + 0xC));
        }
        if (valid(p60)) {
            s += printed(" p60_0=%08x p60_4=%08x p60_8=%08x", at(p60), at(p60 + 4), at(p60 + 8));
        }
        return s;
    }
};

TEST_F(CameraPrinters, TheNodeAndVectorPiecesPrintTheirFormats) {
    struct Case {
        const char* what;
        uint32_t p4, p14, target, p3c, p4c, p5c, p60;
    };
    // The unreadable pointers fail in different ways: below the memory, above it, or not
    // word-aligned. In the last case the pointers themselves are valid, but +0x10 from 0x807FFFF0
    // is already outside, so p14_10 prints as 0 while its part stays in the line.
    const Case cases[] = {
        {"every pointer readable", kP4, kP14, kTarget, kP3C, kP4C, kP5C, kP60},
        {"none readable", 0, 0x80000002, 0x7FFFFFFC, 0x80800000, 1, 0xFFFFFFFF, 0x12345678},
        {"some", kP4, 0, kTarget, 0, kP4C, 0, kP60},
        {"the last words of memory", 0x807FFFFC, 0x807FFFF0, 0x807FFFF0, 0x807FFFE0, 0x807FFFF0, 0x807FFFFC,
         0x807FFFF4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(kNode + 4, c.p4);
        put(kNode + 0x14, c.p14);
        put(kNode + 0x30, c.target);
        put(kNode + 0x3C, c.p3c);
        put(kNode + 0x4C, c.p4c);
        put(kNode + 0x5C, c.p5c);
        put(kNode + 0x60, c.p60);
        TraceLine line;
        velto_diag::diag_print_camera_node(rdram(), line, kNode);
        EXPECT_EQ(line.text(), reference(kNode));
    }
    struct Vector {
        uint32_t address;
        std::string want;
    };
    // A vector is all or nothing: one word outside the memory turns the whole piece into "none",
    // unlike the node's fields, where a single unreadable word prints as 0.
    const Vector vectors[] = {
        {kNode + 0x74, printed(" v=%08x,%08x,%08x", at(kNode + 0x74), at(kNode + 0x78), at(kNode + 0x7C))},
        {kNode + 0x76, " v=none"},
        {0x807FFFF8, " v=none"}, // the third word lies past the memory
        {0, " v=none"},
    };
    for (const Vector& v : vectors) {
        TraceLine line;
        velto_diag::diag_print_vector(rdram(), line, "v", v.address);
        EXPECT_EQ(line.text(), v.want) << std::hex << v.address;
    }
    TraceLine none;
    // Two bytes off makes the node address misaligned, so the printer must give up before it reads
    // any field.
    velto_diag::diag_print_camera_node(rdram(), none, kNode + 2);
    EXPECT_STREQ(none.text(), " node=none");
    TraceLine state;
    velto_diag::diag_print_game_state(rdram(), state, INT32_MIN);
    EXPECT_STREQ(state.text(), " glidx=-2147483648 mode=0 map=0 stage=0 sub=0");
}

} // namespace
