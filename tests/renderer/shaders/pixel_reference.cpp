#include "renderer/shaders/pixel_reference.h"

#include <algorithm>
#include <cmath>

namespace raster_test {

namespace {

int field(uint32_t word, int shift, int bits) {
    return int((word >> shift) & ((1u << bits) - 1));
}

int expand5(int v) {
    return (v << 3) | (v >> 2);
}

Color8 rgba5551(int v) {
    return {expand5((v >> 11) & 31), expand5((v >> 6) & 31), expand5((v >> 1) & 31), (v & 1) ? 255 : 0};
}

Color8 ia88(int v) {
    return {v >> 8, v >> 8, v >> 8, v & 255};
}

Color8 grey(int i, int a) {
    return {i, i, i, a};
}

// TMEM holds big-endian bytes; on odd lines each 64-bit word has its 32-bit halves exchanged.
int tmemByte(const DrawState& st, int address) {
    return st.tmem[size_t(address & 0xFFF)];
}
int tmemHalf(const DrawState& st, int address) {
    return (tmemByte(st, address) << 8) | tmemByte(st, address + 1);
}

Color8 lookup(const DrawState& st, int index) {
    int v = tmemHalf(st, 0x800 + index * 8);
    return field(st.description.omH, 14, 1) ? ia88(v) : rgba5551(v);
}

Color8 texel(const DrawState& st, const ReferenceTile& tile, int s, int t) {
    const bool tlut = field(st.description.omH, 15, 1) != 0;
    const int line = tile.address + t * tile.stride;
    const int odd = (t & 1) ? 4 : 0;
    switch (tile.siz) {
    case 0: {
        int byte = tmemByte(st, (line + s / 2) ^ odd);
        int nibble = (s & 1) ? byte & 15 : byte >> 4;
        if (tile.fmt == 2 && tlut) {
            return lookup(st, tile.palette * 16 + nibble);
        }
        if (tile.fmt == 3) {
            int i3 = nibble >> 1;
            return grey((i3 << 5) | (i3 << 2) | (i3 >> 1), (nibble & 1) ? 255 : 0);
        }
        return grey(nibble * 17, nibble * 17);
    }
    case 1: {
        int byte = tmemByte(st, (line + s) ^ odd);
        if (tile.fmt == 2 && tlut) {
            return lookup(st, byte);
        }
        if (tile.fmt == 3) {
            return grey((byte >> 4) * 17, (byte & 15) * 17);
        }
        return grey(byte, byte);
    }
    case 2: {
        int v = tmemHalf(st, (line + s * 2) ^ odd);
        return tile.fmt == 3 ? ia88(v) : rgba5551(v);
    }
    default: {
        int low = ((line & 0x7FF) + s * 2) ^ odd;
        int rg = tmemHalf(st, low);
        int ba = tmemHalf(st, low + 0x800);
        return {rg >> 8, rg & 255, ba >> 8, ba & 255};
    }
    }
}

int wrapAxis(int c, const ReferenceTile& tile, int axis) {
    const int mask = tile.mask[axis];
    if ((tile.cm[axis] & 2) || mask == 0) {
        c = std::clamp(c, 0, std::max(tile.lr[axis] - tile.ul[axis], 0));
    }
    if (mask != 0) {
        if ((tile.cm[axis] & 1) && ((c >> mask) & 1)) {
            c = ~c;
        }
        c &= (1 << mask) - 1;
    }
    return c;
}

Color8 fetch(const DrawState& st, const ReferenceTile& tile, int s, int t) {
    return texel(st, tile, wrapAxis(s, tile, 0), wrapAxis(t, tile, 1));
}

float shiftScale(int shift) {
    return shift <= 10 ? 1.0f / float(1 << shift) : float(1 << (16 - shift));
}

Color8 sample(const DrawState& st, const ReferenceTile& tile, float s, float t) {
    float ss = s * shiftScale(tile.shift[0]) - float(tile.ul[0]);
    float tt = t * shiftScale(tile.shift[1]) - float(tile.ul[1]);
    int s0 = int(std::floor(ss));
    int t0 = int(std::floor(tt));
    if (field(st.description.omH, 12, 2) == 0) {
        return fetch(st, tile, s0, t0);
    }
    float fs = ss - float(s0);
    float ft = tt - float(t0);
    Color8 t10 = fetch(st, tile, s0 + 1, t0);
    Color8 t01 = fetch(st, tile, s0, t0 + 1);
    if (st.description.flags & RO64::RenderFlag::LinearFiltering) {
        // Linear filter: all four texels of the square, weighted by the sample's place in it.
        Color8 t00 = fetch(st, tile, s0, t0);
        Color8 t11 = fetch(st, tile, s0 + 1, t0 + 1);
        auto lerp = [&](int a, int b, int c, int d) {
            float top = float(a) + fs * float(b - a);
            float bottom = float(c) + fs * float(d - c);
            return int(std::floor(top + ft * (bottom - top) + 0.5f));
        };
        return {lerp(t00.r, t10.r, t01.r, t11.r), lerp(t00.g, t10.g, t01.g, t11.g),
                lerp(t00.b, t10.b, t01.b, t11.b), lerp(t00.a, t10.a, t01.a, t11.a)};
    }
    // Three-point filter: the triangle of the texel square the sample lies in.
    bool upper = fs + ft < 1.0f;
    Color8 corner = upper ? fetch(st, tile, s0, t0) : fetch(st, tile, s0 + 1, t0 + 1);
    float us = upper ? fs : 1.0f - fs;
    float ut = upper ? ft : 1.0f - ft;
    Color8 alongS = upper ? t10 : t01;
    Color8 alongT = upper ? t01 : t10;
    auto mix = [&](int c, int a, int b) {
        return int(std::floor(float(c) + us * float(a - c) + ut * float(b - c) + 0.5f));
    };
    return {mix(corner.r, alongS.r, alongT.r), mix(corner.g, alongS.g, alongT.g),
            mix(corner.b, alongS.b, alongT.b), mix(corner.a, alongS.a, alongT.a)};
}

struct CombinerInputs {
    Color8 combined, tex0, tex1, prim, shade, env;
    int lodFraction = 0;
    const DrawState* state;
};

int channel(const Color8& c, int i) {
    return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a;
}

// Colour selectors shared by a, b, c and d: combined, texel 0, texel 1, primitive, shade, environment.
std::optional<int> sharedColor(int sel, const CombinerInputs& in, int i) {
    const Color8* sources[] = {&in.combined, &in.tex0, &in.tex1, &in.prim, &in.shade, &in.env};
    if (sel < 6) {
        return channel(*sources[sel], i);
    }
    return std::nullopt;
}

int colorA(int sel, const CombinerInputs& in, int i) {
    if (auto v = sharedColor(sel, in, i)) {
        return *v;
    }
    return sel == 6 ? 256 : 0; // one; 7 is noise, which the callers exclude
}

int colorB(int sel, const CombinerInputs& in, int i) {
    if (auto v = sharedColor(sel, in, i)) {
        return *v;
    }
    return sel == 6 ? channel(in.state->keyCenter, i) : sel == 7 ? in.state->k4 : 0;
}

int colorC(int sel, const CombinerInputs& in, int i) {
    if (auto v = sharedColor(sel, in, i)) {
        return *v;
    }
    switch (sel) {
    case 6:
        return channel(in.state->keyScale, i);
    case 7:
        return in.combined.a;
    case 8:
        return in.tex0.a;
    case 9:
        return in.tex1.a;
    case 10:
        return in.prim.a;
    case 11:
        return in.shade.a;
    case 12:
        return in.env.a;
    case 13:
        return in.lodFraction;
    case 14:
        return in.state->primLodFraction;
    case 15:
        return in.state->k5;
    default:
        return 0;
    }
}

int colorD(int sel, const CombinerInputs& in, int i) {
    if (auto v = sharedColor(sel, in, i)) {
        return *v;
    }
    return sel == 6 ? 256 : 0;
}

int alphaABD(int sel, const CombinerInputs& in) {
    if (auto v = sharedColor(sel, in, 3)) {
        return *v;
    }
    return sel == 6 ? 256 : 0;
}

int alphaC(int sel, const CombinerInputs& in) {
    if (sel == 0) {
        return in.lodFraction;
    }
    if (sel == 6) {
        return in.state->primLodFraction;
    }
    return alphaABD(sel, in);
}

// (a - b) * c + d with c read as c / 256 (255 is a step below one; the constant one is 256), rounded,
// clamped to a byte.
int combineChannel(int a, int b, int c, int d) {
    int v = (a - b) * c + d * 256 + 128;
    return std::clamp(v >> 8, 0, 255);
}

Color8 combineCycle(const RO64::ShaderDescription& d, int cycle, const CombinerInputs& in) {
    const uint32_t L = d.ccL, H = d.ccH;
    int a = cycle == 0 ? field(L, 20, 4) : field(L, 5, 4);
    int c = cycle == 0 ? field(L, 15, 5) : field(L, 0, 5);
    int aa = cycle == 0 ? field(L, 12, 3) : field(H, 21, 3);
    int ac = cycle == 0 ? field(L, 9, 3) : field(H, 18, 3);
    int b = cycle == 0 ? field(H, 28, 4) : field(H, 24, 4);
    int dd = cycle == 0 ? field(H, 15, 3) : field(H, 6, 3);
    int ab = cycle == 0 ? field(H, 12, 3) : field(H, 3, 3);
    int ad = cycle == 0 ? field(H, 9, 3) : field(H, 0, 3);
    Color8 out;
    int* channels[3] = {&out.r, &out.g, &out.b};
    for (int i = 0; i < 3; ++i) {
        *channels[i] =
            combineChannel(colorA(a, in, i), colorB(b, in, i), colorC(c, in, i), colorD(dd, in, i));
    }
    out.a = combineChannel(alphaABD(aa, in), alphaABD(ab, in), alphaC(ac, in), alphaABD(ad, in));
    return out;
}

} // namespace

bool usesNoise(const RO64::ShaderDescription& d) {
    const bool combinerNoise =
        field(d.ccL, 20, 4) == 7 || (field(d.omH, 20, 2) == 1 && field(d.ccL, 5, 4) == 7);
    return combinerNoise || field(d.omL, 0, 2) == 3 || field(d.omH, 6, 2) == 2;
}

std::optional<Color8> referencePixel(const DrawState& st, const PixelIn& in, Color8 memory) {
    const RO64::ShaderDescription& d = st.description;
    const int cycle = field(d.omH, 20, 2);
    CombinerInputs inputs{};
    inputs.state = &st;
    inputs.prim = st.prim;
    inputs.env = st.env;
    inputs.shade = in.shade;
    // The filter weighs texels by the coordinates at the pixel's upper-left corner.
    const bool filtered = field(d.omH, 12, 2) != 0;
    const float s = filtered ? in.cornerS : in.s, t = filtered ? in.cornerT : in.t;
    if (st.tileCount > 0) {
        inputs.tex0 = sample(st, st.tiles[0], s, t);
        inputs.tex1 = st.tileCount > 1 ? sample(st, st.tiles[1], s, t) : inputs.tex0;
        // Texel 0 filtered, texel 1 converted, convert-one off, in one-cycle mode: the console's combiner
        // receives texel 0's colour squared (eight bits by eight, rounded), its alpha unchanged.
        if (cycle == 0 && field(d.omH, 9, 3) == 4) {
            for (int* ch : {&inputs.tex0.r, &inputs.tex0.g, &inputs.tex0.b}) {
                *ch = (*ch * *ch + 128) >> 8;
            }
        }
    }
    // Only two-cycle mode computes a level of detail; one-cycle mode reads a full fraction.
    inputs.lodFraction = cycle == 0 ? 255 : 0;
    Color8 color;
    if (cycle == 3) {
        // The fill colour: a 16-bit image's upper half at even pixels, its lower half at odd ones.
        const uint32_t word = st.fillColor;
        if (st.fillColorSize == 3) {
            color = {int(word >> 24), int(word >> 16 & 255), int(word >> 8 & 255), int(word & 255)};
        } else {
            const uint32_t half = (in.x & 1) == 0 ? word >> 16 : word & 0xFFFF;
            color = {expand5(int(half >> 11 & 31)), expand5(int(half >> 6 & 31)),
                     expand5(int(half >> 1 & 31)), (half & 1) != 0 ? 255 : 0};
        }
    } else if (cycle == 2) {
        color = inputs.tex0;
    } else if (cycle == 0) {
        color = combineCycle(d, 1, inputs); // one-cycle mode runs the second cycle's selectors
    } else {
        color = combineCycle(d, 0, inputs);
        inputs.combined = color;
        color = combineCycle(d, 1, inputs);
    }
    if (field(d.omL, 13, 1)) {
        color.a = 255; // alpha from full coverage
    }
    // Copy mode's alpha test keeps out texels of alpha zero; the other modes compare with the blend alpha.
    if (cycle == 2 && field(d.omL, 0, 2) != 0 && color.a == 0) {
        return std::nullopt;
    }
    if (cycle < 2 && field(d.omL, 0, 2) == 1 && color.a < st.blend.a) {
        return std::nullopt;
    }
    if (cycle >= 2) {
        return color;
    }

    // Blender: returns the blended colour against memory.
    const bool forceBlend = field(d.omL, 14, 1) != 0;
    // The last cycle handed memory on unblended: the pixel keeps memory's colour, which is not dithered again
    // (memory's colour itself where the shader reads it; the GPU's blend keeps memory where it does not).
    bool passesMemory = false;
    auto blendCycle = [&](int c, Color8 input, bool blend) {
        int p = field(d.omL, c == 0 ? 30 : 28, 2);
        int a = field(d.omL, c == 0 ? 26 : 24, 2);
        int m = field(d.omL, c == 0 ? 22 : 20, 2);
        int b = field(d.omL, c == 0 ? 18 : 16, 2);
        const Color8* colors[] = {&input, &memory, &st.blend, &st.fog};
        Color8 pc = *colors[p];
        Color8 mc = *colors[m];
        if (!blend) {
            passesMemory = p == 1;
            return pc;
        }
        passesMemory = false;
        // The blender does not read memory for a term whose weight is the constant zero.
        const Color8 black{};
        if (p == 1 && a == 3) {
            pc = black;
        }
        if (m == 1 && b == 3) {
            mc = black;
        }
        int av = a == 0 ? color.a : a == 1 ? st.fog.a : a == 2 ? in.shade.a : 0;
        int bv = b == 0 ? 255 - av : b == 3 ? 0 : 255;
        const bool readsMemory = (p == 1 && a != 3) || (m == 1 && b != 3);
        if (st.fiveBitMemoryBlend && readsMemory) {
            // A 16-bit image's memory colour is its five bits, the three below them zero.
            const int keep = st.fillColorSize == 2 ? 0xF8 : 0xFF;
            const Color8 five{memory.r & keep, memory.g & keep, memory.b & keep, memory.a};
            if (p == 1 && a != 3) {
                pc = five;
            }
            if (m == 1 && b != 3) {
                mc = five;
            }
            const int a5 = av >> 3, b5 = (bv >> 3) + 1;
            auto mix = [&](int x, int y) { return std::min((x * a5 + y * b5) / (a5 + b5), 255); };
            return Color8{mix(pc.r, mc.r), mix(pc.g, mc.g), mix(pc.b, mc.b), 0};
        }
        int sum = av + bv;
        if (sum == 0) {
            return mc;
        }
        auto mix = [&](int x, int y) { return (x * av + y * bv + sum / 2) / sum; };
        return Color8{mix(pc.r, mc.r), mix(pc.g, mc.g), mix(pc.b, mc.b), 0};
    };
    Color8 out = blendCycle(0, color, forceBlend || cycle == 1);
    if (cycle == 1) {
        out = blendCycle(1, out, forceBlend);
    }
    // Dither to five bits per channel (magic square or Bayer matrix); mode 3 leaves 8 bits.
    const int ditherMode = field(d.omH, 6, 2);
    if (ditherMode < 2 && !passesMemory) {
        static const int magic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
        static const int bayer[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};
        int v = (ditherMode == 0 ? magic : bayer)[(in.y & 3) * 4 + (in.x & 3)];
        // A channel steps up to the next five-bit value when its three dropped bits exceed the matrix's.
        for (int* ch : {&out.r, &out.g, &out.b}) {
            *ch = expand5(std::min((*ch >> 3) + ((*ch & 7) > v ? 1 : 0), 31));
        }
    }
    out.a = color.a;
    return out;
}

} // namespace raster_test
