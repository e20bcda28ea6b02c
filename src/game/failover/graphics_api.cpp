/*
 * Works out which graphics APIs and adapters can be used here and turns the result into names,
 * attempt orders, keys and menu texts. One fixed table gives the names, option values and labels,
 * while a separate base order decides which names may be tried. Availability comes from loading
 * the Vulkan or OpenGL libraries at run time and is cached per name under a mutex; adapter lists
 * are built afresh on each call. Two environment variables can replace the hardware queries, and
 * their formats match what the list-building functions here produce.
 */
#include "game/failover/graphics_api.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "game/failover/state_files.h"
#include "platform/dynamic_library.h"

namespace velto_failover {

namespace {

struct ApiLabels {
    const char* name;
    const char* option_label;
    const char* display_name;
};

// Row order matters: the row number is the option value, so "d3d11" is 3, and moving a row changes
// what an existing value means. Row 0 also serves as the fallback for names outside the table.
constexpr ApiLabels kApis[] = {
    {"auto", "Auto", "graphics"},    {"d3d12", "DX12", "DirectX 12"}, {"vulkan", "Vulkan", "Vulkan"},
    {"d3d11", "DX11", "DirectX 11"}, {"opengl", "OpenGL", "OpenGL"},  {"opengles", "OpenGL ES", "OpenGL ES"},
};

// Cuts at each separator without trimming spaces. With `drop_empty` false "a,,b" gives "a", "" and
// "b"; with it true the middle piece is left out. Text without a separator comes back as one
// piece.
NameList split(std::string_view text, char separator, bool drop_empty) {
    NameList pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!(drop_empty && piece.empty())) {
            pieces.emplace_back(piece);
        }
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// ---- Vulkan: the probe's instance and the adapter list ----

constexpr uint32_t kVulkan12 = VK_MAKE_API_VERSION(0, 1, 2, 0);

// Owns one Vulkan instance together with the library its function pointers come from. Call open()
// first and use devices() only if it returned true, since the pointers and the instance are not
// set before that.
struct VulkanLoader {
    platform::DynamicLibrary library;
    PFN_vkGetInstanceProcAddr get_proc = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    PFN_vkDestroyInstance destroy = nullptr;

    bool open() {
        std::string error;
        library = platform::DynamicLibrary::open("libvulkan.so.1", error);
        get_proc = library.function<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
        if (get_proc == nullptr) {
            return false;
        }
        // Creating an instance is one of the few calls that can be looked up without an instance;
        // the others below are looked up through the new one.
        auto create = reinterpret_cast<PFN_vkCreateInstance>(get_proc(VK_NULL_HANDLE, "vkCreateInstance"));
        if (create == nullptr) {
            return false;
        }
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "VeltoRecompiled probe";
        app.apiVersion = kVulkan12;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        if (create(&info, nullptr, &instance) != VK_SUCCESS) {
            // A failed creation leaves no usable handle, so it is reset to keep the destructor
            // from destroying it.
            instance = VK_NULL_HANDLE;
            return false;
        }
        destroy = reinterpret_cast<PFN_vkDestroyInstance>(get_proc(instance, "vkDestroyInstance"));
        return true;
    }

    // Physical devices with their properties; empty on any failure (an incomplete list is accepted).
    std::vector<VkPhysicalDeviceProperties> devices() {
        auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
            get_proc(instance, "vkEnumeratePhysicalDevices"));
        auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
            get_proc(instance, "vkGetPhysicalDeviceProperties"));
        uint32_t count = 0;
        if (enumerate == nullptr || properties == nullptr ||
            enumerate(instance, &count, nullptr) != VK_SUCCESS || count == 0) {
            return {};
        }
        std::vector<VkPhysicalDevice> handles(count);
        // The second call rewrites `count` with the number of handles it filled in, which may be
        // lower than the first answer. The output is therefore sized from `count`, not from
        // `handles`. VK_INCOMPLETE means more devices exist than were asked for, and those
        // returned are still valid.
        const VkResult result = enumerate(instance, &count, handles.data());
        if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
            return {};
        }
        std::vector<VkPhysicalDeviceProperties> out(count);
        for (uint32_t i = 0; i < count; i++) {
            properties(handles[i], &out[i]);
        }
        return out;
    }

    // The destructor body runs before the members are destroyed, so `library` is still held while
    // `destroy` is called. If open() failed there is no instance and nothing to do.
    ~VulkanLoader() {
        if (instance != VK_NULL_HANDLE && destroy != nullptr) {
            destroy(instance, nullptr);
        }
    }
};

