// SPIR-V to GLSL translation for the GL backend, through SPIRV-Cross.
//
// `transpileSpirvShader` turns one SPIR-V module into GLSL 4.30 or GLSL ES 3.10 and returns, beside the
// text, what the backend needs to bind resources to it: a flat binding for every buffer and storage image
// (`ResourceBinding`), a texture unit range for every combined image-sampler and texel buffer
// (`CombinedSamplerBinding`), and the members of the push-constant block, which become a plain uniform
// struct named "vx64_push". Bindings come from the caller's resolver when one is given, else from
// per-kind counters.
//
// Stateless and reentrant: each call builds and destroys its own compiler. It never throws; a failure
// comes back with success false and the message. The HLSL target is not built here and answers so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx64 {

enum class ResourceKind : int32_t {
    UNIFORM_BUFFER = 0,
    STORAGE_BUFFER = 1,
    READ_ONLY_STORAGE_BUFFER = 2,
    TEXTURE = 3,
    STORAGE_IMAGE = 4,
    SAMPLER = 5,
};

struct ResourceLocation {
    ResourceKind kind = ResourceKind::UNIFORM_BUFFER;
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t count = 1;
};

} // namespace vx64

namespace spirv_cross {
class Compiler;
}

namespace rhi {

enum class TranspileTarget : uint32_t { GLSL_ES_310 = 0, GLSL_430 = 1, HLSL_50 = 2 };
const char* transpileTargetName(TranspileTarget target);

enum class TranspiledStage : int32_t { NONE = 0, VERTEX = 1, PIXEL = 2, COMPUTE = 3 };

using BindingResolver = std::function<uint32_t(const vx64::ResourceLocation&)>;

struct StorageImageFormat {
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t glFormat = 0;
};

struct TranspileOptions {
    bool fixupClipSpace = false;
    bool clampVertexDepth = false;
    bool limitUintSamplerArray = false;
    std::vector<StorageImageFormat> storageImageFormats;
    bool emulateDualSourceBlending = false;
    bool blendInShader = false;
    bool addTargetAlpha = false;
    // The blend in the shader lands on the nearest step of an 8-bit target, halves up, as an integer
    // mix (p x w + t x (1 - w), w a ratio of integers) would: the float mix alone leaves halves to chance.
    bool roundBlendToByteSteps = false;
    bool fetchDepthFromFramebuffer = false;
    uint32_t depthTextureSet = 0;
    uint32_t depthTextureBinding = 0;
};

struct CombinedSamplerBinding {
    std::string name;
    uint32_t textureUnit = 0;
    uint32_t arraySize = 1;
    uint32_t imageSet = 0;
    uint32_t imageBinding = 0;
    uint32_t samplerSet = 0;
    uint32_t samplerBinding = 0;
    bool usesDummySampler = false;
    bool isTexelBuffer = false;
};

struct ResourceBinding {
    vx64::ResourceKind kind = vx64::ResourceKind::UNIFORM_BUFFER;
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t count = 1;
    uint32_t slot = 0;
    bool isTexelBuffer = false;
    uint32_t glFormat = 0;
    bool writeOnly = false;
    uint32_t dimension = 0;
};

struct PushConstantMember {
    std::string name;
    uint32_t offset = 0;
    uint32_t scalarKind = 0; // 1 signed integer, 2 unsigned integer or boolean, 0 float
    uint32_t vecSize = 1;
    uint32_t columns = 1;
    uint32_t arraySize = 0;
    uint32_t arrayStride = 0;
    uint32_t matrixStride = 0;
    bool rowMajor = false;
};

struct TranspiledShader {
    bool success = false;
    std::string source;
    std::string errorMessage;
    TranspiledStage stage = TranspiledStage::NONE;
    std::vector<CombinedSamplerBinding> samplerBindings;
    std::vector<ResourceBinding> resourceBindings;
    std::string pushConstantsName;
    std::vector<PushConstantMember> pushConstantMembers;
    std::vector<std::string> requiredExtensions;
    int32_t pushConstantsSlot = -1;
    uint32_t pushConstantsSize = 0;
};

TranspiledShader transpileSpirvShader(const uint32_t* words, size_t wordCount, TranspileTarget target,
                                      const BindingResolver& resolveBinding, const TranspileOptions& options);

// Gives every uniform buffer, storage buffer and storage image of the shader its flat binding, removes the
// set decoration, names GLSL blocks uniquely per set, binding and stage, and records each decision.
void remapDescriptorBindings(spirv_cross::Compiler& compiler, bool hlsl,
                             const BindingResolver& resolveBinding, TranspiledShader& result);

// Variables of the module that some instruction reads an image through (OpImageRead, OpImageSparseRead,
// OpImageTexelPointer), followed back through loads and access chains. Never reads past `wordCount`.
std::vector<uint32_t> readStorageImageVariables(const uint32_t* words, size_t wordCount);

// SPIR-V image format (spv::ImageFormat value) of a GL internal format, 0 (Unknown) when not one of the
// nineteen storable pairs; and the other way round.
uint32_t spirvFormatOfGL(uint32_t glFormat);
uint32_t glFormatOfSpirv(uint32_t spirvFormat);

// Text rewrites of generated GLSL. Each leaves the text alone when its pattern is absent.
void insertVertexDepthClamp(std::string& text);
// Name declared after the first `prefix`; throws std::runtime_error "dual-source output not found: " +
// prefix.
std::string findOutputName(const std::string& text, const std::string& prefix);
void emulateDualSourceOutputs(std::string& text, bool blendInShader, bool addTargetAlpha,
                              bool roundToByteSteps = false);
void limitUintSamplerArray(std::string& text);
// True when some fetch was replaced (the extension line is then inserted).
bool fetchDepthFromFramebuffer(std::string& text, uint32_t textureUnit);

} // namespace rhi
