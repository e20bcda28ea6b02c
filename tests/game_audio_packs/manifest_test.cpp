// "audio.json": every reason a manifest is refused, and what a good one builds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "game/audio_packs/pack.h"
#include "game_audio_packs/fixtures.h"

namespace {

using velto_audio_mod::Bytes;
using json = nlohmann::json;

// A pack in memory: every name in `files` reads as the good MP3 unless `content` says otherwise.
struct MemoryPack {
    // A name that is not a key here is a missing file to both functions below, unless a size is
    // claimed for it.
    std::map<std::string, Bytes> files;
    std::map<std::string, uint64_t> claimed_sizes; // sizes the size function reports instead

    // The lambda keeps a pointer to this object, so the pack must outlive the returned function,
    // and later changes to the maps show through it. The limit is inclusive. The thrown text is
    // what a manifest naming an absent file reports in the end.
    velto_audio_mod::ReadFileFunction reader() const {
        return [this](const std::string& path, uint64_t limit) {
            const auto it = files.find(path);
            if (it == files.end() || it->second.size() > limit) {
                throw std::runtime_error("Missing or oversized audio file: " + path);
            }
            return it->second;
        };
    }
    // A claimed size wins over the real one, even for a name without content. That lets a test
    // pretend a file is large without holding the bytes, and shows whether the parser goes by
    // sizes alone. A name in neither map gives nullopt, which differs from a known size of 0. The
    // pointer to this object binds the lifetime as in reader().
    velto_audio_mod::SizeFunction sizer() const {
        return [this](const std::string& path) -> std::optional<uint64_t> {
            if (const auto claimed = claimed_sizes.find(path); claimed != claimed_sizes.end()) {
                return claimed->second;
            }
            const auto it = files.find(path);
            return it == files.end() ? std::nullopt : std::optional<uint64_t>(it->second.size());
        };
    }
};

// Read from disk once and shared by reference; the packs copy the bytes into their maps.
const Bytes& good_mp3() {
    static const Bytes bytes = audio_fixtures::read_bytes(audio_fixtures::path("cbr.mp3"));
    return bytes;
}

// Keys in `extra` are merged last, so they add to the rule and would replace an id or file of the
// same name.
json rule(int id, const std::string& file, json extra = json::object()) {
    json r = {{"id", id}, {"file", file}};
    r.update(extra);
    return r;
}

// Layer i plays "l<i>.mp3" and is selected by the full 32-bit mask with the value i, so layers of
// one group share sequence 7 and still have distinct selectors. `mask` names the native channels
// the layer stands for. `extra` is merged last, as in rule().
json layer(int index, uint32_t mask, json extra = json::object()) {
    json r = rule(7, "l" + std::to_string(index) + ".mp3",
                  {{"channel_mask", 0xFFFFFFFFu}, {"channel_value", index}, {"native_channel_mask", mask}});
    r.update(extra);
    return r;
}

json manifest(int schema, json rules) {
    return {{"schema_version", schema}, {"sequences", rules}};
}

// Returns the parser's error, empty when the pack is accepted. The pack is taken by value, so the
// files added here do not reach the caller's copy, and emplace leaves alone what a test has
// already put under one of these names.
std::string parse_error(const std::string& text, MemoryPack pack = {}) {
    for (const char* name : {"a.mp3", "b.mp3", "x.mp3", "d/e.mp3"}) {
        pack.files.emplace(name, good_mp3());
    }
    // Seventeen files, one more than the largest layer group that is accepted, so that the
    // 17-layer case fails on its count and not on a missing file.
    for (int i = 0; i < 17; i++) {
        pack.files.emplace("l" + std::to_string(i) + ".mp3", good_mp3());
    }
    pack.files["audio.json"] = Bytes(text.begin(), text.end());
    // A successful parse has to clear this text; if it did not, the check below would see a pack
    // together with an error.
    std::string error = "stale";
    const auto result = velto_audio_mod::parse_pack_manifest(pack.reader(), error, pack.sizer());
    // A null result and a nonempty error must come together: neither a silent failure nor a pack
    // with an error is allowed.
    EXPECT_EQ(result == nullptr, !error.empty()) << error;
    return error;
}

struct ManifestCase {
    const char* name;
    json document;
    std::string error; // "" for a pack that is accepted
};

std::vector<ManifestCase> manifest_cases() {
    // The whole error text is compared, so a row also fixes which check speaks first. Several rows
    // sit right at a limit: end frame 72001 is one past the 72000 frames of the good MP3, and bpm
    // 1000 passes where 1001 fails. At 120 bpm a beat is 24000 frames at 48 kHz, so starts 400
    // frames apart differ by 1/60 beat and pass, while 480 frames, 1/50 beat, are refused.
    std::vector<ManifestCase> cases = {
        {"schema 3", manifest(3, {rule(1, "a.mp3")}), "Unsupported or empty audio manifest"},
        {"schema float",
         {{"schema_version", 1.0}, {"sequences", {rule(1, "a.mp3")}}},
         "Unsupported or empty audio manifest"},
        {"schema string",
         {{"schema_version", "1"}, {"sequences", {rule(1, "a.mp3")}}},
         "Unsupported or empty audio manifest"},
        {"no rules", manifest(1, json::array()), "Unsupported or empty audio manifest"},
        {"id -1", manifest(1, {rule(-1, "a.mp3")}), "Invalid sequence id"},
        {"id 32768", manifest(1, {rule(32768, "a.mp3")}), "Invalid sequence id"},
        {"id 5.5", manifest(1, {{{"id", 5.5}, {"file", "a.mp3"}}}), "Invalid sequence id"},
        {"two contracts", manifest(1, {rule(1, "x.mp3", {{"gain", 0.5}}), rule(2, "x.mp3")}),
         "One MP3 cannot have two playback contracts: x.mp3"},
        {"equal contracts",
         manifest(1, {rule(1, "x.mp3", {{"gain", 0.5}}), rule(2, "x.mp3", {{"gain", 0.5}})}), ""},
        {"loop start alone", manifest(1, {rule(1, "a.mp3", {{"loop_start_frame", 10}})}),
         "Invalid audio bounds or gain: a.mp3"},
        {"gain 2.5", manifest(1, {rule(1, "a.mp3", {{"gain", 2.5}})}), "Invalid audio bounds or gain: a.mp3"},
        {"negative zero gain", manifest(1, {rule(1, "a.mp3", {{"gain", -0.0}})}), ""},
        {"loop before start",
         manifest(1, {rule(1, "a.mp3",
                           {{"start_frame", 100}, {"loop_start_frame", 50}, {"loop_end_frame", 200}})}),
         "Invalid audio bounds or gain: a.mp3"},
        {"end before loop end",
         manifest(1, {rule(1, "a.mp3", {{"end_frame", 100}, {"loop_end_frame", 200}})}),
         "Invalid audio bounds or gain: a.mp3"},
        {"end beyond the file", manifest(1, {rule(1, "a.mp3", {{"end_frame", 72001}})}),
         "Invalid audio bounds or gain: a.mp3"},
        {"start float", manifest(1, {rule(1, "a.mp3", {{"start_frame", 5.0}})}),
         "start_frame must be a nonnegative integer"},
        {"loop end negative", manifest(1, {rule(1, "a.mp3", {{"loop_end_frame", -1}})}),
         "loop_end_frame must be a nonnegative integer"},
        {"bpm 0", manifest(1, {rule(1, "a.mp3", {{"bpm", 0}})}), "Invalid tempo: a.mp3"},
        {"bpm 1001", manifest(1, {rule(1, "a.mp3", {{"bpm", 1001}})}), "Invalid tempo: a.mp3"},
        {"bpm 1000", manifest(1, {rule(1, "a.mp3", {{"bpm", 1000}})}), ""},
        {"selector outside mask",
         manifest(1, {rule(1, "a.mp3", {{"channel_mask", 3}, {"channel_value", 4}})}),
         "Invalid channel selector"},
        {"selector mask 0", manifest(1, {rule(1, "a.mp3", {{"channel_mask", 0}, {"channel_value", 0}})}),
         "Invalid channel selector"},
        {"selector mask alone", manifest(1, {rule(1, "a.mp3", {{"channel_mask", 3}})}),
         "Channel selector requires both mask and value"},
        {"selector negative", manifest(1, {rule(1, "a.mp3", {{"channel_mask", -1}, {"channel_value", 0}})}),
         "Invalid channel selector type"},
        {"selector 2^32",
         manifest(1, {rule(1, "a.mp3", {{"channel_mask", 4294967296ull}, {"channel_value", 0}})}),
         "Invalid channel selector type"},
        {"duplicate selector", manifest(1, {rule(1, "a.mp3"), rule(1, "b.mp3")}),
         "Duplicate sequence selector"},
        {"same selector other bpm",
         manifest(1, {rule(1, "a.mp3", {{"bpm", 90}}), rule(1, "b.mp3", {{"bpm", 120}})}), ""},
        {"native in schema 1", manifest(1, {layer(0, 1)}),
         "Native channel layers require schema 2 and an unsigned mask"},
        {"native without exact selector",
         manifest(2, {rule(7, "a.mp3",
                           {{"channel_mask", 255}, {"channel_value", 0}, {"native_channel_mask", 1}})}),
         "Native layers require a nonempty channel group and exact activation selector"},
        {"native mask 0", manifest(2, {layer(0, 0)}),
         "Native layers require a nonempty channel group and exact activation selector"},
        {"native beside a plain rule", manifest(2, {layer(0, 1), rule(7, "a.mp3")}),
         "Native layers require at most sixteen layers with the same start"},
        {"layers 400 frames apart at 120 bpm",
         manifest(2, {layer(0, 1, {{"bpm", 120}}), layer(1, 2, {{"bpm", 120}, {"start_frame", 400}})}), ""},
        {"layers 480 frames apart at 120 bpm",
         manifest(2, {layer(0, 1, {{"bpm", 120}}), layer(1, 2, {{"bpm", 120}, {"start_frame", 480}})}),
         "Native layers require at most sixteen layers with the same start"},
        {"missing file", manifest(1, {rule(1, "nowhere.mp3")}),
         "Missing or oversized audio file: nowhere.mp3"},
        {"gain of the wrong type", manifest(1, {rule(1, "a.mp3", {{"gain", "loud"}})}),
         "[json.exception.type_error.302] type must be number, but is string"},
        {"rule not an object", manifest(1, {5}),
         "[json.exception.type_error.304] cannot use at() with number"},
        {"no sequences",
         {{"schema_version", 1}},
         "[json.exception.out_of_range.403] key 'sequences' not found"},
    };
    // None of these names exists in the pack, yet the path error is expected and not the
    // missing-file one: the path has to be checked before anything is read.
    for (const char* bad :
         {"a//b.mp3", "a/", "/a.mp3", "../a.mp3", "c:a.mp3", "a.MP3", "a\\b.mp3", "./a.mp3"}) {
        cases.push_back({bad, manifest(1, {rule(1, bad)}), std::string("Invalid MP3 path: ") + bad});
    }
    // The ids 0 to 1024 all differ and the rules share one file on equal terms, so the number of
    // rules is the sole reason for the refusal.
    json many = json::array();
    for (int i = 0; i < 1025; i++) {
        many.push_back(rule(i, "a.mp3"));
    }
    cases.push_back({"1025 rules", manifest(1, many), "Unsupported or empty audio manifest"});
    // Selector value, file and channel bit differ from layer to layer, which leaves the count as
    // the one thing wrong.
    json seventeen = json::array();
    for (int i = 0; i < 17; i++) {
        seventeen.push_back(layer(i, 1u << i));
    }
    cases.push_back({"17 layers", manifest(2, seventeen),
                     "Native layers require at most sixteen layers with the same start"});
    // The case above already holds its own copy, so dropping the last layer here leaves that one
    // at seventeen and gives the accepted side of the limit.
    seventeen.erase(16);
    cases.push_back({"16 layers", manifest(2, seventeen), ""});
    return cases;
}

TEST(PackManifest, EveryCaseOfTheTable) {
    for (const ManifestCase& c : manifest_cases()) {
        // The document goes through text. The dump writes 1.0 and 5.0 with their decimal point, so
        // the rows about floats still reach the parser as floats.
        EXPECT_EQ(parse_error(c.document.dump()), c.error) << c.name;
    }
}

TEST(PackManifest, SyntaxErrorsKeepTheLibraryText) {
    // The object is cut off after its comma. Just the library's error id is looked for, since the
    // rest of its message describes the position.
    EXPECT_NE(parse_error("{\"schema_version\": 1,").find("[json.exception.parse_error.101]"),
              std::string::npos);
}

// Rules naming one file share its clip; a good pack is loaded, indexed and in memory.
TEST(PackManifest, GoodPackSharesClipsAndLoadsThem) {
    MemoryPack files;
    files.files = {{"a.mp3", good_mp3()}, {"b.mp3", good_mp3()}};
    // Rules 1 and 2 must repeat the same loop end, or the file would have two playback contracts
    // and the pack would be refused.
    const std::string text =
        manifest(1, {rule(1, "a.mp3", {{"loop_end_frame", 48000}}),
                     rule(2, "a.mp3", {{"loop_end_frame", 48000}}),
                     rule(3, "b.mp3", {{"channel_mask", 3}, {"channel_value", 1}, {"bpm", 96}})})
            .dump();
    files.files["audio.json"] = Bytes(text.begin(), text.end());
    std::string error;
    const auto pack = velto_audio_mod::parse_pack_manifest(files.reader(), error, files.sizer());
    ASSERT_NE(pack, nullptr) << error;
    ASSERT_EQ(pack->entries.size(), 3u);
    // This compares the pointers: both rules hold the same clip object, not two equal ones.
    EXPECT_EQ(pack->entries[0].clip, pack->entries[1].clip);
    EXPECT_FALSE(pack->streamed);
    const velto_audio_mod::Entry& third = pack->entries[2];
    EXPECT_EQ(third.channel_mask, 3u);
    EXPECT_EQ(third.channel_value, 1u);
    EXPECT_EQ(third.clip->bpm, 96.0);
    for (const auto& entry : pack->entries) {
        // State 1 with data present is a clip ready to play; the streamed pack in the next test
        // has state 0 and no data.
        EXPECT_EQ(entry.clip->index_state.load(), 1);
        EXPECT_NE(entry.clip->data.load(), nullptr);
        // The manifest gives no end frame, so the end is the decoded length of the file: 72000
        // frames, or 1.5 s at 48 kHz.
        EXPECT_EQ(entry.clip->end_frame, 72000u);
        EXPECT_EQ(entry.clip->file_size, good_mp3().size());
    }
    EXPECT_TRUE(pack->read_file);
}

// Above 96 MiB a pack is streamed: only sizes are checked now; bad sizes and layers without an end
// still fail at once.
TEST(PackManifest, LargePacksAreStreamed) {
    MemoryPack files;
    files.files = {{"a.mp3", good_mp3()},
                   {"b.mp3", good_mp3()},
                   {"r.mp3", audio_fixtures::read_bytes(audio_fixtures::path("rate44.mp3"))}};
    // Four claims of 30 MiB make 120 MiB, above the 96 MiB limit; three would make 90 and not be
    // streamed. A single claim stays below the 32 MiB allowed for one file. "l0.mp3" has a claim
    // but no content, so an attempt to read it would throw and fail the parse.
    files.claimed_sizes = {
        {"a.mp3", 30u << 20}, {"b.mp3", 30u << 20}, {"r.mp3", 30u << 20}, {"l0.mp3", 30u << 20}};
    const json rules = {rule(1, "a.mp3"), rule(2, "b.mp3"), rule(3, "r.mp3"),
                        rule(4, "l0.mp3", {{"channel_mask", 0xFFFFFFFFu}, {"channel_value", 0}})};
    std::string error;
    const std::string text = manifest(1, rules).dump();
    files.files["audio.json"] = Bytes(text.begin(), text.end());
    const auto pack = velto_audio_mod::parse_pack_manifest(files.reader(), error, files.sizer());
    ASSERT_NE(pack, nullptr) << error;
    EXPECT_TRUE(pack->streamed);
    for (const auto& entry : pack->entries) {
        EXPECT_EQ(entry.clip->index_state.load(), 0); // the 44.1 kHz file fails later, at load time
        EXPECT_EQ(entry.clip->data.load(), nullptr);
    }

    // One byte above 32 MiB. The good content is still there, so the claimed size alone must cause
    // the refusal, at parse time even for a streamed pack.
    files.claimed_sizes["b.mp3"] = 0x2000001;
    EXPECT_EQ(parse_error(text, files), "Missing or oversized audio file: b.mp3");

    // Back to an accepted size, so that the layer is the only thing left to refuse.
    files.claimed_sizes["b.mp3"] = 30u << 20;
    // The native layer takes the place of the plain rule on "l0.mp3", whose claim keeps the total
    // at 120 MiB and the pack streamed. It names no end frame.
    const std::string layered =
        manifest(2, {rule(1, "a.mp3"), rule(2, "b.mp3"), rule(3, "r.mp3"), layer(0, 1)}).dump();
    EXPECT_EQ(parse_error(layered, files),
              "Native layers require at most sixteen layers with the same start");
}

// Without a size function every file is loaded; the loaded total is capped at twice the preload limit.
TEST(PackManifest, NonStreamedChecksEveryFileNow) {
    MemoryPack files;
    files.files["r.mp3"] = audio_fixtures::read_bytes(audio_fixtures::path("rate44.mp3"));
    // Nothing is claimed here, so the real size counts, the pack is not streamed and the sample
    // rate is checked during the parse. The streamed pack above accepted this same file.
    EXPECT_EQ(parse_error(manifest(1, {rule(1, "r.mp3")}).dump(), files),
              "MP3 must be 48000 Hz stereo: r.mp3");
    // The name exists with zero bytes, so the reader would return it without throwing and the size
    // function reports 0. The refusal has to come from the parser itself.
    files.files["z.mp3"] = Bytes();
    EXPECT_EQ(parse_error(manifest(1, {rule(1, "z.mp3")}).dump(), files),
              "Missing or oversized audio file: z.mp3");
}

} // namespace
