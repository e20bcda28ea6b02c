// The three hooks through which the menus ride along with the renderer: set-up once the device exists,
// drawing over every presented frame, and the end before the device goes away. The menu layer registers
// them once for the process (one setter stores all three); each is null until registered.
//
// The set-up and end hooks run on the graphics thread, the frame hook on the "RO64 Present" thread.
#pragma once

#include "rhi/render_interface.h"

namespace RO64 {

using UISetupCallback = void (*)(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device);
using UIFrameCallback = void (*)(rhi::RenderCommandList* commandList,
                                 const rhi::RenderFramebuffer* framebuffer);
using UIEndCallback = void (*)();

void setUICallbacks(UISetupCallback setup, UIFrameCallback frame, UIEndCallback end);
UISetupCallback getUISetupCallback();
UIFrameCallback getUIFrameCallback();
UIEndCallback getUIEndCallback();

} // namespace RO64
