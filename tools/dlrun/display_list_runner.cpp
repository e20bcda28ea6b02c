/*
 * Plays one or more console display lists against an image of console memory on a graphics device,
 * then reads back the picture they left. The constructor prepares the shaders once and records any
 * failure, which run() hands back before doing anything else. A run checks the request, copies the
 * memory into host-order words, and joins an interpreter, a state hub and a hub device around that
 * one buffer. Tasks then play in order, and each workload the hub hands to its sink is drawn at
 * once. The colour image set last is converted to RGBA from memory and, when a second device
 * redraws the workloads, from its targets too.
 */
#include "dlrun/display_list_runner.h"

#include <algorithm>
#include <cstring>

#include <xxhash.h>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/shaders/raster/raster_shader_cache.h"
#include "renderer/state_hub/state_hub_device.h"

namespace RO64::dlrun {

namespace {

struct FamilyName {
    const char* name;
    uint32_t family;
};
constexpr FamilyName kFamilies[] = {
    {"f3d", GBIF3D},       {"f3dex", GBIF3DEX}, {"f3dex2", GBIF3DEX2}, {"f3dzex2", GBIF3DZEX2},
    {"l3dex2", GBIL3DEX2}, {"s2dex", GBIS2DEX}, {"s2dex2", GBIS2DEX2}, {"rdp", GBIRawRDP},
};

// Clears the top three address bits, so 0x80001000 and 0xA0001000 both become 0x00001000. The
// result can still lie beyond console memory, so callers check its range.
uint32_t physical(uint32_t address) {
    return address & 0x1FFFFFFF;
}

} // namespace

// Matches the whole name, case included. On a miss it returns false and leaves `family` as the
// caller set it.
bool familyByName(const std::string& name, uint32_t& family) {
    for (const FamilyName& f : kFamilies) {
        if (name == f.name) {
            family = f.family;
            return true;
        }
    }
    return false;
}

// Widens each 5-bit channel by repeating its top bits at the bottom, so the full range is reached:
// 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. The single alpha bit becomes 0 or 255.
void expand5551(uint16_t pixel, uint8_t out[4]) {
    const uint32_t r = (pixel >> 11) & 31, g = (pixel >> 6) & 31, b = (pixel >> 1) & 31;
    out[0] = uint8_t((r << 3) | (r >> 2));
    out[1] = uint8_t((g << 3) | (g >> 2));
    out[2] = uint8_t((b << 3) | (b >> 2));
    out[3] = (pixel & 1) ? 255 : 0;
}

namespace {

// The image of `width` x `height` pixels at `image`'s address in console memory (console byte order) as
// 8-bit RGBA; pixels outside memory stay transparent black.
std::vector<uint8_t> imageRGBA(const std::vector<uint8_t>& memory, const ImageDescriptor& image,
                               uint32_t width, uint32_t height) {
    // Size codes 1, 2 and 3 give 1, 2 and 4 bytes. A code of 0 would shift by a negative count, so
    // run() rejects codes outside 1 to 3 before calling this.
    const uint32_t pixelBytes = 1u << (image.siz - 1);
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // The sum is 64-bit so that a high address with a large image cannot wrap round and
            // read from the start of memory.
            const uint64_t at = uint64_t(image.address) + (uint64_t(y) * width + x) * pixelBytes;
            uint8_t* out = &rgba[(size_t(y) * width + x) * 4];
            // The test covers the pixel's last byte, so a pixel that straddles the end of memory
            // is skipped whole.
            if (at + pixelBytes > memory.size()) {
                continue;
            }
            const uint8_t* p = &memory[at];
            if (pixelBytes == 2) {
                expand5551(uint16_t((p[0] << 8) | p[1]), out);
            } else if (pixelBytes == 4) {
                std::memcpy(out, p, 4);
            } else {
                out[0] = out[1] = out[2] = p[0];
                out[3] = 255;
            }
        }
    }
    return rgba;
}

// A drawn target's texels (8-bit RGBA) as the colour image's pixel size keeps them, expanded back.
void quantize(std::vector<uint8_t>& rgba, uint8_t siz) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        uint8_t* p = &rgba[i];
        if (siz == 2) {
            // Keeps the top five bits of each channel and rounds alpha at 128. A channel of 100
            // becomes 12 and comes back as 99. The packed value is complete before expand5551
            // overwrites the same four bytes.
            const uint16_t pixel =
                uint16_t((p[0] >> 3) << 11 | (p[1] >> 3) << 6 | (p[2] >> 3) << 1 | (p[3] >= 128 ? 1 : 0));
            expand5551(pixel, p);
        } else if (siz == 1) {
            // An 8-bit image keeps one value per pixel, taken here from red and shown as opaque
            // grey, the same form imageRGBA gives such pixels.
            p[1] = p[2] = p[0];
            p[3] = 255;
        }
    }
}

