/*
 * Gives the Vulkan tests a shared device and turns validation messages into test failures. Suite
 * setup creates the objects into file-level owners and publishes them to the tests as raw
 * pointers. A callback appends messages to a list under a mutex; the list is emptied before a test
 * and examined after it, and once more when the device is gone. The helpers record through run(),
 * which waits for the GPU, so a readback buffer can be mapped as soon as it returns.
 */
#include "vulkan_test_support.h"
#include "rhi/solid_triangle.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

// The software drivers and the validation layer keep allocations until the process ends (and are unloaded
// before LeakSanitizer runs, so the frames show as unknown modules); their leaks are not ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its C name. Each line is a pattern matched against
    // the module, function and file names in a leak's stack.
    return "leak:libvulkan_lvp.so\n"
           "leak:libVkLayer_khronos_validation.so\n"
           "leak:libLLVM\n"
           "leak:libvulkan.so\n"
           "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libSDL2\n"
           // Mesa's GL driver (llvmpipe) and EGL, for the GL backend's tests.
           "leak:swrast_dri.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libEGL.so\n"
           "leak:libGLdispatch.so\n";
}

namespace rhi::test {

namespace {
// Guards the message list, since the callback runs on whichever thread made the Vulkan call.
std::mutex messageMutex;
std::vector<std::string> messages;
std::unique_ptr<RenderInterface> ownedInterface;
std::unique_ptr<RenderDevice> ownedDevice;
std::unique_ptr<RenderCommandQueue> ownedQueue;
std::unique_ptr<RenderCommandList> ownedList;
std::unique_ptr<RenderCommandFence> ownedFence;
} // namespace

RenderInterface* VulkanTest::renderInterface = nullptr;
RenderDevice* VulkanTest::device = nullptr;
RenderCommandQueue* VulkanTest::queue = nullptr;
RenderCommandList* VulkanTest::list = nullptr;
RenderCommandFence* VulkanTest::fence = nullptr;

VulkanInterfaceOptions validatingOptions() {
    // The zero keeps a driver file that the environment already names.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    // Keep the driver and the layer loaded after the loader closes them, so that LeakSanitizer can name
    // their modules and the suppressions above apply.
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
    VulkanInterfaceOptions options;
    options.validation = true;
    // The lambda captures nothing and works on file-level state. It copies the text into a string,
    // so the driver's pointer is not needed afterwards.
    options.onValidationMessage = [](const char* message) {
        std::lock_guard lock(messageMutex);
        messages.emplace_back(message);
    };
    return options;
}

std::vector<std::string> takeValidationMessages() {
    std::lock_guard lock(messageMutex);
    // Swapping in an empty list under the lock hands out each message exactly once.
    return std::exchange(messages, {});
}

void VulkanTest::SetUpTestSuite() {
    ownedInterface = createVulkanInterface(validatingOptions());
    ASSERT_NE(ownedInterface, nullptr);
    ownedDevice = ownedInterface->createDevice("");
    ASSERT_NE(ownedDevice, nullptr);
    ownedQueue = ownedDevice->createCommandQueue(RenderCommandListType::DIRECT);
    ownedList = ownedQueue->createCommandList();
    ownedFence = ownedDevice->createCommandFence();
    // The fixture's pointers do not own anything; they are valid until TearDownTestSuite resets
    // the owners.
    renderInterface = ownedInterface.get();
    device = ownedDevice.get();
    queue = ownedQueue.get();
    list = ownedList.get();
    fence = ownedFence.get();
}

void VulkanTest::TearDownTestSuite() {
    // Released in reverse order of creation, so that children go before their device and the
    // device before the interface. The messages are read afterwards to catch objects that outlived
    // the device.
    ownedFence.reset();
    ownedList.reset();
    ownedQueue.reset();
    ownedDevice.reset();
    ownedInterface.reset();
    for (const std::string& m : takeValidationMessages()) {
        ADD_FAILURE() << "validation at teardown: " << m;
    }
}

void VulkanTest::SetUp() {
    ASSERT_NE(device, nullptr);
    // The result is dropped on purpose: messages from before the test, such as those of suite
    // setup, are not charged to it.
    takeValidationMessages();
}

void VulkanTest::TearDown() {
    for (const std::string& m : takeValidationMessages()) {
        ADD_FAILURE() << "validation: " << m;
    }
}

void VulkanTest::run(const std::function<void(RenderCommandList&)>& record) {
    list->begin();
    record(*list);
    list->end();
    queue->executeCommandList(list, fence);
    // The wait makes the single list and fence reusable for the next run().
    queue->waitForCommandFence(fence);
}

std::unique_ptr<RenderBuffer> VulkanTest::uploadBuffer(const void* data, uint64_t size,
                                                       RenderBufferFlags flags) {
    return uploadTo(*device, data, size, flags);
}

// The buffer must be mappable, hold at least size bytes and have no GPU write pending, because the
// copy checks none of this.
std::vector<uint8_t> VulkanTest::readBuffer(RenderBuffer* buffer, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    const void* p = buffer->map();
    std::memcpy(bytes.data(), p, size);
    buffer->unmap();
    return bytes;
}

std::vector<uint8_t> VulkanTest::readTexture(RenderTexture* texture, uint32_t width, uint32_t height,
                                             RenderFormat format) {
    const uint32_t texel = RenderFormatSize(format);
    auto readback = device->createBuffer(
        RenderBufferDesc::Make(uint64_t(width) * height * texel, RenderHeapType::READBACK));
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier barrier{texture, RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        l.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
            RenderTextureCopyLocation::Subresource(texture));
        // Makes the copied bytes visible to the read that follows. The texture itself stays in
        // COPY_SOURCE, so a caller that goes on using it must change its layout.
        const RenderBufferBarrier bufferBarrier{readback.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStages::COPY, &bufferBarrier, 1, nullptr, 0);
    });
    return readBuffer(readback.get(), uint64_t(width) * height * texel);
}

std::unique_ptr<RenderShader> VulkanTest::shader(const uint32_t* code, size_t bytes) {
    // The entry point must be called main, and the size counts bytes, not 32-bit words.
    return device->createShader(code, bytes, "main", RenderShaderFormat::SPIRV);
}

// The image must have 4 bytes per pixel and contain the point. With a width of 64, pixel (3, 2)
// starts at byte (2 * 64 + 3) * 4 = 524.
Rgba pixelAt(const std::vector<uint8_t>& image, uint32_t width, uint32_t x, uint32_t y) {
    const uint8_t* p = image.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Rgba.
// The casts print the channels as numbers instead of characters.
void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

} // namespace rhi::test
