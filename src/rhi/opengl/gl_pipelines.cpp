/*
 * Turns SPIR-V shaders into linked GL programs, with an on-disk cache of program binaries for
 * devices flagged as ARM. A pipeline constructor translates its shaders on the calling thread,
 * giving each resource a binding number, then enters the GL thread to load or build the program,
 * look up uniform locations and, for graphics, record the vertex layout. Translation options come
 * from the device flags, so the device must be initialized first. On ES, compute pipelines that
 * write to images may also need one program per set of bound formats; these are built on demand
 * and kept in the pipeline until it is destroyed.
 */
#include "rhi/opengl/gl_pipelines.h"

#include "rhi/opengl/gl_functions.h"
#include "rhi/opengl/gl_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace rhi {

// Copies the code, so the caller may free its buffer afterwards. SPIR-V is a stream of 32-bit
// words, and bytes past the last full word are dropped: 10 bytes give 2 words. Null data or fewer
// than 4 bytes leave the list empty.
GLShader::GLShader(const void* data, uint64_t size, const char* entryPointName)
    : entryPoint(entryPointName != nullptr ? entryPointName : "main") {
    if (data != nullptr && size >= 4) {
        words.resize(size_t(size / 4));
        std::memcpy(words.data(), data, words.size() * 4);
    }
}

// Maps a (kind, set, binding) triple to a flat GL binding number, counting separately for each
// kind. An array reserves one number per element: if the first buffer has count 4 it gets 0, and
// the next buffer gets 4. Asking again for the same triple returns the first answer, which is how
// a vertex and a pixel shader sharing one allocator agree on a common buffer.
uint32_t GLBindingAllocator::resolve(const vx64::ResourceLocation& location) {
    const auto key = std::make_tuple(int32_t(location.kind), location.set, location.binding);
    auto it = assigned_.find(key);
    if (it != assigned_.end())
        return it->second;
    uint32_t& next = next_[int32_t(location.kind)];
    const uint32_t number = next;
    next += location.count;
    assigned_.emplace(key, number);
    return number;
}

// Returns 0 on failure, after printing the driver's log and deleting the shader, so a caller has
// nothing to release. On success the caller owns the shader.
uint32_t compileGLShader(uint32_t type, const std::string& source, const char* label) {
    assertGLThread();
    const GLuint shader = gl.glCreateShader(type);
    const GLchar* text = source.c_str();
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one character is kept so that the driver has room for a terminator even when it
        // reports an empty log.
        std::string log(size_t(std::max(length, 1)), '\0');
        gl.glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
        std::fprintf(stderr, "rhi_gles: %s shader failed to compile:\n%s\n", label, log.c_str());
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Leaves the program alive on failure; deleting it is the caller's job, as buildProgram does.
bool linkGLProgram(uint32_t program, const char* label) {
    assertGLThread();
    gl.glLinkProgram(program);
    GLint ok = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(std::max(length, 1)), '\0');
        gl.glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
        std::fprintf(stderr, "rhi_gles: %s program failed to link:\n%s\n", label, log.c_str());
        return false;
    }
    return true;
}

// Program cache

