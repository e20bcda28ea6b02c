// SPIR-V to GLSL translation: binding records, push-constant layout, the text rewrites, failures, and
// that every output is valid GLSL for the reference compiler on both targets.
#include "rhi/translate/spirv_transpile.h"

#include "shaders/clip_vert.h"
#include "shaders/depth_frag.h"
#include "shaders/dual_frag.h"
#include "shaders/fill_comp.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/images_comp.h"
#include "shaders/invert_comp.h"
#include "shaders/memory_frag.h"
#include "shaders/nothing_geom.h"
#include "shaders/resources_frag.h"
#include "shaders/resources_vert.h"
#include "shaders/rg16_comp.h"
#include "shaders/sample_frag.h"
#include "shaders/solid_frag.h"
#include "shaders/triangle_vert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace rhi {
namespace {

using vx64::ResourceKind;

struct Module {
    // Shown in the trace of a failing case.
    const char* name;
    const char* stage; // glslangValidator's stage name
    const uint32_t* words;
    // Size in bytes; translate turns it into the word count the library takes.
    size_t bytes;
};

// sizeof has to be applied to the array itself, since the pointer kept in `words` no longer knows
// its length. The macro also turns the symbol into the name shown in traces.
#define MODULE(symbol, stage)                                                                                \
    Module {                                                                                                 \
#symbol, stage, symbol, sizeof(symbol)                                                               \
    }
// spv_rg16_comp, spv_memory_frag and spv_nothing_geom are not listed here. Each has its own test,
// because the checks made on this list do not suit them: rg16 images are desktop only, for
// example.
const Module modules[] = {
    MODULE(spv_resources_vert, "vert"),  MODULE(spv_resources_frag, "frag"),
    MODULE(spv_dual_frag, "frag"),       MODULE(spv_images_comp, "comp"),
    MODULE(spv_clip_vert, "vert"),       MODULE(spv_depth_frag, "frag"),
    MODULE(spv_triangle_vert, "vert"),   MODULE(spv_solid_frag, "frag"),
    MODULE(spv_fullscreen_vert, "vert"), MODULE(spv_sample_frag, "frag"),
    MODULE(spv_fill_comp, "comp"),       MODULE(spv_invert_comp, "comp"),
};
#undef MODULE

// Takes bytes where the library takes 32-bit words, and has options before the resolver, the
// reverse of transpileSpirvShader. With the default, empty resolver, the library numbers the slots
// itself.
TranspiledShader translate(const uint32_t* words, size_t bytes, TranspileTarget target,
                           const TranspileOptions& options = {}, const BindingResolver& resolver = {}) {
    return transpileSpirvShader(words, bytes / 4, target, resolver, options);
}

// Options under which a module is valid GLSL ES: the write-only image of no declared format needs one.
TranspileOptions optionsFor(const Module& m, TranspileTarget target) {
    // Modules are recognised by the address of their word array, which the table stores unchanged.
    // The listed entry reads as set, binding, format.
    TranspileOptions o;
    if (target == TranspileTarget::GLSL_ES_310 && m.words == spv_images_comp)
        o.storageImageFormats.push_back({0, 0, 0x8058});
    // Emulation without the in-shader blend turns the second output into an ordinary variable, so
    // the text needs no extension. The native ES form would require GL_EXT_blend_func_extended.
    if (target == TranspileTarget::GLSL_ES_310 && m.words == spv_dual_frag)
        o.emulateDualSourceBlending = true;
    return o;
}

// Runs glslangValidator on the text and returns whether it exited with 0. The log is filled in
// either case, and a tool that cannot be started also counts as a refusal, with the shell's
// message in the log.
bool referenceCompilerAccepts(const std::string& source, const char* stage, std::string& log) {
    // The process id is in the name so that test processes running side by side do not overwrite
    // each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("velto-translate-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // glslangValidator picks the stage from the file's extension, so "frag" gives shader.frag.
    const auto file = dir / (std::string("shader.") + stage);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the compiler starts.
    std::ofstream(file) << source;
    const std::string logFile = (dir / "log.txt").string();
    const std::string command = "glslangValidator " + file.string() + " > " + logFile + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(logFile);
    log.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove_all(dir);
    return status == 0;
}

TEST(Transpile, EveryModuleBecomesGlslTheReferenceCompilerAcceptsOnBothTargets) {
    for (const Module& m : modules) {
        for (TranspileTarget target : {TranspileTarget::GLSL_430, TranspileTarget::GLSL_ES_310}) {
            SCOPED_TRACE(std::string(m.name) + " " + transpileTargetName(target));
            const TranspiledShader r = translate(m.words, m.bytes, target, optionsFor(m, target));
            ASSERT_TRUE(r.success) << r.errorMessage;
            const std::string version =
                target == TranspileTarget::GLSL_430 ? "#version 430" : "#version 310 es";
            // rfind with start 0 can match only at the very beginning, so this checks that the
            // text starts with the version line.
            EXPECT_EQ(r.source.rfind(version, 0), 0u);
            // As the GL backend does on ES: dynamically uniform indices into sampler arrays come with
            // the gpu_shader5 extension.
            std::string source = r.source;
            // #version has to stay first, so the extension goes in just after the first line
            // break. The search for "sampler" also finds names such as usampler2D.
            if (target == TranspileTarget::GLSL_ES_310 && source.find("sampler") != std::string::npos)
                source.insert(source.find('\n') + 1, "#extension GL_OES_gpu_shader5 : enable\n");
            std::string log;
            EXPECT_TRUE(referenceCompilerAccepts(source, m.stage, log)) << log << "\n" << source;
        }
    }
}

// The geometry module translates with success but gets stage NONE, so success alone does not tell
// a caller that the stage is one it can use.
TEST(Transpile, StagesComeFromTheExecutionModel) {
    const struct {
        const uint32_t* words;
        size_t bytes;
        TranspiledStage stage;
    } cases[] = {
        {spv_triangle_vert, sizeof(spv_triangle_vert), TranspiledStage::VERTEX},
        {spv_solid_frag, sizeof(spv_solid_frag), TranspiledStage::PIXEL},
        {spv_fill_comp, sizeof(spv_fill_comp), TranspiledStage::COMPUTE},
        {spv_nothing_geom, sizeof(spv_nothing_geom), TranspiledStage::NONE},
    };
    for (const auto& c : cases) {
        const TranspiledShader r = translate(c.words, c.bytes, TranspileTarget::GLSL_430);
        EXPECT_TRUE(r.success) << r.errorMessage;
        EXPECT_EQ(r.stage, c.stage);
    }
}

TEST(Transpile, MalformedModulesFailWithAMessage) {
    // The words come from a fixed formula, so each run sees the same garbage. Word 0 is 0, which
    // is not the SPIR-V magic number.
    std::vector<uint32_t> garbage(100);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint32_t(i * 2654435761u);
    // Dividing the byte size by 8 keeps half of the 4-byte words, so 400 bytes would leave 50 of
    // 100. The header stays intact and the break comes later in the module.
    std::vector<uint32_t> truncated(spv_resources_frag, spv_resources_frag + sizeof(spv_resources_frag) / 8);
    std::vector<uint32_t> badLength(spv_solid_frag, spv_solid_frag + sizeof(spv_solid_frag) / 4);
    // A SPIR-V header is five words long, so word 5 starts the first instruction. Its upper 16
    // bits hold the length and the lower 16 the opcode, which is kept so that only the length is
    // wrong.
    badLength[5] = 0xFFFF0000u | (badLength[5] & 0xFFFF); // first instruction claims 65535 words
    const struct {
        const char* name;
        const uint32_t* words;
        size_t count;
    } cases[] = {
        {"empty", nullptr, 0},
        {"three words", spv_solid_frag, 3},
        {"garbage", garbage.data(), garbage.size()},
        {"truncated", truncated.data(), truncated.size()},
        {"instruction past the end", badLength.data(), badLength.size()},
    };
    for (const auto& c : cases) {
        for (TranspileTarget target : {TranspileTarget::GLSL_430, TranspileTarget::GLSL_ES_310}) {
            SCOPED_TRACE(c.name);
            // Called directly because the counts in this table are already words. Bad input must
            // come back as a failed result with a message, not as an exception, which would fail
            // the test.
            const TranspiledShader r = transpileSpirvShader(c.words, c.count, target, {}, {});
            EXPECT_FALSE(r.success);
            EXPECT_FALSE(r.errorMessage.empty());
        }
    }
}

// The target has a name although translation to it fails, so transpileTargetName can be used in
// messages about it. A failed result leaves the push-constant slot at -1.
TEST(Transpile, TheHlslTargetIsNotBuiltHereAndSaysSo) {
    const TranspiledShader r = translate(spv_solid_frag, sizeof(spv_solid_frag), TranspileTarget::HLSL_50);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.errorMessage.empty());
    EXPECT_EQ(r.pushConstantsSlot, -1);
    EXPECT_STREQ(transpileTargetName(TranspileTarget::HLSL_50), "hlsl-50");
    EXPECT_STREQ(transpileTargetName(TranspileTarget::GLSL_ES_310), "glsl-es-310");
}

