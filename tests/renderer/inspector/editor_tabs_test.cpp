// The game editor's "Configuration" and "Textures" tabs and the debugger's texture panels in headless
// frames: controls are pressed by their IDs (as keyboard navigation would activate them) and what a
// frame shows is read back from Dear ImGui's text log. The texture cache runs on a logging null device
// over pack folders made here; file dialogs are a fake zenity first in PATH. The presets' "Draw call
// library" window edits, saves and loads a library in a folder of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "imgui_item_ids.h"
#include "renderer/app/file_dialog.h"
#include "renderer/display_list/workload.h"
#include "renderer/inspector/game_editor.h"
#include "renderer/inspector/inspector.h"
#include "renderer/inspector/preset_editor.h"
#include "renderer/inspector/texture_replacement_panel.h"
#include "renderer/packs/pack_test_support.h"
#include "renderer/textures/dds_test_file.h"
#include "renderer/textures/logging_device.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_load_feed.h"
#include "rhi/null/null_interface.h"

namespace RO64::test {
namespace {

namespace fs = std::filesystem;

class EditorFrames : public ::testing::Test {
public: // the cases' tables reach into the fixture
    void SetUp() override {
        renderInterface = rhi::createNullInterface();
        device = renderInterface->createDevice();
        inspector = std::make_unique<Inspector>(renderInterface.get(), device.get(),
                                                rhi::RenderFormat::B8G8R8A8_UNORM, Inspector::kNoRenderer);
    }

