// A reference decoder of BC7 blocks (all eight modes) as the published format defines them, for
// comparing what the GPU's sampler makes of the blocks a texture was loaded with, and a writer of
// block bit fields for building blocks by hand.
#pragma once

#include <cstdint>

namespace RO64::test {

// Decodes one 16-byte block into sixteen RGBA8 texels, row by row. A block with no mode (a first byte
// of 0) decodes to zeros.
void decodeBc7Block(const uint8_t block[16], uint8_t texels[16][4]);

// Packs fields into a block, least significant bit first, the way the decoder reads them.
class Bc7BlockWriter {
public:
    void put(uint32_t value, uint32_t bits) {
        for (uint32_t i = 0; i < bits; i++, position_++) {
            if ((value >> i) & 1) {
                block[position_ / 8] |= uint8_t(1u << (position_ % 8));
            }
        }
    }
    uint32_t position() const { return position_; }

    uint8_t block[16] = {};

private:
    uint32_t position_ = 0;
};

} // namespace RO64::test
