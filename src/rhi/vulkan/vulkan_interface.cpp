/*
 * Brings up Vulkan in two stages, an instance and then a logical device, and fills in the
 * ray-tracing build and binding-table records that need device queries. Construction goes from
 * enumeration through extension sorting and feature choice to creation. A failed stage prints a
 * message and leaves its handle null, which the matching factory turns into a null result. The
 * device keeps the queue records, capabilities, allocator and queried properties that its later
 * methods read. Object creation is plain forwarding to the classes that do the work, so a device
 * must outlive what it creates.
 */
#include "rhi/vulkan/vulkan_interface.h"

#include "rhi/vulkan/vulkan_commands.h"
#include "rhi/vulkan/vulkan_descriptors.h"
#include "rhi/vulkan/vulkan_pipelines.h"
#include "rhi/vulkan/vulkan_resources.h"
#include "rhi/vulkan/vulkan_selection.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace rhi {

namespace {

using NameSet = std::unordered_set<std::string>;

// A function-local static is built on the first call, so the set does not depend on the
// initialisation order of other translation units. A name listed here makes instance creation fail
// when the loader does not report it.
const NameSet& requiredInstanceExtensions() {
    static const NameSet set = {"VK_KHR_surface"};
    return set;
}

// The window-system surfaces SDL may ask for on this platform.
const NameSet& optionalInstanceExtensions() {
    static const NameSet set = {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"};
    return set;
}

// A device without one of these names is refused in the VulkanDevice constructor, after the
// adapter has been chosen; no second adapter is tried.
const NameSet& requiredDeviceExtensions() {
    static const NameSet set = {"VK_KHR_swapchain"};
    return set;
}

// Each of these names is enabled when the driver lists it, whether or not its feature is used
// later. Enabling an extension does not turn its feature on: a feature structure must also be
// linked into the device creation chain, which the VulkanDevice constructor does separately.
const NameSet& optionalDeviceExtensions() {
    static const NameSet set = {
        "VK_EXT_descriptor_indexing",
        "VK_EXT_scalar_block_layout",
        "VK_EXT_robustness2",
        "VK_KHR_buffer_device_address",
        "VK_KHR_sampler_mirror_clamp_to_edge",
        "VK_KHR_acceleration_structure",
        "VK_KHR_ray_tracing_pipeline",
        "VK_KHR_pipeline_library",
        "VK_KHR_deferred_host_operations",
        "VK_EXT_sample_locations",
        "VK_EXT_load_store_op_none",
        "VK_KHR_present_id",
        "VK_KHR_present_wait",
        "VK_GOOGLE_display_timing",
        "VK_KHR_portability_subset",
        "VK_EXT_index_type_uint8",
        "VK_EXT_extended_dynamic_state",
        "VK_EXT_rasterization_order_attachment_access",
    };
    return set;
}

// Sorts the available names against a required and an optional set. Returns the missing required names.
std::vector<std::string> sortExtensions(const std::vector<VkExtensionProperties>& available,
                                        const NameSet& required, const NameSet& optional,
                                        std::vector<std::string>& enabled) {
    // Starts as a copy of the required set and shrinks as names turn up, so whatever remains was
    // not available. With required {A}, optional {B, C} and available [B, D, A], enabled receives
    // B and A in that order and nothing is missing.
    NameSet missing = required;
    for (const VkExtensionProperties& e : available) {
        missing.erase(e.extensionName);
        if (required.count(e.extensionName) || optional.count(e.extensionName)) {
            enabled.push_back(e.extensionName);
        }
    }
    // The order of the missing names is that of a hash set, so it is unspecified. Names already
    // appended to enabled stay there even when this list is not empty, and callers have to test
    // the result before using them.
    return {missing.begin(), missing.end()};
}

// Runs inside the Vulkan call that triggered the message, on that call's thread. The user pointer
// is the address given in pUserData when the messenger was described, and it is cast back to the
// same options type here.
VKAPI_ATTR VkBool32 VKAPI_CALL debugMessenger(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                              VkDebugUtilsMessageTypeFlagsEXT,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    const auto* options = static_cast<const VulkanInterfaceOptions*>(user);
    if (options->onValidationMessage) {
        options->onValidationMessage(data->pMessage);
    } else {
        std::fprintf(stderr, "[vulkan-validation] %s\n", data->pMessage);
    }
    // VK_FALSE lets the triggering Vulkan call carry on; VK_TRUE would ask the layer to abort it.
    return VK_FALSE;
}

bool hasExtension(const std::vector<std::string>& enabled, const char* name) {
    return std::find(enabled.begin(), enabled.end(), name) != enabled.end();
}

} // namespace

// A constructor cannot return an error, so a null instance is the sign of failure. The half-built
// object is then destroyed on return, which its destructor allows for by testing each handle.
std::unique_ptr<RenderInterface> createVulkanInterface(const VulkanInterfaceOptions& options) {
    auto renderInterface = std::make_unique<VulkanInterface>(options);
    if (renderInterface->instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    return renderInterface;
}

std::unique_ptr<RenderInterface> createVulkanInterface() {
    VulkanInterfaceOptions options;
    const char* validation = std::getenv("VELTO_VULKAN_VALIDATION");
    // The variable has to be exactly "1". Unset, "0" and "true" all leave validation off.
    options.validation = validation != nullptr && std::strcmp(validation, "1") == 0;
    return createVulkanInterface(options);
}

VulkanInterface::VulkanInterface(const VulkanInterfaceOptions& interfaceOptions) : options(interfaceOptions) {
    // Finds the Vulkan loader and fills in the global entry points, such as instance enumeration
    // and creation. Without it those function pointers are null, so it has to come before any
    // other Vulkan call.
    VkResult result = volkInitialize();
    if (result != VK_SUCCESS) {
        reportVulkanFailure("volkInitialize", VK_ERROR_INITIALIZATION_FAILED);
        return;
    }
    uint32_t count = 0;
    // The usual Vulkan pair of calls: the first, with a null array, gives the count, and the
    // second fills an array of that size. The same pattern is used for layers, devices, device
    // extensions and queue families below.
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

    // A copy, so that the names added below for this instance do not change the shared static set.
    NameSet optional = optionalInstanceExtensions();
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        // SDL knows the surface extension of the video driver in use.
        unsigned sdlCount = 0;
        // SDL's names join the optional set, so a surface extension that the loader does not
        // report is left out of the instance instead of stopping its creation. The name strings
        // are copied into the set, and the pointer array can go at the end of the block.
        if (SDL_Vulkan_GetInstanceExtensions(nullptr, &sdlCount, nullptr)) {
            std::vector<const char*> names(sdlCount);
            SDL_Vulkan_GetInstanceExtensions(nullptr, &sdlCount, names.data());
            optional.insert(names.begin(), names.end());
        }
    }
    if (options.validation) {
        optional.insert(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    std::vector<std::string> enabled;
    const std::vector<std::string> missing =
        sortExtensions(available, requiredInstanceExtensions(), optional, enabled);
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }
    // Holds pointers into the strings of enabled, which therefore must not change or go out of
    // scope until vkCreateInstance has returned.
    std::vector<const char*> enabledNames;
    for (const std::string& name : enabled) {
        enabledNames.push_back(name.c_str());
    }

    appInfo = {VK_STRUCTURE_TYPE_APPLICATION_INFO};
    appInfo.pApplicationName = "rhi";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "rhi";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // States the highest Vulkan version the code intends to use. Functions promoted to core by
    // then, such as vkGetPhysicalDeviceFeatures2, are called below without an extension suffix.
    appInfo.apiVersion = VK_API_VERSION_1_2;

    const char* validationLayer = "VK_LAYER_KHRONOS_validation";
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &appInfo;
    info.enabledExtensionCount = uint32_t(enabledNames.size());
    info.ppEnabledExtensionNames = enabledNames.data();
    const bool debugUtils = hasExtension(enabled, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = debugMessenger;
    // The callback gets this address back with each message, so the options must stay alive for as
    // long as the messenger and the instance do.
    messengerInfo.pUserData = &options;
    if (options.validation) {
        uint32_t layerCount = 0;
        vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
        std::vector<VkLayerProperties> layers(layerCount);
        vkEnumerateInstanceLayerProperties(&layerCount, layers.data());
        const bool found = std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
            return std::strcmp(l.layerName, validationLayer) == 0;
        });
        // A missing layer is reported but does not stop creation: naming an absent layer would
        // make vkCreateInstance fail with VK_ERROR_LAYER_NOT_PRESENT.
        if (found) {
            info.enabledLayerCount = 1;
            info.ppEnabledLayerNames = &validationLayer;
            if (debugUtils) {
                info.pNext = &messengerInfo; // also covers instance creation and destruction
            }
        } else {
            std::fprintf(stderr, "Validation requested but %s is not installed.\n", validationLayer);
        }
    }
    result = vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateInstance", result);
        // The null handle is what createVulkanInterface and the destructor test, so it is set
        // explicitly after a failed call.
        instance = VK_NULL_HANDLE;
        return;
    }
    // Loads the instance-level functions. The messenger and physical-device calls below go through
    // pointers that are filled in here, so this must follow creation directly.
    volkLoadInstance(instance);
    // Needs both the layer and the debug extension. The description chained into pNext covers just
    // vkCreateInstance and vkDestroyInstance; this persistent messenger reports on everything
    // between them.
    if (info.enabledLayerCount > 0 && debugUtils) {
        vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &messenger);
    }
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data());
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(device, &properties);
        // The core Vulkan device types run from 0 (other) to 4 (CPU). An adapter reporting a code
        // above that range is left out of the name list.
        if (uint32_t(properties.deviceType) <= 4) {
            deviceNames.emplace_back(properties.deviceName);
        }
    }
}