// Returns null when nothing matches. The pointer goes into r's own vector, so it is good only
// while r lives unchanged.
const ResourceBinding* findBinding(const TranspiledShader& r, ResourceKind kind, uint32_t set,
                                   uint32_t binding) {
    for (const ResourceBinding& b : r.resourceBindings) {
        if (b.kind == kind && b.set == set && b.binding == binding)
            return &b;
    }
    return nullptr;
}

// Looks at the image half of each pair only and returns the first match. The sampler half is
// compared by the caller through samplerBinding.
const CombinedSamplerBinding* findTexture(const TranspiledShader& r, uint32_t set, uint32_t binding) {
    for (const CombinedSamplerBinding& b : r.samplerBindings) {
        if (b.imageSet == set && b.imageBinding == binding)
            return &b;
    }
    return nullptr;
}

// Slots count up separately for each kind: the two uniform buffers get 0 and 1, the storage buffer
// starts again at 0, and the three images get 0 to 2. The two format columns differ only for the
// last image, which is why each target has its own.
TEST(Transpile, BuffersAndStorageImagesGetFlatSlotsPerKindWithFormatsAndAccess) {
    struct Expected {
        ResourceKind kind;
        uint32_t set, binding, count, slot;
        uint32_t glFormat430, glFormatEs;
        bool writeOnly;
    };
    const Expected table[] = {
        {ResourceKind::UNIFORM_BUFFER, 0, 0, 1, 0, 0, 0, false},
        {ResourceKind::UNIFORM_BUFFER, 1, 2, 1, 1, 0, 0, false},
        {ResourceKind::STORAGE_BUFFER, 0, 1, 1, 0, 0, 0, false},
        // Read: keeps its declared format.
        {ResourceKind::STORAGE_IMAGE, 2, 0, 1, 0, 0x8058, 0x8058, false},
        // Only written, but shares its type with a read image: left as declared.
        {ResourceKind::STORAGE_IMAGE, 2, 1, 1, 1, 0x8058, 0x8058, true},
        // Only written: no format on desktop; on ES it keeps its declared one.
        {ResourceKind::STORAGE_IMAGE, 2, 2, 1, 2, 0, 0x881A, true},
    };
    for (TranspileTarget target : {TranspileTarget::GLSL_430, TranspileTarget::GLSL_ES_310}) {
        SCOPED_TRACE(transpileTargetName(target));
        const TranspiledShader r = translate(spv_resources_frag, sizeof(spv_resources_frag), target);
        ASSERT_TRUE(r.success) << r.errorMessage;
        // The loop below only looks for expected records; the equal size is what rules out extra
        // ones.
        EXPECT_EQ(r.resourceBindings.size(), std::size(table));
        for (const Expected& e : table) {
            const ResourceBinding* b = findBinding(r, e.kind, e.set, e.binding);
            ASSERT_NE(b, nullptr) << "set " << e.set << " binding " << e.binding;
            EXPECT_EQ(b->slot, e.slot) << "set " << e.set << " binding " << e.binding;
            EXPECT_EQ(b->count, e.count);
            const uint32_t format = target == TranspileTarget::GLSL_430 ? e.glFormat430 : e.glFormatEs;
            EXPECT_EQ(b->glFormat, format) << "set " << e.set << " binding " << e.binding;
            EXPECT_EQ(b->writeOnly, e.writeOnly) << "set " << e.set << " binding " << e.binding;
            if (e.kind == ResourceKind::STORAGE_IMAGE) {
                EXPECT_EQ(b->dimension, 2u);
            }
        }
        // Block names are built from set, binding and stage: set 1, binding 2 in the pixel stage
        // gives s1_b2_ps. Uniform blocks and storage buffers have different prefixes.
        EXPECT_NE(r.source.find("vx64_block_s1_b2_ps"), std::string::npos);
        EXPECT_NE(r.source.find("vx64_buffer_s0_b1_ps"), std::string::npos);
    }
}

