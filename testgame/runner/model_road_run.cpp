/*
 * Turns what the game left in console memory into host-side text and raw bytes. The reads go
 * through read_results_word, which is given offsets relative to TG_RESULTS_ADDRESS, so ledgers at
 * other addresses are rebased by subtracting it first. The ledger text is built section by
 * section: counts, matrices, call entries and feather rows, then enable and demo rows if the
 * variant word has their bits. The memory copy uses the same reader, so both outputs see the same
 * word values.
 */
#include "testgame/runner/model_road_run.h"

#include <algorithm>
#include <cstdio>

#include "testgame/model_road.h"
#include "testgame/results.h"
#include "testgame/runner/game_report.h"

namespace testgame {

std::string model_road_ledger(const uint8_t* rdram) {
    constexpr uint32_t base = TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS;
    auto word = [&](uint32_t offset) { return read_results_word(rdram, base + offset); };
    // Holds one formatted piece at a time, and snprintf cuts off whatever does not fit. The widest
    // piece is the feather row: with a five-digit frame number it takes 95 characters plus the
    // terminator, exactly 96, so another field there needs a larger buffer.
    char line[96];
    std::string text;
    const uint32_t calls = word(TG_ROAD_ENTRY_COUNT);
    std::snprintf(line, sizeof(line), "frames %u\ncalls %u\n", word(TG_ROAD_FRAMES), calls);
    text += line;
    for (const auto& [name, offset] :
         {std::pair{"fixed", TG_ROAD_FIXED}, std::pair{"composed", TG_ROAD_COMPOSED}}) {
        text += name;
        for (uint32_t i = 0; i < 16; ++i) {
            std::snprintf(line, sizeof(line), " %08X", word(offset + 4 * i));
            text += line;
        }
        text += '\n';
    }
    // The count printed in the header is not clamped, so it can exceed the number of entry lines
    // below it. The clamp keeps the reads inside the ledger's TG_ROAD_MAX_ENTRIES slots.
    for (uint32_t i = 0; i < std::min(calls, TG_ROAD_MAX_ENTRIES); ++i) {
        const uint32_t at = TG_ROAD_LEDGER + i * TG_ROAD_ENTRY_SIZE;
        std::snprintf(line, sizeof(line), "%08X %08X %08X %08X\n", word(at), word(at + 4), word(at + 8),
                      word(at + 12));
        text += line;
    }
    // The feather ledger: frame, then the frame's words as the game wrote them.
    constexpr uint32_t feather = TG_FEATHER_ADDRESS - TG_RESULTS_ADDRESS;
    for (uint32_t f = 0; f < std::min(word(TG_ROAD_FRAMES), TG_FEATHER_MAX_FRAMES); ++f) {
        const uint32_t at = feather + f * TG_FEATHER_ENTRY_SIZE;
        auto w = [&](uint32_t field) { return read_results_word(rdram, at + field); };
        std::snprintf(line, sizeof(line), "feather %u %08X %08X %08X %08X %08X %08X %08X %08X %08X\n",
                      w(TG_FEATHER_FRAME), w(TG_FEATHER_TIME), w(TG_FEATHER_CLIP), w(TG_FEATHER_Q107_Z),
                      w(TG_FEATHER_Q107_W), w(TG_FEATHER_S108_X), w(TG_FEATHER_T107_X), w(TG_FEATHER_H103),
                      w(TG_FEATHER_Q103_Y), w(TG_FEATHER_Q103_W));
        text += line;
    }
    // The enable ledger, when the variant ran its step: frame, then the frame's words.
    if ((word(TG_ROAD_VARIANT) & TG_ROAD_ENABLE) != 0) {
        constexpr uint32_t enable = TG_ENABLE_ADDRESS - TG_RESULTS_ADDRESS;
        for (uint32_t f = 0; f < std::min(word(TG_ROAD_FRAMES), TG_ENABLE_MAX_FRAMES); ++f) {
            const uint32_t at = enable + f * TG_ENABLE_ENTRY_SIZE;
            auto w = [&](uint32_t field) { return read_results_word(rdram, at + field); };
            // The frame number here is the slot index counted from 1; the feather rows print the
            // frame word stored in their entry instead.
            std::snprintf(line, sizeof(line), "enable %u %08X %08X %08X %08X %08X %08X %08X\n", f + 1,
                          w(TG_ENABLE_SELF), w(TG_ENABLE_BUTTON_ID), w(TG_ENABLE_HELD), w(TG_ENABLE_WORD0),
                          w(TG_ENABLE_BEFORE), w(TG_ENABLE_AFTER), w(TG_ENABLE_RESULT));
            text += line;
        }
    }
    // The demo ledger, when the variant played the demos: frame, then the frame's words; then the demo
    // input records by ordinal, their six bytes as the game wrote them.
    if ((word(TG_ROAD_VARIANT) & TG_ROAD_DEMO) != 0) {
        constexpr uint32_t demo = TG_DEMO_ADDRESS - TG_RESULTS_ADDRESS;
        // Derived from the entry size, so a row prints the whole entry even if words are added to
        // it.
        constexpr uint32_t fields = TG_DEMO_ENTRY_SIZE / 4;
        for (uint32_t f = 0; f < std::min(word(TG_ROAD_FRAMES), TG_DEMO_MAX_FRAMES); ++f) {
            text += "demo";
            for (uint32_t i = 0; i < fields; ++i) {
                std::snprintf(line, sizeof(line), " %08X",
                              read_results_word(rdram, demo + f * TG_DEMO_ENTRY_SIZE + 4 * i));
                text += line;
            }
            text += '\n';
        }
        // Starts twelve records before TG_DEMO_RECORDS. The count is cast to signed because an
        // unsigned comparison would turn -12 into a huge value and the loop would never run.
        for (int32_t k = -12; k < static_cast<int32_t>(TG_DEMO_RECORD_COUNT); ++k) {
            // The cast wraps for negative ordinals and the addition wraps back: k = -2 gives
            // 0xFFFFFFF4, which lands 12 bytes before the base.
            const uint32_t at = TG_DEMO_RECORDS + static_cast<uint32_t>(6 * k);
            std::snprintf(line, sizeof(line), "demo-record %d ", k);
            text += line;
            for (uint32_t i = 0; i < 6; ++i) {
                // Six-byte records cannot all start on a word boundary, so each byte is taken from
                // the aligned word around it. The lowest address is the word's top byte: an
                // address ending in binary 01 is shifted down by 16.
                const uint32_t word_at = (at + i) & ~3u;
                const uint32_t value = read_results_word(rdram, word_at - TG_RESULTS_ADDRESS);
                std::snprintf(line, sizeof(line), "%02x", (value >> (8 * (3 - ((at + i) & 3)))) & 0xFF);
                text += line;
            }
            text += '\n';
        }
    }
    return text;
}

std::string console_memory(const uint8_t* rdram) {
    constexpr uint32_t bytes = 8u << 20;
    std::string memory(bytes, '\0');
    for (uint32_t at = 0; at < bytes; at += 4) {
        // Rebases an offset from 0x80000000 to one from the results address. Below the results
        // area the subtraction wraps, and adding TG_RESULTS_ADDRESS in 32 bits gives 0x80000000 +
        // at again.
        const uint32_t word = read_results_word(rdram, at - (TG_RESULTS_ADDRESS - 0x80000000u));
        for (uint32_t i = 0; i < 4; ++i) {
            // Writes the top byte first whatever the host's byte order: 0x12345678 becomes 12 34
            // 56 78.
            memory[at + i] = static_cast<char>(word >> (24 - 8 * i));
        }
    }
    return memory;
}

} // namespace testgame
