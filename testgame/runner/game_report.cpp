/*
 * Copies the test game's results out of guest memory into a GameReport and turns that into text.
 * The words are read one at a time while the game may still be writing, so a report taken before
 * finished() holds can mix older and newer values. The runner therefore polls read_game_report
 * until the state word says the game is done, and prints the last report it took.
 */
#include "testgame/runner/game_report.h"

#include <atomic>
#include <cstdio>

#include "runtime/guest_context.h"
#include "testgame/results.h"

namespace testgame {

namespace {

// Expanded from TG_SCENES, the names come in the list's order, and read_game_report indexes them
// by record number.
constexpr const char* kSceneNames[] = {
#define TG_SCENE_NAME_ENTRY(id, name) name,
    TG_SCENES(TG_SCENE_NAME_ENTRY)
#undef TG_SCENE_NAME_ENTRY
};

} // namespace

uint32_t read_results_word(const uint8_t* rdram, uint32_t offset) {
    // std::atomic_ref needs a non-const object here; the word is only loaded.
    auto* word = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(
        rdram + recomp::guest_offset(recomp::sign_extend32(TG_RESULTS_ADDRESS + offset))));
    return std::atomic_ref<uint32_t>(*word).load(std::memory_order_acquire);
}

void write_results_word(uint8_t* rdram, uint32_t offset, uint32_t value) {
    auto* word = reinterpret_cast<uint32_t*>(
        rdram + recomp::guest_offset(recomp::sign_extend32(TG_RESULTS_ADDRESS + offset)));
    // The release store pairs with the acquire load above. Adding to a word takes a read and then
    // this write, which is not one atomic step, so a counter such as the host's retrace count
    // needs a single writer.
    std::atomic_ref<uint32_t>(*word).store(value, std::memory_order_release);
}

bool GameReport::finished() const {
    // Without the magic the state word may be whatever memory held before the game set up its
    // results.
    return magic == TG_RESULTS_MAGIC && state == TG_STATE_FINISHED;
}

size_t GameReport::passed() const {
    size_t n = 0;
    for (const SceneReport& scene : scenes) {
        n += scene.status == TG_STATUS_PASS;
    }
    return n;
}

GameReport read_game_report(const uint8_t* rdram) {
    GameReport report;
    report.magic = read_results_word(rdram, TG_RES_MAGIC);
    report.state = read_results_word(rdram, TG_RES_STATE);
    report.frames = read_results_word(rdram, TG_RES_FRAMES);
    for (uint32_t i = 0; i < TG_SCENE_COUNT; i++) {
        const uint32_t base = TG_RES_RECORDS + i * TG_SCENE_RECORD_SIZE;
        SceneReport scene;
        scene.name = kSceneNames[i];
        // Before the magic is there, each scene is still listed by name, with status 0 and no
        // values, so the number of scenes in a report does not change.
        if (report.magic == TG_RESULTS_MAGIC) {
            scene.status = read_results_word(rdram, base + TG_SCENE_STATUS);
            scene.failed_check = read_results_word(rdram, base + TG_SCENE_FAILED_CHECK);
            uint32_t count = read_results_word(rdram, base + TG_SCENE_VALUE_COUNT);
            // The count comes from guest memory; the limit bounds the loop whatever that word
            // holds.
            count = count > TG_SCENE_MAX_VALUES ? TG_SCENE_MAX_VALUES : count;
            for (uint32_t v = 0; v < count; v++) {
                scene.values.push_back(read_results_word(rdram, base + TG_SCENE_VALUES + v * 4));
            }
        }
        report.scenes.push_back(std::move(scene));
    }
    return report;
}

std::string format_game_report(const GameReport& report) {
    std::string text;
    char buffer[64];
    for (const SceneReport& scene : report.scenes) {
        text += "scene " + scene.name + ": ";
        switch (scene.status) {
        case TG_STATUS_PASS:
            text += "pass";
            break;
        case TG_STATUS_FAIL:
            std::snprintf(buffer, sizeof(buffer), "FAIL at line %u", scene.failed_check);
            text += buffer;
            break;
        case TG_STATUS_RUNNING:
            text += "running";
            break;
        default:
            text += "not run";
            break;
        }
        text += ", values";
        for (uint32_t value : scene.values) {
            // Eight digits with leading zeros: 255 prints as 0x000000ff. A scene without values
            // ends its line at "values".
            std::snprintf(buffer, sizeof(buffer), " 0x%08x", value);
            text += buffer;
        }
        text += "\n";
    }
    std::snprintf(buffer, sizeof(buffer), "scenes: %zu of %zu pass\n", report.passed(), report.scenes.size());
    text += buffer;
    return text;
}

} // namespace testgame
