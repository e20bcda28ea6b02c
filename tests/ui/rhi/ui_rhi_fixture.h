// Shared set-up for drawing the menus through the rhi on lavapipe: a render target, a frame recorded
// around the render interface, and read-back helpers. Validation messages fail the test (VulkanTest).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "rhi/vulkan_test_support.h"
#include "ui/render/rml_render_interface.h"

namespace ui_rhi_test {

using rhi::test::Rgba;

inline Rgba at(const std::vector<uint8_t>& image, uint32_t x, uint32_t y, uint32_t width = 64) {
    return rhi::test::pixelAt(image, width, x, y);
}

struct Diff {
    size_t over = 0; // channels further apart than the tolerance
    int max = 0;
    double mean = 0;
};
inline Diff compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    Diff d;
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int delta = std::abs(int(a[i]) - int(b[i]));
        sum += delta;
        d.max = std::max(d.max, delta);
        d.over += delta > tolerance;
    }
    d.mean = a.empty() ? 0 : sum / double(a.size());
    return d;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<uint8_t> run_for_bytes(const std::string& command) {
    std::vector<uint8_t> out;
    if (FILE* p = popen(command.c_str(), "r")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

// With VELTO_UI_DUMP set to a folder, writes an RGBA image there as PNG (for looking at failures).
inline void dump(const std::string& name, const std::vector<uint8_t>& image, uint32_t width,
                 uint32_t height) {
    const char* folder = std::getenv("VELTO_UI_DUMP");
    if (!folder)
        return;
    const std::string raw = std::string(folder) + "/" + name + ".rgba";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " -depth 8 rgba:" + raw + " " + std::string(folder) + "/" + name + ".png";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not convert %s\n", raw.c_str());
}

class UiRhiTest : public rhi::test::VulkanTest {
protected:
    // Single-sample menus drawn straight into an RGBA target (easy to read back).
    static recompui::RmlRenderInterfaceDesc direct() {
        recompui::RmlRenderInterfaceDesc d;
        d.target_format = rhi::RenderFormat::R8G8B8A8_UNORM;
        d.sample_count = 1;
        return d;
    }

    // Records `record` into a new target cleared to `background`; returns the target's pixels as RGBA.
    std::vector<uint8_t> record_over_cleared(
        Rgba background, uint32_t width, uint32_t height, rhi::RenderFormat format,
        const std::function<void(rhi::RenderCommandList&, const rhi::RenderFramebuffer*)>& record) {
        auto target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            width, height, 1, format, rhi::RenderTextureFlags::RENDER_TARGET));
        const rhi::RenderTexture* attachment = target.get();
        rhi::RenderFramebufferDesc fb;
        fb.colorAttachments = &attachment;
        fb.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(fb);
        run([&](rhi::RenderCommandList& l) {
            const rhi::RenderTextureBarrier to_write{target.get(), rhi::RenderTextureLayout::COLOR_WRITE};
            l.barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_write, 1);
            l.setFramebuffer(framebuffer.get());
            l.clearColor(0, {background.r / 255.0f, background.g / 255.0f, background.b / 255.0f,
                             background.a / 255.0f});
            record(l, framebuffer.get());
        });
        auto image = readTexture(target.get(), width, height, format);
        if (format == rhi::RenderFormat::B8G8R8A8_UNORM)
            for (size_t i = 0; i < image.size(); i += 4)
                std::swap(image[i], image[i + 2]);
        return image;
    }

    // Records one frame: the target cleared to `background`, then begin_frame, `draw`, end_frame, as
    // the present routine does; returns the target's pixels as RGBA.
    std::vector<uint8_t> draw_frame(recompui::RmlRenderInterface_RO64_impl& ri, Rgba background,
                                    const std::function<void()>& draw, uint32_t width = 64,
                                    uint32_t height = 64,
                                    rhi::RenderFormat format = rhi::RenderFormat::R8G8B8A8_UNORM) {
        return record_over_cleared(background, width, height, format,
                                   [&](rhi::RenderCommandList& l, const rhi::RenderFramebuffer* framebuffer) {
                                       ri.begin_frame(&l, int(width), int(height));
                                       draw();
                                       ri.end_frame(&l, framebuffer);
                                   });
    }
};

} // namespace ui_rhi_test
