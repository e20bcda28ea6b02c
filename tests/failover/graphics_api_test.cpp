/*
 * Checks how graphics APIs and adapters are named, probed, offered and put in order for start
 * attempts, and how a worker's exit code becomes an exit status. Environment variables stand in
 * for the machine's APIs and adapters, and the JSON files in the fixture's folder supply the
 * stored choice and the failed attempts. Probe answers last for the whole process, so real driver
 * probes run in child processes, each with its own driver settings.
 */
#include <gtest/gtest.h>

#include "failover/failover_fixture.h"
#include "game/failover/graphics_api.h"
#include "game/failover/supervisor.h"
#include "platform/process.h"
#include "support/leak_check_pause.h"
#include "tree_paths.h"

using namespace velto_failover;

TEST(GraphicsApiNames, ValuesLabelsAndDisplayNames) {
    struct Case {
        const char* name;
        uint32_t value;
        const char* label;
        const char* display;
    };
    // Names match by exact case, so "D3D12" falls back to value 0 and "Auto". "opengles" has a
    // value and a label without being a known API, and "metal" has nothing but a display name.
    const Case cases[] = {
        {"auto", 0, "Auto", "graphics"},   {"", 0, "Auto", "graphics"},
        {"D3D12", 0, "Auto", "graphics"},  {"d3d12", 1, "DX12", "DirectX 12"},
        {"vulkan", 2, "Vulkan", "Vulkan"}, {"opengles", 5, "OpenGL ES", "OpenGL ES"},
        {"metal", 0, "Auto", "Metal"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphics_api_index(c.name), c.value) << c.name;
        EXPECT_EQ(graphics_api_option_label(c.name), c.label) << c.name;
        EXPECT_EQ(graphics_api_display_name(c.name), c.display) << c.name;
    }
    EXPECT_FALSE(is_known_graphics_api("opengles"));
    EXPECT_FALSE(is_known_graphics_api("auto"));
    EXPECT_FALSE(is_known_graphics_api("Vulkan"));
}

TEST(GraphicsApiNames, AttemptOrderAndKeys) {
    // The preferred API moves to the front and the others keep this order: "d3d11" gives d3d11,
    // vulkan, d3d12, opengl. A name that is not a known API, wrong case included, leaves the order
    // as it is.
    const NameList base{"vulkan", "d3d12", "d3d11", "opengl"};
    EXPECT_EQ(graphics_api_attempt_order("auto"), base);
    EXPECT_EQ(graphics_api_attempt_order("opengles"), base);
    EXPECT_EQ(graphics_api_attempt_order("Vulkan"), base);
    EXPECT_EQ(graphics_api_attempt_order("opengl"), (NameList{"opengl", "vulkan", "d3d12", "d3d11"}));
    EXPECT_EQ(graphics_api_attempt_order("d3d11"), (NameList{"d3d11", "vulkan", "d3d12", "opengl"}));
    EXPECT_EQ(graphics_attempt_key("vulkan", ""), "vulkan");
    EXPECT_EQ(graphics_attempt_key("vulkan", "GPU A"), "vulkan|GPU A");
    EXPECT_EQ(graphics_attempt_key("opengl", "GPU A"), "opengl");
    // OpenGL is keyed without its device, so a keyed entry never marks it as failed.
    EXPECT_TRUE(api_not_failed_before("opengl", "", {"opengl|GPU A"}));
    EXPECT_FALSE(api_not_failed_before("opengl", "", {"opengl"}));
}

class GraphicsEnvironment : public FailoverFolder {};