TEST(Transpile, AKnownFormatOutsideTheTableRecordsTheFormatOfItsSampledType) {
    // Desktop only: GLSL ES has no rg16 images.
    const TranspiledShader r = translate(spv_rg16_comp, sizeof(spv_rg16_comp), TranspileTarget::GLSL_430);
    ASSERT_TRUE(r.success) << r.errorMessage;
    // Three images must get three different records, so one fallback value used for all of them
    // would fail here.
    const struct { uint32_t binding, glFormat; } cases[] = {{0, 0x822E}, {1, 0x8235}, {2, 0x8236}};
    for (const auto& c : cases) {
        const ResourceBinding* b = findBinding(r, ResourceKind::STORAGE_IMAGE, 0, c.binding);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->glFormat, c.glFormat) << "binding " << c.binding;
        EXPECT_FALSE(b->writeOnly);
    }
    std::string log;
    // The text is compiled as well, because the recorded format is only data for the caller and
    // says nothing about whether the GLSL is valid.
    EXPECT_TRUE(referenceCompilerAccepts(r.source, "comp", log)) << log;
}

// Both shaders have a block at set 0, binding 0. GL matches uniform blocks across the stages of a
// program by name, so two different blocks under one name would fail to link. The stage suffix
// keeps them apart.
TEST(Transpile, VertexAndPixelBlocksOfOneBindingGetDifferentNames) {
    const TranspiledShader vs =
        translate(spv_resources_vert, sizeof(spv_resources_vert), TranspileTarget::GLSL_430);
    const TranspiledShader ps =
        translate(spv_resources_frag, sizeof(spv_resources_frag), TranspileTarget::GLSL_430);
    ASSERT_TRUE(vs.success && ps.success);
    EXPECT_NE(vs.source.find("vx64_block_s0_b0_vs"), std::string::npos);
    EXPECT_NE(ps.source.find("vx64_block_s0_b0_ps"), std::string::npos);
    EXPECT_EQ(vs.source.find("vx64_block_s0_b0_ps"), std::string::npos);
}

