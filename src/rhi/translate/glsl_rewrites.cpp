// Edits of generated GLSL for what the library's options cannot express on some drivers: depth clamping
// without a depth-clamp switch, dual-source blending without GL_EXT_blend_func_extended, drivers with 16
// texture units, and reading the depth attachment being rendered to. Plain string searches and insertions
// on the library's own output, whose shape they rely on.
#include "rhi/translate/spirv_transpile.h"

#include <stdexcept>

namespace rhi {

namespace {

void insertBeforeLastBrace(std::string& text, const std::string& insertion) {
    const size_t brace = text.rfind('}');
    if (brace != std::string::npos)
        text.insert(brace, insertion);
}

} // namespace

void insertVertexDepthClamp(std::string& text) {
    insertBeforeLastBrace(
        text, "    gl_Position.z = clamp(gl_Position.z, -abs(gl_Position.w), abs(gl_Position.w));\n");
}

std::string findOutputName(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos)
        throw std::runtime_error("dual-source output not found: " + prefix);
    const size_t semicolon = text.find(';', at);
    if (semicolon == std::string::npos)
        throw std::runtime_error("dual-source output not found: " + prefix);
    const size_t space = text.rfind(' ', semicolon);
    return text.substr(space + 1, semicolon - space - 1);
}

void emulateDualSourceOutputs(std::string& text, bool blendInShader, bool addTargetAlpha,
                              bool roundToByteSteps) {
    static const std::string out0Prefix = "layout(location = 0) out ";
    static const std::string out1Prefix = "layout(location = 1) out ";
    const std::string out0 = findOutputName(text, out0Prefix);
    const std::string out1 = findOutputName(text, out1Prefix);
    text.erase(text.find(out1Prefix), out1Prefix.size());
    if (!blendInShader)
        return;
    text.replace(text.find(out0Prefix), out0Prefix.size(), "layout(location = 0) inout ");
    const std::string mix = "(" + out0 + ".rgb * " + out1 + ".a) + (vx64Target.rgb * (1.0 - " + out1 + ".a))";
    // Where the exact mix is a half step the float one lies a rounding error either side of it; the
    // nearest non-half value is at least 1/1020 of a step away (weights are ratios of integers up to
    // 510), so a 1/4096 nudge settles halves upwards and moves nothing else.
    std::string blend = roundToByteSteps ? "    " + out0 + ".rgb = floor((" + mix +
                                               ") * 255.0 + (0.5 + 1.0 / 4096.0)) / 255.0;\n"
                                         : "    " + out0 + ".rgb = " + mix + ";\n";
    if (addTargetAlpha)
        blend += "    " + out0 + ".a += vx64Target.a;\n";
    insertBeforeLastBrace(text, blend);
    const size_t main = text.find("void main()");
    if (main == std::string::npos)
        return;
    const size_t brace = text.find('{', main);
    if (brace != std::string::npos)
        text.insert(brace + 1, "\n    highp vec4 vx64Target = " + out0 + ";");
}

void limitUintSamplerArray(std::string& text) {
    static const std::string declaration = "usampler2D ";
    const size_t at = text.find(declaration);
    if (at == std::string::npos)
        return;
    const size_t nameStart = at + declaration.size();
    const size_t bracket = text.find('[', nameStart);
    const size_t semicolon = text.find(';', nameStart);
    if (bracket == std::string::npos || (semicolon != std::string::npos && semicolon < bracket) ||
        text.compare(bracket, 3, "[8]") != 0)
        return;
    const std::string name = text.substr(nameStart, bracket - nameStart);
    text[bracket + 1] = '7';
    const std::string use = name + "[7]";
    size_t from = semicolon == std::string::npos ? bracket + 3 : semicolon;
    for (size_t p = text.find(use, from); p != std::string::npos; p = text.find(use, p + use.size()))
        text[p + name.size() + 1] = '6';
}

bool fetchDepthFromFramebuffer(std::string& text, uint32_t textureUnit) {
    // GLSL ES declares it highp; desktop GLSL has no precision qualifier.
    std::string declaration =
        "layout(binding = " + std::to_string(textureUnit) + ") uniform highp sampler2D ";
    size_t at = text.find(declaration);
    if (at == std::string::npos) {
        declaration = "layout(binding = " + std::to_string(textureUnit) + ") uniform sampler2D ";
        at = text.find(declaration);
    }
    if (at == std::string::npos)
        return false;
    const size_t nameStart = at + declaration.size();
    const size_t semicolon = text.find(';', nameStart);
    if (semicolon == std::string::npos)
        return false;
    const std::string name = text.substr(nameStart, semicolon - nameStart);
    const std::string pattern = "texelFetch(" + name + ",";
    static const std::string replacement = "vec4(gl_LastFragDepthARM)";
    bool replaced = false;
    for (size_t p = text.find(pattern, semicolon); p != std::string::npos; p = text.find(pattern, p)) {
        size_t i = p + pattern.size();
        int depth = 1;
        while (i < text.size() && depth > 0) {
            if (text[i] == '(')
                ++depth;
            else if (text[i] == ')')
                --depth;
            ++i;
        }
        text.replace(p, i - p, replacement);
        replaced = true;
    }
    if (replaced) {
        const size_t newline = text.find('\n');
        const std::string directive = "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : require\n";
        text.insert(newline == std::string::npos ? 0 : newline + 1, directive);
    }
    return replaced;
}

} // namespace rhi