namespace GLProgramCache {

// Chosen once, on first use: later changes to the environment have no effect. The first variable
// wins over the second, and without either a folder relative to the working directory is used. A
// failure to create it is ignored, because load and store then merely fail to open their files and
// programs are compiled as usual.
const std::string& directory() {
    static const std::string dir = [] {
        const char* a = std::getenv("VX64_PROGRAM_CACHE_DIR");
        const char* b = std::getenv("MESA_SHADER_CACHE_DIR");
        std::string d = a != nullptr ? a : b != nullptr ? b : "shadercache";
        std::error_code ignored;
        std::filesystem::create_directories(d, ignored);
        return d;
    }();
    return dir;
}

// Runs a 64-bit FNV-1a hash over the three texts in turn: xor in a byte, then multiply, with
// overflow wrapping. The version text takes part because a program binary is only meant for the
// driver that produced it.
uint64_t key(const std::string& glVersion, const std::string& vertexSource, const std::string& pixelSource) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const std::string* s : {&glVersion, &vertexSource, &pixelSource}) {
        for (unsigned char c : *s) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

std::string path(const std::string& glVersion, const std::string& vertexSource,
                 const std::string& pixelSource) {
    // The name needs 6 + 16 + 4 characters and a terminator, 27 in all, since the hash is padded
    // to 16 digits. A longer prefix must still fit in the 32.
    char name[32];
    std::snprintf(name, sizeof(name), "/vx64-%016llx.bin",
                  (unsigned long long)key(glVersion, vertexSource, pixelSource));
    return directory() + name;
}

// A return of 0 means "not cached", whatever the reason, and buildProgram then compiles from
// source. The file holds the binary format in its first 4 bytes and the driver's binary after it,
// as store writes it.
uint32_t load(const GLDevice& device, const std::string& vertexSource, const std::string& pixelSource) {
    if (!device.arm)
        return 0;
    std::ifstream file(path(device.glVersion, vertexSource, pixelSource), std::ios::binary);
    if (!file)
        return 0;
    uint32_t format = 0;
    if (!file.read(reinterpret_cast<char*>(&format), 4))
        return 0;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // A file of 4 bytes or less holds no binary after the format.
    if (size <= 4)
        return 0;
    std::vector<char> data(size_t(size - 4));
    file.seekg(4);
    if (!file.read(data.data(), std::streamsize(data.size())))
        return 0;
    const GLuint program = gl.glCreateProgram();
    gl.glProgramBinary(program, format, data.data(), GLsizei(data.size()));
    GLint ok = GL_FALSE;
    // A driver may reject a binary it no longer accepts, and it reports this through the link
    // status. The program is then dropped and the next successful build writes the entry again.
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Best effort: each failure just returns, leaving the program usable but uncached. The program
// must be linked already, and buildProgram sets the retrievable hint before linking so that the
// driver keeps a binary to hand out.
void store(const GLDevice& device, uint32_t program, const std::string& vertexSource,
           const std::string& pixelSource) {
    if (!device.arm)
        return;
    GLint length = 0;
    gl.glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0)
        return;
    std::vector<char> data(static_cast<size_t>(length));
    GLenum format = 0;
    GLsizei written = 0;
    gl.glGetProgramBinary(program, length, &written, &format, data.data());
    if (written <= 0)
        return;
    const std::string target = path(device.glVersion, vertexSource, pixelSource);
    // Written under a temporary name and renamed only once complete, so an interrupted write does
    // not leave a truncated entry under the name load opens.
    const std::string temporary = target + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr)
        return;
    const uint32_t format32 = format;
    const bool ok =
        std::fwrite(&format32, 4, 1, f) == 1 && std::fwrite(data.data(), size_t(written), 1, f) == 1;
    // Buffered data may reach the disk only at close, so a failing close counts as a failed write.
    const bool closed = std::fclose(f) == 0;
    if (ok && closed)
        std::rename(temporary.c_str(), target.c_str());
}

} // namespace GLProgramCache

// Pipelines

void GLPipeline::collectUniforms(uint32_t program, const TranspiledShader& result,
                                 std::vector<GLUniform>& out) {
    for (const PushConstantMember& m : result.pushConstantMembers) {
        const bool listed = std::any_of(out.begin(), out.end(),
                                        [&](const GLUniform& u) { return u.member.offset == m.offset; });
        if (listed)
            continue;
        const std::string name = result.pushConstantsName + "." + m.name;
        const GLint location = gl.glGetUniformLocation(program, name.c_str());
        // The linker drops uniforms that no stage uses and reports -1 for them. Nothing is listed
        // in that case, so a later stage with a member at the same offset can still add it.
        if (location < 0)
            continue;
        GLUniform u;
        u.location = location;
        u.member = m;
        out.push_back(u);
    }
}

