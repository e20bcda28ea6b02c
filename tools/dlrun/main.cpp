// velto-dlrun: renders one display list from a console-memory image to a PNG, for tests and bug reports.
//
//   velto-dlrun MEMORY.bin --dl ADDR --family NAME [--end ADDR] [--height H] [--scale N]
//               [--filter FILTER [--window WxH]] [--noise on|off] [--three-point on|off]
//               [--upscale-2d Original|ScaledOnly|All] [--api vulkan|opengl|opengles] --out OUT.png
//
// At scale 1 the PNG is the colour image as the task left it in console memory. At a scale N above 1 it is
// the image as presentation draws it, N times as wide and high (console memory is drawn at scale 1 still).
// With --filter (Nearest, Linear or AntiAliasedPixelScaling) it is the picture as the player sees it: the
// image at the scale drawn by the video output with that filter into a window of --window (960x720),
// fitted and centred on black.
// --noise off leaves out the post-blend noise of noise-dithered rectangles (on by default, as in velto).
// --three-point off filters textures linearly instead of with the console's three-point filter, as velto
// does with "Three-Point Filtering" off (on by default).
// --upscale-2d picks which rectangles are drawn at the scale's detail, as velto's "Upscale 2D Mode": none
// (Original), those not drawn one texel per pixel (ScaledOnly, the default) or all; the others look as at
// scale 1 with every pixel repeated.
// Prints "draws=N" and exits 0; a bad argument, an unreadable file or a failed set-up exits non-zero with
// a message on standard error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "dlrun/display_list_runner.h"
#include "renderer/display_list/gbi.h"
#include "rhi/opengl/gl_interface.h"
#include "rhi/vulkan/vulkan_interface.h"

namespace {

constexpr const char* kUsage =
    "usage: velto-dlrun MEMORY.bin --dl ADDR --family NAME [--end ADDR] [--height H] [--scale N] "
    "[--filter FILTER [--window WxH]] [--noise on|off] [--three-point on|off] [--upscale-2d "
    "Original|ScaledOnly|All] "
    "[--api vulkan|opengl|opengles] "
    "--out OUT.png\n"
    "  FILTER: Nearest, Linear or AntiAliasedPixelScaling\n"
    "  NAME: f3d, f3dex, f3dex2, f3dzex2, l3dex2, s2dex, s2dex2, or rdp (raw commands from --dl to --end)\n";

int fail(const std::string& message, bool usage = false) {
    std::fprintf(stderr, "velto-dlrun: %s\n", message.c_str());
    if (usage) {
        std::fputs(kUsage, stderr);
    }
    return 2;
}

bool parseNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text[0] == '-') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    value = uint32_t(v);
    return true;
}

// The graphics APIs the runner can use, in one table.
struct Api {
    const char* name;
    std::unique_ptr<rhi::RenderInterface> (*create)();
};
std::unique_ptr<rhi::RenderInterface> createVulkan() {
    return rhi::createVulkanInterface(rhi::VulkanInterfaceOptions{});
}
std::unique_ptr<rhi::RenderInterface> createOpenGL() {
    return rhi::createGLInterface(nullptr, false);
}
std::unique_ptr<rhi::RenderInterface> createOpenGLES() {
    return rhi::createGLInterface(nullptr, true);
}
constexpr Api kApis[] = {{"vulkan", createVulkan}, {"opengl", createOpenGL}, {"opengles", createOpenGLES}};

} // namespace

