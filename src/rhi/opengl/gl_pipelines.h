// Shaders, pipelines and the program-binary cache of the GL backend.
//
// A shader keeps its SPIR-V; a pipeline translates its stages to GLSL on the creating thread
// (translate/spirv_transpile.h), then compiles and links on the GL thread. One binding allocator per
// pipeline packs the flat GL bindings of all stages by kind; the pixel stage takes texture units after the
// vertex stage's. Push-constant members become uniforms of the "vx64_push" struct, uploaded when their
// bytes change. A pipeline whose translation, compile or link failed is still returned, unlinked; binding
// it draws nothing.
//
// Compute pipelines on ES keep their SPIR-V when they write storage images, and build a variant per set of
// bound image formats at dispatch time (GLSL ES needs the format of a write-only image in the text).
//
// The program cache stores linked binaries on ARM drivers only ("/vx64-%016llx.bin": format word, then
// the binary), keyed by FNV-1a over GL_VERSION and the sources.
#pragma once

#include "rhi/opengl/gl_resources.h"
#include "rhi/render_interface.h"
#include "rhi/translate/spirv_transpile.h"

#include <map>
#include <string>
#include <vector>

namespace rhi {

struct GLDevice;

struct GLShader final : RenderShader {
    std::vector<uint32_t> words;
    std::string entryPoint;

    GLShader(const void* data, uint64_t size, const char* entryPointName);
    void setName(const std::string&) override {}
};

class GLBindingAllocator final {
public:
    uint32_t resolve(const vx64::ResourceLocation& location);

private:
    std::map<std::tuple<int32_t, uint32_t, uint32_t>, uint32_t> assigned_;
    std::map<int32_t, uint32_t> next_;
};

struct GLUniform {
    int32_t location = -1;
    PushConstantMember member;
    uint8_t lastValue[64] = {};
    bool lastValid = false;
};

struct GLPipeline final : RenderPipeline {
    struct ProgramVariant {
        uint32_t program = 0;
        std::vector<GLUniform> uniforms;
    };

    GLDevice* device = nullptr;
    bool isCompute = false;
    uint32_t program = 0;
    uint32_t vertexArray = 0;
    const GLPipelineLayout* layout = nullptr;
    std::vector<CombinedSamplerBinding> textureBindings;
    std::vector<ResourceBinding> resourceBindings;
    mutable std::vector<GLUniform> uniforms; // last uploaded values change during replay
    std::vector<RenderInputSlot> inputSlots;
    RenderGraphicsPipelineDesc desc;
    bool linked = false;
    bool dualSourceEmulated = false;
    // ES compute whose write-only image has no format: only variants can run (GLSL ES needs the format).
    bool variantsOnly = false;
    std::vector<uint32_t> spirv;
    mutable std::map<std::vector<uint32_t>, ProgramVariant> variants;
    std::string vertexSource; // the generated texts, kept for inspection
    std::string pixelSource;

    GLPipeline(GLDevice* device, const RenderGraphicsPipelineDesc& desc);
    GLPipeline(GLDevice* device, const RenderComputePipelineDesc& desc);
    ~GLPipeline() override;
    void setName(const std::string&) override {}
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }

    // Adds the push-constant uniforms of a translation result, skipping offsets already listed (GL thread).
    static void collectUniforms(uint32_t program, const TranspiledShader& result,
                                std::vector<GLUniform>& out);
};

// The program of a compute dispatch: a variant for the bound image formats, or null for the base program.
// Runs on the GL thread during replay.
GLPipeline::ProgramVariant* selectComputeVariant(const GLPipeline& pipeline, const GLPipelineLayout* layout,
                                                 const GLDescriptorSet* const* sets);

uint32_t compileGLShader(uint32_t type, const std::string& source, const char* label);
bool linkGLProgram(uint32_t program, const char* label);

namespace GLProgramCache {
const std::string& directory();
uint64_t key(const std::string& glVersion, const std::string& vertexSource, const std::string& pixelSource);
std::string path(const std::string& glVersion, const std::string& vertexSource,
                 const std::string& pixelSource);
// A program from the cache, or 0. Only on ARM devices.
uint32_t load(const GLDevice& device, const std::string& vertexSource, const std::string& pixelSource);
void store(const GLDevice& device, uint32_t program, const std::string& vertexSource,
           const std::string& pixelSource);
} // namespace GLProgramCache

} // namespace rhi
