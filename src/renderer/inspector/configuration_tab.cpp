/*
 * Draws the configuration controls for up to three records and writes each edit straight into the
 * record it belongs to. `configurationTab` starts every call with cleared flags and runs one
 * helper per record it was given; the helpers OR what their controls report into those flags, so
 * the result covers that call alone. The colour format seen first is the one piece of state kept
 * between calls, held in a function-local static that the restart note compares with.
 */
#include "renderer/inspector/configuration_tab.h"

#include <imgui.h>

#include "renderer/inspector/imgui_controls.h"

namespace RO64 {
namespace {

using Config = UserConfiguration;

constexpr const char* kRestartNote = "You must restart the application for this change to be applied.";
// Must differ from every real colour format: a format with this value would be captured again on
// each frame, and its restart note would vanish one frame after a change.
constexpr int32_t kNothingRemembered = 3;

// Returns a reference, so `userConfiguration` stores the format through it and
// `rememberedColorFormat` reads the same variable.
int32_t& rememberedFormat() {
    static int32_t format = kNothingRemembered;
    return format;
}

// Steps of 0.0 make ImGui leave out the plus and minus buttons. The type of the edited field picks
// between this overload and the integer one.
bool numberInput(const char* label, double& value) {
    return ImGui::InputDouble(label, &value, 0.0, 0.0, "%.6f");
}

bool numberInput(const char* label, int32_t& value) {
    int v = value;
    const bool changed = ImGui::InputInt(label, &v, 1, 100);
    value = v;
    return changed;
}

void heading(const char* text) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::TextUnformatted(text);
    ImGui::Separator();
}

// Only the sample counts both targets support are offered, and only where sample positions can be set.
bool antialiasingCombo(const ConfigurationTabInputs& in, Config& c) {
    // The order must follow the `Antialiasing` values, since the index is cast to the enum and the
    // enum back to an index.
    static constexpr const char* kNames[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    const int current = int(c.antialiasing);
    bool changed = false;
    ImGui::BeginDisabled(!in.sampleLocations);
    // A value outside 0 to 3 shows an empty preview instead of indexing past the names. `EndCombo`
    // belongs inside this branch, as ImGui wants it only after a `BeginCombo` that returned true,
    // while `EndDisabled` must run either way.
    if (ImGui::BeginCombo("Antialiasing", current >= 0 && current < 4 ? kNames[current] : "")) {
        for (int i = 0; i < 4; i++) {
            // Skipping leaves `i` equal to the enum value, so the entries after a gap still store
            // the right setting.
            if ((in.sampleCounts & msaaSampleCountOf(Config::Antialiasing(i))) == 0) {
                continue;
            }
            const bool selected = i == current;
            // Clicking the current entry also returns true; the second test keeps that from being
            // reported as a change.
            if (ImGui::Selectable(kNames[i], selected) && !selected) {
                c.antialiasing = Config::Antialiasing(i);
                changed = true;
            }
            if (selected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    return changed;
}

void userConfiguration(const ConfigurationTabInputs& in, ConfigurationChanges& changes) {
    Config& c = *in.user;
    // Results are gathered with `|=`, which always evaluates its right side. A short-circuiting
    // `||` would stop drawing the remaining controls as soon as one had changed.
    bool general = false, targets = false;
    general |= enumCombo("Graphics API", c.graphicsAPI, {"D3D12", "Vulkan", "Metal", "Automatic"});
    // The support test comes first, so an unavailable API gets that message and not the restart
    // note. The choice is resolved before comparing: "Automatic" that resolves to the running API
    // shows no note.
    if (!Config::isGraphicsAPISupported(c.graphicsAPI)) {
        ImGui::TextUnformatted("This API is not available on this platform!");
    } else if (resolveGraphicsAPI(c.graphicsAPI) != in.runningAPI) {
        ImGui::TextUnformatted(kRestartNote);
    }
    targets |= enumCombo("Resolution Mode", c.resolution, {"Original", "Window Integer Scale", "Manual"});
    // Tested after the combo has written its choice, so the multiplier field appears in the same
    // frame in which "Manual" is picked.
    if (c.resolution == Config::Resolution::Manual) {
        targets |= numberInput("Resolution Multiplier", c.resolutionMultiplier);
    }
    general |= numberInput("Downsample Multiplier", c.downsampleMultiplier);
    general |= antialiasingCombo(in, c);
    general |= enumCombo("Filtering", c.filtering, {"Nearest", "Linear", "Pixel Scaling"});
    targets |= enumCombo("Aspect Ratio Mode", c.aspectRatio, {"Original", "Expand", "Manual"});
    if (c.aspectRatio == Config::AspectRatio::Manual) {
        targets |= numberInput("Aspect Ratio", c.aspectTarget);
    }
    general |=
        enumCombo("Extended GBI Aspect Ratio Mode", c.extAspectRatio, {"Original", "Expand", "Manual"});
    if (c.extAspectRatio == Config::AspectRatio::Manual) {
        general |= numberInput("Extended GBI Aspect Ratio", c.extAspectTarget);
    }
    general |= enumCombo("Upscale 2D Mode", c.upscale2D, {"Original", "Scaled Only", "All"});
    general |= enumCombo("Refresh Rate Mode", c.refreshRate, {"Original", "Display", "Manual"});
    if (c.refreshRate == Config::RefreshRate::Manual) {
        general |= numberInput("Refresh Rate Target", c.refreshRateTarget);
    }
    // The format the program started with is the one in use until a restart.
    if (rememberedFormat() == kNothingRemembered) {
        // Captured before the combo below can edit the field; done after it, a change made in the
        // very first frame would be remembered as the starting format.
        rememberedFormat() = int32_t(c.internalColorFormat);
    }
    general |= enumCombo("Color Format", c.internalColorFormat, {"Standard", "High", "Automatic"});
    if (int32_t(c.internalColorFormat) != rememberedFormat()) {
        ImGui::TextUnformatted(kRestartNote);
    }
    changes.hardwareResolve |=
        enumCombo("Hardware Resolve", c.hardwareResolve, {"Disabled", "Enabled", "Automatic"});
    // The flag also counts as a general change, so `user()` is true and the caller hands the
    // configuration over.
    general |= changes.hardwareResolve;
    general |= ImGui::Checkbox("Three-Point Filtering", &c.threePointFiltering);
    general |= ImGui::Checkbox("High Performance State", &c.idleWorkActive);
    changes.general |= general;
    changes.targets |= targets;
}

// A heading with its controls indented under it.
template <typename Controls> void group(const char* name, Controls controls) {
    ImGui::TextUnformatted(name);
    ImGui::Indent();
    controls();
    ImGui::Unindent();
}

// `group` runs its lambda before returning, so `changed` already holds the result of all four
// checkboxes when it is merged at the end.
void emulatorConfiguration(EmulatorConfiguration& e, ConfigurationChanges& changes) {
    bool changed = false;
    group("Dither", [&] {
        changed |= ImGui::Checkbox("Post Blend Noise", &e.postBlendNoise);
        changed |= ImGui::Checkbox("Post Blend Noise Negative", &e.postBlendNoiseNegative);
    });
    group("Framebuffer", [&] {
        changed |= ImGui::Checkbox("Render to RAM", &e.renderToRAM);
        changed |= ImGui::Checkbox("Copy with GPU", &e.copyWithGPU);
    });
    changes.emulator |= changed;
}

// Switches the display lists read at once need no hand-over of their own; they travel with the next one.
void enhancementConfiguration(EnhancementConfiguration& e, ConfigurationChanges& changes) {
    // Only controls that feed `signal` are reported. Ticking "Force Branch" alone flips
    // `e.forceBranch` in place but leaves `changes.enhancement` false.
    bool signal = false;
    group("Framebuffer", [&] { ImGui::Checkbox("Reinterpretation Fix ULS", &e.reinterpretationFixULS); });
    group("Presentation", [&] {
        // ImGui hides the text after `##` but counts it in the control's ID, which keeps this
        // "Mode" apart from another of the same name.
        signal |= enumCombo("Mode##Presentation", e.presentationMode,
                            {"Console", "Skip Buffering", "Present Early"});
        signal |= ImGui::Checkbox("Remove Black Borders", &e.removeBlackBorders);
    });
    group("Rect", [&] { signal |= ImGui::Checkbox("Fix LR with Scissor", &e.fixRectLR); });
    group("F3DEX", [&] { ImGui::Checkbox("Force Branch", &e.forceBranch); });
    group("S2DEX", [&] {
        ImGui::Checkbox("Fix Bilerp Mismatch", &e.fixBilerpMismatch);
        ImGui::Checkbox("Framebuffer Fast Path", &e.framebufferFastPath);
    });
    group("Textures", [&] { signal |= ImGui::Checkbox("Scale LOD", &e.scaleLOD); });
    changes.enhancement |= signal;
}

} // namespace

// A null record leaves out its heading and controls, and its flags stay false. An edit is flagged
// only in the call that made it, so the caller has to act on each result.
ConfigurationChanges configurationTab(const ConfigurationTabInputs& in) {
    ConfigurationChanges changes;
    if (in.user != nullptr) {
        heading("User Configuration (persistent)");
        userConfiguration(in, changes);
    }
    if (in.emulator != nullptr) {
        heading("Emulator Configuration (not persistent)");
        emulatorConfiguration(*in.emulator, changes);
    }
    if (in.enhancement != nullptr) {
        heading("Enhancement Configuration (not persistent)");
        enhancementConfiguration(*in.enhancement, changes);
    }
    return changes;
}

int32_t rememberedColorFormat() {
    return rememberedFormat();
}

} // namespace RO64
