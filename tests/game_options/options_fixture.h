// A fresh program-options world per test: the standalone services over a private application folder,
// with the process-wide values and test switches put back to their start state.
#pragma once

#include "config/config_location.h"
#include "game/options/option_keys.h"
#include "game/options/option_services.h"
#include "game/options/port_features.h"
#include "game/options/port_options.h"
#include "game/options/program_values.h"
#include "input/input.h"
#include "runtime/app_folder.h"
#include "support/fake_option_services.h"

#include "config/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace velto_test {

class ProgramOptions : public ::testing::Test {
protected:
    ProgramOptions() {
        for (const char* name : {"VELTO_TEST_INTERPOLATION_FPS", "VELTO_TEST_EXPANDED_HEAP"}) {
            ::unsetenv(name);
        }
        restart();
    }
    ~ProgramOptions() override {
        velto_options::set_option_services(nullptr);
        velto_memory::reset_for_testing();
        recompinput::reset_input_state_for_tests();
        recomp::set_app_folder({});
    }

    // A new process over the same application folder: fresh services and process-wide values.
    void restart() {
        services = std::make_unique<velto_test::FakeOptionServices>();
        services->app_folder = folder.path();
        velto_options::set_option_services(services.get());
        recomp::set_app_folder(folder.path());
        velto_memory::reset_for_testing();
        recompinput::reset_input_state_for_tests(); // the defaults may be registered again
        interpolation_disabled = -1;
        pending_window_aspect_ratio = 0.0;
    }

    recomp::config::Config& general() { return services->get_general_config(); }
    recomp::config::Config& graphics() { return services->get_graphics_config(); }
    recomp::config::Config& sound() { return services->get_sound_config(); }

    TempFolder folder;
    std::unique_ptr<velto_test::FakeOptionServices> services;
};

} // namespace velto_test