int main(int argc, char** argv) {
    std::string memoryPath, outPath, familyName, apiName = "vulkan";
    RO64::dlrun::RunRequest request;
    bool haveDl = false, haveEnd = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--dl" || arg == "--end" || arg == "--height" || arg == "--scale") {
            if (!value(v)) {
                return fail(arg + " needs a value", true);
            }
            uint32_t n = 0;
            if (!parseNumber(v, n)) {
                return fail("not a number for " + arg + ": " + v, true);
            }
            if (arg == "--dl") {
                request.displayList = n;
                haveDl = true;
            } else if (arg == "--end") {
                request.end = n;
                haveEnd = true;
            } else if (arg == "--scale") {
                if (n == 0 || n > 8) {
                    return fail("--scale must be 1 to 8", true);
                }
                request.scale = n;
            } else {
                if (n == 0 || n > 8192) {
                    return fail("--height must be 1 to 8192", true);
                }
                request.height = n;
            }
        } else if (arg == "--family") {
            if (!value(familyName)) {
                return fail("--family needs a value", true);
            }
        } else if (arg == "--filter") {
            static const std::pair<const char*, RO64::VideoFilter> filters[] = {
                {"Nearest", RO64::VideoFilter::Nearest},
                {"Linear", RO64::VideoFilter::Linear},
                {"AntiAliasedPixelScaling", RO64::VideoFilter::AntiAliasedPixelScaling}};
            if (!value(v)) {
                return fail("--filter needs a value", true);
            }
            for (const auto& [name, filter] : filters) {
                if (v == name) {
                    request.filter = filter;
                }
            }
            if (!request.filter.has_value()) {
                return fail("unknown filter " + v + " (Nearest, Linear or AntiAliasedPixelScaling)", true);
            }
        } else if (arg == "--window") {
            unsigned w = 0, h = 0;
            char end = 0;
            if (!value(v) || std::sscanf(v.c_str(), "%ux%u%c", &w, &h, &end) != 2 || w == 0 || h == 0 ||
                w > 8192 || h > 8192) {
                return fail("--window must be WIDTHxHEIGHT, each 1 to 8192", true);
            }
            request.windowWidth = w;
            request.windowHeight = h;
        } else if (arg == "--noise") {
            if (!value(v) || (v != "on" && v != "off")) {
                return fail("--noise needs on or off", true);
            }
            request.postBlendNoise = v == "on";
        } else if (arg == "--three-point") {
            if (!value(v) || (v != "on" && v != "off")) {
                return fail("--three-point needs on or off", true);
            }
            request.threePointFiltering = v == "on";
        } else if (arg == "--upscale-2d") {
            const char* names[] = {"Original", "ScaledOnly", "All"};
            const auto* found = value(v) ? std::find(std::begin(names), std::end(names), v) : std::end(names);
            if (found == std::end(names)) {
                return fail("--upscale-2d needs Original, ScaledOnly or All", true);
            }
            request.upscale2D = uint32_t(found - std::begin(names));
        } else if (arg == "--api") {
            if (!value(apiName)) {
                return fail("--api needs a value", true);
            }
        } else if (arg == "--out") {
            if (!value(outPath)) {
                return fail("--out needs a value", true);
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg, true);
        } else if (memoryPath.empty()) {
            memoryPath = arg;
        } else {
            return fail("more than one memory image given", true);
        }
    }
    if (memoryPath.empty() || !haveDl || familyName.empty() || outPath.empty()) {
        return fail("MEMORY.bin, --dl, --family and --out are required", true);
    }
    if (!RO64::dlrun::familyByName(familyName, request.family)) {
        return fail("unknown family " + familyName, true);
    }
    if (request.family == RO64::GBIRawRDP && !haveEnd) {
        return fail("--family rdp needs --end", true);
    }
    const Api* api = nullptr;
    for (const Api& a : kApis) {
        if (apiName == a.name) {
            api = &a;
        }
    }
    if (api == nullptr) {
        return fail("unknown graphics API " + apiName + " (vulkan, opengl or opengles)", true);
    }

    std::ifstream file(memoryPath, std::ios::binary);
    if (!file) {
        return fail("cannot read " + memoryPath);
    }
    request.memory.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return fail("cannot read " + memoryPath);
    }
    if (request.memory.size() > RO64::dlrun::kConsoleMemorySize) {
        return fail(memoryPath + " is larger than console memory (" +
                    std::to_string(RO64::dlrun::kConsoleMemorySize) + " bytes)");
    }

    if (api->create == nullptr) {
        return fail("the " + apiName + " backend is not built into this program");
    }
    // Standard output carries the one result line: whatever the renderer says on the way goes to standard
    // error.
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::unique_ptr<rhi::RenderInterface> renderInterface = api->create();
    if (renderInterface == nullptr) {
        return fail("no " + apiName + " implementation could be loaded");
    }
    std::unique_ptr<rhi::RenderDevice> device = renderInterface->createDevice("");
    if (device == nullptr) {
        return fail("no " + apiName + " device could be created");
    }
    RO64::dlrun::RunResult result;
    {
        RO64::dlrun::Runner runner(device.get());
        if (!runner.setupError().empty()) {
            return fail(runner.setupError());
        }
        result = runner.run(request);
    }
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    if (!result.ok) {
        return fail(result.error);
    }
    const bool shown = request.filter.has_value();
    const bool scaled = request.scale > 1;
    const uint32_t width = shown ? request.windowWidth : scaled ? result.scaledWidth : result.width;
    const uint32_t height = shown ? request.windowHeight : scaled ? result.scaledHeight : result.height;
    const std::vector<uint8_t>& pixels = shown    ? result.presentedRgba
                                         : scaled ? result.scaledRgba
                                                  : result.rgba;
    if (!stbi_write_png(outPath.c_str(), int(width), int(height), 4, pixels.data(), int(width * 4))) {
        return fail("cannot write " + outPath);
    }
    std::printf("draws=%u\n", result.draws);
    return 0;
}
