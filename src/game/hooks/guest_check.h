// The one checked way the game-layer hooks read and write the game's memory. Each feature keeps its
// own bounds (a camera record may be any 100 bytes of the first 8 MiB, an object or a player record
// must be word-aligned with room behind it); all of them widen to the expanded game heap
// 0x8080C000..0x80FFFFFF while that heap is in force. A read that fails its check answers 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "game/options/port_features.h"
#include "runtime/guest_memory.h"

namespace velto_hooks {

inline constexpr uint32_t kExpandedHeapStart = 0x8080C000;
inline constexpr uint32_t kExpandedOffset = 0x00800000; // distance between the two ranges' ends

// The expanded game heap is in force for this run.
inline bool expanded_heap() {
    return velto_memory::expanded_memory_state.load(std::memory_order_relaxed) == 1;
}

class GuestCheck {
public:
    explicit GuestCheck(uint8_t* rdram) : memory_(rdram), expanded_(expanded_heap()) {}
    GuestCheck(uint8_t* rdram, bool expanded) : memory_(rdram), expanded_(expanded) {}

    uint8_t* rdram() const { return memory_.rdram(); }
    const recomp::GuestMemory& memory() const { return memory_; }
    bool expanded() const { return expanded_; }

    // A word-aligned address whose last allowed value in the first 8 MiB is `last` (and last + 8 MiB
    // in the expanded heap).
    bool aligned_in(uint32_t address, uint32_t last) const {
        if ((address & 3) != 0) {
            return false;
        }
        if (address >= recomp::kGuestBase && address <= last) {
            return true;
        }
        return expanded_ && address >= kExpandedHeapStart && address <= last + kExpandedOffset;
    }
    // Word-aligned with room for `bytes` before the end of RAM.
    bool room(uint32_t address, uint32_t bytes) const { return aligned_in(address, 0x80800000u - bytes); }
    // Game objects (camera and player objects of the analog camera).
    bool object(uint32_t address) const { return aligned_in(address, 0x807FFBFF); }
    // Player records and words of the two-player support.
    bool record(uint32_t address) const { return aligned_in(address, 0x807FFDFF); }
    bool word(uint32_t address) const { return aligned_in(address, 0x807FFFFC); }

    // The culling rule: `bytes` at `address`, any alignment, in the cached or uncached segment of the
    // first 8 MiB (or the expanded heap). Answers the cached address the bytes are read at.
    std::optional<uint32_t> span(uint32_t address, uint32_t bytes) const {
        const uint64_t end = uint64_t{address} + bytes - 1;
        if (bytes == 0 || address < 0x80000000u || end > 0xBFFFFFFFu) {
            return std::nullopt;
        }
        const uint32_t physical = address & 0x9FFFFFFF;
        const uint64_t last = uint64_t{physical} + bytes - 1;
        const bool low = last <= 0x807FFFFF;
        const bool high = expanded_ && physical >= kExpandedHeapStart && physical <= 0x81000000u - bytes;
        if (!low && !high) {
            return std::nullopt;
        }
        return 0x80000000u | (physical & 0xFFFFFF);
    }

    // `count` words under the culling rule in one check, for records read whole on hot paths; false,
    // with nothing written, when the span fails or is not word-aligned.
    bool span_words(uint32_t address, uint32_t* out, uint32_t count) const {
        // The usual case first: aligned in the cached segment's first 8 MiB, where the span is the address.
        if ((address & 3) == 0 && address >= recomp::kGuestBase &&
            uint64_t{address} + uint64_t{4} * count <= 0x80800000u) {
            std::memcpy(out, memory_.rdram() + (address - recomp::kGuestBase), size_t{4} * count);
            return true;
        }
        const auto at = span(address, 4 * count);
        if (!at || (*at & 3) != 0 || !recomp::guest_range_valid(*at, uint64_t{4} * count)) {
            return false;
        }
        std::memcpy(out, memory_.rdram() + (*at - recomp::kGuestBase), size_t{4} * count);
        return true;
    }

    // Plain reads of checked addresses (0 when the address is outside console memory).
    uint32_t u32(uint32_t address) const {
        if ((address & 3) == 0) {
            return memory_.read_u32(address).value_or(0);
        }
        uint8_t bytes[4];
        if (!memory_.read(address, bytes, 4)) {
            return 0;
        }
        return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    }
    uint16_t u16(uint32_t address) const {
        // An aligned halfword (the game's mode and map words) is one host halfword under the byte-lane
        // rule: guest bytes A and A + 1 sit at host offsets A ^ 3 and A ^ 2, high byte above.
        if ((address & 1) == 0 && recomp::guest_range_valid(address, 2)) {
            uint16_t half;
            std::memcpy(&half, memory_.rdram() + ((address - recomp::kGuestBase) ^ 2), 2);
            return half;
        }
        uint8_t bytes[2];
        if (!memory_.read(address, bytes, 2)) {
            return 0;
        }
        return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    uint8_t u8(uint32_t address) const { return memory_.read_u8(address).value_or(0); }
    float f32(uint32_t address) const {
        const uint32_t bits = u32(address);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    bool put_u32(uint32_t address, uint32_t value) const { return memory_.write_u32(address, value); }
    bool put_u16(uint32_t address, uint16_t value) const {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return memory_.write(address, bytes, 2);
    }
    bool put_u8(uint32_t address, uint8_t value) const { return memory_.write_u8(address, value); }
    bool put_f32(uint32_t address, float value) const {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return put_u32(address, bits);
    }

    // Reads through the culling rule: 0 when the span fails.
    float checked_f32(uint32_t address) const {
        const auto at = span(address, 4);
        return at ? f32(*at) : 0.0f;
    }
    uint32_t checked_u32(uint32_t address) const {
        const auto at = span(address, 4);
        return at ? u32(*at) : 0;
    }
    // Reads through a word-aligned rule: 0 when the check fails.
    uint32_t word_at(uint32_t address) const { return word(address) ? u32(address) : 0; }

private:
    recomp::GuestMemory memory_;
    bool expanded_;
};

// Game words several hooks read.
namespace game {
inline constexpr uint32_t kGameMode = 0x80127632;    // 16-bit: 3 gameplay, 5 attract demo
inline constexpr uint32_t kSceneByte = 0x8012762C;   // 27 turns the hooks' changes off
inline constexpr uint32_t kCurrentMap = 0x80132DC2;  // 16-bit
inline constexpr uint32_t kEntrance = 0x80132DC8;    // 16-bit
inline constexpr uint32_t kTransition = 0x80127642;  // 8-bit
inline constexpr uint32_t kPlayerCount = 0x801276D2; // 16-bit
inline constexpr uint32_t kPlayerTable = 0x80135490; // four words
inline constexpr uint32_t kActiveCamera = 0x8012D500;
inline constexpr uint8_t kSceneOff = 27;
} // namespace game

} // namespace velto_hooks
