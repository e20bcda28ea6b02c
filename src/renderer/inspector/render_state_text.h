// A draw call's display-processor state as the debugger's tree shows it: the colour combiner of each
// cycle as a formula, the blender as an equation, and the other-mode, geometry-mode, image-format and
// texture-addressing fields by their display-list names. Pure formatting of the words the interpreter
// recorded with the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RO64 {

struct BlenderAnalysis;

// The colour input names 0 to 20 ("C_COMBINED" ... "C_ZERO").
const char* combinerInputName(uint32_t index);
// "(A(a) - B(b)) * C(c) + D(d)" of cycle 0 or 1 of the combine words (first word, second word).
std::string combinerColorText(uint32_t first, uint32_t second, uint32_t cycle);
std::string combinerAlphaText(uint32_t first, uint32_t second, uint32_t cycle);

// The lines under "Other mode low", the blender's included (from both other-mode words).
std::vector<std::string> otherModeLowLines(uint32_t low, uint32_t high, const BlenderAnalysis& analysis);
std::vector<std::string> otherModeHighLines(uint32_t high);
std::vector<std::string> geometryModeLines(uint32_t geometryMode, uint32_t cullMask, uint32_t smoothMask);

// Names shown after "Color format:", "Pixel size:" and "Addressing S/T:"; "Unknown (N)" otherwise.
std::string imageFormatName(uint32_t format);
std::string pixelSizeName(uint32_t size);
std::string textureAddressingName(uint32_t mode);

} // namespace RO64
