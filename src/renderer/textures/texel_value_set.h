// The byte values found in the texels of a palette texture, from which its hash takes the palette
// entries in use. Runs at least one group long are looked up a group of bytes at a time in the values
// found so far (32 bytes with AVX2, 16 with SSE4.1); shorter runs, and every run where neither is
// there, mark a flag byte per value. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RO64 {

enum class TexelSearch : uint8_t { Flags, Groups16, Groups32 };

class TexelValueSet {
public:
    // The widest search the processor runs.
    static TexelSearch fastestSearch();

    // For a 4-bit texture each byte holds two palette indices. `search` is for tests, and never
    // wider than fastestSearch().
    explicit TexelValueSet(bool fourBit, TexelSearch search = fastestSearch())
        : fourBit_(fourBit), search_(search) {}

    // Adds the values of bytes[0, length). True once every palette index is known to be in use, when
    // nothing added later can change the indices found; false says nothing.
    bool add(const uint8_t* bytes, size_t length);

    // Every value added: bit v of word v / 64.
    void values(uint64_t out[4]) const;

    // The palette indices in use: bits 0 to 15 of word 0 for 4-bit textures (the high and the low
    // nibbles of the values), else the values.
    void indices(uint64_t out[4]) const;

private:
    bool addByFlags(const uint8_t* bytes, size_t length);

    bool fourBit_;
    TexelSearch search_;
    bool flagsUsed_ = false;
    size_t sinceFullCheck_ = 0; // bytes marked by flags
    uint64_t grouped_[4] = {};  // the values added a group at a time
    uint8_t flags_[256];        // 1 for each value marked, when flagsUsed_
};

} // namespace RO64