// The messenger is a child of the instance and has to go first. After an early return in the
// constructor both handles are null and no Vulkan function is called, which matters when the
// loader could not be opened.
VulkanInterface::~VulkanInterface() {
    if (messenger != VK_NULL_HANDLE) {
        vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
    }
}

std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    // The VulkanDevice constructor returns early on failure with vk null, so this one test covers
    // a missing adapter, a missing extension and a failed vkCreateDevice.
    if (device->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return device;
}

// Device.

VulkanDevice::VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName)
    : renderInterface(renderInterface) {
    // The constructor works in a fixed order: pick an adapter, sort its extensions, query
    // features, choose among them, create the device with its queues, and then derive capabilities
    // from the result. Later steps read the locals of earlier ones, and the feature structures are
    // used twice, first to receive the query and then to request features.
    const VkInstance instance = renderInterface->instance;
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data());
    if (devices.empty()) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }
    // Built in the same order as devices and with one entry per device, so the index returned by
    // chooseVulkanAdapter can be used directly on devices.
    std::vector<VulkanAdapterInfo> adapters;
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(device, &properties);
        adapters.push_back({properties.deviceName, properties.deviceType});
    }
    const int chosen = chooseVulkanAdapter(adapters, preferredDeviceName);
    if (chosen < 0) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }
    physicalDevice = devices[size_t(chosen)];
    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);
    description.name = physicalDeviceProperties.deviceName;
    // Codes 1 to 4 are cast by number, which relies on RenderDeviceType giving those values the
    // same meaning as Vulkan does. Code 0 and anything above 4 become UNKNOWN.
    const uint32_t typeCode = uint32_t(physicalDeviceProperties.deviceType);
    description.type =
        typeCode >= 1 && typeCode <= 4 ? RenderDeviceType(typeCode) : RenderDeviceType::UNKNOWN;
    description.driverVersion = physicalDeviceProperties.driverVersion;
    description.vendor = physicalDeviceProperties.vendorID;

    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, available.data());
    std::vector<std::string> enabled;
    const std::vector<std::string> missing =
        sortExtensions(available, requiredDeviceExtensions(), optionalDeviceExtensions(), enabled);
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    auto has = [&](const char* name) { return hasExtension(enabled, name); };

    // Query the features of every optional extension found.
    VkPhysicalDeviceDescriptorIndexingFeatures indexing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalar{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentId{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceRobustness2FeaturesEXT robustness{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceBufferDeviceAddressFeatures address{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipeline{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructure{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT indexUint8{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamicState{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDeviceRasterizationOrderAttachmentAccessFeaturesEXT rasterizationOrder{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RASTERIZATION_ORDER_ATTACHMENT_ACCESS_FEATURES_EXT};
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // Address of the pointer that the next structure will be hung on. It starts at features.pNext,
    // and after chain(indexing) and chain(scalar) the list reads features, indexing, scalar, with
    // tail at scalar.pNext. The lambda holds tail by reference, so each call extends the same
    // list.
    void** tail = &features.pNext;
    auto chain = [&tail](auto& s) {
        *tail = &s;
        tail = &s.pNext;
    };
    // Ray tracing needs both extensions, and so does waiting for a present. Their structures are
    // chained as pairs, and with just one of the two present neither is queried.
    const bool rtExtensions = has("VK_KHR_ray_tracing_pipeline") && has("VK_KHR_acceleration_structure");
    const bool presentExtensions = has("VK_KHR_present_id") && has("VK_KHR_present_wait");
    if (has("VK_EXT_descriptor_indexing"))
        chain(indexing);
    if (has("VK_EXT_scalar_block_layout"))
        chain(scalar);
    if (presentExtensions) {
        chain(presentId);
        chain(presentWait);
    }
    if (has("VK_EXT_robustness2"))
        chain(robustness);
    if (has("VK_KHR_buffer_device_address"))
        chain(address);
    if (rtExtensions) {
        chain(rtPipeline);
        chain(accelerationStructure);
    }
    if (has("VK_EXT_index_type_uint8"))
        chain(indexUint8);
    if (has("VK_EXT_extended_dynamic_state"))
        chain(dynamicState);
    if (has("VK_EXT_rasterization_order_attachment_access"))
        chain(rasterizationOrder);
    // Fills the core features and every structure chained above. A structure whose extension is
    // absent was not chained and keeps the zeros from its initialiser, so its features read as
    // unsupported.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    // The two extension property structures are members, as their values are needed after
    // construction: the shader handle size and alignments by setShaderBindingTableInfo, the sample
    // counts by the capabilities below. A structure is linked in when its extension is present.
    VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    void** propertiesTail = &properties2.pNext;
    if (rtExtensions) {
        *propertiesTail = &rtPipelineProperties;
        propertiesTail = &rtPipelineProperties.pNext;
    }
    if (has("VK_EXT_sample_locations")) {
        *propertiesTail = &sampleLocationProperties;
        propertiesTail = &sampleLocationProperties.pNext;
    }
    vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);

    // Build the creation chain from the structures whose features are usable, each as queried.
    VkPhysicalDeviceFeatures2 createFeatures{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // Copies the core features alone, leaving the pNext of the query chain behind. Every core
    // feature the adapter supports is thereby requested.
    createFeatures.features = features.features;
    tail = &createFeatures.pNext;
    // Relinks a queried structure into the creation chain. Its pNext still points at its neighbour
    // from the query, so it is cleared first; otherwise structures that were not chosen would be
    // pulled back in. For example, indexing pointed at scalar after the query, and with scalar
    // rejected it must end the list or lead to the next chosen one.
    auto use = [&tail](auto& s) {
        s.pNext = nullptr;
        *tail = &s;
        tail = &s.pNext;
    };
    // Gathers what was found into plain flags, so that the choice is made in chooseVulkanFeatures
    // without Vulkan structures. Extension presence and feature support are reported separately
    // because a driver may list an extension and still report its feature as false.
    VulkanFeatureReport report;
    report.rayTracingExtensions = rtExtensions;
    report.rayTracingPipeline = rtPipeline.rayTracingPipeline;
    report.accelerationStructure = accelerationStructure.accelerationStructure;
    report.descriptorIndexingExtension = has("VK_EXT_descriptor_indexing");
    report.partiallyBound = indexing.descriptorBindingPartiallyBound;
    report.variableDescriptorCount = indexing.descriptorBindingVariableDescriptorCount;
    report.runtimeDescriptorArray = indexing.runtimeDescriptorArray;
    report.scalarBlockLayoutExtension = has("VK_EXT_scalar_block_layout");
    report.scalarBlockLayout = scalar.scalarBlockLayout;
    report.presentExtensions = presentExtensions;
    report.presentId = presentId.presentId;
    report.presentWait = presentWait.presentWait;
    report.robustness2Extension = has("VK_EXT_robustness2");
    report.nullDescriptor = robustness.nullDescriptor;
    report.bufferDeviceAddressExtension = has("VK_KHR_buffer_device_address");
    report.bufferDeviceAddress = address.bufferDeviceAddress;
    // From here on the code goes by the choice and not by the raw query. The same flags decide
    // which structures enter the creation chain and what the capabilities announce, which keeps
    // the two in step.
    const VulkanFeatureChoice choice = chooseVulkanFeatures(report);
    const bool raytracing = choice.raytracing;
    if (raytracing) {
        use(rtPipeline);
        use(accelerationStructure);
    }
    const bool descriptorIndexing = choice.descriptorIndexing;
    if (descriptorIndexing) {
        use(indexing);
    }
    const bool scalarBlockLayout = choice.scalarBlockLayout;
    if (scalarBlockLayout) {
        use(scalar);
    }
    const bool presentWaitEnabled = choice.presentWait;
    if (presentWaitEnabled) {
        use(presentId);
        use(presentWait);
    }
    nullDescriptorSupported = choice.nullDescriptor;
    if (nullDescriptorSupported) {
        use(robustness);
    }
    const bool bufferDeviceAddress = choice.bufferDeviceAddress;
    if (bufferDeviceAddress) {
        use(address);
    }
    indexTypeUint8Supported = has("VK_EXT_index_type_uint8") && indexUint8.indexTypeUint8;
    // Zero means that anisotropic filtering is not available, since the limit may be used only
    // with the samplerAnisotropy feature enabled.
    maxSamplerAnisotropy =
        features.features.samplerAnisotropy ? properties2.properties.limits.maxSamplerAnisotropy : 0.0f;
    if (indexTypeUint8Supported)
        use(indexUint8);
    const bool dynamicDepthState = has("VK_EXT_extended_dynamic_state") && dynamicState.extendedDynamicState;
    if (dynamicDepthState)
        use(dynamicState);
    colorTargetRead = has("VK_EXT_rasterization_order_attachment_access") &&
                      rasterizationOrder.rasterizationOrderColorAttachmentAccess;
    if (colorTargetRead)
        use(rasterizationOrder);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    queueFamilyProperties.resize(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, queueFamilyProperties.data());
    // Three family indices, in the order default, compute and copy that familyIndexFor reads. They
    // may coincide on hardware with few families.
    queueFamilyIndices = chooseVulkanQueueFamilies(queueFamilyProperties);
    // One entry for every family of the adapter, so a family index can be used directly as a
    // subscript. Families that are not chosen keep an empty list of queues.
    queueFamilies.resize(familyCount);
    // The queues of one family share this array, and Vulkan reads queueCount entries from it. The
    // count from vulkanHardwareQueueCount must therefore stay at 4 or below; raising it means
    // lengthening this array.
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    // Walks the families and not the three chosen indices, because Vulkan wants a family to be
    // named at most once here. Chosen indices {0, 0, 1} give two entries, for families 0 and 1.
    for (uint32_t family = 0; family < familyCount; family++) {
        if (std::find(queueFamilyIndices.begin(), queueFamilyIndices.end(), family) ==
            queueFamilyIndices.end()) {
            continue;
        }
        VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        q.queueFamilyIndex = family;
        q.queueCount = vulkanHardwareQueueCount(queueFamilyProperties[family].queueCount);
        q.pQueuePriorities = priorities;
        queueInfos.push_back(q);
        queueFamilies[family].resize(q.queueCount);
    }

    std::vector<const char*> enabledNames;
    for (const std::string& name : enabled) {
        enabledNames.push_back(name.c_str());
    }
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // The core features travel in this chain as VkPhysicalDeviceFeatures2, so pEnabledFeatures has
    // to stay null; Vulkan does not allow both.
    info.pNext = &createFeatures;
    info.queueCreateInfoCount = uint32_t(queueInfos.size());
    info.pQueueCreateInfos = queueInfos.data();
    info.enabledExtensionCount = uint32_t(enabledNames.size());
    info.ppEnabledExtensionNames = enabledNames.data();
    VkResult result = vkCreateDevice(physicalDevice, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDevice", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Fetches the handles for exactly the queues requested above; the record lists were already
    // sized to the same counts.
    for (const VkDeviceQueueCreateInfo& q : queueInfos) {
        for (uint32_t i = 0; i < q.queueCount; i++) {
            vkGetDeviceQueue(vk, q.queueFamilyIndex, i, &queueFamilies[q.queueFamilyIndex][i].queue);
        }
    }
    // Copies of function pointers that volk loaded with the instance. They are set after the
    // device exists, so a device that failed to come up leaves this step undone.
    hooks.queueSubmit = vkQueueSubmit;
    hooks.createSwapchain = vkCreateSwapchainKHR;
    hooks.createDescriptorPool = vkCreateDescriptorPool;

    // Receives the buffer address feature as it was enabled, not merely as the driver advertised
    // it.
    allocator = std::make_unique<VulkanMemoryAllocator>(physicalDevice, vk, bufferDeviceAddress);

    capabilities.geometryShader = features.features.geometryShader;
    capabilities.raytracing = raytracing;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.resolveModes = true;
    capabilities.descriptorIndexing = descriptorIndexing;
    capabilities.scalarBlockLayout = scalarBlockLayout;
    capabilities.presentWait = presentWaitEnabled;
    capabilities.bufferDeviceAddress = bufferDeviceAddress;
    capabilities.samplerMirrorClampToEdge = has("VK_KHR_sampler_mirror_clamp_to_edge");
    capabilities.displayTiming = has("VK_GOOGLE_display_timing");
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    capabilities.triangleFan = true;
    capabilities.dynamicDepthBias = true;
    capabilities.dynamicDepthState = dynamicDepthState;
    capabilities.colorTargetRead = colorTargetRead;
    const VkPhysicalDeviceMemoryProperties& memory = allocator->memoryProperties();
    // Both bits have to appear on the same memory type. One type that is device-local and another
    // that is host-visible do not count, since no single allocation could then have both
    // properties.
    bool deviceLocalHostVisible = false;
    for (uint32_t i = 0; i < memory.memoryTypeCount; i++) {
        const VkMemoryPropertyFlags f = memory.memoryTypes[i].propertyFlags;
        deviceLocalHostVisible |=
            (f & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) && (f & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    }
    const bool integrated = physicalDeviceProperties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    // The adapter must also be integrated: a discrete card may expose a host-visible window into
    // its own memory and would otherwise pass the memory test.
    capabilities.uma = integrated && deviceLocalHostVisible;
    capabilities.gpuUploadHeap = capabilities.uma;
    // Takes the largest device-local heap and not the sum. Heaps of 256 MB and 8 GB give 8 GB, and
    // this value decides preferHDR below.
    for (uint32_t i = 0; i < memory.memoryHeapCount; i++) {
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            description.dedicatedVideoMemory =
                std::max(description.dedicatedVideoMemory, memory.memoryHeaps[i].size);
        }
    }
    capabilities.preferHDR = description.dedicatedVideoMemory > RenderPreferHDRMemoryThreshold;
    loadStoreOpNoneSupported = has("VK_EXT_load_store_op_none");

    // Made last because creating a buffer needs the finished device and its allocator. Where null
    // descriptors are supported no such buffer exists and nullBuffer stays empty.
    if (!nullDescriptorSupported) {
        nullBuffer = std::make_unique<VulkanBuffer>(
            this, nullptr, RenderBufferDesc::Make(16, RenderHeapType::DEFAULT, RenderBufferFlags::VERTEX));
    }
}

VulkanDevice::~VulkanDevice() {
    // The order matters: the buffer gives its memory back to the allocator, the allocator frees
    // its memory through the device, and the device goes last. After a failed construction both
    // pointers are empty and the resets do nothing.
    nullBuffer.reset();
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
    }
}

// Maps a list type to a slot of queueFamilyIndices: 1 for compute, 2 for copy and 0 for everything
// else. With indices {0, 2, 1} a copy list goes to family 1.
uint32_t VulkanDevice::familyIndexFor(RenderCommandListType type) const {
    switch (type) {
    case RenderCommandListType::COMPUTE:
        return queueFamilyIndices[1];
    case RenderCommandListType::COPY:
        return queueFamilyIndices[2];
    default:
        return queueFamilyIndices[0];
    }
}

VulkanHardwareQueue& VulkanDevice::attachCommandQueue(VulkanCommandQueue* queue, RenderCommandListType type,
                                                      uint32_t* familyIndex, uint32_t* queueIndex) {
    *familyIndex = familyIndexFor(type);
    // The returned reference points into this vector. The constructor sizes it once, so the record
    // keeps its address for the life of the device.
    std::vector<VulkanHardwareQueue>& family = queueFamilies[*familyIndex];
    std::vector<uint32_t> loads;
    // The load of a hardware queue is the number of command queues attached to it. Several command
    // queues may share one hardware queue when there are more of them than the family offers.
    for (const VulkanHardwareQueue& q : family) {
        loads.push_back(uint32_t(q.commandQueues.size()));
    }
    *queueIndex = chooseLeastLoadedQueue(loads);
    VulkanHardwareQueue& record = family[*queueIndex];
    // Created on the first attachment and kept afterwards, so command queues sharing this hardware
    // queue find the same mutex. It is held by pointer because a std::mutex cannot be moved, while
    // the records live in a vector that is resized.
    if (!record.mutex) {
        record.mutex = std::make_unique<std::mutex>();
    }
    record.commandQueues.insert(queue);
    return record;
}

// Takes the two indices that attachCommandQueue handed out. Erasing a queue that is not attached
// has no effect, and the hardware queue and its mutex remain for others.
void VulkanDevice::detachCommandQueue(VulkanCommandQueue* queue, uint32_t familyIndex, uint32_t queueIndex) {
    queueFamilies[familyIndex][queueIndex].commandQueues.erase(queue);
}

// Like the other creation methods below, this returns the new object without looking at it. A
// Vulkan failure inside a constructor therefore does not show up as a null pointer here, unlike in
// createDevice.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<VulkanDescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size,
                                                         const char* entryPointName,
                                                         RenderShaderFormat format) {
    return std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<VulkanComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<VulkanGraphicsPipeline>(this, desc);
}

// The previous pipeline is ignored and the result is built from desc alone, in line with
// raytracingStateUpdate being reported as false.
std::unique_ptr<RenderPipeline>
VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc, const RenderPipeline*) {
    return std::make_unique<VulkanRaytracingPipeline>(this, desc);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure>
VulkanDevice::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderPipelineLayout>
VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<VulkanPipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

// Returns a bit mask in which the bit for n samples has the value n: 5 means that 1 and 4 samples
// are supported. The answer comes from the general framebuffer limits, and the format decides only
// between the depth and the colour limit.
uint32_t VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    return RenderFormatIsDepth(format) ? limits.framebufferDepthSampleCounts
                                       : limits.framebufferColorSampleCounts;
}

// Ray-tracing build information.

void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // The acceleration structure functions and features exist only when ray tracing was enabled at
    // device creation. On this early return buildInfo is left as it was.
    if (!capabilities.raytracing) {
        std::fprintf(stderr, "Acceleration structures are not available on this device.\n");
        return;
    }
    // The geometry records are stored as raw bytes inside buildInfo, so they outlive this call.
    // They contain the device addresses of the vertex and index buffers, so those buffers must
    // already exist and must still exist when a build reads the records.
    buildInfo.buildData.resize(sizeof(VkAccelerationStructureGeometryKHR) * meshCount);
    buildInfo.meshPrimitiveCounts.resize(meshCount);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    uint32_t total = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR g{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        g.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // The second flag limits the any-hit shader to one invocation per primitive and ray;
        // without it Vulkan permits repeated invocations.
        g.flags = (mesh.isOpaque ? VK_GEOMETRY_OPAQUE_BIT_KHR : 0) |
                  VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        auto& t = g.geometry.triangles;
        t.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        t.vertexFormat = toVk(mesh.vertexFormat);
        t.vertexData.deviceAddress = mesh.vertexBuffer.ref->getDeviceAddress() + mesh.vertexBuffer.offset;
        t.vertexStride = mesh.vertexStride;
        // The highest vertex index that may be addressed, not a count: 24 vertices give 23.
        t.maxVertex = mesh.vertexCount - 1;
        if (mesh.indexBuffer.ref != nullptr) {
            t.indexData.deviceAddress = mesh.indexBuffer.ref->getDeviceAddress() + mesh.indexBuffer.offset;
            switch (mesh.indexFormat) {
            case RenderFormat::R16_UINT:
                t.indexType = VK_INDEX_TYPE_UINT16;
                break;
            case RenderFormat::R32_UINT:
                t.indexType = VK_INDEX_TYPE_UINT32;
                break;
            case RenderFormat::R8_UINT:
                t.indexType = VK_INDEX_TYPE_UINT8_EXT;
                break;
            default:
                t.indexType = VkIndexType(VulkanInvalidEnum);
                break;
            }
        } else {
            t.indexType = VK_INDEX_TYPE_NONE_KHR;
        }
        geometries[i] = g;
        // Triangles are counted from the indices if there are any and from the vertices otherwise.
        // A cube with 24 vertices and 36 indices has 12 triangles; without an index buffer its 24
        // vertices would count as 8.
        buildInfo.meshPrimitiveCounts[i] =
            (mesh.indexBuffer.ref != nullptr ? mesh.indexCount : mesh.vertexCount) / 3;
        total += buildInfo.meshPrimitiveCounts[i];
    }
    VkAccelerationStructureBuildGeometryInfoKHR info{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    info.flags = (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                 (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = meshCount;
    info.pGeometries = geometries;
    VkAccelerationStructureBuildSizesInfoKHR sizes{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // Asks for sizes only and builds nothing. The counts array has one maximum per geometry, in
    // the order of the geometry records, and must be filled before this call.
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
                                            buildInfo.meshPrimitiveCounts.data(), &sizes);
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = total;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Rounds up to a multiple of 256, so 1000 becomes 1024. Vulkan requires an acceleration
    // structure to start at a multiple of 256 within its buffer, and padded sizes let several be
    // placed one after another.
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    if (!capabilities.raytracing) {
        std::fprintf(stderr, "Acceleration structures are not available on this device.\n");
        return;
    }
    // These bytes are in the layout the GPU reads, one 64-byte record per instance, and are meant
    // to be copied unchanged into the instance buffer.
    buildInfo.instancesBufferData.resize(sizeof(VkAccelerationStructureInstanceKHR) * instanceCount);
    auto* records =
        reinterpret_cast<VkAccelerationStructureInstanceKHR*>(buildInfo.instancesBufferData.data());
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR r{};
        // Copies 48 bytes, a row-major matrix of 3 rows and 4 columns, so the source must have
        // that layout too.
        std::memcpy(&r.transform, instance.transform, sizeof(r.transform));
        // The custom index and the table offset are 24-bit fields that share 32-bit words with the
        // 8-bit mask and flags. Higher bits are dropped: an ID of 0x1000005 is stored as 5.
        r.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        r.mask = instance.instanceMask & 0xFF;
        r.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        r.flags = instance.cullDisable & 0xFF;
        // Refers to the bottom-level structure by its device address, so that structure must have
        // its buffer before this call and keep it while the top level is in use.
        r.accelerationStructureReference =
            instance.bottomLevelAS.ref->getDeviceAddress() + instance.bottomLevelAS.offset;
        records[i] = r;
    }
    // A top level has a single geometry whose primitives are the instances, which is why
    // instanceCount is passed as the primitive count below. The instance buffer address is left at
    // zero, since the size query does not read it.
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    VkAccelerationStructureBuildGeometryInfoKHR info{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    info.flags = (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                 (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = 1;
    info.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
                                            &instanceCount, &sizes);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = alignUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = alignUp(sizes.accelerationStructureSize, 256);
}

void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups,
                                             const RenderPipeline* pipeline, RenderDescriptorSet**) {
    const auto* rt = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    if (!capabilities.raytracing || rt->vk == VK_NULL_HANDLE) {
        std::fprintf(stderr, "Shader binding table needs a created ray-tracing pipeline.\n");
        return;
    }
    // Every program index must name a group of the pipeline; an unknown program is an error, not a read
    // past the handle array.
    for (const RenderShaderBindingGroup* g :
         {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable}) {
        for (uint32_t k = 0; k < g->pipelineProgramsCount; k++) {
            if (g->pipelinePrograms[k].programIndex >= rt->groupCount) {
                std::fprintf(stderr,
                             "Shader binding table names program %u of a pipeline with %u programs.\n",
                             g->pipelinePrograms[k].programIndex, rt->groupCount);
                return;
            }
        }
    }
    // Handles are opaque blocks whose size the driver reports. They are fetched for all groups at
    // once and tightly packed, so the handle of program p starts at handleSize * p.
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    auto& handles = scratchVector<uint8_t, ScratchGroupHandles>();
    handles.resize(size_t(handleSize) * rt->groupCount);
    const VkResult result =
        vkGetRayTracingShaderGroupHandlesKHR(vk, rt->vk, 0, rt->groupCount, handles.size(), handles.data());
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetRayTracingShaderGroupHandlesKHR", result);
        return;
    }
    // One stride serves all four tables and satisfies both alignments, so any record may also be
    // the start of a table. A handle size of 32 with a handle alignment of 32 and a base alignment
    // of 64 gives a stride of 64.
    const uint32_t stride =
        uint32_t(alignUp(alignUp(handleSize, rtPipelineProperties.shaderGroupHandleAlignment),
                         rtPipelineProperties.shaderGroupBaseAlignment));
    // Places the four groups, stores their offsets in tableInfo.groups and returns the bytes used.
    // The copies below depend on those offsets, so the layout has to come first.
    const uint64_t used = RenderLayoutShaderBindingGroups(groups, stride, tableInfo.groups);
    // Replaces old contents with zeros, so the padding after each handle and between the tables
    // has a defined value.
    tableInfo.tableBufferData.assign(alignUp(used, 256), 0);
    // Copies one handle per record. With a stride of 64, a handle size of 32 and a group offset of
    // 128, the record k = 1 naming program 2 takes bytes 64 to 95 of the handles and writes them
    // at 192. A group without programs copies nothing.
    auto write = [&](const RenderShaderBindingGroup& g, const RenderShaderBindingGroupInfo& info) {
        for (uint32_t k = 0; k < g.pipelineProgramsCount; k++) {
            std::memcpy(tableInfo.tableBufferData.data() + info.offset + uint64_t(stride) * k,
                        handles.data() + size_t(handleSize) * g.pipelinePrograms[k].programIndex, handleSize);
        }
    };
    write(groups.rayGen, tableInfo.groups.rayGen);
    write(groups.miss, tableInfo.groups.miss);
    write(groups.hitGroup, tableInfo.groups.hitGroup);
    write(groups.callable, tableInfo.groups.callable);
}

} // namespace rhi
