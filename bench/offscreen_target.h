// An off-screen frame on lavapipe for the menu benchmarks: a Vulkan device with one direct queue,
// command list and fence, and a colour target with its framebuffer. A frame is begun (the list open,
// the target writable and bound), recorded into by the caller, ended and submitted; submit waits for
// the device, so every frame starts on an idle queue.
#pragma once

#include <cstdlib>
#include <memory>

#include "rhi/render_interface.h"

namespace bench {

struct OffscreenTarget {
    std::unique_ptr<rhi::RenderInterface> api;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<rhi::RenderCommandQueue> queue;
    std::unique_ptr<rhi::RenderCommandList> list;
    std::unique_ptr<rhi::RenderCommandFence> fence;
    std::unique_ptr<rhi::RenderTexture> target;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;

    OffscreenTarget(uint32_t width, uint32_t height) {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        api = rhi::createVulkanInterface();
        device = api->createDevice();
        queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            width, height, 1, rhi::RenderFormat::R8G8B8A8_UNORM, rhi::RenderTextureFlags::RENDER_TARGET));
        const rhi::RenderTexture* attachment = target.get();
        rhi::RenderFramebufferDesc fb;
        fb.colorAttachments = &attachment;
        fb.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(fb);
    }
    void begin() {
        list->begin();
        const rhi::RenderTextureBarrier to_write{target.get(), rhi::RenderTextureLayout::COLOR_WRITE};
        list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_write, 1);
        list->setFramebuffer(framebuffer.get());
    }
    void end() { list->end(); }
    void submit() {
        queue->executeCommandList(list.get(), fence.get());
        queue->waitForCommandFence(fence.get());
    }
};

} // namespace bench
