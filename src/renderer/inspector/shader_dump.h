// The debugger's shader dumps: a draw call's specialised raster shaders as GLSL text (the SPIR-V the
// shader cache builds the call's pipeline from, written back as GLSL 4.30 through SPIRV-Cross), and the
// text file the player names for one of them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace RO64 {

class RasterShaderCache;
struct ShaderDescription;

struct ShaderSources {
    bool success = false;
    std::string vertex;
    std::string pixel;
    std::string error;
};

ShaderSources specializedShaderSources(const RasterShaderCache& cache, const ShaderDescription& description);

// Writes `text` to `path`, replacing the file. A file that cannot be opened or fully written is reported
// on stderr with its path and the system's reason, and false comes back.
bool writeShaderDump(const std::filesystem::path& path, std::string_view text);
// The same for any dump's bytes, reported under `kind` ("Shader dump", "TMEM dump").
bool writeDumpFile(const std::filesystem::path& path, std::string_view bytes, const char* kind);

} // namespace RO64