bool probe_vulkan() {
    VulkanLoader vulkan;
    if (!vulkan.open()) {
        return false;
    }
    const auto devices = vulkan.devices();
    // A packed version holds the major number above the minor and the patch in the lowest bits, so
    // plain integer comparison works: 1.1 with any patch stays below 1.2.0, and 1.3.0 passes. One
    // such device is enough, whatever its type, so a CPU implementation counts too.
    return std::any_of(devices.begin(), devices.end(),
                       [](const VkPhysicalDeviceProperties& p) { return p.apiVersion >= kVulkan12; });
}

// OpenGL can run when libGL loads and EGL brings up a display (the surfaceless one, which needs no
// window system, else the default) on which the OpenGL API can be bound.
bool probe_opengl() {
    using Display = void*;
    constexpr unsigned kSurfacelessPlatform = 0x31DD;
    constexpr unsigned kOpenGlApi = 0x30A2;
    std::string error;
    if (!platform::DynamicLibrary::open("libGL.so.1", error).loaded()) {
        return false;
    }
    const platform::DynamicLibrary egl = platform::DynamicLibrary::open("libEGL.so.1", error);
    auto get_proc = egl.function<void* (*)(const char*)>("eglGetProcAddress");
    auto get_display = egl.function<Display (*)(void*)>("eglGetDisplay");
    auto initialize = egl.function<unsigned (*)(Display, int32_t*, int32_t*)>("eglInitialize");
    auto bind_api = egl.function<unsigned (*)(unsigned)>("eglBindAPI");
    auto terminate = egl.function<unsigned (*)(Display)>("eglTerminate");
    if (get_proc == nullptr || get_display == nullptr || initialize == nullptr || bind_api == nullptr ||
        terminate == nullptr) {
        return false;
    }
    auto platform_display =
        reinterpret_cast<Display (*)(unsigned, void*, const intptr_t*)>(get_proc("eglGetPlatformDisplay"));
    // Attempt 0 asks for the surfaceless display and attempt 1 for the default one. When the
    // platform function is not found, attempt 0 yields null and the loop moves on to the default
    // display.
    for (int attempt = 0; attempt < 2; attempt++) {
        Display display = attempt == 0 ? (platform_display != nullptr
                                              ? platform_display(kSurfacelessPlatform, nullptr, nullptr)
                                              : nullptr)
                                       : get_display(nullptr);
        int32_t major = 0, minor = 0;
        if (display == nullptr || initialize(display, &major, &minor) == 0) {
            continue;
        }
        // The result of the bind is saved first so that the initialized display is terminated on
        // both outcomes. A display that refuses the OpenGL API does not end the probe while
        // another attempt remains.
        const bool bound = bind_api(kOpenGlApi) != 0;
        terminate(display);
        if (bound) {
            return true;
        }
    }
    return false;
}

// Lower ranks sort first. Types not listed here get 3, which puts them after virtual GPUs but
// still ahead of CPU implementations at 4.
int adapter_rank(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 4;
    default:
        return 3;
    }
}

// Guards `probe_cache`, which is only filled and read in probe_graphics_api.
std::mutex probe_mutex;
std::map<std::string, bool> probe_cache;

} // namespace