// Undoes the host word order by reversing the bytes in each group of four: index 0 reads 3, 1
// reads 2, 4 reads 7. `size` must be a multiple of four, or the last group would read past the
// end.
std::vector<uint8_t> consoleOrder(const uint8_t* hostWords, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = hostWords[i ^ 3];
    }
    return bytes;
}

} // namespace

// Shader objects that live as long as the Runner and are reused by each run. The device
// descriptions in run() borrow plain pointers to them.
struct Runner::Objects {
    std::unique_ptr<BuiltinShaderSet> shaders;
    std::unique_ptr<RasterShaderCache> shaderCache;
};

Runner::Runner(rhi::RenderDevice* device) : device_(device), objects_(std::make_unique<Objects>()) {
    if (device == nullptr) {
        setupError_ = "no graphics device";
        return;
    }
    objects_->shaders = std::make_unique<BuiltinShaderSet>(false);
    if (!objects_->shaders->setup(device, rhi::RenderFormat::R8G8B8A8_UNORM)) {
        setupError_ = "the built-in shaders could not be made on this device";
        return;
    }
    objects_->shaderCache = std::make_unique<RasterShaderCache>(1, 2);
    objects_->shaderCache->setup(device, rhi::RenderMultisampling());
    // Waits here so that no run starts while these shaders are still compiling.
    objects_->shaderCache->uberShaders()->waitForCompilation();
}

// Defined here, where Objects is a complete type, because destroying objects_ needs its full
// definition.
Runner::~Runner() = default;

