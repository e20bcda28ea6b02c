/*
 * Turns a draw call's specialised vertex and pixel modules into GLSL text and writes dumps to
 * disk. Failures come back as a false result, with the reason in the sources' error string or on
 * stderr.
 */
#include "renderer/inspector/shader_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "renderer/shaders/raster/raster_shader_cache.h"
#include "rhi/translate/spirv_transpile.h"

namespace RO64 {
namespace {

bool toGLSL(const std::vector<uint8_t>& module, std::string& text, std::string& error) {
    // The bytes are copied into 32-bit words because a byte vector promises no such alignment; a
    // remainder of fewer than 4 bytes is left out.
    std::vector<uint32_t> words(module.size() / 4);
    std::memcpy(words.data(), module.data(), words.size() * 4);
    const rhi::TranspiledShader shader =
        rhi::transpileSpirvShader(words.data(), words.size(), rhi::TranspileTarget::GLSL_430, {}, {});
    if (!shader.success) {
        error = shader.errorMessage;
        return false;
    }
    text = shader.source;
    return true;
}

} // namespace

ShaderSources specializedShaderSources(const RasterShaderCache& cache, const ShaderDescription& description) {
    ShaderSources sources;
    std::vector<uint8_t> vertex;
    std::vector<uint8_t> pixel;
    if (!cache.specializedModules(description, vertex, pixel)) {
        sources.error = "the shader bases could not be specialised for this call";
        return sources;
    }
    // The pixel module is translated only once the vertex module succeeded, so `error` belongs to
    // the first stage that failed. After a pixel failure `vertex` still holds its text.
    sources.success =
        toGLSL(vertex, sources.vertex, sources.error) && toGLSL(pixel, sources.pixel, sources.error);
    return sources;
}

bool writeShaderDump(const std::filesystem::path& path, std::string_view text) {
    return writeDumpFile(path, text, "Shader dump");
}

bool writeDumpFile(const std::filesystem::path& path, std::string_view text, const char* kind) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "[RO64] %s: cannot open %s: %s\n", kind, path.c_str(), std::strerror(errno));
        return false;
    }
    // Cleared so that a failure below cannot report a reason left over from an earlier call.
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes that do not fit fail only at the flush or the close.
    written = std::fflush(file) == 0 && written;
    // Saved before the close, which may overwrite errno. The close runs even after a failed write,
    // so the handle is not leaked.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "[RO64] %s: cannot write %s: %s\n", kind, path.c_str(),
                     std::strerror(!written ? writeError : errno));
        return false;
    }
    return true;
}

} // namespace RO64
