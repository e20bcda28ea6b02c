/*
 * Gives each buffer, storage image and, for HLSL, texture and sampler of a shader a flat slot in
 * place of its descriptor set and binding. remapDescriptorBindings walks the reflected resources
 * by kind and passes each to Remapper, which asks the caller's resolver for a slot or counts one
 * up itself. The new slot is written into the compiler, so this has to run before the source is
 * generated. The original set and binding survive in the records appended to the result, through
 * which a caller can match its own descriptors to slots.
 */
#include "rhi/translate/spirv_transpile.h"

#include <spirv_cross/spirv_cross.hpp>

#include <map>

namespace rhi {

namespace {

struct Remapper {
    spirv_cross::Compiler& compiler;
    bool hlsl;
    const BindingResolver& resolveBinding;
    TranspiledShader& result;
    std::map<int32_t, uint32_t> counters;

    // Looks at the dimension alone, so an arrayed 2D image also gives 2. Dimensions not listed
    // give 0.
    uint32_t imageDimension(const spirv_cross::SPIRType& type) const {
        switch (type.image.dim) {
        case spv::Dim1D:
            return 1;
        case spv::Dim2D:
            return 2;
        case spv::Dim3D:
            return 3;
        case spv::DimCube:
            return 4;
        case spv::DimBuffer:
            return 5;
        default:
            return 0;
        }
    }

    void remapResource(const spirv_cross::Resource& resource, vx64::ResourceKind kind) {
        const uint32_t set = compiler.get_decoration(resource.id, spv::DecorationDescriptorSet);
        const uint32_t binding = compiler.get_decoration(resource.id, spv::DecorationBinding);
        const spirv_cross::SPIRType& type = compiler.get_type(resource.type_id);
        uint32_t count = 1;
        // Nested arrays take one slot per element, so [2][3] counts 6. A dimension of 0, a
        // runtime-sized array, counts as one.
        for (uint32_t d : type.array)
            count *= d == 0 ? 1 : d;

        uint32_t slot = 0;
        if (resolveBinding) {
            slot = resolveBinding({kind, set, binding, count});
        } else {
            // Without a resolver each key has its own counter. In HLSL read-only buffers and
            // textures share a key because both live in t registers and would otherwise collide.
            int32_t key = int32_t(kind);
            if (hlsl && kind == vx64::ResourceKind::STORAGE_IMAGE)
                key = 1;
            else if (hlsl && (kind == vx64::ResourceKind::READ_ONLY_STORAGE_BUFFER ||
                              kind == vx64::ResourceKind::TEXTURE))
                key = 3;
            // A new key starts at 0 and moves on by the whole array: a resource of 4 elements
            // followed by a single one under the same key get slots 0 and 4.
            slot = counters[key];
            counters[key] += count;
        }
        // After this the compiler no longer knows the shader's own set and binding, so code that
        // looks a resource up by them must run earlier or use the record.
        compiler.unset_decoration(resource.id, spv::DecorationDescriptorSet);
        compiler.set_decoration(resource.id, spv::DecorationBinding, slot);

        if (!hlsl &&
            (kind == vx64::ResourceKind::UNIFORM_BUFFER || kind == vx64::ResourceKind::STORAGE_BUFFER)) {
            // GLSL requires blocks of the same name in linked stages to match, so the stage is
            // part of the name: set 0, binding 3 in a vertex shader becomes vx64_block_s0_b3_vs.
            // This relies on result.stage being set already.
            std::string tag = "s" + std::to_string(set) + "_b" + std::to_string(binding);
            if (result.stage == TranspiledStage::VERTEX)
                tag += "_vs";
            else if (result.stage == TranspiledStage::PIXEL)
                tag += "_ps";
            compiler.set_name(resource.base_type_id, "vx64_block_" + tag);
            compiler.set_name(resource.id, "vx64_buffer_" + tag);
        }

        ResourceBinding record;
        record.kind = kind;
        record.set = set;
        record.binding = binding;
        record.count = count;
        record.slot = slot;
        const spirv_cross::SPIRType& base = compiler.get_type(resource.base_type_id);
        if (kind == vx64::ResourceKind::STORAGE_IMAGE) {
            record.isTexelBuffer = base.image.dim == spv::DimBuffer;
            const bool writeOnly = compiler.has_decoration(resource.id, spv::DecorationNonReadable);
            const uint32_t known = glFormatOfSpirv(uint32_t(base.image.format));
            // A format found in the table wins. A write-only image without a format records 0, as
            // it needs none to be declared. Anything else falls back on the component type and
            // vector size, for example 0x822E for a single float.
            if (base.image.format != spv::ImageFormatUnknown && known != 0) {
                record.glFormat = known;
            } else if (base.image.format == spv::ImageFormatUnknown && writeOnly) {
                record.glFormat = 0;
            } else {
                const spirv_cross::SPIRType& sampled = compiler.get_type(base.image.type);
                const uint32_t v = sampled.vecsize;
                if (sampled.basetype == spirv_cross::SPIRType::Float)
                    record.glFormat = v == 1 ? 0x822E : v == 2 ? 0x8230 : 0x8814;
                else if (sampled.basetype == spirv_cross::SPIRType::Int)
                    record.glFormat = v == 1 ? 0x8235 : v == 2 ? 0x823B : 0x8D82;
                else
                    record.glFormat = v == 1 ? 0x8236 : v == 2 ? 0x823C : 0x8D70;
            }
            record.writeOnly = writeOnly;
            record.dimension = imageDimension(base);
        } else if (kind == vx64::ResourceKind::TEXTURE) {
            record.dimension = imageDimension(base);
        }
        result.resourceBindings.push_back(record);
    }
};

} // namespace

void remapDescriptorBindings(spirv_cross::Compiler& compiler, bool hlsl,
                             const BindingResolver& resolveBinding, TranspiledShader& result) {
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    Remapper remapper{compiler, hlsl, resolveBinding, result, {}};
    // In an HLSL pixel shader these two counters begin at 8, so without a resolver the first
    // storage image, counted under key 1, gets slot 8.
    if (hlsl && compiler.get_execution_model() == spv::ExecutionModelFragment) {
        remapper.counters[1] = 8;
        remapper.counters[4] = 8;
    }
    for (const auto& r : resources.uniform_buffers)
        remapper.remapResource(r, vx64::ResourceKind::UNIFORM_BUFFER);
    for (const auto& r : resources.storage_buffers) {
        // The block flags also cover a buffer whose members all carry the decoration, not just one
        // marked as a whole.
        const bool readOnly = hlsl && compiler.get_buffer_block_flags(r.id).get(spv::DecorationNonWritable);
        remapper.remapResource(r, readOnly ? vx64::ResourceKind::READ_ONLY_STORAGE_BUFFER
                                           : vx64::ResourceKind::STORAGE_BUFFER);
    }
    for (const auto& r : resources.storage_images)
        remapper.remapResource(r, vx64::ResourceKind::STORAGE_IMAGE);
    // For GLSL, separate images and samplers keep their decorations here; transpileGLSL gives
    // texture units to the combined samplers instead.
    if (hlsl) {
        for (const auto& r : resources.sampled_images)
            remapper.remapResource(r, vx64::ResourceKind::TEXTURE);
        for (const auto& r : resources.separate_images)
            remapper.remapResource(r, vx64::ResourceKind::TEXTURE);
        for (const auto& r : resources.separate_samplers)
            remapper.remapResource(r, vx64::ResourceKind::SAMPLER);
    }
}

} // namespace rhi