namespace {

// Merges one stage's bindings into the pipeline. Combined samplers are all appended, while other
// resources used by both stages are listed once, with the entry of the stage added first. Separate
// samplers are skipped.
void appendBindings(GLPipeline& p, const TranspiledShader& r) {
    p.textureBindings.insert(p.textureBindings.end(), r.samplerBindings.begin(), r.samplerBindings.end());
    for (const ResourceBinding& b : r.resourceBindings) {
        if (b.kind == vx64::ResourceKind::SAMPLER)
            continue;
        const bool listed =
            std::any_of(p.resourceBindings.begin(), p.resourceBindings.end(), [&](const auto& o) {
                return o.kind == b.kind && o.set == b.set && o.binding == b.binding;
            });
        if (!listed)
            p.resourceBindings.push_back(b);
    }
}

// GLSL ES 3.10 indexes sampler arrays only with constants; the gpu_shader5 extensions allow the
// dynamically uniform indices the renderer's texture arrays use.
void enableSamplerArrayIndexing(const GLDevice& device, std::string& source) {
    if (!device.gles || source.find("sampler") == std::string::npos)
        return;
    const char* extension = device.hasExtension("GL_OES_gpu_shader5")   ? "GL_OES_gpu_shader5"
                            : device.hasExtension("GL_EXT_gpu_shader5") ? "GL_EXT_gpu_shader5"
                                                                        : nullptr;
    if (extension == nullptr)
        return;
    // The #version line has to stay first, so the directive goes right after it: for "#version 310
    // es" the newline is at index 15 and the text is inserted at 16.
    const size_t newline = source.find('\n');
    source.insert(newline == std::string::npos ? 0 : newline + 1,
                  std::string("#extension ") + extension + " : enable\n");
}

TranspileTarget targetOf(const GLDevice& device) {
    return device.gles ? TranspileTarget::GLSL_ES_310 : TranspileTarget::GLSL_430;
}

// Compiles and links one program, through the cache. 0 when anything failed.
uint32_t buildProgram(const GLDevice& device, const std::string& first, GLenum firstType,
                      const char* firstLabel, const std::string& pixel, const char* linkLabel) {
    uint32_t program = GLProgramCache::load(device, first, pixel);
    if (program != 0)
        return program;
    // Reached on a cache miss. An empty pixel source means there is no second stage, as with
    // compute programs and depth-only pipelines on desktop GL.
    const uint32_t a = compileGLShader(firstType, first, firstLabel);
    if (a == 0)
        return 0;
    uint32_t b = 0;
    if (!pixel.empty()) {
        b = compileGLShader(GL_FRAGMENT_SHADER, pixel, "pixel");
        if (b == 0) {
            gl.glDeleteShader(a);
            return 0;
        }
    }
    program = gl.glCreateProgram();
    gl.glAttachShader(program, a);
    if (b != 0)
        gl.glAttachShader(program, b);
    // The hint takes effect at the next link, so it has to come before linkGLProgram; without it
    // the driver need not offer a binary to store.
    if (device.arm)
        gl.glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    const bool linked = linkGLProgram(program, linkLabel);
    // An attached shader is only marked for deletion and goes away with the program, so both can
    // be released here whether or not linking worked.
    gl.glDeleteShader(a);
    if (b != 0)
        gl.glDeleteShader(b);
    if (!linked) {
        gl.glDeleteProgram(program);
        return 0;
    }
    GLProgramCache::store(device, program, first, pixel);
    return program;
}

} // namespace

