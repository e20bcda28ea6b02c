// The RDP tile as the texture cache keeps it with every texture-memory load.
#pragma once

#include <cstdint>

namespace RO64 {

inline constexpr uint32_t kTmemSize = 4096;
inline constexpr uint32_t kTmemHalf = 2048;

struct TileDescriptor {
    uint8_t fmt = 0;     // RDP texel format: 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t siz = 0;     // texel size: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t line = 0;   // row stride in 64-bit words
    uint16_t tmem = 0;   // start in texture memory, in 64-bit words
    uint8_t palette = 0; // palette number of 4-bit textures
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

} // namespace RO64
