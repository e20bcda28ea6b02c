/*
 * Turns a SPIR-V module into GLSL text plus the reflection a GL backend needs to bind its
 * resources. transpileSpirvShader sets the library's options and the stage, then transpileGLSL
 * adjusts names, bindings and image formats inside the compiler, generates the source once and
 * edits the text afterwards. The order matters: changes to the compiler must come before
 * compile(), and lookups by original set and binding before the remapping. Bindings, extensions
 * and push constant members gather in one TranspiledShader. Errors thrown on the way end up as its
 * message.
 */
#include "rhi/translate/spirv_transpile.h"

#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_map>

namespace rhi {

namespace {

// The library keeps image formats in the shared type records and gives callers only const access; the
// write-only fix-up needs to change them.
class GLSLCompiler final : public spirv_cross::CompilerGLSL {
public:
    GLSLCompiler(const uint32_t* words, size_t count) : CompilerGLSL(words, count) {}
    // Type records are shared by id, so a change made here reaches every variable of that type.
    spirv_cross::SPIRType& mutableType(spirv_cross::TypeID id) { return get<spirv_cross::SPIRType>(id); }
    // The name a variable has in the generated text (the library names combined samplers while compiling).
    std::string emittedName(uint32_t id) { return to_name(id); }
};

struct FormatPair {
    uint32_t gl;
    uint32_t spirv;
};

// Searched in both directions. No value occurs twice in a column, so a format converts there and
// back unchanged, and neither column holds 0, which leaves 0 free to mean not found.
constexpr FormatPair formatPairs[] = {
    {0x8814, 1},  {0x881A, 2},  {0x822E, 3},  {0x8058, 4},  {0x8F97, 5},  {0x8230, 6},  {0x822F, 7},
    {0x822D, 9},  {0x805B, 10}, {0x8D82, 21}, {0x8D88, 22}, {0x8D8E, 23}, {0x8235, 24}, {0x8D70, 30},
    {0x8D76, 31}, {0x8D7C, 32}, {0x8236, 33}, {0x8234, 38}, {0x8232, 39},
};

// Other stages give NONE and are still translated, but skip the steps tied to the vertex or pixel
// stage.
TranspiledStage stageOf(spv::ExecutionModel model) {
    switch (model) {
    case spv::ExecutionModelVertex:
        return TranspiledStage::VERTEX;
    case spv::ExecutionModelFragment:
        return TranspiledStage::PIXEL;
    case spv::ExecutionModelGLCompute:
        return TranspiledStage::COMPUTE;
    default:
        return TranspiledStage::NONE;
    }
}

// Gives the number of texture units a combined sampler takes. Plain variables and runtime-sized
// arrays count as 1.
uint32_t firstArrayDimension(const spirv_cross::SPIRType& type) {
    if (type.array.empty() || type.array[0] == 0)
        return 1;
    return type.array[0];
}

// Dual-source outputs on GLSL ES: native through GL_EXT_blend_func_extended, or rewritten into a second
// ordinary variable (and, when asked, a blend in the shader through framebuffer fetch). Returns whether
// the emulation is active.
bool prepareDualSource(GLSLCompiler& compiler, const TranspileOptions& options, TranspiledShader& result) {
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    bool hasDual = false;
    for (const auto& output : resources.stage_outputs) {
        // A non-zero Index marks the second blend source; an explicit Index of 0 is an ordinary
        // output.
        if (compiler.has_decoration(output.id, spv::DecorationIndex) &&
            compiler.get_decoration(output.id, spv::DecorationIndex) != 0)
            hasDual = true;
    }
    if (hasDual && !options.emulateDualSourceBlending) {
        compiler.require_extension("GL_EXT_blend_func_extended");
        result.requiredExtensions.emplace_back("GL_EXT_blend_func_extended");
        return false;
    }
    // The second source moves to location 1 because emulateDualSourceOutputs later searches the
    // text for exactly that layout prefix. The location is set before the index is removed, since
    // the index is what identifies the output. Without a dual output the loop merely strips the
    // Index decorations.
    for (const auto& output : resources.stage_outputs) {
        if (hasDual && compiler.has_decoration(output.id, spv::DecorationIndex) &&
            compiler.get_decoration(output.id, spv::DecorationIndex) != 0)
            compiler.set_decoration(output.id, spv::DecorationLocation, 1);
        compiler.unset_decoration(output.id, spv::DecorationIndex);
    }
    // Blending in the shader reads the target through an inout output, which needs framebuffer
    // fetch. The extension is both written into the source and reported to the caller.
    if (hasDual && options.blendInShader) {
        compiler.require_extension("GL_EXT_shader_framebuffer_fetch");
        result.requiredExtensions.emplace_back("GL_EXT_shader_framebuffer_fetch");
    }
    return hasDual;
}

// A subpass input (a pixel shader reading its own colour attachment) is the framebuffer fetch of the
// output at the attachment's location: no binding, read in rasterisation order.
void readSubpassInputsByFetch(GLSLCompiler& compiler, TranspiledShader& result) {
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    for (const auto& input : resources.subpass_inputs) {
        const uint32_t index = compiler.get_decoration(input.id, spv::DecorationInputAttachmentIndex);
        compiler.remap_ext_framebuffer_fetch(index, index, true);
        // The extension may be listed already, by an earlier input or by prepareDualSource, and
        // should appear once.
        if (std::find(result.requiredExtensions.begin(), result.requiredExtensions.end(),
                      "GL_EXT_shader_framebuffer_fetch") == result.requiredExtensions.end())
            result.requiredExtensions.emplace_back("GL_EXT_shader_framebuffer_fetch");
    }
}

// Marks storage images that are never read as write-only and settles their format. The format
// belongs to the type, not the variable, so the decision is made per type. It matches options by
// the shader's own set and binding and therefore must run before remapDescriptorBindings, which
// also records the format chosen here.
void fixWriteOnlyImages(GLSLCompiler& compiler, const uint32_t* words, size_t wordCount,
                        TranspileTarget target, const TranspileOptions& options) {
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    const std::vector<uint32_t> readVariables = readStorageImageVariables(words, wordCount);
    std::set<uint32_t> readTypes;
    for (const auto& image : resources.storage_images) {
        if (std::find(readVariables.begin(), readVariables.end(), uint32_t(image.id)) != readVariables.end())
            readTypes.insert(image.base_type_id);
    }
    for (const auto& image : resources.storage_images) {
        // If one image of a type is read, all images of that type are left alone, because a new
        // format would change the one being read as well.
        if (readTypes.count(image.base_type_id) != 0)
            continue;
        // Desktop GLSL accepts a writeonly image without a format qualifier, so the format is
        // dropped there. GLSL ES demands one: the declared format stays unless the caller names
        // another for this set and binding that the table knows.
        spv::ImageFormat format = spv::ImageFormatUnknown;
        if (target == TranspileTarget::GLSL_ES_310) {
            format = compiler.get_type(image.base_type_id).image.format;
            const uint32_t set = compiler.get_decoration(image.id, spv::DecorationDescriptorSet);
            const uint32_t binding = compiler.get_decoration(image.id, spv::DecorationBinding);
            for (const StorageImageFormat& f : options.storageImageFormats) {
                const uint32_t spirv = spirvFormatOfGL(f.glFormat);
                if (f.set == set && f.binding == binding && spirv != 0)
                    format = spv::ImageFormat(spirv);
            }
        }
        // The two ids can be separate records, such as an array and its element, each with its own
        // copy of the format.
        compiler.mutableType(image.base_type_id).image.format = format;
        compiler.mutableType(image.type_id).image.format = format;
        compiler.set_decoration(image.id, spv::DecorationNonReadable);
    }
}

// Describes each member of the push constant block so the caller can set it as a uniform. It runs
// after transpileGLSL has renamed the block and its members, so the names it reports are the new
// ones.
void collectPushConstants(GLSLCompiler& compiler, TranspiledShader& result) {
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    if (resources.push_constant_buffers.empty())
        return;
    // SPIR-V allows an entry point one push constant block at most, so the first is the whole
    // list.
    const auto& block = resources.push_constant_buffers.front();
    result.pushConstantsName = compiler.get_name(block.id);
    const spirv_cross::SPIRType& type = compiler.get_type(block.base_type_id);
    for (uint32_t i = 0; i < type.member_types.size(); ++i) {
        const spirv_cross::SPIRType& memberType = compiler.get_type(type.member_types[i]);
        PushConstantMember m;
        m.name = compiler.get_member_name(block.base_type_id, i);
        m.offset = compiler.get_member_decoration(block.base_type_id, i, spv::DecorationOffset);
        // 1 is signed, 2 unsigned, and 0 everything else, floats included. Booleans count as
        // unsigned.
        switch (memberType.basetype) {
        case spirv_cross::SPIRType::Int:
            m.scalarKind = 1;
            break;
        case spirv_cross::SPIRType::UInt:
        case spirv_cross::SPIRType::Boolean:
            m.scalarKind = 2;
            break;
        default:
            m.scalarKind = 0;
            break;
        }
        m.vecSize = memberType.vecsize;
        m.columns = memberType.columns;
        // The library throws when asked for a stride the member does not have, so each stride is
        // queried just for arrays or for matrices.
        if (!memberType.array.empty()) {
            m.arraySize = memberType.array[0];
            m.arrayStride = compiler.type_struct_member_array_stride(type, i);
        }
        if (m.columns >= 2)
            m.matrixStride = compiler.type_struct_member_matrix_stride(type, i);
        m.rowMajor = compiler.has_member_decoration(block.base_type_id, i, spv::DecorationRowMajor);
        result.pushConstantMembers.push_back(std::move(m));
    }
}

void transpileGLSL(GLSLCompiler& compiler, const uint32_t* words, size_t wordCount, TranspileTarget target,
                   const BindingResolver& resolveBinding, const TranspileOptions& options,
                   TranspiledShader& result) {
    // The dummy stands in where an image is fetched without a sampler, and has to exist before the
    // pairs are built. The id is 0 when the shader does not need one.
    const uint32_t dummy = compiler.build_dummy_sampler_for_combined_images();
    compiler.build_combined_image_samplers();
    bool dualSource = false;
    // Desktop GLSL keeps the library's index 1 output unless emulation is asked for (a driver without
    // dual-source blending).
    if (result.stage == TranspiledStage::PIXEL &&
        (target == TranspileTarget::GLSL_ES_310 || options.emulateDualSourceBlending))
        dualSource = prepareDualSource(compiler, options, result);

    const auto& combined = compiler.get_combined_image_samplers();
    // Entry i of samplerBindings describes pair i of combined. The loops below index both lists
    // together, so nothing may be inserted before or between these entries.
    for (const auto& pair : combined) {
        CombinedSamplerBinding b;
        b.name = compiler.get_name(pair.combined_id);
        b.imageSet = compiler.get_decoration(pair.image_id, spv::DecorationDescriptorSet);
        b.imageBinding = compiler.get_decoration(pair.image_id, spv::DecorationBinding);
        b.usesDummySampler = dummy != 0 && uint32_t(pair.sampler_id) == dummy;
        b.isTexelBuffer = compiler.get_type_from_variable(pair.image_id).image.dim == spv::DimBuffer;
        // The dummy is no resource of the shader and has no set or binding to report.
        if (!b.usesDummySampler) {
            b.samplerSet = compiler.get_decoration(pair.sampler_id, spv::DecorationDescriptorSet);
            b.samplerBinding = compiler.get_decoration(pair.sampler_id, spv::DecorationBinding);
        }
        result.samplerBindings.push_back(std::move(b));
    }

    fixWriteOnlyImages(compiler, words, wordCount, target, options);
    remapDescriptorBindings(compiler, false, resolveBinding, result);
    readSubpassInputsByFetch(compiler, result);

    // Without a resolver, units are handed out in pair order: an array of 4 takes 0 to 3 and the
    // next sampler gets 4. A resolver is asked by the image's set and binding alone, so one image
    // paired with two samplers puts the same question twice.
    uint32_t unit = 0;
    for (size_t i = 0; i < combined.size(); ++i) {
        CombinedSamplerBinding& b = result.samplerBindings[i];
        b.arraySize = firstArrayDimension(compiler.get_type_from_variable(combined[i].combined_id));
        if (resolveBinding) {
            b.textureUnit =
                resolveBinding({vx64::ResourceKind::TEXTURE, b.imageSet, b.imageBinding, b.arraySize});
        } else {
            b.textureUnit = unit;
            unit += b.arraySize;
        }
        compiler.set_decoration(combined[i].combined_id, spv::DecorationBinding, b.textureUnit);
    }

    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    // A texel buffer that ended up in no pair still needs a unit. It is appended after the pairs
    // and continues their numbering, which keeps the shared indices valid. Its set and binding are
    // still the shader's own, as the GLSL remapping does not touch separate images.
    for (const auto& image : resources.separate_images) {
        if (compiler.get_type(image.type_id).image.dim != spv::DimBuffer)
            continue;
        const bool used = std::any_of(combined.begin(), combined.end(), [&](const auto& pair) {
            return uint32_t(pair.image_id) == uint32_t(image.id);
        });
        if (used)
            continue;
        CombinedSamplerBinding b;
        b.name = compiler.get_name(image.id);
        b.imageSet = compiler.get_decoration(image.id, spv::DecorationDescriptorSet);
        b.imageBinding = compiler.get_decoration(image.id, spv::DecorationBinding);
        b.usesDummySampler = true;
        b.isTexelBuffer = true;
        if (resolveBinding) {
            b.textureUnit = resolveBinding({vx64::ResourceKind::TEXTURE, b.imageSet, b.imageBinding, 1});
        } else {
            b.textureUnit = unit++;
        }
        compiler.unset_decoration(image.id, spv::DecorationDescriptorSet);
        compiler.set_decoration(image.id, spv::DecorationBinding, b.textureUnit);
        result.samplerBindings.push_back(std::move(b));
    }

    // Members are named by byte offset, so one at offset 64 becomes m64. Offsets differ within a
    // block, so the names do too, whatever the shader called them. This has to happen before
    // compile() to show in the text.
    if (!resources.push_constant_buffers.empty()) {
        const auto& block = resources.push_constant_buffers.front();
        compiler.set_name(block.id, "vx64_push");
        compiler.set_name(block.base_type_id, "vx64_push_block");
        const spirv_cross::SPIRType& type = compiler.get_type(block.base_type_id);
        for (uint32_t i = 0; i < type.member_types.size(); ++i) {
            const uint32_t offset =
                compiler.get_member_decoration(block.base_type_id, i, spv::DecorationOffset);
            compiler.set_member_name(block.base_type_id, i, "m" + std::to_string(offset));
        }
    }

    result.source = compiler.compile();
    // Replaces the names noted before compilation, which need not be those in the text.
    for (size_t i = 0; i < combined.size(); ++i)
        result.samplerBindings[i].name = compiler.emittedName(combined[i].combined_id);

    if (options.clampVertexDepth && result.stage == TranspiledStage::VERTEX)
        insertVertexDepthClamp(result.source);
    if (dualSource)
        emulateDualSourceOutputs(result.source, options.blendInShader, options.addTargetAlpha,
                                 options.roundBlendToByteSteps);
    if (options.limitUintSamplerArray)
        limitUintSamplerArray(result.source);
    // The depth texture is recognised by its original set and binding, but its declaration is
    // found in the text by the unit assigned above. The extension is reported when at least one
    // fetch was actually replaced.
    if (options.fetchDepthFromFramebuffer) {
        for (const CombinedSamplerBinding& b : result.samplerBindings) {
            if (b.imageSet == options.depthTextureSet && b.imageBinding == options.depthTextureBinding) {
                if (fetchDepthFromFramebuffer(result.source, b.textureUnit))
                    result.requiredExtensions.emplace_back("GL_ARM_shader_framebuffer_fetch_depth_stencil");
                break;
            }
        }
    }
    collectPushConstants(compiler, result);
    result.success = true;
}

} // namespace

// The enum's numeric value is the index, so the order of the names must follow it, and a further
// target needs both a name and a higher bound.
const char* transpileTargetName(TranspileTarget target) {
    static constexpr const char* names[] = {"glsl-es-310", "glsl-430", "hlsl-50"};
    const uint32_t v = uint32_t(target);
    return v < 3 ? names[v] : "";
}

uint32_t spirvFormatOfGL(uint32_t glFormat) {
    for (const FormatPair& p : formatPairs) {
        if (p.gl == glFormat)
            return p.spirv;
    }
    // 0 is also SPIR-V's unknown format; fixWriteOnlyImages tests for it and then keeps the format
    // it has.
    return 0;
}

uint32_t glFormatOfSpirv(uint32_t spirvFormat) {
    for (const FormatPair& p : formatPairs) {
        if (p.spirv == spirvFormat)
            return p.gl;
    }
    return 0;
}

// Finds the variables behind image reads by scanning the raw words in two passes: the first notes
// reads and which id each loaded or indexed id came from, the second follows those links back.
// Each variable is listed once. Null words give an empty list.
std::vector<uint32_t> readStorageImageVariables(const uint32_t* words, size_t wordCount) {
    std::unordered_map<uint32_t, uint32_t> link;
    std::vector<uint32_t> readIds;
    // Instructions start after the five-word SPIR-V header. The first word of each holds its
    // length in the upper half and its opcode in the lower: 0x0004003D is four words long with
    // opcode 61.
    size_t p = 5;
    while (words != nullptr && p < wordCount) {
        const uint32_t word = words[p];
        const uint32_t count = word >> 16;
        const uint32_t opcode = word & 0xFFFF;
        // A length of 0 would never advance and one past the end would read beyond the array.
        // Either stops the scan and keeps what was found so far.
        if (count == 0 || p + count > wordCount)
            break;
        // In these instructions word 2 is the result id and word 3 the id it is derived from.
        if ((opcode == 61 || opcode == 65 || opcode == 66) && count >= 4)
            link[words[p + 2]] = words[p + 3];
        if ((opcode == 60 || opcode == 98 || opcode == 320) && count >= 4)
            readIds.push_back(words[p + 3]);
        p += count;
    }
    std::vector<uint32_t> variables;
    for (uint32_t id : readIds) {
        // With 20 derived from variable 10 and 30 from 20, a read of 30 goes to 20 and then 10. No
        // chain without a cycle is longer than the map, so the step limit ends the walk even if
        // malformed input links ids in a circle.
        for (size_t step = 0; step < link.size(); ++step) {
            auto it = link.find(id);
            if (it == link.end())
                break;
            id = it->second;
        }
        if (std::find(variables.begin(), variables.end(), id) == variables.end())
            variables.push_back(id);
    }
    return variables;
}

// Library errors are returned rather than thrown, and a failed result may already hold some
// bindings or source, so check success before using the rest.
TranspiledShader transpileSpirvShader(const uint32_t* words, size_t wordCount, TranspileTarget target,
                                      const BindingResolver& resolveBinding,
                                      const TranspileOptions& options) {
    TranspiledShader result;
    if (target == TranspileTarget::HLSL_50) {
        result.errorMessage = "the HLSL target is not available in this build";
        return result;
    }
    try {
        // Parsing happens in the constructor and can throw on malformed words, hence its place
        // inside the try block.
        GLSLCompiler compiler(words, wordCount);
        spirv_cross::CompilerGLSL::Options o;
        o.version = target == TranspileTarget::GLSL_ES_310 ? 310 : 430;
        o.es = target == TranspileTarget::GLSL_ES_310;
        o.force_temporary = false;
        o.force_recompile_max_debug_iterations = 3;
        o.vulkan_semantics = false;
        o.separate_shader_objects = false;
        o.flatten_multidimensional_arrays = false;
        o.enable_420pack_extension = false;
        // Push constants come out as plain uniforms, which is what the member names from
        // collectPushConstants address.
        o.emit_push_constant_as_uniform_buffer = false;
        o.emit_uniform_buffer_as_plain_uniforms = false;
        o.emit_line_directives = false;
        o.enable_storage_image_qualifier_deduction = true;
        o.force_zero_initialized_variables = false;
        o.force_flattened_io_blocks = false;
        o.relax_nan_checks = false;
        o.enable_row_major_load_workaround = true;
        o.ovr_multiview_view_count = 0;
        // When set, the library appends a conversion of depth from the 0 to w range to GL's -w to
        // w.
        o.vertex.fixup_clipspace = options.fixupClipSpace;
        o.vertex.flip_vert_y = false;
        o.vertex.support_nonzero_base_instance = true;
        o.fragment.default_float_precision = spirv_cross::CompilerGLSL::Options::Mediump;
        o.fragment.default_int_precision = spirv_cross::CompilerGLSL::Options::Highp;
        compiler.set_common_options(o);
        // Must be set before transpileGLSL, which picks its stage-specific steps by it, as does
        // the naming of buffer blocks.
        result.stage = stageOf(compiler.get_execution_model());
        transpileGLSL(compiler, words, wordCount, target, resolveBinding, options, result);
    } catch (const std::exception& e) {
        result.success = false;
        result.errorMessage = e.what();
    }
    return result;
}

} // namespace rhi