// Any early return leaves program at 0 and linked unset, so callers must check before drawing.
GLPipeline::GLPipeline(GLDevice* device, const RenderGraphicsPipelineDesc& graphicsDesc)
    : device(device), isCompute(false), desc(graphicsDesc) {
    layout = static_cast<const GLPipelineLayout*>(desc.pipelineLayout);
    inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    std::vector<RenderInputElement> elements(desc.inputElements,
                                             desc.inputElements + desc.inputElementsCount);
    // The description's arrays belong to the caller and may be gone after construction. The slots
    // are copied to a member, the elements to a local used only below, and the pointers are
    // cleared so that nobody reads them through desc later.
    desc.inputSlots = nullptr;
    desc.inputElements = nullptr;
    GLBindingAllocator allocator;
    const auto* vs = static_cast<const GLShader*>(desc.vertexShader);
    const auto* ps = static_cast<const GLShader*>(desc.pixelShader);
    if (vs == nullptr)
        return;

    TranspileOptions vertexOptions;
    vertexOptions.fixupClipSpace = !device->clipControl;
    // When depth clipping is off, depth should be clamped instead. If the driver cannot clamp, the
    // vertex shader is asked to do it.
    vertexOptions.clampVertexDepth = !device->depthClamp && !desc.depthClipEnabled;
    BindingResolver resolver = [&](const vx64::ResourceLocation& l) { return allocator.resolve(l); };
    TranspiledShader vertex =
        transpileSpirvShader(vs->words.data(), vs->words.size(), targetOf(*device), resolver, vertexOptions);
    enableSamplerArrayIndexing(*device, vertex.source);

    TranspiledShader pixel;
    if (ps != nullptr) {
        TranspileOptions pixelOptions;
        pixelOptions.fixupClipSpace = true;
        pixelOptions.limitUintSamplerArray = device->maxTextureImageUnits <= 16;
        pixelOptions.fetchDepthFromFramebuffer = device->armFetchDepthStencil;
        pixelOptions.depthTextureSet = 3;
        pixelOptions.depthTextureBinding = 2;
        const RenderBlendDesc& b = desc.renderTargetBlend[0];
        // Matches the mix src * a + dst * (1 - a), where a is the alpha of the shader's second
        // output. Only this form is blended in the shader.
        const bool mixBySecondAlpha = desc.renderTargetCount > 0 && b.blendEnabled &&
                                      b.srcBlend == RenderBlend::SRC1_ALPHA &&
                                      b.dstBlend == RenderBlend::INV_SRC1_ALPHA;
        // A mix into an 8-bit target is blended in the shader even where the driver blends dual sources
        // itself: the driver's blender holds the weight in eight bits, one step off the exact mix
        // whenever the weight is no multiple of 1/255.
        const bool byteTarget = desc.renderTargetFormat[0] == RenderFormat::R8G8B8A8_UNORM;
        // Emulation needs to read the target, hence framebufferFetch in every case. For example, a
        // driver offering both extensions still blends a mix into R8G8B8A8_UNORM in the shader but
        // leaves a mix into a float target to its own blender. Without dual-source support the
        // emulation option is set for every pipeline, yet dualSourceEmulated only for the mix.
        if (device->framebufferFetch && (!device->blendFuncExtended || (mixBySecondAlpha && byteTarget))) {
            pixelOptions.emulateDualSourceBlending = true;
            if (mixBySecondAlpha) {
                pixelOptions.blendInShader = true;
                pixelOptions.roundBlendToByteSteps = byteTarget;
                dualSourceEmulated = true;
            }
            pixelOptions.addTargetAlpha = desc.renderTargetCount > 0 && b.dstBlendAlpha == RenderBlend::ONE;
        }
        // Texture units are shared by all stages of a program, so pixel textures start after the
        // last unit of the vertex stage. If that stage has a binding at unit 2 with 4 elements,
        // the first pixel texture gets 6, and one with count 3 moves the next to 9. Other resource
        // kinds go through the common allocator, so that both stages see the same numbers.
        uint32_t textureUnit = 0;
        for (const CombinedSamplerBinding& b : vertex.samplerBindings)
            textureUnit = std::max(textureUnit, b.textureUnit + b.arraySize);
        BindingResolver pixelResolver = [&](const vx64::ResourceLocation& l) {
            if (l.kind != vx64::ResourceKind::TEXTURE)
                return allocator.resolve(l);
            const uint32_t unit = textureUnit;
            textureUnit += l.count;
            return unit;
        };
        pixel = transpileSpirvShader(ps->words.data(), ps->words.size(), targetOf(*device), pixelResolver,
                                     pixelOptions);
        enableSamplerArrayIndexing(*device, pixel.source);
    }
    if (!vertex.success || (ps != nullptr && !pixel.success)) {
        std::fprintf(stderr, "rhi_gles: shader translation failed: %s%s\n", vertex.errorMessage.c_str(),
                     pixel.errorMessage.c_str());
        return;
    }
    // Only a message: the build goes on, and the compiler has the last word on whether the shader
    // is accepted.
    for (const std::string& e : pixel.requiredExtensions) {
        if (!device->hasExtension(e))
            std::fprintf(stderr, "rhi_gles: the pixel shader needs %s, which the driver does not report.\n",
                         e.c_str());
    }
    appendBindings(*this, vertex);
    appendBindings(*this, pixel);
    // GLSL ES links no program without a fragment stage: depth-only pipelines get an empty one.
    if (ps == nullptr && device->gles)
        pixel.source = "#version 310 es\nvoid main() {}\n";
    vertexSource = vertex.source;
    pixelSource = pixel.source;

    // The call blocks until the lambda is done, which is what allows it to capture the local
    // shaders and elements by reference.
    device->thread.call([&] {
        program = buildProgram(*device, vertex.source, GL_VERTEX_SHADER, "vertex", pixel.source, "graphics");
        if (program == 0)
            return;
        linked = true;
        collectUniforms(program, vertex, uniforms);
        collectUniforms(program, pixel, uniforms);
        gl.glGenVertexArrays(1, &vertexArray);
        // The vertex array records formats and slots but no buffers. An attribute points to a slot
        // number and a buffer is bound to that slot separately, so one pipeline works with any
        // buffers of the same layout.
        gl.glBindVertexArray(vertexArray);
        for (const RenderInputElement& e : elements) {
            const GLAttributeFormat f = toGLAttributeFormat(e.format);
            gl.glEnableVertexAttribArray(e.location);
            if (f.integer)
                gl.glVertexAttribIFormat(e.location, f.size, f.type, e.alignedByteOffset);
            else
                gl.glVertexAttribFormat(e.location, f.size, f.type, f.normalized ? GL_TRUE : GL_FALSE,
                                        e.alignedByteOffset);
            gl.glVertexAttribBinding(e.location, e.slotIndex);
        }
        // A divisor of 1 advances the slot once per instance, 0 once per vertex.
        for (const RenderInputSlot& s : inputSlots)
            gl.glVertexBindingDivisor(
                s.index, s.classification == RenderInputSlotClassification::PER_INSTANCE_DATA ? 1 : 0);
        gl.glBindVertexArray(0);
    });
}

