/*
 * Draws the texture pack tab and carries out what its buttons ask for. One summary of the cache,
 * taken at the start, decides which paths, defaults and buttons the frame shows, even if a button
 * changes the packs halfway through. Chosen files and folders become a list of sources for the
 * `loadPacks` callback, while saving, pruning and unloading go straight to the cache. The dump
 * switch only passes a folder to the load feed.
 */
#include "renderer/inspector/textures_tab.h"

#include <imgui.h>

#include <cstdio>

#include "renderer/inspector/imgui_controls.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_load_feed.h"

namespace RO64 {
namespace {

// Built on the first call and kept for the program's lifetime, so the returned reference stays
// valid.
const std::vector<FileDialogFilter>& packFilters() {
    static const std::vector<FileDialogFilter> filters = {FileDialogFilter("RTZ Files", "rtz")};
    return filters;
}

// Asks again and again until the dialog is cancelled; every answer is a source, in the order chosen.
std::vector<ReplacementDirectory> collectSources(const std::function<std::filesystem::path()>& ask) {
    std::vector<ReplacementDirectory> sources;
    // Choosing A, then B, then cancelling gives {A, B}. Cancelling at once gives an empty list,
    // which the caller takes as nothing to load.
    for (std::filesystem::path path = ask(); !path.empty(); path = ask()) {
        sources.push_back(ReplacementDirectory{path, std::string()});
    }
    return sources;
}

void loadOne(const TexturesTabInputs& in, const std::filesystem::path& path) {
    // An empty path means a cancelled or absent dialog; the loaded packs then stay as they are.
    if (!path.empty() && in.loadPacks) {
        in.loadPacks({ReplacementDirectory{path, std::string()}});
    }
}

void databaseDefaults(TextureCache& cache, const TextureCache::ReplacementSummary& summary) {
    ImGui::BeginDisabled(!summary.singleDirectory);
    // A local copy, since the combo writes to the variable it is given and the summary is const.
    ReplacementShift shift = summary.configuration.defaultShift;
    if (enumCombo("Default Shift", shift, {"None", "Half"})) {
        cache.setReplacementDefaultShift(shift);
    }
    ReplacementOperation operation = summary.configuration.defaultOperation;
    if (enumCombo("Default Operation", operation, {"Preload", "Stream", "Stall"})) {
        cache.setReplacementDefaultOperation(operation);
    }
    // Asks the cache again instead of using `summary`, so the warning follows a choice made just
    // above in the same frame.
    if (cache.replacementSummary().configuration.defaultOperation != ReplacementOperation::Stream) {
        ImGui::TextUnformatted("Operation modes other than 'Stream' are not good for performance.");
        ImGui::TextUnformatted("Only set this if you know what you're doing!");
    }
    ImGui::EndDisabled();
    if (!summary.singleDirectory) {
        ImGui::TextUnformatted(kSingleDirectoryNote);
    }
}

} // namespace

void texturesTab(const TexturesTabInputs& in) {
    if (in.cache == nullptr) {
        return;
    }
    TextureCache& cache = *in.cache;
    const TextureCache::ReplacementSummary summary = cache.replacementSummary();
    for (const ReplacementDirectory& source : summary.sources) {
        const std::u8string path = source.dirOrZipPath.u8string();
        ImGui::Text("Texture replacement path: %s", reinterpret_cast<const char*>(path.c_str()));
    }
    const bool loaded = !summary.sources.empty();
    if (loaded) {
        databaseDefaults(cache, summary);
    }
    // The negative height leaves 64 pixels below the child, which keeps the button rows at the
    // bottom of the tab. EndChild must follow whatever BeginChild returns.
    ImGui::BeginChild("##textureReplacements", ImVec2(0, -64), false, 0);
    ImGui::EndChild();

    // An empty dump directory means dumping is off; the button's label and its action both rest on
    // this value.
    const bool dumping = in.loads != nullptr && !in.loads->dumpDirectory().empty();
    // The results are kept and acted on after the row is drawn, so that a click on one button does
    // not keep the others from being drawn in that frame.
    const bool loadPack = ImGui::Button("Load pack");
    ImGui::SameLine();
    const bool loadDirectory = ImGui::Button("Load directory");
    ImGui::SameLine();
    const bool saveDirectory = ImGui::Button("Save directory");
    bool dumpToggle = false;
    if (in.loads != nullptr) {
        ImGui::SameLine();
        dumpToggle = ImGui::Button(dumping ? "Stop dumping textures" : "Start dumping textures");
    }
    if (loadPack) {
        loadOne(in, in.openFile ? in.openFile(packFilters()) : std::filesystem::path());
    } else if (loadDirectory) {
        loadOne(in, in.openFolder ? in.openFolder() : std::filesystem::path());
    } else if (saveDirectory) {
        cache.saveReplacementDatabase();
    } else if (dumpToggle) {
        // The feeding thread takes the choice up, and with a folder forgets what was dumped before: the
        // dumper is its own, so this thread never touches it.
        const std::filesystem::path folder =
            dumping || !in.openFolder ? std::filesystem::path() : in.openFolder();
        // An empty folder turns dumping off. That is the path for "Stop", but also for a start
        // whose folder dialog was cancelled or is not set. `loads` is not null here, because the
        // toggle is drawn only when it is set.
        in.loads->setDumpDirectory(folder);
        const std::u8string shown = folder.u8string();
        std::fprintf(stderr, "[RO64] Texture dumps: %s%s\n", folder.empty() ? "off" : "on, in ",
                     reinterpret_cast<const char*>(shown.c_str()));
    }
    // Uses the summary from the start of the frame, so a pack loaded by the buttons above changes
    // this row only in the next frame.
    if (summary.singleDirectory) {
        ImGui::SameLine();
        if (ImGui::Button("Remove unused entries")) {
            cache.removeUnusedReplacementEntries();
        }
    }
    if (loaded) {
        ImGui::SameLine();
        if (ImGui::Button("Unload textures")) {
            cache.unloadReplacements();
        }
    }
    const bool loadPacks = ImGui::Button("Load packs");
    ImGui::SameLine();
    const bool loadDirectories = ImGui::Button("Load directories");
    std::vector<ReplacementDirectory> sources;
    if (loadPacks && in.openFile) {
        sources = collectSources([&] { return in.openFile(packFilters()); });
    } else if (loadDirectories && in.openFolder) {
        sources = collectSources(in.openFolder);
    }
    // The sources are handed over in one call, since each call replaces the loaded packs; loading
    // them one by one would leave only the last.
    if (!sources.empty() && in.loadPacks) {
        in.loadPacks(sources);
    }
}

} // namespace RO64