    // One frame of `build`; the text it showed, which the log hands over as a copy would go. While the
    // log runs nothing is clipped, so every control of a long tab is there.
    std::string frame(const std::function<void()>& build) {
        inspector->newFrame(1280, 4000);
        if (logText) {
            ImGui::LogToClipboard();
        }
        build();
        if (logText) {
            ImGui::LogFinish();
        }
        inspector->endFrame();
        return logText ? inspector->takeClipboardText() : std::string();
    }
    // Presses the item: the activation is taken by the next frame, whose text comes back.
    std::string press(ImGuiID id, const std::function<void()>& build) {
        frame([&] {
            ImGui::ActivateItem(id);
            build();
        });
        return frame(build);
    }

    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<Inspector> inspector;
    bool logText = true;
};

bool shows(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ConfigurationTab : public EditorFrames {
public:
    void SetUp() override {
        EditorFrames::SetUp();
        inputs.configuration = {&user, &emulator, &enhancement, UserConfiguration::GraphicsAPI::Vulkan};
        // A new window lays itself out in its first frame before its controls take input.
        frame([&] { editor(); });
    }
    // The editor for one frame; what its controls changed is added up.
    void editor() { changes = merged(changes, buildGameEditor(inputs)); }
    static ConfigurationChanges merged(ConfigurationChanges a, const ConfigurationChanges& b) {
        a.general |= b.general;
        a.targets |= b.targets;
        a.emulator |= b.emulator;
        a.enhancement |= b.enhancement;
        a.hardwareResolve |= b.hardwareResolve;
        return a;
    }
    static ImGuiID control(const char* label) {
        return idOf({"Game editor", "##tabs", "Configuration", label});
    }
    // Opens a combo and picks item `index` (`label`) of it.
    std::string choose(const char* combo, int index, const char* label) {
        press(control(combo), [&] { editor(); });
        return press(comboItemId(index, label), [&] { editor(); });
    }

    UserConfiguration user;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
    GameEditorInputs inputs;
    ConfigurationChanges changes;
};

TEST_F(ConfigurationTab, EachControlRaisesItsGroupOnly) {
    struct Case {
        const char* name;
        std::function<void(ConfigurationTab&)> act;
        ConfigurationChanges expected;
        std::function<bool(const ConfigurationTab&)> edited;
    };
    const Case cases[] = {
        {"Aspect Ratio Mode rebuilds the targets",
         [](ConfigurationTab& t) { t.choose("Aspect Ratio Mode", 1, "Expand"); },
         {false, true, false, false, false},
         [](const ConfigurationTab& t) {
             return t.user.aspectRatio == UserConfiguration::AspectRatio::Expand;
         }},
        {"Filtering is handed over without a rebuild",
         [](ConfigurationTab& t) { t.choose("Filtering", 1, "Linear"); },
         {true, false, false, false, false},
         [](const ConfigurationTab& t) { return t.user.filtering == UserConfiguration::Filtering::Linear; }},
        {"Force Branch is read in place and hands nothing over",
         [](ConfigurationTab& t) { t.press(control("Force Branch"), [&] { t.editor(); }); },
         {false, false, false, false, false},
         [](const ConfigurationTab& t) { return t.enhancement.forceBranch; }},
        {"Scale LOD hands the enhancements over",
         [](ConfigurationTab& t) { t.press(control("Scale LOD"), [&] { t.editor(); }); },
         {false, false, false, true, false},
         [](const ConfigurationTab& t) { return t.enhancement.scaleLOD; }},
        {"Post Blend Noise hands the emulator switches over",
         [](ConfigurationTab& t) { t.press(control("Post Blend Noise"), [&] { t.editor(); }); },
         {false, false, true, false, false},
         [](const ConfigurationTab& t) { return !t.emulator.postBlendNoise; }},
        {"Hardware Resolve is handed over and switches the resolves at once",
         [](ConfigurationTab& t) { t.choose("Hardware Resolve", 0, "Disabled"); },
         {true, false, false, false, true},
         [](const ConfigurationTab& t) {
             return t.user.hardwareResolve == UserConfiguration::HardwareResolve::Disabled;
         }},
        {"Presentation mode hands the enhancements over",
         [](ConfigurationTab& t) { t.choose("Mode##Presentation", 0, "Console"); },
         {false, false, false, true, false},
         [](const ConfigurationTab& t) {
             return t.enhancement.presentationMode == EnhancementConfiguration::PresentationMode::Console;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user = {};
        emulator = {};
        enhancement = {};
        changes = {};
        c.act(*this);
        EXPECT_EQ(changes.general, c.expected.general);
        EXPECT_EQ(changes.targets, c.expected.targets);
        EXPECT_EQ(changes.emulator, c.expected.emulator);
        EXPECT_EQ(changes.enhancement, c.expected.enhancement);
        EXPECT_EQ(changes.hardwareResolve, c.expected.hardwareResolve);
        EXPECT_TRUE(c.edited(*this));
    }
}

TEST_F(ConfigurationTab, ShowsTheManualValuesOnlyInManualMode) {
    EXPECT_FALSE(shows(frame([&] { editor(); }), "Resolution Multiplier"));
    const std::string text = choose("Resolution Mode", 2, "Manual");
    EXPECT_TRUE(changes.targets);
    EXPECT_TRUE(shows(frame([&] { editor(); }), "Resolution Multiplier"));
}

TEST_F(ConfigurationTab, SaysWhenAGraphicsAPIIsMissingOrNeedsARestart) {
    using API = UserConfiguration::GraphicsAPI;
    struct Case {
        API chosen;
        API running;
        bool unavailable;
        bool restart;
    };
    const Case cases[] = {
        {API::Metal, API::Vulkan, true, false},
        {API::Automatic, API::Vulkan, false, false}, // resolves to the running one
        {API::Vulkan, API::Vulkan, false, false},
        {API::D3D12, API::Vulkan, false, true},
        {API::Automatic, API::D3D12, false, true},
    };
    frame([&] { editor(); }); // the colour format is remembered as it is, so its own note stays away
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.chosen));
        user.graphicsAPI = c.chosen;
        inputs.configuration.runningAPI = c.running;
        const std::string text = frame([&] { editor(); });
        EXPECT_EQ(shows(text, "This API is not available on this platform!"), c.unavailable);
        EXPECT_EQ(shows(text, "You must restart the application for this change to be applied."), c.restart);
    }
}

TEST_F(ConfigurationTab, TheColourFormatNoteComparesWithTheFormatFirstSeen) {
    frame([&] { editor(); });
    const int32_t first = rememberedColorFormat();
    ASSERT_NE(first, 3) << "the first frame remembers the format";
    const std::string note = "You must restart the application for this change to be applied.";
    user.internalColorFormat = UserConfiguration::InternalColorFormat((first + 1) % 3);
    EXPECT_TRUE(shows(frame([&] { editor(); }), note));
    EXPECT_EQ(rememberedColorFormat(), first) << "a later format is not remembered";
    user.internalColorFormat = UserConfiguration::InternalColorFormat(first);
    EXPECT_FALSE(shows(frame([&] { editor(); }), note));
}

TEST_F(ConfigurationTab, AntialiasingOffersTheSupportedCountsWhereSamplePositionsExist) {
    // Without programmable sample positions (lavapipe) the combo does not open.
    std::string text = press(control("Antialiasing"), [&] { editor(); });
    EXPECT_FALSE(shows(text, "MSAA 4X"));

    inputs.configuration.sampleLocations = true;
    inputs.configuration.sampleCounts = 1 | 4; // both targets: 1 and 4 samples
    text = press(control("Antialiasing"), [&] { editor(); });
    EXPECT_TRUE(shows(text, "MSAA 4X"));
    EXPECT_FALSE(shows(text, "MSAA 2X"));
    EXPECT_FALSE(shows(text, "MSAA 8X"));
    press(selectableInCombo("MSAA 4X"), [&] { editor(); });
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    EXPECT_TRUE(changes.general);
    EXPECT_EQ(user.msaaSampleCount(), 4u);
}

// A fake zenity first in PATH answers each dialog with the next line of its answer file; an empty line
// or the end of the file is a cancel.
class FakeDialogs {
public:
    FakeDialogs() : oldPath_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
        writeFile(folder_.path() / "zenity", "#!/bin/sh\n"
                                             "f='" +
                                                 answers().string() +
                                                 "'\n"
                                                 "n=$(head -n 1 \"$f\")\n"
                                                 "sed -i 1d \"$f\"\n"
                                                 "[ -n \"$n\" ] || exit 1\n"
                                                 "printf '%s\\n' \"$n\"\n");
        fs::permissions(folder_.path() / "zenity", fs::perms::owner_all);
        writeFile(answers(), "");
        ::setenv("PATH", (folder_.path().string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeDialogs() { ::setenv("PATH", oldPath_.c_str(), 1); }
    void answer(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        writeFile(answers(), text);
    }
    fs::path scratch() const { return folder_.path(); }

private:
    fs::path answers() const { return folder_.path() / "answers"; }
    ScratchFolder folder_;
    std::string oldPath_;
};

class TexturesTab : public EditorFrames {
protected:
    void SetUp() override {
        EditorFrames::SetUp();
        cache = std::make_unique<TextureCache>(&direct, &copy, 1);
        inputs.textures.cache = cache.get();
        inputs.textures.loads = &loads;
        inputs.textures.openFile = [](const std::vector<FileDialogFilter>& filters) {
            return FileDialog::openFile(filters);
        };
        inputs.textures.openFolder = [] { return FileDialog::openFolder(); };
        inputs.textures.loadPacks = [this](const std::vector<ReplacementDirectory>& sources) {
            loaded.push_back(sources);
            return cache->loadReplacements(sources);
        };
        // The tab is brought up once.
        press(idOf({"Game editor", "##tabs", "Textures"}), [&] { buildGameEditor(inputs); });
    }
    std::string pressButton(const char* label) {
        return press(idOf({"Game editor", "##tabs", "Textures", label}), [&] { buildGameEditor(inputs); });
    }
    std::string shown() {
        return frame([&] { buildGameEditor(inputs); });
    }
    // A pack folder whose database has this default operation.
    fs::path pack(const char* name, const char* operation) {
        const fs::path folder = dialogs.scratch() / name;
        writeFile(folder / "ro64.json",
                  "{\"configuration\": {\"autoPath\": \"ro64\", \"configurationVersion\": 3, "
                  "\"hashVersion\": 5, \"defaultOperation\": \"" +
                      std::string(operation) + "\", \"defaultShift\": \"none\"}, \"textures\": []}");
        return folder;
    }

    FakeDialogs dialogs;
    LoggingDevice logging;
    RenderWorker direct{&logging, "Texture Direct", rhi::RenderCommandListType::DIRECT};
    RenderWorker copy{&logging, "Texture Copy", rhi::RenderCommandListType::COPY};
    std::unique_ptr<TextureCache> cache;
    TextureLoadFeed loads{[](uint64_t, uint64_t, const uint8_t*, int32_t, int32_t, int32_t, uint32_t,
                             const TileDescriptor&, bool) {},
                          [](uint64_t, std::vector<uint64_t>&) { return false; }};
    std::vector<std::vector<ReplacementDirectory>> loaded;
    GameEditorInputs inputs;
};

TEST_F(TexturesTab, LoadsEveryFolderChosenUntilTheDialogIsCancelled) {
    dialogs.answer({});
    pressButton("Load directories");
    EXPECT_TRUE(loaded.empty()) << "cancelled at once: nothing is loaded";

    const fs::path first = pack("first", "stream"), second = pack("second", "stream");
    dialogs.answer({first.string(), second.string(), ""});
    const std::string text = pressButton("Load directories");
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_EQ(loaded[0].size(), 2u);
    EXPECT_EQ(loaded[0][0].dirOrZipPath, first);
    EXPECT_EQ(loaded[0][1].dirOrZipPath, second);
    const std::string after = shown();
    EXPECT_TRUE(shows(after, "Texture replacement path: " + first.string()));
    EXPECT_TRUE(shows(after, "Texture replacement path: " + second.string()));
    // Two folders: their database cannot be edited.
    EXPECT_TRUE(
        shows(after, "Properties can only be edited when loading a texture pack as a single directory."));
    EXPECT_FALSE(shows(after, "Remove unused entries"));

    pressButton("Unload textures");
    EXPECT_FALSE(shows(shown(), "Texture replacement path:"));
}

TEST_F(TexturesTab, WarnsOfEveryDefaultOperationButStream) {
    for (const auto& [operation, warned] : {std::pair{"stream", false}, std::pair{"preload", true}}) {
        SCOPED_TRACE(operation);
        dialogs.answer({pack(operation, operation).string()});
        pressButton("Load directory");
        const std::string text = shown();
        EXPECT_TRUE(shows(text, "Remove unused entries")) << "one folder is editable";
        EXPECT_EQ(shows(text, "Operation modes other than 'Stream' are not good for performance."), warned);
        EXPECT_EQ(shows(text, "Only set this if you know what you're doing!"), warned);
    }
}

TEST_F(TexturesTab, DumpingStartsInTheChosenFolderAndStops) {
    dialogs.answer({});
    std::string text = pressButton("Start dumping textures");
    EXPECT_TRUE(loads.dumpDirectory().empty());
    EXPECT_TRUE(shows(text, "Start dumping textures")) << "a cancelled choice dumps nothing";

    const fs::path dumps = dialogs.scratch() / "dumps";
    dialogs.answer({dumps.string()});
    pressButton("Start dumping textures");
    EXPECT_EQ(loads.dumpDirectory(), dumps);
    EXPECT_TRUE(shows(shown(), "Stop dumping textures"));
    pressButton("Stop dumping textures");
    EXPECT_TRUE(loads.dumpDirectory().empty());
}

// The panel of one texture in a window of its own, with the frame's refusal popups.
class ReplacementPanel : public TexturesTab {
protected:
    void panel(uint64_t hash) {
        ImGui::Begin("Panel");
        const ReplacementPanelContext context =
            makeReplacementPanelContext(cache.get(), [](const std::vector<FileDialogFilter>& filters) {
                return FileDialog::openFile(filters);
            });
        textureReplacementPanel(context, hash, ReplacementShift::Auto);
        replacementPopups(context);
        ImGui::End();
    }
    std::string pressIn(uint64_t hash, const char* label) {
        return press(idOf({"Panel", label}), [&] { panel(hash); });
    }
    std::string shownFor(uint64_t hash) {
        return frame([&] { panel(hash); });
    }
    // A single pack folder replacing 0xAB by "tex/a", with another image and a broken one beside it and
    // an image outside it.
    fs::path packWithImages(uint32_t hashVersion) {
        const fs::path folder = dialogs.scratch() / ("pack" + std::to_string(hashVersion));
        writeFile(
            folder / "ro64.json",
            "{\"configuration\": {\"autoPath\": \"ro64\", \"configurationVersion\": 3, \"hashVersion\": " +
                std::to_string(hashVersion) +
                ", \"defaultOperation\": \"stream\", \"defaultShift\": \"none\"}, \"textures\": [{\"path\": "
                "\"tex/a\", \"hashes\": {\"rice\": \"\", \"ro64\": \"00000000000000ab\"}}]}");
        writeFile(folder / "tex/a.dds", rgba8Dds(8, 8, 1));
        writeFile(folder / "tex/b.dds", rgba8Dds(8, 8, 1));
        writeFile(folder / "tex/broken.dds", "not an image");
        writeFile(dialogs.scratch() / "outside.dds", rgba8Dds(8, 8, 1));
        return folder;
    }
};

constexpr const char* kReplaceError = "The texture must be relative to the current texture pack's directory.";
constexpr const char* kOutdated = "The texture database must be upgraded";
constexpr const char* kDirectoryOnly =
    "Textures can only be replaced when loading a texture pack as a single directory.";

TEST_F(ReplacementPanel, ReplaceTakesImagesOfThePackFolderOnly) {
    const fs::path folder = packWithImages(5);
    ASSERT_TRUE(cache->loadReplacements({{folder, ""}}));
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        const char* popup; // null: none
        const char* entry; // the replacement of 0xCD afterwards, null: none
    };
    const Case cases[] = {
        {"cancelled", {""}, nullptr, nullptr},
        {"outside the folder", {(dialogs.scratch() / "outside.dds").string()}, kReplaceError, nullptr},
        {"outside through ..", {(folder / "../outside.dds").string()}, kReplaceError, nullptr},
        {"not an image", {(folder / "tex/broken.dds").string()}, kReplaceError, nullptr},
        {"an image of the pack", {(folder / "tex/b.dds").string()}, nullptr, "tex/b.dds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.answer(c.answer);
        pressIn(0xCD, "Replace");
        const std::string text = shownFor(0xCD);
        EXPECT_EQ(shows(text, kReplaceError), c.popup != nullptr);
        const std::optional<ReplacementResolvedPath> entry = cache->replacementEntry(0xCD);
        ASSERT_EQ(entry.has_value(), c.entry != nullptr);
        if (entry) {
            EXPECT_EQ(entry->relativePath, c.entry);
            EXPECT_EQ(entry->databaseShift, ReplacementShift::Auto) << "the caller's hint";
            EXPECT_TRUE(shows(text, "Replacement: tex/b.dds"));
        }
        if (c.popup != nullptr) {
            press(idOf({"Replace error", "Close##replaceError"}), [&] { panel(0xCD); });
            EXPECT_FALSE(shows(shownFor(0xCD), kReplaceError)) << "closed";
        }
    }
}

TEST_F(ReplacementPanel, ReplaceRefusesOutdatedAndSeveralPacks) {
    const fs::path old = packWithImages(4);
    ASSERT_TRUE(cache->loadReplacements({{old, ""}}));
    dialogs.answer({(old / "tex/b.dds").string()});
    pressIn(0xCD, "Replace");
    EXPECT_TRUE(shows(shownFor(0xCD), kOutdated));
    EXPECT_FALSE(cache->replacementEntry(0xCD));

    const fs::path current = packWithImages(5);
    ASSERT_TRUE(cache->loadReplacements({{current, ""}, {current, ""}}));
    pressIn(0xAB, "Replace");
    const std::string text = shownFor(0xAB);
    EXPECT_TRUE(shows(text, kDirectoryOnly));
    // The existing replacement is shown, its settings not editable.
    EXPECT_TRUE(shows(text, "Replacement: tex/a.dds"));
    EXPECT_TRUE(
        shows(text, "Properties can only be edited when loading a texture pack as a single directory."));
}

TEST_F(ReplacementPanel, CopiesTheHashAndEditsTheReplacementsShift) {
    ASSERT_TRUE(cache->loadReplacements({{packWithImages(5), ""}}));
    EXPECT_TRUE(shows(shownFor(0xAB), "Hash: 0x00000000000000ab"));
    logText = false; // the log leaves through the clipboard too
    pressIn(0xAB, "Copy hash");
    EXPECT_EQ(inspector->takeClipboardText(), "00000000000000ab");
    logText = true;

    press(idOf({"Panel", "Shift"}), [&] { panel(0xAB); });
    press(comboItemId(1, "Half"), [&] { panel(0xAB); });
    ASSERT_TRUE(cache->replacementEntry(0xAB));
    EXPECT_EQ(cache->replacementEntry(0xAB)->databaseShift, ReplacementShift::Half);
}

// The "Draw call library" window: a preset switched off, one added from a picked call under a typed
// name, the library saved, its file edited and loaded again, a file that does not read, a preset deleted.
// Every change makes the library resolve its keys anew (a stale resolution would keep applying the old
// materials); a bad file says why and changes nothing.
class LibraryWindow : public EditorFrames {
public:
    void SetUp() override {
        EditorFrames::SetUp();
        library.materials["metal"].material.enabledAttributes = 1u << 7;
        PresetDrawCall& wall = library.drawCalls.presets["wall"];
        wall.key = wallKey();
        wall.mask.attribute = DrawCallMask::Combine;
        wall.materialPresetName = "metal";
        frame([&] { window(); });
    }
    void window() { editor.libraryWindow(library, file); }
    std::string pressIn(std::initializer_list<const char*> path) {
        std::vector<const char*> full{PresetEditor::kLibraryWindowName};
        full.insert(full.end(), path);
        ImGuiID id = 0;
        for (const char* name : full) {
            id = ImHashStr(name, 0, id);
        }
        return press(id, [&] { window(); });
    }
    size_t materialsFor(const DrawCallKey& key) {
        return library.drawCalls.find(key, library.materials).size();
    }
    static DrawCallKey wallKey() {
        DrawCallKey key;
        key.combineL = 1;
        return key;
    }

    ScratchFolder folder;
    fs::path file = folder.path() / "ro64-presets.json";
    PresetLibrary library;
    PresetEditor editor;
};

TEST_F(LibraryWindow, EditsSavesAndLoadsThePresetsAndResolvesKeysAnewAfterEachChange) {
    EXPECT_EQ(materialsFor(wallKey()), 1u);
    pressIn({"wall", "##enabled"});
    EXPECT_FALSE(library.drawCalls.presets["wall"].enabled);
    EXPECT_EQ(library.drawCalls.resolvedKeys(), 0u);
    EXPECT_EQ(materialsFor(wallKey()), 0u) << "the switched-off preset still applies";

    // A call picked in the debugger, named and added.
    DrawCallKey lamp;
    lamp.combineL = 2;
    lamp.tmemHashes[0] = 0x1234;
    frame([&] {
        editor.selectDrawCall(lamp);
        window();
    });
    // A text field takes an activation as typing only from the keyboard.
    ImGui::GetCurrentContext()->NavInputSource = ImGuiInputSource_Keyboard;
    pressIn({"Name"});
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "lamp post");
    inspector->capturesEvent(text);
    frame([&] { window(); });
    pressIn({"Add"});
    ASSERT_EQ(library.drawCalls.presets.count("lamp post"), 1u);
    EXPECT_EQ(library.drawCalls.presets["lamp post"].key.tmemHashes[0], 0x1234u);
    EXPECT_FALSE(editor.drawCallSelected);
    EXPECT_TRUE(editor.newPresetName.empty());

    EXPECT_TRUE(shows(pressIn({"Save"}), "Saved " + file.string()));
    PresetLibrary saved;
    std::string error;
    ASSERT_TRUE(readPresetFile(file, saved, error)) << error;
    EXPECT_EQ(writePresets(saved), writePresets(library));

    // The file edited by hand: the lamp's preset now names the material.
    nlohmann::json document = nlohmann::json::parse(std::ifstream(file));
    document["drawCalls"]["lamp post"]["materialPresetName"] = "metal";
    writeFile(file, document.dump(4));
    EXPECT_EQ(materialsFor(lamp), 0u);
    EXPECT_TRUE(shows(pressIn({"Load"}), "Loaded " + file.string()));
    EXPECT_EQ(library.drawCalls.presets["lamp post"].materialPresetName, "metal");
    EXPECT_EQ(materialsFor(lamp), 1u) << "the key kept the resolution from before the load";

    const nlohmann::json before = writePresets(library);
    writeFile(file, "{\"drawCalls\": {\"lamp post\": ");
    EXPECT_TRUE(shows(pressIn({"Load"}), file.string()));
    EXPECT_EQ(writePresets(library), before) << "a file that does not read changed the library";

    pressIn({"wall", "Delete"});
    EXPECT_EQ(library.drawCalls.presets.count("wall"), 0u);
    EXPECT_EQ(library.drawCalls.resolvedKeys(), 0u);
}

TEST(PackRelativePath, IsLexicalFromTheCanonicalFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"/packs/one/tex/a.png", "tex/a.png"},
        {"/packs/one/./tex/../a.png", "a.png"},
        {"/packs/other/a.png", "../other/a.png"}, // the cache refuses it
    };
    for (const auto& [file, relative] : cases) {
        EXPECT_EQ(packRelativePath(file, "/packs/one/"), relative) << file;
    }
}

// A call chosen in the popup opens the tree along its path alone: its pair, its projection and the call
// open, every other header the player had open closes, and the region scrolls the call to its top. The
// player's headers are theirs again from the next frame.
class TreeForcing : public EditorFrames {
public:
    void SetUp() override {
        EditorFrames::SetUp();
        // Pair 0: one projection of two calls; pair 1: one of one call, one of three. Each pair's display
        // list address and each call's scissor tell whether its header is open.
        w.begin(1);
        const uint32_t shape[2][2] = {{2, 0}, {1, 3}};
        for (uint32_t f = 0; f < 2; f++) {
            FramebufferPair& pair = w.framebufferPairs.emplace_back();
            pair.displayListAddress = 0x1000 * (f + 1);
            for (uint32_t p = 0; p < 2 && shape[f][p] != 0; p++) {
                pair.projections.push_back(
                    Projection{ProjectionType::Rectangle, 0, uint32_t(w.drawCalls.size()), shape[f][p]});
                for (uint32_t c = 0; c < shape[f][p]; c++) {
                    DrawCall& call = w.drawCalls.emplace_back();
                    const int32_t n = int32_t(w.drawCalls.size());
                    call.scissorRect = FixedPointRect{n, n, n, n};
                }
            }
        }
        inputs.debugger = &state;
        inputs.workload = &w;
        inputs.showDebugger = true; // the tab in front from the window's first frame on
        frame([&] { buildGameEditor(inputs); });
        frame([&] { buildGameEditor(inputs); });
    }
    std::string choose(CallIndices call) {
        state.selectedCall = call;
        state.openSelection = true;
        return frame([&] { buildGameEditor(inputs); });
    }
    static bool pairOpen(const std::string& text, uint32_t f) {
        return shows(text, "Display List Address: 0x0000" + std::to_string(f + 1) + "000");
    }
    // The workload-wide number n of the calls whose contents show (their scissor "n n n n").
    static std::vector<int> openCalls(const std::string& text) {
        std::vector<int> open;
        for (int n = 1; n <= 6; n++) {
            const std::string s = std::to_string(n);
            if (shows(text, "Scissor: " + s + " " + s + " " + s + " " + s)) {
                open.push_back(n);
            }
        }
        return open;
    }
    static size_t callHeaders(const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("Call #"); at != std::string::npos; at = text.find("Call #", at + 1)) {
            count++;
        }
        return count;
    }
    static float debuggerScroll() {
        for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (std::string(window->Name).find("##debugger") != std::string::npos) {
                return window->Scroll.y;
            }
        }
        ADD_FAILURE() << "no debugger region";
        return -1.0f;
    }

    Workload w;
    DebuggerState state;
    GameEditorInputs inputs;
};