// The translated compute source is kept in vertexSource, there being no separate field for it
// here. As with graphics, a failure leaves program at 0.
GLPipeline::GLPipeline(GLDevice* device, const RenderComputePipelineDesc& computeDesc)
    : device(device), isCompute(true) {
    layout = static_cast<const GLPipelineLayout*>(computeDesc.pipelineLayout);
    const auto* cs = static_cast<const GLShader*>(computeDesc.computeShader);
    if (cs == nullptr)
        return;
    GLBindingAllocator allocator;
    BindingResolver resolver = [&](const vx64::ResourceLocation& l) { return allocator.resolve(l); };
    TranspileOptions options;
    options.fixupClipSpace = true;
    TranspiledShader compute =
        transpileSpirvShader(cs->words.data(), cs->words.size(), targetOf(*device), resolver, options);
    enableSamplerArrayIndexing(*device, compute.source);
    if (!compute.success) {
        std::fprintf(stderr, "rhi_gles: compute shader translation failed: %s\n",
                     compute.errorMessage.c_str());
        return;
    }
    appendBindings(*this, compute);
    vertexSource = compute.source;
    if (device->gles) {
        const bool writes = std::any_of(resourceBindings.begin(), resourceBindings.end(),
                                        [](const ResourceBinding& b) { return b.writeOnly; });
        // Keeping the words is what turns variants on: selectComputeVariant returns at once when
        // spirv is empty, as it is on desktop GL and for shaders without write-only bindings.
        if (writes)
            spirv = cs->words;
        // ES wants a format in the declaration of a storage image, so one write-only binding
        // without a known format (glFormat 0) rules out a program that is independent of what is
        // bound.
        variantsOnly = std::any_of(resourceBindings.begin(), resourceBindings.end(),
                                   [](const ResourceBinding& b) { return b.writeOnly && b.glFormat == 0; });
        if (variantsOnly)
            return; // no base program could compile; each dispatch builds the variant of its bound formats
    }
    device->thread.call([&] {
        program =
            buildProgram(*device, compute.source, GL_COMPUTE_SHADER, "compute", std::string(), "compute");
        if (program == 0)
            return;
        linked = true;
        collectUniforms(program, compute, uniforms);
    });
}

