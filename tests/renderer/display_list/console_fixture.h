// A small console memory with an interpreter and state hub over it, a microcode blob of our own
// registered as one family, and writers that lay commands out as the console sees them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <xxhash.h>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/microcode_database.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"
#include "testgame/gfx.h"

namespace RO64::test {

// Owns the memory, the hub that reads it and the interpreter that drives the hub. The hub holds a
// raw pointer into memory, the interpreter one to the hub, and the workload sink captures this, so
// a Console must stay where it was built, and memory must not be resized.
class Console {
public:
    static constexpr uint32_t kSize = 1u << 20;
    static constexpr uint32_t kText = 0x1000; // our microcode's text and data segments
    static constexpr uint32_t kData = 0x3000;
    static constexpr uint32_t kTextSize = 0x100;
    static constexpr uint32_t kDataSize = 0x80;

    // size is in bytes and should be a multiple of 4, since the vector holds size / 4 words.
    // memory is declared before hub, so bytes() is already valid when the hub's description is
    // built.
    explicit Console(uint32_t family = GBIF3DEX2, bool developerMode = false, uint32_t size = kSize)
        : memory(size / 4, 0), hub(StateHubDescription{bytes(), size, developerMode}) {
        interpreter.setStateHub(&hub);
        hub.setWorkloadSink([this](Workload& w) { workloads.push_back(w); });
        registerBlob(family, kText, kData, uint8_t(family));
    }

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(memory.data()); }
    uint32_t size() const { return uint32_t(memory.size() * 4); }

    // Fills a text and a data segment with a pattern and registers their digests as `family`.
    void registerBlob(uint32_t family, uint32_t text, uint32_t data, uint8_t seed,
                      uint8_t pointLighting = 0) {
        // Both multipliers of seed are odd, so two different seeds never give the same bytes. With
        // seed 2, text byte 1 is 62 + 7 = 69.
        for (uint32_t i = 0; i < kTextSize; i++) {
            bytes()[text + i] = uint8_t(seed * 31 + i * 7);
        }
        for (uint32_t i = 0; i < kDataSize; i++) {
            bytes()[data + i] = uint8_t(seed * 17 + i * 3 + 1);
        }
        // The digests are taken from memory as it stands, so both fills must come first, and a
        // later write into either segment breaks the match.
        interpreter.microcodeDatabase().addMicrocode({"test blob", family, {}, pointLighting},
                                                     {kTextSize, XXH3_64bits(bytes() + text, kTextSize)},
                                                     {kDataSize, XXH3_64bits(bytes() + data, kDataSize)});
    }

    void word(uint32_t address, uint32_t value) { memory[address / 4] = value; }
    // Console byte order: the byte at console address a is host byte a ^ 3.
    void byte(uint32_t address, uint8_t value) { bytes()[address ^ 3] = value; }
    // The two halves of a word swap places on the host: half(0x100, 0x1234) and half(0x102,
    // 0x5678) together read back as the word 0x12345678. address must be even.
    void half(uint32_t address, uint16_t value) { std::memcpy(bytes() + (address ^ 2), &value, 2); }

    // A display list under construction at `address`.
    struct List {
        Console& console;
        uint32_t address;
        // Moves 8 bytes per command while address keeps the start, which is what run() needs.
        uint32_t cursor;
        List& operator()(uint32_t w0, uint32_t w1) {
            console.word(cursor, w0);
            console.word(cursor + 4, w1);
            cursor += 8;
            return *this;
        }
        List& operator<<(TgGfx g) { return (*this)(g.w0, g.w1); }
    };
    List list(uint32_t address) { return List{*this, address, address}; }

    // Call before run(). It selects the blob at kText and kData only, not one registered
    // elsewhere.
    void startTask() {
        hub.rsp().reset();
        interpreter.setupMicrocode(kText, kData, true);
    }
    void run(uint32_t address) {
        interpreter.processDisplayList(address,
                                       reinterpret_cast<const DisplayListCommand*>(bytes() + address));
    }

    // Copies out of the hub's current workload, not out of those the sink has collected in
    // workloads.
    std::vector<DrawCall> drawCalls() const {
        std::vector<DrawCall> calls;
        hubWorkload().forEachDrawCall(
            [&](const FramebufferPair&, const Projection&, const DrawCall& c) { calls.push_back(c); });
        return calls;
    }
    const Workload& hubWorkload() const { return const_cast<StateHub&>(hub).workload(); }

    std::vector<uint32_t> memory;
    StateHub hub;
    DisplayListInterpreter interpreter;
    std::vector<Workload> workloads;
};

// Console records: a 16.16 matrix (row vectors), a viewport, standard 16-byte vertices.
struct Vertex {
    int16_t x, y, z, s, t;
    uint8_t r, g, b, a;
};

// Rounds to the nearest 1/65536: 1.5 becomes 0x18000. v must lie within the signed 16-bit integer
// range.
inline int32_t toFixed(double v) {
    return int32_t(std::lround(v * 65536.0));
}

inline void writeMatrix(Console& c, uint32_t address, const double (&m)[4][4]) {
    for (int i = 0; i < 16; i++) {
        const int32_t fixed = toFixed(m[i / 4][i % 4]);
        // Integer halves fill the first 32 bytes and fractions the next 32. For -0.5 (0xFFFF8000)
        // they are 0xFFFF and 0x8000, so the integer half is the floor, not the truncated value.
        c.half(address + 2 * i, uint16_t(uint32_t(fixed) >> 16));
        c.half(address + 32 + 2 * i, uint16_t(fixed & 0xFFFF));
    }
}

inline void writeViewport(Console& c, uint32_t address, int16_t sx, int16_t sy, int16_t sz, int16_t tx,
                          int16_t ty, int16_t tz) {
    const int16_t v[8] = {sx, sy, sz, 0, tx, ty, tz, 0};
    for (int i = 0; i < 8; i++) {
        c.half(address + 2 * i, uint16_t(v[i]));
    }
}

inline void writeVertices(Console& c, uint32_t address, std::initializer_list<Vertex> vertices) {
    uint32_t a = address;
    for (const Vertex& v : vertices) {
        c.half(a + 0, uint16_t(v.x));
        c.half(a + 2, uint16_t(v.y));
        c.half(a + 4, uint16_t(v.z));
        // Bytes 6 and 7 are skipped and keep what memory held, zero in a fresh console.
        c.half(a + 8, uint16_t(v.s));
        c.half(a + 10, uint16_t(v.t));
        c.byte(a + 12, v.r);
        c.byte(a + 13, v.g);
        c.byte(a + 14, v.b);
        c.byte(a + 15, v.a);
        a += 16;
    }
}

} // namespace RO64::test
