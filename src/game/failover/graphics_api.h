// Graphics API names, the order they are tried in, what this machine can run, and its adapters.
//
// An API name is a lower-case ASCII string compared whole and case-sensitively. "auto" is not an API:
// it stands for the automatic choice. The four tryable names are "d3d12", "vulkan", "d3d11" and
// "opengl"; "opengles" has a value and labels but is never offered, tried or reported available.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velto_failover {

using NameList = std::vector<std::string>;

// "auto", "d3d12", "vulkan", "d3d11", "opengl", "opengles": a name's position is its option value.
const NameList& known_graphics_api_names();
uint32_t graphics_api_index(std::string_view name); // 0 for a name outside the list
std::string graphics_api_option_label(std::string_view name);
std::string graphics_api_display_name(std::string_view name);

// The renderer's automatic choice on this system is Vulkan, so Vulkan leads: vulkan, d3d12, d3d11,
// opengl.
NameList graphics_api_base_order();
bool is_known_graphics_api(std::string_view name); // one of the base order, exactly
// The given tryable name first, then the rest of the base order; any other name: the base order.
NameList graphics_api_attempt_order(std::string_view name);
// "opengl" alone; other APIs "api|device", or the API alone without a device.
std::string graphics_attempt_key(std::string_view api, std::string_view device);
bool api_not_failed_before(std::string_view api, std::string_view device, const NameList& failed);

// ---- availability and adapters ----

// Whether the named API can run here. The first answer per name is kept for the process. When
// VELTO_GRAPHICS_AVAILABLE is present its comma-separated names answer instead of a probe.
bool probe_graphics_api(const std::string& name);
// The probe itself, without the cache and the environment (also used by a worker's renderer set-up).
bool probe_graphics_api_directly(std::string_view name);
std::string available_graphics_api_list();

// Adapter names: from VELTO_GRAPHICS_DEVICES ("|"-separated, empty pieces dropped) when present,
// otherwise Vulkan's physical devices: discrete first, then integrated, virtual, other, CPU last;
// unique, non-empty and free of "|".
NameList enumerate_graphics_adapters();
std::string join_graphics_adapter_names(const NameList& names); // "|" for none
bool has_several_graphics_adapters();
std::string strip_trademark_marks(std::string name);

// ---- the options of the graphics page ----

using ApiProbe = std::function<bool(const std::string&)>;
NameList offered_graphics_apis(std::string_view forced, const ApiProbe& probe);
std::string select_offered_graphics_api(std::string_view preference, const NameList& offered);
std::string graphics_api_option_description();
std::string gpu_option_description();
// The stored "graphics_device" when it names one of `adapters`, else "auto".
std::string read_selected_graphics_device(const NameList& adapters);

} // namespace velto_failover