TEST(Transpile, TextureUnitsFollowTheCombinedSamplersThenLoneTexelBuffers) {
    const TranspiledShader r =
        translate(spv_resources_frag, sizeof(spv_resources_frag), TranspileTarget::GLSL_430);
    ASSERT_TRUE(r.success) << r.errorMessage;
    struct Expected {
        uint32_t set, binding, arraySize;
        bool dummy, texelBuffer;
        uint32_t samplerBinding;
    };
    // Columns are set, binding, array size, dummy sampler, texel buffer, sampler binding. Rows
    // with a dummy sampler have no sampler of their own and record binding 0.
    const Expected table[] = {
        {0, 3, 4, false, false, 5}, {0, 4, 1, false, false, 5}, {0, 6, 1, true, true, 0},
        {3, 2, 1, true, false, 0},  {3, 3, 8, false, false, 5},
    };
    ASSERT_EQ(r.samplerBindings.size(), std::size(table));
    // An array takes as many units as it has elements. After one of 4 elements at unit 0 the next
    // texture must be at 4, and the five rows of the table take 15 units together. A gap or an
    // overlap breaks the running sum.
    uint32_t next = 0;
    for (const CombinedSamplerBinding& b : r.samplerBindings) {
        EXPECT_EQ(b.textureUnit, next) << b.name << ": units are packed in the library's order";
        next += b.arraySize;
    }
    for (const Expected& e : table) {
        // Looked up by set and binding, since the result is in the library's order and not the
        // table's.
        const CombinedSamplerBinding* b = findTexture(r, e.set, e.binding);
        ASSERT_NE(b, nullptr) << "set " << e.set << " binding " << e.binding;
        // The character after the name, "[" for an array or ";" otherwise, keeps a name from
        // matching as the start of a longer one.
        EXPECT_NE(r.source.find(" " + b->name + (b->arraySize > 1 ? "[" : ";")), std::string::npos)
            << "the recorded name is the one declared: " << b->name;
        EXPECT_EQ(b->arraySize, e.arraySize) << b->name;
        EXPECT_EQ(b->usesDummySampler, e.dummy) << b->name;
        EXPECT_EQ(b->isTexelBuffer, e.texelBuffer) << b->name;
        EXPECT_EQ(b->samplerBinding, e.samplerBinding) << b->name;
        // The closing parenthesis is part of the search text, so unit 1 does not match a
        // declaration with unit 10.
        EXPECT_NE(r.source.find("layout(binding = " + std::to_string(b->textureUnit) + ") uniform"),
                  std::string::npos)
            << b->name;
    }
}

TEST(Transpile, AResolverDecidesEverySlotAndNoCounterAdvances) {
    std::vector<vx64::ResourceLocation> asked;
    // The same answer for all questions makes a leftover counter visible: any slot numbered by the
    // library would differ from 5. The clashing units do not matter because this text is not
    // compiled. The lambda also notes what it was asked.
    const BindingResolver five = [&](const vx64::ResourceLocation& l) {
        asked.push_back(l);
        return 5u;
    };
    const TranspiledShader r =
        translate(spv_resources_frag, sizeof(spv_resources_frag), TranspileTarget::GLSL_430, {}, five);
    ASSERT_TRUE(r.success) << r.errorMessage;
    for (const ResourceBinding& b : r.resourceBindings)
        EXPECT_EQ(b.slot, 5u);
    for (const CombinedSamplerBinding& b : r.samplerBindings)
        EXPECT_EQ(b.textureUnit, 5u);
    bool sawTileArray = false;
    // This is the texture at set 3, binding 3 with 8 elements. A resolver needs the count to leave
    // room for the whole array.
    for (const vx64::ResourceLocation& l : asked)
        sawTileArray =
            sawTileArray || (l.kind == ResourceKind::TEXTURE && l.set == 3 && l.binding == 3 && l.count == 8);
    EXPECT_TRUE(sawTileArray) << "the array's element count travels to the resolver";
}