TEST_F(GraphicsEnvironment, AvailabilityAndAdaptersFromTheEnvironment) {
    // Set before the first probe of each name, since that probe fixes the answer. "vulkan"
    // therefore stays true below, although the second list no longer has it.
    setenv("VELTO_GRAPHICS_AVAILABLE", "d3d12,vulkan", 1);
    EXPECT_TRUE(probe_graphics_api("vulkan"));
    EXPECT_FALSE(probe_graphics_api("opengl"));
    EXPECT_FALSE(probe_graphics_api("auto"));
    // The first answer per name stays for the process.
    setenv("VELTO_GRAPHICS_AVAILABLE", "d3d12, opengl", 1);
    EXPECT_TRUE(probe_graphics_api("vulkan"));
    EXPECT_FALSE(probe_graphics_api("opengles"));

    struct Case {
        const char* value;
        NameList names;
    };
    // Empty pieces are dropped and repeated names are kept, so two identical cards stay two
    // entries.
    const Case cases[] = {{"|", {}}, {"A||B", {"A", "B"}}, {"A|A", {"A", "A"}}, {"", {}}};
    for (const Case& c : cases) {
        setenv("VELTO_GRAPHICS_DEVICES", c.value, 1);
        EXPECT_EQ(enumerate_graphics_adapters(), c.names) << c.value;
    }
    // An empty list is written as "|" and not as "", and the first case above reads it back as no
    // adapters.
    EXPECT_EQ(join_graphics_adapter_names({}), "|");
    EXPECT_EQ(join_graphics_adapter_names({"A", "B"}), "A|B");
    // Marks go in either letter case, but the blanks around them stay: two before "(tm)" and one
    // after it leave three before the X.
    EXPECT_EQ(strip_trademark_marks("Fast(R) Graphics(TM)  (tm) X(r)"), "Fast Graphics   X");
}

TEST(GraphicsProbe, DirectProbesOnThisMachine) {
    // Only names with a fixed answer here are asked in this process. The results for vulkan and
    // opengl depend on the installed drivers, so the tests below ask for them in children.
    EXPECT_FALSE(probe_graphics_api_directly("d3d12"));
    EXPECT_FALSE(probe_graphics_api_directly("d3d11"));
    EXPECT_FALSE(probe_graphics_api_directly("opengles"));
    EXPECT_FALSE(probe_graphics_api_directly("auto"));
}

// Each run is a fresh process: the Vulkan loader reads its driver list once per process.
static std::string probe_in_child(const std::string& api, const std::string& environment) {
    // The shell splits this line, so a value in `environment` must not contain blanks or shell
    // characters. env sets the variables for the child alone and leaves this process unchanged.
    const std::string command = "env " + environment + " " + WORKER_HOST + " --probe " + api;
    FILE* pipe = popen(command.c_str(), "r");
    char line[32] = {};
    if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) {
        // A child that did not start or printed nothing gives an empty string. That equals neither
        // "true\n" nor "false\n", so a broken run cannot pass as a missing driver.
        line[0] = '\0';
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return line;
}