// Built once from the table in row order, so a position in this list is also a valid row number in
// `kApis`.
const NameList& known_graphics_api_names() {
    static const NameList names = [] {
        NameList list;
        for (const ApiLabels& api : kApis) {
            list.emplace_back(api.name);
        }
        return list;
    }();
    return names;
}

uint32_t graphics_api_index(std::string_view name) {
    const NameList& names = known_graphics_api_names();
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : static_cast<uint32_t>(it - names.begin());
}

std::string graphics_api_option_label(std::string_view name) {
    return kApis[graphics_api_index(name)].option_label;
}

// "metal" has no row in the table and would otherwise be shown as "graphics", the display name of
// row 0.
std::string graphics_api_display_name(std::string_view name) {
    if (name == "metal") {
        return "Metal";
    }
    return kApis[graphics_api_index(name)].display_name;
}

// The attempt order, the test for tryable names, the offered options and the menu description all
// derive from this list, so a change here reaches all of them.
NameList graphics_api_base_order() {
    return {"vulkan", "d3d12", "d3d11", "opengl"};
}

bool is_known_graphics_api(std::string_view name) {
    const NameList order = graphics_api_base_order();
    return std::find(order.begin(), order.end(), name) != order.end();
}

NameList graphics_api_attempt_order(std::string_view name) {
    NameList order = graphics_api_base_order();
    const auto it = std::find(order.begin(), order.end(), name);
    if (it != order.end()) {
        // Moves the chosen name to the front and shifts the ones before it back by one, keeping
        // their order: "opengl" gives opengl, vulkan, d3d12, d3d11.
        std::rotate(order.begin(), it, it + 1);
    }
    return order;
}

// OpenGL keys leave out the device because the video driver picks the GPU for it, so one failure
// counts for every adapter. For the others, "vulkan" on "GPU A" becomes "vulkan|GPU A".
std::string graphics_attempt_key(std::string_view api, std::string_view device) {
    if (api == "opengl" || device.empty()) {
        return std::string(api);
    }
    return std::string(api) + "|" + std::string(device);
}

// Compares whole keys, so a failure recorded as "vulkan|GPU A" does not rule out Vulkan on "GPU
// B", nor Vulkan without a device.
bool api_not_failed_before(std::string_view api, std::string_view device, const NameList& failed) {
    const std::string key = graphics_attempt_key(api, device);
    return std::find(failed.begin(), failed.end(), key) == failed.end();
}

bool probe_graphics_api_directly(std::string_view name) {
    if (name == "vulkan") {
        return probe_vulkan();
    }
    if (name == "opengl") {
        return probe_opengl();
    }
    return false; // "d3d12" and "d3d11" do not exist here; "auto" and "opengles" are never available
}

bool probe_graphics_api(const std::string& name) {
    // Held through the probe itself, so a second thread asking at the same time waits and then
    // finds the cached answer instead of probing again.
    std::lock_guard lock(probe_mutex);
    if (const auto it = probe_cache.find(name); it != probe_cache.end()) {
        return it->second;
    }
    bool answer;
    if (const char* available = std::getenv("VELTO_GRAPHICS_AVAILABLE")) {
        // Names must match exactly, since spaces around a comma are kept. The answer is cached
        // like a probed one, so later changes to the variable do not affect a name already asked
        // for.
        const NameList names = split(available, ',', false);
        answer = std::find(names.begin(), names.end(), name) != names.end();
    } else {
        answer = probe_graphics_api_directly(name);
    }
    probe_cache.emplace(name, answer);
    return answer;
}

std::string available_graphics_api_list() {
    std::string list;
    for (const std::string& name : graphics_api_base_order()) {
        if (probe_graphics_api(name)) {
            list += (list.empty() ? "" : ",") + name;
        }
    }
    return list;
}