TEST(Transpile, PushConstantMembersDescribeTheirLayout) {
    const TranspiledShader r =
        translate(spv_resources_frag, sizeof(spv_resources_frag), TranspileTarget::GLSL_430);
    ASSERT_TRUE(r.success) << r.errorMessage;
    EXPECT_EQ(r.pushConstantsName, "vx64_push");
    EXPECT_NE(r.source.find("vx64_push_block"), std::string::npos);
    struct Expected {
        uint32_t offset, scalarKind, vecSize, columns, arraySize, arrayStride, matrixStride;
    };
    // The offsets can be followed down the table. The matrix has 4 columns of 16 bytes, so it
    // fills 16 to 79. Three floats at stride 4 end at 92, and the ivec2 is aligned to 8, so it
    // starts at 96 and the uint follows at 104. Scalar kinds are 0 for float, 1 for int and 2 for
    // uint. Array size is 0, not 1, for a member that is no array.
    const Expected table[] = {
        {0, 0, 4, 1, 0, 0, 0},   // vec4 color
        {16, 0, 4, 4, 0, 0, 16}, // mat4 transform
        {80, 0, 1, 1, 3, 4, 0},  // float weights[3]
        {96, 1, 2, 1, 0, 0, 0},  // ivec2 offset
        {104, 2, 1, 1, 0, 0, 0}, // uint mode
    };
    ASSERT_EQ(r.pushConstantMembers.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const PushConstantMember& m = r.pushConstantMembers[i];
        const Expected& e = table[i];
        // Members are renamed after their byte offset, so the matrix at 16 is "m16". Callers find
        // them by that name, not by the one in the shader source.
        EXPECT_EQ(m.name, "m" + std::to_string(e.offset));
        EXPECT_EQ(m.offset, e.offset);
        EXPECT_EQ(m.scalarKind, e.scalarKind) << m.name;
        EXPECT_EQ(m.vecSize, e.vecSize) << m.name;
        EXPECT_EQ(m.columns, e.columns) << m.name;
        EXPECT_EQ(m.arraySize, e.arraySize) << m.name;
        EXPECT_EQ(m.arrayStride, e.arrayStride) << m.name;
        EXPECT_EQ(m.matrixStride, e.matrixStride) << m.name;
        EXPECT_FALSE(m.rowMajor);
    }
}

TEST(Transpile, WriteOnlyImagesOfNoFormatTakeTheListedFormatOnEs) {
    struct Case {
        TranspileTarget target;
        std::vector<StorageImageFormat> formats;
        const char* declaration; // in the text
        uint32_t recorded;
    };
    // In the last case the first entry for binding 0 is replaced by the third, and the fourth is
    // passed over because its format is unknown. That leaves 0x822E, which appears as r32f in the
    // text. Without a list, the desktop text declares no format and 0 is recorded.
    const Case cases[] = {
        {TranspileTarget::GLSL_430, {}, ") uniform writeonly image2D dst", 0},
        {TranspileTarget::GLSL_ES_310,
         {{0, 0, 0x8058}},
         "rgba8) uniform writeonly highp image2D dst",
         0x8058},
        // The last listed entry for the binding wins; an entry of another binding or format changes nothing.
        {TranspileTarget::GLSL_ES_310,
         {{0, 0, 0x8814}, {0, 1, 0x8058}, {0, 0, 0x822E}, {0, 0, 0x1234}},
         "r32f) uniform writeonly highp image2D dst",
         0x822E},
    };
    for (const Case& c : cases) {
        TranspileOptions options;
        options.storageImageFormats = c.formats;
        const TranspiledShader r = translate(spv_images_comp, sizeof(spv_images_comp), c.target, options);
        ASSERT_TRUE(r.success) << r.errorMessage;
        // The declaration is searched for from the middle of its layout, so the check does not
        // depend on the slot number in front of it.
        EXPECT_NE(r.source.find(c.declaration), std::string::npos) << r.source;
        const ResourceBinding* dst = findBinding(r, ResourceKind::STORAGE_IMAGE, 0, 0);
        ASSERT_NE(dst, nullptr);
        EXPECT_TRUE(dst->writeOnly);
        EXPECT_EQ(dst->glFormat, c.recorded);
        // Read through a local copy of an access chain: keeps its format, never write-only.
        const ResourceBinding* sources = findBinding(r, ResourceKind::STORAGE_IMAGE, 0, 1);
        ASSERT_NE(sources, nullptr);
        EXPECT_FALSE(sources->writeOnly);
        // The last case also lists a format for this binding, 0x8058, yet the record stays 0x822E:
        // the list acts only on images that are written only and have no format.
        EXPECT_EQ(sources->glFormat, 0x822Eu);
        EXPECT_EQ(sources->count, 2u);
    }
}

