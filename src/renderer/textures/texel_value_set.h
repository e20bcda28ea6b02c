// The byte values found in the texels of a palette texture, from which its hash takes the palette
// entries in use. Runs of 32 bytes and more are looked up 32 bytes at a time in the values found so
// far where the processor has AVX2; shorter runs, and every run elsewhere, mark a flag byte per
// value. Nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RO64 {

class TexelValueSet {
public:
    // For a 4-bit texture each byte holds two palette indices.
    explicit TexelValueSet(bool fourBit) : fourBit_(fourBit) {}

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
    bool flagsUsed_ = false;
    size_t sinceFullCheck_ = 0; // bytes marked by flags
    uint64_t wide_[4] = {};     // the values added 32 bytes at a time
    uint8_t flags_[256];        // 1 for each value marked, when flagsUsed_
};

} // namespace RO64
