// Mods read settings on guest threads while the menus change them: the reads must not race with the
// writes (run under ThreadSanitizer by the tsan label).
#include "game/options/settings_exports.h"

#include "options_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace velto_options;

// One thread calls the exported functions while the test's own thread changes the same options,
// which gives ThreadSanitizer overlapping accesses to examine. The reader has its own registers
// and memory, so only the settings are shared.
class SettingsRace : public velto_test::ProgramOptions {};

TEST_F(SettingsRace, GuestThreadReadsWhileTheMenusWrite) {
    init_port_options();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};

    std::thread guest([&] {
        std::vector<uint8_t> memory(0x2000, 0);
        GuestCpuContext ctx;
        std::memset(&ctx, 0, sizeof(ctx));
        ctx.gpr[4] = recomp::sign_extend32(0x80000100u);
        ctx.gpr[5] = recomp::sign_extend32(0x80000104u);
        // At least 200 rounds run even if the writer finishes first, which the final count relies
        // on.
        while (!stop.load() || reads.load() < 200) {
            recomp_get_bgm_volume(memory.data(), &ctx);
            const float volume = std::bit_cast<float>(static_cast<uint32_t>(ctx.fpr[0]));
            // The writer stores 0 to 100, so every value the reader can meet lies between 0 and 1.
            EXPECT_TRUE(volume >= 0.0f && volume <= 1.0f) << volume;
            recomp_get_inverted_axes(memory.data(), &ctx);
            recomp_get_analog_cam_enabled(memory.data(), &ctx);
            recomp_get_cutscene_aspect_ratio(memory.data(), &ctx);
            reads++;
        }
    });

    // The remainders keep each option within its choices: 0 to 100, 0 to 3, 0 to 1 and 0 to 2.
    for (int i = 0; i < 2000; i++) {
        sound().set_option_value(kBgmVolume, static_cast<double>(i % 101));
        general().set_option_value(kThirdPersonCameraInvertMode, static_cast<uint32_t>(i % 4));
        general().set_option_value(kAnalogCamMode, static_cast<uint32_t>(i % 2));
        graphics().set_option_value(kCutsceneAspectRatioMode, static_cast<uint32_t>(i % 3));
        graphics().apply_option(kCutsceneAspectRatioMode);
    }
    // The flag must be set before the join, or the reader would never end.
    stop = true;
    guest.join();
    EXPECT_GE(reads.load(), 200);
}

} // namespace
