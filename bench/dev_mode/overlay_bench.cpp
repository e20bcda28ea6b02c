// The character menus' overlay frame with a menu open and nothing changed, as the present-overlay
// callback runs it every presented frame (under the UI and document locks, as the pump holds them),
// against one snapshot of the menus' state, which the frame takes itself. The frame must cost at most
// twice the snapshot and set no text. The engine runs headless (a CPU rasteriser, nothing drawn here).
// Run: build-release/bench/dev_mode/bench_dev_mode_overlay (Release build).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "best_of_rounds.h"
#include "game/dev_mode/character_menu.h"
#include "game/dev_mode_ui/character_menu_overlay.h"
#include "tree_paths.h"
#include "ui/core/program.h"
#include "ui/core/services.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/engine/core.h"
#include "ui/engine/headless_render_interface.h"

namespace {

constexpr int kCalls = 20000;
constexpr int kRounds = 15;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint16_t kDpadDown = 0x0400;

class HeadlessFrames : public recompui::UiFrameRenderer {
public:
    Rml::RenderInterface* rml() override { return &raster; }
    void begin_frame(int, int) override {}
    void end_frame() override {}
    Rml::HeadlessRenderInterface raster{kWidth, kHeight};
};

} // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    recompui::set_asset_root(VELTO_SOURCE_DIR);
    recompui::register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
    recompui::set_menu_services({});
    recompui::UiStartDesc desc;
    desc.renderer = std::make_unique<HeadlessFrames>();
    desc.width = kWidth;
    desc.height = kHeight;
    desc.system_interface = std::make_unique<Rml::SystemInterface>();
    recompui::start_ui(std::move(desc));

    // Player 1 in gameplay opens the menu with the modifier and the menu's direction.
    velto_dev_cheats::CharacterMenuState& menus = velto_dev_cheats::character_menu_state();
    const float whole[4] = {0, 0, 1, 1};
    menus.update_player(0, true, whole, 1, false);
    menus.handle_input(0, true, false, 0, 0.0f, 0.0f, 1.0, kDpadDown);
    menus.handle_input(0, true, true, kDpadDown, 0.0f, 0.0f, 1.1, kDpadDown);
    menus.handle_input(0, true, false, 0, 0.0f, 0.0f, 1.2, kDpadDown);
    if (!menus.snapshot()[0].open) {
        std::fprintf(stderr, "the character menu did not open\n");
        return 2;
    }

    // The pump calls the overlay with the UI and document locks held: they are taken once here.
    std::unique_lock lock(recompui::ui_lock());
    std::unique_lock documents(Rml::GetDocumentLock());
    const auto overlay_frame = [] { return velto_dev_cheats::update_character_menu_overlay(false); };
    // The first frames build and fill the document.
    for (int i = 0; i < 3; ++i) {
        if (!overlay_frame()) {
            std::fprintf(stderr, "the overlay does not draw the open menu\n");
            return 2;
        }
    }
    const uint64_t texts_before = velto_dev_cheats::character_menu_overlay_text_updates();

    uint32_t sink = 0;
    const auto [snapshot, frame] = bench::best_pair(
        kRounds,
        [&] {
            for (int i = 0; i < kCalls; i++) {
                sink += menus.snapshot()[0].cursor;
            }
        },
        [&] {
            for (int i = 0; i < kCalls; i++) {
                sink += overlay_frame() ? 1u : 0u;
            }
        });
    const uint64_t texts = velto_dev_cheats::character_menu_overlay_text_updates() - texts_before;
    const double ratio = frame / snapshot;
    std::printf("snapshot:                    %.1f ns\n", snapshot / kCalls * 1e9);
    std::printf("overlay frame, menu open:    %.1f ns\n", frame / kCalls * 1e9);
    std::printf("ratio: %.2f (limit 2), texts set in %d frames: %llu (limit 0)%s\n", ratio, kRounds * kCalls,
                static_cast<unsigned long long>(texts), sink == 12345 ? " " : "");
    velto_dev_cheats::update_character_menu_overlay(true);
    documents.unlock();
    lock.unlock();
    recompui::end_ui();
    return ratio <= 2.0 && texts == 0 ? 0 : 1;
}
