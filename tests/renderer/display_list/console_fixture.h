// A small console memory with an interpreter and state hub over it, a microcode blob of our own
// registered as one family, and writers that lay commands out as the console sees them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <xxhash.h>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/microcode_database.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/state_hub/state_hub.h"
#include "testgame/gfx.h"

namespace RO64::test {

class Console {
public:
    static constexpr uint32_t kSize = 1u << 20;
    static constexpr uint32_t kText = 0x1000; // our microcode's text and data segments
    static constexpr uint32_t kData = 0x3000;
    static constexpr uint32_t kTextSize = 0x100;
    static constexpr uint32_t kDataSize = 0x80;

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
        for (uint32_t i = 0; i < kTextSize; i++) {
            bytes()[text + i] = uint8_t(seed * 31 + i * 7);
        }
        for (uint32_t i = 0; i < kDataSize; i++) {
            bytes()[data + i] = uint8_t(seed * 17 + i * 3 + 1);
        }
        interpreter.microcodeDatabase().addMicrocode({"test blob", family, {}, pointLighting},
                                                     {kTextSize, XXH3_64bits(bytes() + text, kTextSize)},
                                                     {kDataSize, XXH3_64bits(bytes() + data, kDataSize)});
    }

    void word(uint32_t address, uint32_t value) { memory[address / 4] = value; }
    // Console byte order: the byte at console address a is host byte a ^ 3.
    void byte(uint32_t address, uint8_t value) { bytes()[address ^ 3] = value; }
    void half(uint32_t address, uint16_t value) { std::memcpy(bytes() + (address ^ 2), &value, 2); }

    // A display list under construction at `address`.
    struct List {
        Console& console;
        uint32_t address;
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

    void startTask() {
        hub.rsp().reset();
        interpreter.setupMicrocode(kText, kData, true);
    }
    void run(uint32_t address) {
        interpreter.processDisplayList(address,
                                       reinterpret_cast<const DisplayListCommand*>(bytes() + address));
    }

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

} // namespace RO64::test
