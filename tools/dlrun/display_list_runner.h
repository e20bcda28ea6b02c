// Runs one graphics task from a console-memory image and returns the colour image it drew, as the
// console memory holds it after the task: the display-list interpreter records the task, full sync
// finalises it, and the framebuffer renderer draws every framebuffer pair at native resolution (scale 1,
// one sample, no interpolation, no enhancements, no texture packs) and reads the results back into
// console memory. `velto-dlrun` is its command line; tests call it directly on their own device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "rhi/render_interface.h"

namespace RO64::dlrun {

// Command families by name: "f3d", "f3dex", "f3dex2", "f3dzex2", "l3dex2", "s2dex", "s2dex2", "rdp".
// False for any other name.
bool familyByName(const std::string& name, uint32_t& family);

struct RunRequest {
    std::vector<uint8_t> memory; // console byte order, loaded at physical address 0
    uint32_t displayList = 0;    // virtual (or physical) address
    uint32_t end = 0;            // raw display-processor commands only: first address past them
    uint32_t family = 0;         // a `GBIFamily`
    uint32_t height = 0;         // 0: the scissor's lower edge
    bool developerMode = false;
    // Loads of framebuffers the task drew earlier sample GPU copies; off, they read memory the drawing
    // was read back into first.
    bool copyWithGPU = true;
    // Also draws every finished workload again the way the workload thread does for presentation (from
    // what full sync captured, into targets of its own) and returns the colour image as drawn there.
    bool redraw = false;
    // The resolution scale of that drawing (1 to 8); above 1 it implies `redraw`. Console memory is
    // always drawn at the console's resolution.
    uint32_t scale = 1;
    // Rectangles whose colour dither takes noise get the post-blend noise passes, as in the program.
    bool postBlendNoise = true;
    // Off: filtered textures blend four texels linearly, as with the program's "Three-Point Filtering" off.
    bool threePointFiltering = true;
    // The program's "Upscale 2D Mode" (0 Original, 1 ScaledOnly, 2 All): which rectangles are drawn at
    // the scale's detail; the others sample once per native pixel.
    uint32_t upscale2D = 1;
    // The program's "Framebuffer Fast Path": a 2D background of a framebuffer the task drew earlier is
    // drawn as one rectangle from a GPU copy of it (with `copyWithGPU`) instead of in stripes.
    bool framebufferFastPath = false;
    // Also shows the image drawn again at `scale` as the present thread does in a window of this size,
    // through the video output with this filter (implies `redraw`).
    std::optional<VideoFilter> filter;
    uint32_t windowWidth = 960;
    uint32_t windowHeight = 720;
    // Later tasks of the same run, each after the one before finished: the game's CPU first writes
    // `writes` into console memory (console byte order), then the task's display list (of the same
    // family; raw commands end at `end`) runs as the first one did. The results are those after the last.
    struct Write {
        uint32_t address = 0; // physical
        std::vector<uint8_t> bytes;
    };
    struct LaterTask {
        std::vector<Write> writes;
        uint32_t displayList = 0;
        uint32_t end = 0;
    };
    std::vector<LaterTask> later;
};

struct RunResult {
    bool ok = false;
    std::string error;
    uint32_t draws = 0;
    uint32_t runs = 0;            // submissions that drew (each read back before the next)
    uint32_t tilesFromCopies = 0; // tiles that sampled a GPU copy of a framebuffer
    // What the RAM check found of the CPU's writes over framebuffers the GPU drew: changes drawn into
    // their targets, framebuffers rewritten so much that they started again from memory.
    uint32_t ramChanges = 0;
    uint32_t framebuffersDropped = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t colorAddress = 0;
    uint8_t colorFormat = 0;
    uint8_t colorSize = 0;
    std::vector<uint8_t> rgba;        // width x height, 8-bit RGBA
    std::vector<uint8_t> redrawnRgba; // the same drawn again (with `redraw` at scale 1)
    // The colour image as drawn again at `scale` (with `redraw`), width x scale by height x scale, in
    // the colour image's precision (a 16-bit image's colours to five bits, alpha to one).
    uint32_t scaledWidth = 0;
    uint32_t scaledHeight = 0;
    uint32_t scaledRows = 0; // rows of it the target holds; the rest stay transparent black
    std::vector<uint8_t> scaledRgba;
    // The picture in the window (with `filter`): windowWidth x windowHeight, 8-bit RGBA.
    std::vector<uint8_t> presentedRgba;
    std::vector<uint8_t> memoryAfter;  // console memory after the task, console byte order
    std::vector<std::string> warnings; // from full sync (memory bounds and the like)
};

// The console memory the runner commits (and the largest image it takes).
inline constexpr uint32_t kConsoleMemorySize = 8u << 20;

// Holds what runs share on one device: the built-in shaders and the raster shader cache (whose uber
// pipelines take a while to build). Each run gets a fresh interpreter, hub and framebuffers.
class Runner {
public:
    explicit Runner(rhi::RenderDevice* device);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Empty when the device objects were made, else what failed.
    const std::string& setupError() const { return setupError_; }
    RunResult run(const RunRequest& request);

private:
    struct Objects;
    rhi::RenderDevice* device_;
    std::unique_ptr<Objects> objects_;
    std::string setupError_;
};

// 16-bit RGBA5551 to RGBA8 by bit replication; the alpha bit becomes 0 or 255.
void expand5551(uint16_t pixel, uint8_t out[4]);

} // namespace RO64::dlrun
