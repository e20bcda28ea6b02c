// Console pixel formats shared by the decode and encode programs. A buffer of words holds the console's
// byte stream: stream byte i is byte (i & 3) of word i >> 2 (least significant first).
const uint FMT_RGBA = 0u;
const uint FMT_IA = 3u;
const uint FMT_I = 4u;
const uint FMT_DEPTH = 5u;

// Console depth words: a 3-bit exponent (leading ones of the 18-bit depth) over an 11-bit mantissa.
uint depthWord(float depth) {
    uint u = uint(roundEven(clamp(depth, 0.0, 1.0) * 262143.0));
    uint e = uint(clamp(31 - findMSB(~(u << 14)), 0, 7));
    uint m = u >> (6u - min(6u, e));
    return (e << 13) | ((m << 2) & 0x1FFCu);
}

float depthValue(uint word) {
    uint e = (word & 0xE000u) >> 13;
    uint m = (word & 0x1FFCu) >> 2;
    return float((m << (6u - min(6u, e))) + (0x40000u - (0x40000u >> e))) / 262143.0;
}

uint bytesPerPixel(uint siz) { return siz == 3u ? 4u : (siz == 2u ? 2u : 1u); }

// Five bits widened to eight by repeating the top bits, so that narrowing by a shift gives them back.
uint widen5(uint v) { return (v << 3) | (v >> 2); }

// The pixel value (big-endian, bytesPerPixel bytes) as normalised RGBA.
vec4 decodePixel(uint value, uint fmt, uint siz) {
    uvec4 c;
    if (siz == 3u) {
        c = uvec4(value >> 24, (value >> 16) & 0xFFu, (value >> 8) & 0xFFu, value & 0xFFu);
    } else if (siz == 2u) {
        if (fmt == FMT_IA) {
            c = uvec4(value >> 8, value >> 8, value >> 8, value & 0xFFu);
        } else {
            c = uvec4(widen5((value >> 11) & 31u), widen5((value >> 6) & 31u), widen5((value >> 1) & 31u),
                      (value & 1u) * 255u);
        }
    } else {
        c = uvec4(value, value, value, value);
    }
    return vec4(c) / 255.0;
}

uint encodePixel(vec4 color, uint fmt, uint siz) {
    if (fmt == FMT_DEPTH) {
        return depthWord(color.r);
    }
    uvec4 c = uvec4(round(clamp(color, 0.0, 1.0) * 255.0));
    if (siz == 3u) {
        return (c.r << 24) | (c.g << 16) | (c.b << 8) | c.a;
    }
    if (siz == 2u) {
        if (fmt == FMT_IA) {
            return (c.r << 8) | c.a;
        }
        return ((c.r >> 3) << 11) | ((c.g >> 3) << 6) | ((c.b >> 3) << 1) | (c.a >= 128u ? 1u : 0u);
    }
    return c.r;
}