TEST(GraphicsProbe, TrueOnTheSoftwareDriversFalseWithoutADriver) {
    EXPECT_EQ(probe_in_child("vulkan", "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"),
              "true\n");
    EXPECT_EQ(probe_in_child("vulkan", "VK_ICD_FILENAMES=/nonexistent"), "false\n");
    EXPECT_EQ(probe_in_child("opengl", "DISPLAY="), "true\n"); // no window system needed
    EXPECT_EQ(probe_in_child("opengl", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent"), "false\n");
}

TEST_F(GraphicsEnvironment, AdaptersFromVulkanListTheSoftwareDriverLast) {
    // SetUp() has cleared VELTO_GRAPHICS_DEVICES, so the names come from the Vulkan driver
    // selected here.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    NameList adapters;
    {
        // The probe loads and unloads the Vulkan driver, which leaves allocations behind whose module is
        // gone by the end: nothing could name them in a suppression.
        LeakCheckPause pause;
        adapters = enumerate_graphics_adapters();
    }
    // Done before the ASSERT, which leaves the test at once when it fails; the fixture does not
    // clear this variable, and later tests would inherit it.
    unsetenv("VK_ICD_FILENAMES");
    ASSERT_FALSE(adapters.empty());
    EXPECT_NE(adapters.back().find("llvmpipe"), std::string::npos) << adapters.back();
}

TEST_F(GraphicsEnvironment, OfferedApisAndDefaults) {
    // "auto" comes first, and the API passed as the first argument is offered even when the probe
    // refuses it: "vulkan" appears below beside the probed "opengl".
    const ApiProbe only_opengl = [](const std::string& name) { return name == "opengl"; };
    EXPECT_EQ(offered_graphics_apis("", only_opengl), (NameList{"auto", "opengl"}));
    EXPECT_EQ(offered_graphics_apis("vulkan", only_opengl), (NameList{"auto", "vulkan", "opengl"}));
    EXPECT_EQ(offered_graphics_apis("opengles", nullptr), (NameList{"auto"}));
    EXPECT_EQ(select_offered_graphics_api("d3d11", {"auto", "opengl"}), "auto");
    EXPECT_EQ(select_offered_graphics_api("opengl", {"auto", "opengl"}), "opengl");
    EXPECT_EQ(graphics_api_option_description(),
              "Auto tries Vulkan, DX12, DX11, then OpenGL until one works. Changes apply on next launch.");
    setenv("VELTO_GRAPHICS_DEVICES", "Fast(TM) GPU|Other", 1);
    EXPECT_NE(gpu_option_description().find(" Here that is the Fast GPU."), std::string::npos);
    // The stored device is compared with the adapter's full name. One that is no longer in the
    // list reads as "auto".
    write("graphics.json", R"({"graphics_device": "Other"})");
    EXPECT_EQ(read_selected_graphics_device({"Fast(TM) GPU", "Other"}), "Other");
    EXPECT_EQ(read_selected_graphics_device({"Fast(TM) GPU"}), "auto");
}

TEST_F(GraphicsEnvironment, AttemptListForTwoAdaptersPutsFailedPairsLast) {
    setenv("VELTO_GRAPHICS_DEVICES", "GPU A|GPU B", 1);
    write("startup.json", R"({"failed_apis": ["vulkan|GPU A"]})");
    // Adapters are worked through one after the other. The failed vulkan|GPU A drops behind the
    // other attempts of GPU A but stays ahead of GPU B, whose own vulkan entry is unaffected.
    // OpenGL takes no device and appears once, which makes 4 + 3 = 7 attempts.
    const std::vector<GraphicsAttempt> expected{
        {"d3d12", "GPU A"},  {"d3d11", "GPU A"}, {"opengl", ""},     {"vulkan", "GPU A"},
        {"vulkan", "GPU B"}, {"d3d12", "GPU B"}, {"d3d11", "GPU B"},
    };
    EXPECT_EQ(build_graphics_attempt_list("auto"), expected);
    // An explicit preference is never reordered by the failed list.
    EXPECT_EQ(order_graphics_apis_for_device("vulkan", "GPU A"),
              (NameList{"vulkan", "d3d12", "d3d11", "opengl"}));
    // A chosen GPU goes first.
    write("graphics.json", R"({"graphics_device": "GPU B"})");
    EXPECT_EQ(build_graphics_attempt_list("auto").front(), (GraphicsAttempt{"vulkan", "GPU B"}));
    // Without adapters every API is tried once, without a device.
    setenv("VELTO_GRAPHICS_DEVICES", "|", 1);
    EXPECT_EQ(build_graphics_attempt_list("d3d11").size(), 4u);
    EXPECT_EQ(build_graphics_attempt_list("d3d11").front(), (GraphicsAttempt{"d3d11", ""}));
}

TEST(ExitStatus, AFailedWorkerNeverReadsAsSuccess) {
    struct Case {
        uint32_t code;
        int status;
    };
    // A process status keeps only the low 8 bits. 0xC0000005 gives 5, but 256 and 0x80000000 have
    // a low byte of 0 and would read as success, so they become 1.
    const Case cases[] = {{0, 0}, {1, 1}, {7, 7}, {139, 139}, {256, 1}, {0xC0000005u, 5}, {0x80000000u, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::exit_status_for_code(c.code), c.status) << c.code;
    }
}