NameList enumerate_graphics_adapters() {
    if (const char* devices = std::getenv("VELTO_GRAPHICS_DEVICES")) {
        return split(devices, '|', true);
    }
    VulkanLoader vulkan;
    if (!vulkan.open()) {
        return {};
    }
    auto devices = vulkan.devices();
    // The stable sort keeps Vulkan's own order among adapters of the same rank. The first name
    // matters because the GPU option's description presents it as the automatic choice.
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        return adapter_rank(a.deviceType) < adapter_rank(b.deviceType);
    });
    NameList names;
    for (const VkPhysicalDeviceProperties& device : devices) {
        const std::string name(device.deviceName, strnlen(device.deviceName, sizeof device.deviceName));
        // Names containing "|" would break both the joined list and the attempt keys. Equal names
        // are merged, so two identical cards appear as one adapter.
        if (!name.empty() && name.find('|') == std::string::npos &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// The lone "|" splits back into an empty list once empty pieces are dropped, so the text can still
// say that there are no adapters.
std::string join_graphics_adapter_names(const NameList& names) {
    if (names.empty()) {
        return "|";
    }
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : "|") + name;
    }
    return joined;
}

// Without the environment list, each call creates and destroys a Vulkan instance, so it is not a
// cheap check.
bool has_several_graphics_adapters() {
    return enumerate_graphics_adapters().size() >= 2;
}

std::string strip_trademark_marks(std::string name) {
    for (const char* mark : {"(TM)", "(tm)", "(R)", "(r)"}) {
        const std::string_view m(mark);
        // Searches again from the start after each removal until the mark is gone: "Foo(R)
        // Bar(TM)" becomes "Foo Bar". Other spellings such as "(Tm)" stay.
        for (size_t at; (at = name.find(m)) != std::string::npos;) {
            name.erase(at, m.size());
        }
    }
    return name;
}

// The result follows the table order, not the attempt order, with "auto" first. A forced name is
// offered without being probed, but only if it is tryable; with an empty `probe` nothing else is
// added.
NameList offered_graphics_apis(std::string_view forced, const ApiProbe& probe) {
    NameList offered{"auto"};
    for (const std::string& name : known_graphics_api_names()) {
        if (is_known_graphics_api(name) && (name == forced || (probe && probe(name)))) {
            offered.push_back(name);
        }
    }
    return offered;
}

std::string select_offered_graphics_api(std::string_view preference, const NameList& offered) {
    if (preference != "auto" && std::find(offered.begin(), offered.end(), preference) != offered.end()) {
        return std::string(preference);
    }
    return "auto";
}

std::string graphics_api_option_description() {
    const NameList order = graphics_api_base_order();
    std::string text = "Auto tries ";
    for (size_t i = 0; i < order.size(); i++) {
        if (i > 0) {
            // The last name gets ", then ", which gives "Vulkan, DX12, DX11, then OpenGL".
            text += i + 1 == order.size() ? ", then " : ", ";
        }
        text += graphics_api_option_label(order[i]);
    }
    return text + " until one works. Changes apply on next launch.";
}

std::string gpu_option_description() {
    std::string text =
        "Auto starts on the high-performance GPU (the dedicated one in a laptop) and tries the "
        "others only if every graphics API fails there.";
    const NameList adapters = enumerate_graphics_adapters();
    if (!adapters.empty()) {
        text += " Here that is the " + strip_trademark_marks(adapters.front()) + ".";
    }
    return text +
           " OpenGL always uses the GPU the video driver picks. Takes effect the next time the game starts.";
}

std::string read_selected_graphics_device(const NameList& adapters) {
    const nlohmann::json settings = read_json_object_file(graphics_settings_path());
    const auto it = settings.find("graphics_device");
    if (it != settings.end() && it->is_string()) {
        const std::string stored = it->get<std::string>();
        // Compares the full adapter name, with any trademark marks, so the stripped form used in
        // descriptions must not be stored. A stored adapter that is absent now gives "auto", and
        // the file is left as it is.
        if (std::find(adapters.begin(), adapters.end(), stored) != adapters.end()) {
            return stored;
        }
    }
    return "auto";
}

} // namespace velto_failover