// Memory, hub, interpreter and devices are made afresh for each call, so only the shaders carry
// over. `ok` is set on the last step alone; a result with an error may still hold the fields
// filled before the failure.
RunResult Runner::run(const RunRequest& request) {
    RunResult result;
    if (!setupError_.empty()) {
        result.error = setupError_;
        return result;
    }
    if (request.memory.size() > kConsoleMemorySize) {
        result.error = "the memory image is larger than console memory (" +
                       std::to_string(kConsoleMemorySize) + " bytes)";
        return result;
    }
    // Console memory as the interpreter keeps it: 32-bit words in host order.
    std::vector<uint32_t> words(kConsoleMemorySize / 4, 0);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(words.data());
    for (size_t i = 0; i < request.memory.size(); i++) {
        // Flipping the low two bits of the index puts console byte 0 at host byte 3 of its word.
        // An image shorter than console memory leaves the rest zero.
        bytes[i ^ 3] = request.memory[i];
    }
    const bool raw = request.family == GBIRawRDP;
    // Every task's addresses and the CPU's writes before it are checked before anything runs.
    auto taskError = [&](uint32_t displayList, uint32_t endAddress) -> std::string {
        const uint32_t start = physical(displayList);
        // Commands are read as 8-byte units, hence the alignment test on the masked address.
        if (start >= kConsoleMemorySize || (start & 7) != 0) {
            return "the display list address lies outside console memory or is not 8-byte aligned";
        }
        const uint32_t end = physical(endAddress);
        // The end is exclusive, so it may equal the memory size. Only raw commands use it; for
        // other families it is ignored.
        if (raw && (end <= start || end > kConsoleMemorySize)) {
            return "raw display-processor commands need an end address after the start, inside console "
                   "memory";
        }
        return {};
    };
    result.error = taskError(request.displayList, request.end);
    for (size_t t = 0; t < request.later.size() && result.error.empty(); t++) {
        const RunRequest::LaterTask& task = request.later[t];
        result.error = taskError(task.displayList, task.end);
        for (const RunRequest::Write& write : task.writes) {
            // Write addresses are not masked by physical(), so they must be plain offsets into
            // memory. The 64-bit sum keeps an address near the 32-bit limit from wrapping past the
            // check.
            if (uint64_t(write.address) + write.bytes.size() > kConsoleMemorySize) {
                result.error = "a write before later task " + std::to_string(t + 1) +
                               " runs past the end of console memory";
            }
        }
        if (!result.error.empty()) {
            result.error = "later task " + std::to_string(t + 1) + ": " + result.error;
        }
    }
    if (!result.error.empty()) {
        return result;
    }

    // The hub works directly on `bytes`, the same storage the hub device gets below, so both see
    // each other's changes. `words` is declared earlier and therefore outlives them.
    StateHub hub(StateHubDescription{bytes, kConsoleMemorySize, request.developerMode});
    DisplayListInterpreter interpreter;
    interpreter.setStateHub(&hub);
    hub.rdp().framebufferFastPath = request.framebufferFastPath;
    if (request.copyWithGPU) {
        hub.rdp().framebufferTileSource = [&hub](uint64_t first, uint64_t last, uint32_t lineTexels,
                                                 uint32_t rows, uint8_t siz) {
            return drawnFramebufferHoldsLoad(hub.workload(), first, last, lineTexels, rows, siz);
        };
    }
    StateHubDeviceDescription deviceDescription;
    deviceDescription.device = device_;
    deviceDescription.shaders = objects_->shaders.get();
    deviceDescription.shaderCache = objects_->shaderCache.get();
    deviceDescription.memory = ConsoleMemory{bytes, kConsoleMemorySize};
    deviceDescription.developerMode = request.developerMode;
    deviceDescription.copyWithGPU = request.copyWithGPU;
    deviceDescription.postBlendNoise = request.postBlendNoise;
    StateHubDevice hubDevice(deviceDescription);
    hubDevice.finalizeSettings.threePointFiltering = request.threePointFiltering;
    hubDevice.finalizeSettings.upscale2D = request.upscale2D;
    if (!hubDevice.isValid()) {
        result.error = "the framebuffer renderer could not be set up on this device";
        return result;
    }
    // The redraw draws into targets of its own, as the workload thread draws into the present thread's.
    StateHubDeviceDescription redrawDescription = deviceDescription;
    redrawDescription.renderToRAM = false;
    std::unique_ptr<StateHubDevice> redrawDevice;
    // Carries what the redraw needs: the RAM check and sync() below fill it, and redraw() then
    // draws from it.
    WorkloadInputs inputs;
    if (request.scale < 1 || request.scale > 8) {
        result.error = "the resolution scale must be 1 to 8";
        return result;
    }
    // A second device is made only when its picture is wanted. At scale 1 with no redraw and no
    // filter it stays null, and the redrawn, scaled and presented images stay empty.
    if (request.redraw || request.scale > 1 || request.filter.has_value()) {
        redrawDevice = std::make_unique<StateHubDevice>(redrawDescription);
        FrameParameters parameters;
        parameters.resolutionScale.x = parameters.resolutionScale.y = float(request.scale);
        parameters.extendedFraction = 0.0f;
        redrawDevice->setFrameParameters(parameters, FramebufferSize{});
    }
    hub.framebufferRAMCheck = [&](uint32_t pairIndex) {
        hubDevice.checkFramebufferRAM(pairIndex, redrawDevice != nullptr ? &inputs.changes : nullptr);
    };
    hub.setWorkloadSink([&](Workload& workload) {
        // sync() must come before redraw(), which takes the inputs gathered here. The sink can be
        // called several times in a run, so the counts below add up over all workloads.
        SyncReport report = hubDevice.sync(workload, hub.rdp(), redrawDevice != nullptr ? &inputs : nullptr);
        if (redrawDevice != nullptr) {
            redrawDevice->redraw(workload, inputs);
        }
        result.draws += report.drawCalls;
        result.runs += report.runs;
        result.ramChanges += report.ramChanges;
        result.framebuffersDropped += report.framebuffersDropped;
        result.tilesFromCopies += report.tilesFromCopies;
        for (std::string& w : report.warnings) {
            result.warnings.push_back(std::move(w));
        }
    });

    if (!raw) {
        // The family is given, not detected: a row of our own whose digests are those of the first
        // eight bytes of memory, used as both segments, selects it.
        const uint64_t digest = XXH3_64bits(bytes, 8);
        interpreter.microcodeDatabase().addMicrocode({"selected by name", request.family, {}, 0}, {8, digest},
                                                     {8, digest});
        hub.rsp().reset();
        interpreter.setupMicrocode(0, 0, true);
        // Confirms that the lookup really chose the requested family before any command is
        // interpreted under its rules.
        if (interpreter.currentGBI() == nullptr || interpreter.currentGBI()->family != request.family) {
            result.error = "the command family could not be selected";
            return result;
        }
    }
    auto runTask = [&](uint32_t displayList, uint32_t endAddress) {
        const uint32_t start = physical(displayList);
        const uint64_t syncs = hub.fullSyncCount();
        if (raw) {
            const uint32_t end = physical(endAddress);
            interpreter.processRDPCommands(start, bytes + start, bytes + end);
        } else {
            interpreter.processDisplayList(start, reinterpret_cast<const DisplayListCommand*>(bytes + start));
        }
        // An unchanged count means the task itself caused no full sync, so one is forced. If the
        // count went from 3 to 4, nothing is added and the work is not flushed twice.
        if (hub.fullSyncCount() == syncs) {
            hub.fullSync(); // a task that never reached its full sync still shows what it drew
        }
    };
    runTask(request.displayList, request.end);
    for (const RunRequest::LaterTask& task : request.later) {
        for (const RunRequest::Write& write : task.writes) {
            for (size_t i = 0; i < write.bytes.size(); i++) {
                // The flip applies to the whole address, not to `i`, so unaligned writes land
                // correctly: address 5 goes to host byte 6. Each task's writes happen just before
                // it runs, after the earlier tasks have used the old contents.
                bytes[(write.address + i) ^ 3] = write.bytes[i];
            }
        }
        runTask(task.displayList, task.end);
    }

    const ImageDescriptor image = hub.rdp().colorImage;
    result.colorAddress = image.address;
    result.colorFormat = image.fmt;
    result.colorSize = image.siz;
    result.width = image.width;
    // Without a requested height, the bottom of the last scissor stands in for it. A null scissor
    // or a negative bottom gives 0, which the size check below turns into an error.
    const int32_t scissorBottom = hub.rdp().scissor().isNull() ? 0 : hub.rdp().scissor().pixelBottom(false);
    result.height = request.height != 0 ? request.height : uint32_t(std::max(scissorBottom, 0));
    // Taken before the colour image is checked, so a run that fails that check still returns its
    // memory.
    result.memoryAfter = consoleOrder(bytes, kConsoleMemorySize);
    if (result.width == 0 || result.height == 0 || image.siz < 1 || image.siz > 3) {
        result.error = "the task set no colour image of 8, 16 or 32-bit pixels with a size to write (width " +
                       std::to_string(result.width) + ", height " + std::to_string(result.height) +
                       ", pixel size code " + std::to_string(image.siz) + ")";
        return result;
    }
    result.rgba = imageRGBA(result.memoryAfter, image, result.width, result.height);
    // Memory holds the image at console size, so this comparison picture is made at scale 1 only.
    // The read-back goes into a copy of the words, leaving the run's own memory unchanged.
    if (redrawDevice != nullptr && request.scale == 1) {
        // Rows below every drawn one have no target rows: they show what memory holds.
        std::vector<uint32_t> redrawn(words);
        uint8_t* redrawnBytes = reinterpret_cast<uint8_t*>(redrawn.data());
        redrawDevice->readBackColor(image, result.height, ConsoleMemory{redrawnBytes, kConsoleMemorySize});
        result.redrawnRgba =
            imageRGBA(consoleOrder(redrawnBytes, kConsoleMemorySize), image, result.width, result.height);
    }
    if (redrawDevice != nullptr) {
        // The image at its scale; rows the target does not have (never drawn) stay transparent black.
        const StateHubDevice::TargetImage drawn = redrawDevice->readTargetImage(image);
        result.scaledWidth = result.width * request.scale;
        result.scaledHeight = result.height * request.scale;
        result.scaledRgba.assign(size_t(result.scaledWidth) * result.scaledHeight * 4, 0);
        // Columns and rows are cut to the smaller of both images. The row strides differ, so each
        // row is copied separately: the destination steps by scaledWidth, the source by
        // drawn.width.
        const uint32_t columns = std::min(result.scaledWidth, drawn.width);
        result.scaledRows = std::min(result.scaledHeight, drawn.height);
        for (uint32_t y = 0; y < result.scaledRows; y++) {
            std::memcpy(&result.scaledRgba[size_t(y) * result.scaledWidth * 4],
                        &drawn.rgba[size_t(y) * drawn.width * 4], size_t(columns) * 4);
        }
        quantize(result.scaledRgba, image.siz);
        // A filter also forces the second device to be made above, so it is present here. If
        // nothing comes back, the run fails, though the images already filled stay in the result.
        if (request.filter.has_value()) {
            result.presentedRgba = redrawDevice
                                       ->presentTargetImage(image, result.height, *request.filter,
                                                            request.windowWidth, request.windowHeight)
                                       .rgba;
            if (result.presentedRgba.empty()) {
                result.error = "the picture could not be shown through the video output";
                return result;
            }
        }
    }
    result.ok = true;
    return result;
}

} // namespace RO64::dlrun