TEST_F(TreeForcing, AChoiceOpensItsPathAloneAndScrollsToTheCall) {
    // Without the text log the region clips to the window: a choice scrolls down to its call, one further
    // down the tree further.
    logText = false;
    EXPECT_EQ(debuggerScroll(), 0.0f);
    choose({0, 0, 0});
    frame([&] { buildGameEditor(inputs); }); // the scroll asked for lands in the next frame
    const float first = debuggerScroll();
    EXPECT_GT(first, 0.0f);
    choose({1, 1, 2});
    frame([&] { buildGameEditor(inputs); });
    EXPECT_GT(debuggerScroll(), first);
    logText = true;

    std::string text = choose({0, 0, 1});
    EXPECT_TRUE(pairOpen(text, 0));
    EXPECT_FALSE(pairOpen(text, 1)) << "the pair opened before closes";
    EXPECT_EQ(openCalls(text), std::vector<int>{2});
    EXPECT_EQ(callHeaders(text), 2u) << "the one projection of pair 0";
    EXPECT_FALSE(state.openSelection) << "taken by the tree";

    // Nothing forced: the tree stays as it was opened.
    text = frame([&] { buildGameEditor(inputs); });
    EXPECT_TRUE(pairOpen(text, 0));
    EXPECT_EQ(openCalls(text), std::vector<int>{2});

    // The next choice closes pair 0 and opens the last call of pair 1's second projection only.
    text = choose({1, 1, 2});
    EXPECT_FALSE(pairOpen(text, 0));
    EXPECT_TRUE(pairOpen(text, 1));
    EXPECT_EQ(openCalls(text), std::vector<int>{6});
    EXPECT_EQ(callHeaders(text), 3u) << "projection 1 open, projection 0 closed";
}

} // namespace
} // namespace RO64::test
