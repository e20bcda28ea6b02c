/*
 * Copies bytes, fills ranges and reads text between host buffers and console memory. Each
 * operation checks its guest range first, then works on offsets from the guest base, swapping byte
 * lanes as it goes.
 */
#include "runtime/guest_memory.h"

#include <cstring>

namespace recomp {

namespace {

uint64_t offset_of(uint32_t address) {
    // Needs an address at or above the guest base, or the subtraction wraps; callers check the
    // range beforehand.
    return uint64_t{address} - kGuestBase;
}

} // namespace

bool GuestMemory::write(uint32_t address, const void* src, size_t length) const {
    if (!guest_range_valid(address, length)) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    uint64_t offset = offset_of(address);
    size_t i = 0;
    // Head bytes up to a word boundary, then whole words (big-endian source to a host-order word).
    for (; i < length && (offset & 3) != 0; ++i, ++offset) {
        // Six bytes written to 0x80000003 split as one head byte (offset 3, host byte 0), one
        // whole word at offset 4 and one tail byte (offset 8, host byte 11).
        rdram_[offset ^ 3] = in[i];
    }
    for (; i + 4 <= length; i += 4, offset += 4) {
        const uint32_t word = (uint32_t{in[i]} << 24) | (uint32_t{in[i + 1]} << 16) |
                              (uint32_t{in[i + 2]} << 8) | uint32_t{in[i + 3]};
        // `memcpy` keeps the word store free of aliasing trouble; source bytes 12 34 56 78 become
        // the value 0x12345678.
        std::memcpy(rdram_ + offset, &word, 4);
    }
    for (; i < length; ++i, ++offset) {
        rdram_[offset ^ 3] = in[i];
    }
    return true;
}

bool GuestMemory::read(uint32_t address, void* dst, size_t length) const {
    if (!guest_range_valid(address, length)) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(dst);
    uint64_t offset = offset_of(address);
    size_t i = 0;
    for (; i < length && (offset & 3) != 0; ++i, ++offset) {
        out[i] = rdram_[offset ^ 3];
    }
    for (; i + 4 <= length; i += 4, offset += 4) {
        uint32_t word;
        std::memcpy(&word, rdram_ + offset, 4);
        out[i] = static_cast<uint8_t>(word >> 24);
        out[i + 1] = static_cast<uint8_t>(word >> 16);
        out[i + 2] = static_cast<uint8_t>(word >> 8);
        out[i + 3] = static_cast<uint8_t>(word);
    }
    for (; i < length; ++i, ++offset) {
        out[i] = rdram_[offset ^ 3];
    }
    return true;
}

bool GuestMemory::fill(uint32_t address, uint8_t value, size_t length) const {
    if (!guest_range_valid(address, length)) {
        return false;
    }
    const uint64_t offset = offset_of(address);
    for (size_t i = 0; i < length; ++i) {
        rdram_[(offset + i) ^ 3] = value;
    }
    return true;
}

std::optional<std::string> GuestMemory::read_string(uint32_t address, size_t limit) const {
    if (!guest_range_valid(address, 1)) {
        return std::nullopt;
    }
    // At least 1 after the check above: 0x9FFFFFFE leaves 2 bytes, so text without a terminator
    // ends there instead of running on.
    const uint64_t available = kGuestCommittedEnd - address;
    const uint64_t cap = available < limit ? available : limit;
    const uint64_t offset = offset_of(address);
    std::string text;
    for (uint64_t i = 0; i < cap; ++i) {
        const char c = static_cast<char>(rdram_[(offset + i) ^ 3]);
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

std::string read_guest_string(uint8_t* rdram, GuestCpuContext* ctx) {
    // The cast drops the sign extension: a register holding 0xFFFFFFFF80001000 yields address
    // 0x80001000.
    return GuestMemory(rdram).read_string(static_cast<uint32_t>(ctx->gpr[4])).value_or(std::string{});
}

} // namespace recomp
