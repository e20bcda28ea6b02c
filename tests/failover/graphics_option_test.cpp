// The graphics page's "graphics_backend" and "graphics_device" options as the failover sees the machine.
#include <gtest/gtest.h>

#include "failover/failover_fixture.h"
#include "game/options/graphics_api_option.h"

namespace {

struct Choice {
    uint32_t value;
    std::string key;
    std::string name;
    bool operator==(const Choice&) const = default;
};

class GraphicsOptions : public FailoverFolder {
protected:
    // The option's choices and default, or nothing when the page has no such option.
    std::optional<std::pair<std::vector<Choice>, uint32_t>> option(const std::string& id) {
        recomp::config::Config page("Graphics", "graphics", false);
        velto_options::add_graphics_api_option(page);
        const auto& schema = page.get_schema();
        const auto it = schema.options_by_id.find(id);
        if (it == schema.options_by_id.end()) {
            return std::nullopt;
        }
        const auto& data =
            std::get<recomp::config::ConfigOptionEnumData>(schema.options[it->second].kind_data);
        std::vector<Choice> choices;
        for (const auto& v : data.values) {
            choices.push_back({v.value, v.key, v.name});
        }
        return std::make_pair(choices, data.default_value);
    }
};

} // namespace

TEST_F(GraphicsOptions, OfferedApisDefaultsAndGpus) {
    setenv("VELTO_GRAPHICS_AVAILABLE", "opengl", 1);
    setenv("VELTO_GRAPHICS_DEVICES", "Only GPU", 1);
    const std::vector<Choice> auto_and_opengl{{0, "auto", "Auto"}, {4, "opengl", "OpenGL"}};
    EXPECT_EQ(option("graphics_backend"), std::make_pair(auto_and_opengl, 0u));
    EXPECT_EQ(option("graphics_device"), std::nullopt); // one adapter: no choice to make

    // A worker started for Vulkan offers Vulkan even though its probe said no.
    setenv("VX64_GRAPHICS_API", "vulkan", 1);
    const std::vector<Choice> with_vulkan{
        {0, "auto", "Auto"}, {2, "vulkan", "Vulkan"}, {4, "opengl", "OpenGL"}};
    EXPECT_EQ(option("graphics_backend")->first, with_vulkan);
    unsetenv("VX64_GRAPHICS_API");

    write("graphics.json", R"({"graphics_backend": "d3d11"})");
    EXPECT_EQ(option("graphics_backend")->second, 0u); // not offered: Auto
    write("graphics.json", R"({"graphics_backend": "OpenGL", "graphics_device": "Other"})");
    EXPECT_EQ(option("graphics_backend")->second, 4u);

    setenv("VELTO_GRAPHICS_DEVICES", "Fast(TM) GPU|Other", 1);
    const std::vector<Choice> gpus{
        {0, "auto", "Auto"}, {1, "Fast(TM) GPU", "Fast GPU"}, {2, "Other", "Other"}};
    EXPECT_EQ(option("graphics_device"), std::make_pair(gpus, 2u));
    write("graphics.json", R"({"graphics_device": "Gone"})");
    EXPECT_EQ(option("graphics_device")->second, 0u);
}

// Once a worker is up, the API option names the API in use; the GPU option, where there is one, the device.
TEST_F(GraphicsOptions, ReadinessNamesTheApiAndDeviceInUse) {
    setenv("VELTO_GRAPHICS_AVAILABLE", "vulkan,opengl", 1);
    const auto description = [](const recomp::config::Config& page, const std::string& id) {
        const auto& schema = page.get_schema();
        return schema.options[schema.options_by_id.at(id)].description;
    };
    const std::string api_text = velto_failover::graphics_api_option_description();

    setenv("VELTO_GRAPHICS_DEVICES", "Only GPU", 1);
    recomp::config::Config one("Graphics", "graphics", false);
    velto_options::add_graphics_api_option(one);
    velto_options::describe_graphics_in_use(one, "vulkan", "Only GPU");
    EXPECT_EQ(description(one, "graphics_backend"), "Using Vulkan. " + api_text);

    setenv("VELTO_GRAPHICS_DEVICES", "Fast(TM) GPU|Other", 1);
    recomp::config::Config two("Graphics", "graphics", false);
    velto_options::add_graphics_api_option(two);
    velto_options::describe_graphics_in_use(two, "opengl", "Other");
    EXPECT_EQ(description(two, "graphics_backend"), "Using OpenGL. " + api_text);
    EXPECT_EQ(description(two, "graphics_device"),
              "Using Other. " + velto_failover::gpu_option_description());
}
