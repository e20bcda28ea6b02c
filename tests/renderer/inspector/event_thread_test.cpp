// What the window's event thread does for the inspector, with SDL on a private X display: "Copy hash"
// reaches other programs (the panel's copy waits in the inspector until the event thread hands it to
// the system clipboard, read back with xclip), and the pointer takes the shape the inspector asks for
// over its windows only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "renderer/inspector/event_thread.h"
#include "renderer/inspector/inspector.h"
#include "renderer/inspector/texture_replacement_panel.h"
#include "rhi/null/null_interface.h"
#include "support/virtual_display.h"

namespace RO64::test {
namespace {

std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) {
            text += chunk;
        }
        ::pclose(pipe);
    }
    return text;
}

TEST(InspectorEventThread, HandsOverTheClipboardAndThePointer) {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xclip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs Xvfb and xclip";
    }
    velto_test::VirtualDisplay display;
    if (!display.start("320x240x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        auto renderInterface = rhi::createNullInterface();
        auto device = renderInterface->createDevice();
        Inspector inspector(renderInterface.get(), device.get(), rhi::RenderFormat::B8G8R8A8_UNORM,
                            Inspector::kNoRenderer);
        const ImGuiID copy = ImHashStr("Copy hash", 0, ImHashStr("Panel"));
        for (int frame = 0; frame < 2; frame++) { // pressed in the frame after the activation
            inspector.newFrame(320, 240);
            ImGui::Begin("Panel");
            if (frame == 0) {
                ImGui::ActivateItem(copy);
            }
            textureReplacementPanel(ReplacementPanelContext{}, 0xAB, ReplacementShift::None);
            ImGui::End();
            inspector.endFrame();
        }
        // The next event the window thread passes on carries the copy out.
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        passEventToInspector(inspector, motion);
        // SDL answers the clipboard's requests while it pumps events; a reader that asks before the X
        // server has seen SDL take the selection reads nothing and asks again.
        std::string copied;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (copied.empty() && std::chrono::steady_clock::now() < until) {
            auto read = std::async(std::launch::async, [&] {
                return commandOutput("DISPLAY=" + display.name() +
                                     " timeout 30 xclip -o -selection clipboard 2>/dev/null");
            });
            do {
                SDL_PumpEvents();
            } while (read.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready);
            copied = read.get();
        }
        EXPECT_EQ(copied, "00000000000000ab");

        // Over a window that asks for a hand the pointer is one; away from the windows it is the default.
        SDL_Event over{};
        over.type = SDL_MOUSEMOTION;
        over.motion.x = over.motion.y = 20;
        SDL_Event away = over;
        away.motion.x = away.motion.y = 300;
        for (const auto& [event, hand] : {std::pair{over, true}, std::pair{away, false}}) {
            passEventToInspector(inspector, event);
            for (int frame = 0; frame < 2; frame++) {
                inspector.newFrame(320, 240);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(100, 100));
                ImGui::Begin("Panel");
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::End();
                inspector.endFrame();
            }
            passEventToInspector(inspector, event);
            EXPECT_EQ(SDL_GetCursor() != SDL_GetDefaultCursor(), hand) << (hand ? "over" : "away");
        }
        releaseInspectorPointer();
        EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    }
    SDL_Quit();
}

} // namespace
} // namespace RO64::test
