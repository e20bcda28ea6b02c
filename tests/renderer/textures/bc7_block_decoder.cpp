/*
 * Turns a 16-byte block into sixteen RGBA texels by reading its bits strictly in storage order.
 * The lowest set bit of the first byte picks a row of the mode table, and that row's widths drive
 * one sequential reader through the partition, rotation, endpoints, P-bits and indices. The reader
 * keeps the sole position, so a field read too early, too late or with a wrong width corrupts what
 * follows it. Endpoints are widened to 8 bits once their P-bits are known, then blended per texel
 * with the weights its index selects. The partition and anchor tables have to agree, since one
 * assigns texels to endpoints and the other sets how many index bits are read.
 */
#include "renderer/textures/bc7_block_decoder.h"

#include <algorithm>
#include <cstring>

namespace RO64::test {
namespace {

// Field widths in bits, except for the subset count. A width of 0 means that the block has no such
// field. colorBits and alphaBits are for one channel of one endpoint, without the P-bit.
struct Mode {
    uint32_t subsets;
    uint32_t partitionBits;
    uint32_t rotationBits;
    uint32_t indexSelectionBits;
    uint32_t colorBits;
    uint32_t alphaBits;
    uint32_t endpointPBits; // one per endpoint
    uint32_t sharedPBits;   // one per subset
    uint32_t indexBits;
    uint32_t secondaryIndexBits;
};

// Indexed by mode number. Each row accounts for exactly 128 bits, a useful check after an edit:
// mode 6 has 7 mode bits, 42 of colour, 14 of alpha, 2 P-bits and 63 index bits (16 x 4, less one
// for the anchor).
constexpr Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Two subsets: bit t of entry p is the subset of texel t.
constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three subsets: texel t of entry p is in subset kPartitions3[p][t].
constexpr uint8_t kPartitions3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

// The texel whose index has its top bit left out: of the second subset with two subsets, of the
// second and third with three (the first subset's is always texel 0).
constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
// Must match kPartitions3: for partition 0 the entry is 3, and texel 3 there belongs to subset 1.
constexpr uint8_t kAnchor3Second[64] = {
    3,  3,  15, 15, 8, 3,  15, 15, 8,  8,  6, 6,  6, 5,  3, 3,  3,  3,  8,  15, 3,  3,
    6,  10, 5,  8,  8, 6,  8,  5,  15, 15, 8, 15, 3, 5,  6, 10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5, 10, 5, 10, 8, 13, 15, 12, 3,  3,
};
// The same for subset 2: partition 0 gives texel 15, the last of the texels that its pattern puts
// in subset 2.
constexpr uint8_t kAnchor3Third[64] = {
    15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Shares of the second endpoint in 64ths. The first and last weights are 0 and 64, so the extreme
// indices give the endpoints themselves.
constexpr uint32_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint32_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint32_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Keeps a pointer to the block, not a copy, and does not check for its end: the widths in kModes
// are what keep it within 16 bytes.
class BitReader {
public:
    explicit BitReader(const uint8_t* block) : block_(block) {}
    // The first bit read becomes the lowest of the result. Asking for 0 bits returns 0 and does
    // not move, which lets the decoder read fields that a mode lacks without testing for them.
    uint32_t get(uint32_t bits) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < bits; i++, position_++) {
            value |= uint32_t((block_[position_ / 8] >> (position_ % 8)) & 1) << i;
        }
        return value;
    }

private:
    const uint8_t* block_;
    uint32_t position_ = 0;
};

uint32_t subsetOf(const Mode& mode, uint32_t partition, uint32_t texel) {
    if (mode.subsets == 2) {
        return (kPartitions2[partition] >> texel) & 1;
    }
    // A mode with one subset puts all texels in subset 0 and leaves both partition tables alone.
    return mode.subsets == 3 ? kPartitions3[partition][texel] : 0;
}

// Tells whether the primary index of a texel is stored one bit short. There is one such texel per
// subset, and texel 0 serves for the first subset in all modes.
bool isAnchor(const Mode& mode, uint32_t partition, uint32_t texel) {
    if (texel == 0) {
        return true;
    }
    if (mode.subsets == 2) {
        return texel == kAnchor2[partition];
    }
    return mode.subsets == 3 && (texel == kAnchor3Second[partition] || texel == kAnchor3Third[partition]);
}

// An endpoint of `bits` bits (P-bit included) widened to 8 by repeating its top bits.
uint32_t expand(uint32_t value, uint32_t bits) {
    // The 5-bit value 22 becomes 176 after the shift, and 176 >> 5 adds 5 for a result of 181. One
    // repetition fills the low bits as long as the width is at least 4; the modes give 5 to 8. At
    // 8 bits the value stays as it is.
    value <<= 8 - bits;
    return value | (value >> bits);
}

uint32_t interpolate(uint32_t e0, uint32_t e1, uint32_t index, uint32_t indexBits) {
    const uint32_t weight = indexBits == 2   ? kWeights2[index]
                            : indexBits == 3 ? kWeights3[index]
                                             : kWeights4[index];
    // Adding 32 rounds to nearest. Between 0 and 255 with 2-bit index 1 the weight is 21, so (21 *
    // 255 + 32) >> 6 gives 84, where plain truncation would give 83.
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

} // namespace

void decodeBc7Block(const uint8_t block[16], uint8_t texels[16][4]) {
    uint32_t modeNumber = 0;
    // The mode is the number of zero bits below the first set one: a first byte of 0x40 is mode 6.
    while (modeNumber < 8 && ((block[0] >> modeNumber) & 1) == 0) {
        modeNumber++;
    }
    if (modeNumber == 8) {
        // Leaving here also keeps the lookup below from indexing past the eight modes.
        std::memset(texels, 0, 16 * 4);
        return;
    }
    const Mode& mode = kModes[modeNumber];
    BitReader bits(block);
    // Skips the mode's zeros and the one bit that ends them, so the reader stands at the first
    // field after the mode.
    bits.get(modeNumber + 1);
    const uint32_t partition = bits.get(mode.partitionBits);
    const uint32_t rotation = bits.get(mode.rotationBits);
    const uint32_t indexSelection = bits.get(mode.indexSelectionBits);

    // endpoints[subset][0 or 1][channel], first as stored.
    uint32_t endpoints[3][2][4] = {};
    // The channel loop has to be the outer one: the block holds the reds of all subsets, then the
    // greens, then the blues.
    for (uint32_t channel = 0; channel < 3; channel++) {
        for (uint32_t subset = 0; subset < mode.subsets; subset++) {
            endpoints[subset][0][channel] = bits.get(mode.colorBits);
            endpoints[subset][1][channel] = bits.get(mode.colorBits);
        }
    }
    for (uint32_t subset = 0; subset < mode.subsets; subset++) {
        endpoints[subset][0][3] = bits.get(mode.alphaBits);
        endpoints[subset][1][3] = bits.get(mode.alphaBits);
    }
    // P-bits come after all the endpoints, so the endpoint values cannot be completed until this
    // pass is over.
    uint32_t pBits[3][2] = {};
    for (uint32_t subset = 0; subset < mode.subsets; subset++) {
        if (mode.endpointPBits != 0) {
            pBits[subset][0] = bits.get(1);
            pBits[subset][1] = bits.get(1);
        } else if (mode.sharedPBits != 0) {
            // One stored bit serves both endpoints of the subset.
            pBits[subset][0] = pBits[subset][1] = bits.get(1);
        }
    }
    const bool hasPBits = mode.endpointPBits != 0 || mode.sharedPBits != 0;
    for (uint32_t subset = 0; subset < mode.subsets; subset++) {
        for (uint32_t end = 0; end < 2; end++) {
            for (uint32_t channel = 0; channel < 4; channel++) {
                uint32_t& value = endpoints[subset][end][channel];
                const uint32_t stored = channel < 3 ? mode.colorBits : mode.alphaBits;
                // Must come before the P-bit is appended: modes 0 and 1 have P-bits but no alpha,
                // and their alpha has to stay 255.
                if (stored == 0) {
                    value = 255; // no alpha: opaque
                    continue;
                }
                // The P-bit becomes the new lowest bit and counts towards the width. In mode 6 a
                // stored 100 with P-bit 1 gives 201, already 8 bits wide.
                const uint32_t width = stored + (hasPBits ? 1 : 0);
                value = hasPBits ? (value << 1) | pBits[subset][end] : value;
                value = expand(value, width);
            }
        }
    }

    uint32_t primary[16], secondary[16] = {};
    for (uint32_t texel = 0; texel < 16; texel++) {
        // An anchor's missing top bit is 0, which is what the shorter read leaves there. Reading
        // the full width would shift all later indices by one bit.
        primary[texel] = bits.get(mode.indexBits - (isAnchor(mode, partition, texel) ? 1 : 0));
    }
    // The second set of indices follows the whole first set. The modes that have it, 4 and 5, use
    // a single subset, so texel 0 is the lone anchor.
    if (mode.secondaryIndexBits != 0) {
        for (uint32_t texel = 0; texel < 16; texel++) {
            secondary[texel] = bits.get(mode.secondaryIndexBits - (texel == 0 ? 1 : 0));
        }
    }

    for (uint32_t texel = 0; texel < 16; texel++) {
        const uint32_t subset = subsetOf(mode, partition, texel);
        const uint32_t(&e)[2][4] = endpoints[subset];
        uint32_t colorIndex = primary[texel], colorBits = mode.indexBits;
        uint32_t alphaIndex = primary[texel], alphaBits = mode.indexBits;
        if (mode.secondaryIndexBits != 0) {
            alphaIndex = secondary[texel];
            alphaBits = mode.secondaryIndexBits;
            // The widths move along with the indices because interpolate picks its weight table by
            // width. In mode 4 colour normally takes the 2-bit index and alpha the 3-bit one; a
            // set selection bit reverses that.
            if (indexSelection != 0) {
                std::swap(colorIndex, alphaIndex);
                std::swap(colorBits, alphaBits);
            }
        }
        uint32_t out[4];
        for (uint32_t channel = 0; channel < 3; channel++) {
            out[channel] = interpolate(e[0][channel], e[1][channel], colorIndex, colorBits);
        }
        out[3] = interpolate(e[0][3], e[1][3], alphaIndex, alphaBits);
        // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It waits until after the
        // blend, since the channel stored as alpha is interpolated with the alpha index and
        // endpoints.
        if (rotation != 0) {
            std::swap(out[3], out[rotation - 1]);
        }
        for (uint32_t channel = 0; channel < 4; channel++) {
            // The cast loses nothing: the weights sum to 64, so a blend of two 8-bit endpoints
            // stays within 255.
            texels[texel][channel] = uint8_t(out[channel]);
        }
    }
}

} // namespace RO64::test