GLPipeline::~GLPipeline() {
    std::vector<uint32_t> programs;
    if (program != 0)
        programs.push_back(program);
    for (const auto& [key, variant] : variants) {
        if (variant.program != 0)
            programs.push_back(variant.program);
    }
    const uint32_t vao = vertexArray;
    // Posted rather than called, so destruction does not wait for the GL thread. The lambda may
    // run after this object is gone, so it owns the program names and a copy of the vertex array
    // name and does not touch the pipeline.
    device->thread.post([programs = std::move(programs), vao] {
        for (uint32_t p : programs)
            gl.glDeleteProgram(p);
        if (vao != 0)
            gl.glDeleteVertexArrays(1, &vao);
    });
}

// Picks the program whose declared image formats equal those of the bound resources. Null means
// either that the base program already fits or that the variant could not be built; for a
// variantsOnly pipeline there is no base program to fall back on. It may compile, so it has to run
// on the GL thread.
GLPipeline::ProgramVariant* selectComputeVariant(const GLPipeline& pipeline, const GLPipelineLayout* layout,
                                                 const GLDescriptorSet* const* sets) {
    if (pipeline.spirv.empty())
        return nullptr;
    if (layout == nullptr)
        layout = pipeline.layout;
    std::vector<uint32_t> key;
    std::vector<StorageImageFormat> formats;
    bool differs = false;
    for (const ResourceBinding& b : pipeline.resourceBindings) {
        if (!b.writeOnly)
            continue;
        uint32_t format = 0;
        const GLDescriptor* d = nullptr;
        // Finds the descriptor behind the binding, using element 0 for arrays. A set that is
        // unbound or outside the layout leaves d null, and the format then falls back to the
        // declared one.
        if (layout != nullptr && b.set < 8 && sets[b.set] != nullptr && b.set < layout->sets.size()) {
            const int64_t index = layout->sets[b.set].find(b.binding, 0);
            if (index >= 0 && size_t(index) < sets[b.set]->descriptors.size())
                d = &sets[b.set]->descriptors[size_t(index)];
        }
        if (d != nullptr && b.isTexelBuffer && d->formattedView != nullptr)
            format = toGLFormat(d->formattedView->format).internalFormat;
        else if (d != nullptr && !b.isTexelBuffer && d->texture != nullptr)
            format = d->texture->formatInfo.internalFormat;
        else
            format = b.glFormat;
        differs = differs || format != b.glFormat;
        // The key lists formats in the order of resourceBindings, which is fixed once the pipeline
        // is built, so position alone identifies the binding. Formats that match are included too:
        // with two bindings of which only the second differs, the key still has two entries.
        key.push_back(format);
        formats.push_back({b.set, b.binding, format});
    }
    if (!differs)
        return nullptr;
    auto found = pipeline.variants.find(key);
    if (found != pipeline.variants.end())
        return found->second.program != 0 ? &found->second : nullptr;
    // The entry is created before anything can fail. If translation or linking then fails, it
    // remains with program 0, and the lookup above returns null for these formats without
    // compiling again at each dispatch.
    GLPipeline::ProgramVariant& variant = pipeline.variants[key];
    // A fresh allocator counts from 0 as in the constructor, so a translation that meets the
    // resources in the same order gets the numbers already stored in resourceBindings.
    GLBindingAllocator allocator;
    BindingResolver resolver = [&](const vx64::ResourceLocation& l) { return allocator.resolve(l); };
    TranspileOptions options;
    options.fixupClipSpace = true;
    options.storageImageFormats = formats;
    TranspiledShader compute = transpileSpirvShader(pipeline.spirv.data(), pipeline.spirv.size(),
                                                    targetOf(*pipeline.device), resolver, options);
    enableSamplerArrayIndexing(*pipeline.device, compute.source);
    if (!compute.success) {
        std::fprintf(stderr, "rhi_gles: compute shader variant translation failed: %s\n",
                     compute.errorMessage.c_str());
        return nullptr;
    }
    variant.program = buildProgram(*pipeline.device, compute.source, GL_COMPUTE_SHADER, "compute",
                                   std::string(), "compute variant");
    if (variant.program == 0)
        return nullptr;
    // Uniform locations belong to one program, so each variant collects its own list instead of
    // using the pipeline's.
    GLPipeline::collectUniforms(variant.program, compute, variant.uniforms);
    return &variant;
}

} // namespace rhi
