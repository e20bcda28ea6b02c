/*
 * Hashes a description into the key its shader is cached under, and writes its words as shader
 * source.
 */
#include "renderer/shaders/raster/shader_description.h"

#include <xxhash.h>

namespace RO64 {

uint64_t ShaderDescription::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

std::string ShaderDescription::writeRenderParams() const {
    std::string text = "RenderParams rp;";
    auto field = [&text](const char* name, uint32_t value, const char* suffix) {
        text += "rp.";
        text += name;
        text += " = ";
        text += std::to_string(value);
        text += suffix;
    };
    // omL = 5 gives `rp.omL = 5U;`, while `flags` is written without the U.
    field("omL", omL, "U;");
    field("omH", omH, "U;");
    field("ccL", ccL, "U;");
    field("ccH", ccH, "U;");
    field("flags", flags, ";");
    return text;
}

} // namespace RO64