TEST(Transpile, TheRawWalkFindsReadImagesAndStopsAtBrokenInstructions) {
    const size_t count = sizeof(spv_images_comp) / 4;
    const std::vector<uint32_t> read = readStorageImageVariables(spv_images_comp, count);
    // The walk works on the raw words, before any translation. An array of images is one variable,
    // so `sources` counts once although it has two elements.
    EXPECT_EQ(read.size(), 1u) << "only the sources array is read";
    // Every prefix, and a zero-length instruction, ends the walk without reading past the words.
    for (size_t n = 0; n <= count; n += 7)
        (void)readStorageImageVariables(spv_images_comp, n);
    std::vector<uint32_t> zero(spv_images_comp, spv_images_comp + count);
    // Word 5 is the first instruction after the header. With a length of 0 the walk could never
    // move on, so it has to stop there, before it has found anything.
    zero[5] = 0;
    EXPECT_TRUE(readStorageImageVariables(zero.data(), zero.size()).empty());
}

TEST(Transpile, DualSourceOutputsByTargetAndOptions) {
    // The extension list must match exactly, while `present` and `absent` are pieces of text
    // searched for in the output.
    struct Case {
        const char* name;
        TranspileTarget target;
        bool emulate, blend, addAlpha;
        std::vector<std::string> extensions;
        std::vector<std::string> present, absent;
    };
    // With the in-shader blend, outColor is inout and first holds the target's colour. It is
    // copied to vx64Target before the shader writes over it. The blend then computes, for a colour
    // of 0.5, a weight of 0.25 and a target of 0.8, 0.5 * 0.25 + 0.8 * 0.75 = 0.725. Target alpha
    // is added only when addAlpha is set. Without the blend the target is not read, so no fetch
    // extension is needed.
    const Case cases[] = {
        {"desktop: the library's index 1 output",
         TranspileTarget::GLSL_430,
         false,
         false,
         false,
         {},
         {"index = 1"},
         {}},
        {"ES native",
         TranspileTarget::GLSL_ES_310,
         false,
         false,
         false,
         {"GL_EXT_blend_func_extended"},
         {"#extension GL_EXT_blend_func_extended", "index = 1"},
         {}},
        {"ES emulated with the blend",
         TranspileTarget::GLSL_ES_310,
         true,
         true,
         false,
         {"GL_EXT_shader_framebuffer_fetch"},
         {"layout(location = 0) inout highp vec4 outColor;", "highp vec4 vx64Target = outColor;",
          "outColor.rgb = (outColor.rgb * outWeight.a) + (vx64Target.rgb * (1.0 - outWeight.a));"},
         {"layout(location = 1) out", "vx64Target.a;"}},
        {"ES emulated, target alpha added",
         TranspileTarget::GLSL_ES_310,
         true,
         true,
         true,
         {"GL_EXT_shader_framebuffer_fetch"},
         {"outColor.a += vx64Target.a;"},
         {}},
        {"ES emulated without the blend",
         TranspileTarget::GLSL_ES_310,
         true,
         false,
         false,
         {},
         {"highp vec4 outWeight;"},
         {"layout(location = 1) out", "vx64Target", "inout"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranspileOptions o;
        o.emulateDualSourceBlending = c.emulate;
        o.blendInShader = c.blend;
        o.addTargetAlpha = c.addAlpha;
        const TranspiledShader r = translate(spv_dual_frag, sizeof(spv_dual_frag), c.target, o);
        ASSERT_TRUE(r.success) << r.errorMessage;
        // A caller checks these names against the driver, so an extension too many would refuse a
        // shader that could run.
        EXPECT_EQ(r.requiredExtensions, c.extensions);
        for (const std::string& s : c.present)
            EXPECT_NE(r.source.find(s), std::string::npos) << s << "\n" << r.source;
        for (const std::string& s : c.absent)
            EXPECT_EQ(r.source.find(s), std::string::npos) << s << "\n" << r.source;
    }
    // One colour output: emulation has nothing to do.
    TranspileOptions o;
    // spv_solid_frag has no second output. Emulation must then leave the text without a
    // framebuffer fetch, so the options can stay on for shaders that do not use dual-source
    // blending.
    o.emulateDualSourceBlending = o.blendInShader = true;
    const TranspiledShader single =
        translate(spv_solid_frag, sizeof(spv_solid_frag), TranspileTarget::GLSL_ES_310, o);
    ASSERT_TRUE(single.success);
    EXPECT_TRUE(single.requiredExtensions.empty());
    EXPECT_EQ(single.source.find("inout"), std::string::npos);
}

TEST(Transpile, VertexDepthClampOnlyInVertexShaders) {
    TranspileOptions o;
    o.clampVertexDepth = true;
    // Depth is held between -|w| and |w|, the range GL clips to. With w = 2, a z of 3 becomes 2
    // and a z of -5 becomes -2. abs keeps the lower bound below the upper one when w is negative.
    const std::string line = "gl_Position.z = clamp(gl_Position.z, -abs(gl_Position.w), abs(gl_Position.w));";
    const TranspiledShader vs =
        translate(spv_clip_vert, sizeof(spv_clip_vert), TranspileTarget::GLSL_ES_310, o);
    ASSERT_TRUE(vs.success);
    const size_t at = vs.source.find(line);
    ASSERT_NE(at, std::string::npos);
    // The clamp reads gl_Position, so it has to follow the shader's own write. Placed earlier, it
    // would be overwritten.
    EXPECT_LT(vs.source.find("gl_Position = "), at) << "the clamp comes last";
    // The option may be set for any stage; pixel and compute shaders have no gl_Position, so the
    // line must not appear there.
    for (const auto& [words, bytes] : {std::pair{spv_solid_frag, sizeof(spv_solid_frag)},
                                       std::pair{spv_fill_comp, sizeof(spv_fill_comp)}}) {
        const TranspiledShader r = translate(words, bytes, TranspileTarget::GLSL_ES_310, o);
        EXPECT_EQ(r.source.find(line), std::string::npos);
    }
}

TEST(Transpile, FramebufferDepthFetchReplacesFetchesOfTheDepthTextureOnly) {
    TranspileOptions o;
    // The depth texture is named by its SPIR-V set and binding, not by the texture unit it gets in
    // the GLSL.
    o.fetchDepthFromFramebuffer = true;
    o.depthTextureSet = 3;
    o.depthTextureBinding = 2;
    const TranspiledShader r =
        translate(spv_depth_frag, sizeof(spv_depth_frag), TranspileTarget::GLSL_ES_310, o);
    ASSERT_TRUE(r.success) << r.errorMessage;
    EXPECT_NE(r.source.find("vec4(gl_LastFragDepthARM)"), std::string::npos) << r.source;
    // The fetches in this module are all from the chosen texture, so none may be left over.
    EXPECT_EQ(r.source.find("texelFetch("), std::string::npos) << r.source;
    // The line breaks on both sides show that the directive stands on a line of its own.
    EXPECT_NE(r.source.find("\n#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : require\n"),
              std::string::npos);
    EXPECT_EQ(r.requiredExtensions,
              std::vector<std::string>{"GL_ARM_shader_framebuffer_fetch_depth_stencil"});
    // Another set and binding: nothing fetched from it, nothing changed.
    o.depthTextureBinding = 1;
    const TranspiledShader other =
        translate(spv_depth_frag, sizeof(spv_depth_frag), TranspileTarget::GLSL_ES_310, o);
    // The option is still on here, but without a matching fetch there is neither a replacement nor
    // a required extension. The extension follows what was replaced, not the option.
    EXPECT_EQ(other.source.find("gl_LastFragDepthARM"), std::string::npos);
    EXPECT_TRUE(other.requiredExtensions.empty());
}

TEST(Transpile, ASubpassInputIsTheFramebufferFetchOfItsAttachmentsOutput) {
    for (TranspileTarget target : {TranspileTarget::GLSL_430, TranspileTarget::GLSL_ES_310}) {
        SCOPED_TRACE(transpileTargetName(target));
        const TranspiledShader r = translate(spv_memory_frag, sizeof(spv_memory_frag), target);
        ASSERT_TRUE(r.success) << r.errorMessage;
        // The output at the attachment's location is read as it stands; no texture unit stands in for it.
        EXPECT_NE(r.source.find("layout(location = 0) inout "), std::string::npos) << r.source;
        EXPECT_NE(r.source.find("#extension GL_EXT_shader_framebuffer_fetch : require"), std::string::npos);
        EXPECT_EQ(r.requiredExtensions, std::vector<std::string>{"GL_EXT_shader_framebuffer_fetch"});
        // The one record left belongs to the texture in set 1. A second record would mean the
        // subpass input had been given a texture unit.
        ASSERT_EQ(r.samplerBindings.size(), 1u) << r.source;
        EXPECT_EQ(r.samplerBindings[0].imageSet, 1u);
        EXPECT_EQ(r.source.find("subpass"), std::string::npos) << r.source;
    }
}

// The text rewrites on hand-written texts, where the edge cases are easy to state.
TEST(GlslRewrites, OutputNamesAndTheirAbsence) {
    // The precision word is skipped, and the name ends before the semicolon.
    EXPECT_EQ(findOutputName("layout(location = 0) out highp vec4 colour;\n", "layout(location = 0) out "),
              "colour");
    try {
        // A missing output throws and does not return an empty name, which would otherwise end up
        // in the rewritten text. The message carries the searched prefix. Reaching the next line
        // means that nothing was thrown.
        findOutputName("out vec4 c;", "layout(location = 1) out ");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "dual-source output not found: layout(location = 1) out ");
    }
}

// Only the first usampler2D declaration counts, and only if it is an array above the limit. In the
// first case s[8] shrinks to s[7], the constant index 7 becomes 6, and s[i] stays as it is. In the
// third a plain usampler2D comes first, so the array after it is untouched. In the last, t keeps
// its size and its index 7, because only the shrunk array's own indices are changed.
TEST(GlslRewrites, UnsignedSamplerArrayLimit) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"uniform highp usampler2D s[8];\nx = s[7] + s[i] + s[6];\n",
         "uniform highp usampler2D s[7];\nx = s[6] + s[i] + s[6];\n"},
        {"uniform highp usampler2D s[4];\nx = s[3];\n", "uniform highp usampler2D s[4];\nx = s[3];\n"},
        {"uniform highp usampler2D a;\nuniform highp usampler2D s[8];\n",
         "uniform highp usampler2D a;\nuniform highp usampler2D s[8];\n"},
        {"uniform highp sampler2D s[8];\n", "uniform highp sampler2D s[8];\n"},
        {"uniform highp usampler2D s[8];\nuniform highp usampler2D t[8];\nx = t[7];\n",
         "uniform highp usampler2D s[7];\nuniform highp usampler2D t[8];\nx = t[7];\n"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        // The text is changed in place; a case with nothing to limit must come back character for
        // character.
        limitUintSamplerArray(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(GlslRewrites, DepthFetchReplacesWholeCallsWithNestedParentheses) {
    // The first call has parentheses inside its arguments. Ending at the first closing one would
    // leave part of ivec2(max(...)) behind, so the matching one must be found. The second call
    // shows that later ones are replaced too. The swizzles after the calls stay valid because the
    // replacement is a vec4.
    std::string text = "#version 310 es\nlayout(binding = 4) uniform highp sampler2D d;\n"
                       "void main() { float a = texelFetch(d, ivec2(max(p, ivec2(0))), 0).r; float b = "
                       "texelFetch(d, q, 1).x; }\n";
    // The second argument is the binding number in the GLSL text, here 4. The sampler's name, d,
    // is found from the declaration with that binding, which itself stays in the text.
    EXPECT_TRUE(fetchDepthFromFramebuffer(text, 4));
    EXPECT_EQ(
        text,
        "#version 310 es\n#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : require\n"
        "layout(binding = 4) uniform highp sampler2D d;\n"
        "void main() { float a = vec4(gl_LastFragDepthARM).r; float b = vec4(gl_LastFragDepthARM).x; }\n");
    // A desktop declaration has no precision word, so the name follows the type directly and must
    // still be found.
    std::string desktop =
        "#version 430\nlayout(binding = 2) uniform sampler2D d;\nvoid main() { x = texelFetch(d, p, 0); }\n";
    EXPECT_TRUE(fetchDepthFromFramebuffer(desktop, 2));
    EXPECT_NE(desktop.find("x = vec4(gl_LastFragDepthARM);"), std::string::npos) << desktop;
    std::string unused = "#version 310 es\nlayout(binding = 4) uniform highp sampler2D d;\nvoid main() {}\n";
    const std::string before = unused;
    // The declaration exists but is never fetched from. The result is false and the text keeps its
    // bytes, so no extension line is added for a fetch that does not happen.
    EXPECT_FALSE(fetchDepthFromFramebuffer(unused, 4));
    EXPECT_EQ(unused, before);
}

} // namespace
} // namespace rhi
