// Packs on disk: folders, archives made by Debian's zip and by Python's zipfile, archives that lie about
// an entry, and a streamed pack whose clips load in the background.
#include <gtest/gtest.h>

#include "game/audio_packs/pack_runtime.h"
#include "game_audio_packs/fixtures.h"
#include "tree_paths.h"

namespace {

using namespace velto_audio_mod;

const char* kManifest = R"({"schema_version": 1, "sequences": [
    {"id": 33, "file": "music/a.mp3", "loop_end_frame": 48000},
    {"id": 34, "file": "b.mp3"}]})";

// The pack's files through the same reader the mod system's callback builds.
std::shared_ptr<Pack> open_pack(const std::filesystem::path& root, const std::string& content_root,
                                bool is_zip, std::string& error) {
    auto files = std::make_shared<PackFiles>(root, content_root, is_zip);
    return parse_pack_manifest(
        [files](const std::string& path, uint64_t limit) { return files->read(path, limit); }, error,
        [files](const std::string& path) -> std::optional<uint64_t> {
            const PackFileStat stat = files->stat(path);
            return stat.found ? std::optional<uint64_t>(stat.size) : std::nullopt;
        });
}

std::filesystem::path make_folder_pack(const std::string& name) {
    const auto dir = audio_fixtures::scratch(name) / "pack";
    audio_fixtures::write_text(dir / "audio.json", kManifest);
    std::filesystem::create_directories(dir / "music");
    std::filesystem::copy_file(audio_fixtures::path("cbr.mp3"), dir / "music" / "a.mp3");
    std::filesystem::copy_file(audio_fixtures::path("vbr.mp3"), dir / "b.mp3");
    return dir;
}

struct Container {
    const char* name;
    const char* command; // run in the folder that holds "pack"; makes pack.zip
    const char* content_root;
};

class PackContainers : public testing::TestWithParam<Container> {};

TEST_P(PackContainers, ReadEveryClip) {
    const Container& c = GetParam();
    const auto dir = make_folder_pack(c.name);
    std::filesystem::path root = dir;
    const bool is_zip = c.command != nullptr;
    if (is_zip) {
        ASSERT_EQ(audio_fixtures::run("cd '" + dir.parent_path().string() + "' && " + c.command), 0);
        root = dir.parent_path() / "pack.zip";
    }
    std::string error;
    const auto pack = open_pack(root, c.content_root, is_zip, error);
    ASSERT_NE(pack, nullptr) << error;
    ASSERT_EQ(pack->entries.size(), 2u);
    for (const Entry& entry : pack->entries) {
        EXPECT_TRUE(is_clip_ready(*entry.clip));
        EXPECT_EQ(entry.clip->end_frame, 72000u);
    }
    EXPECT_EQ(pack->entries[0].clip->data.load()->size(),
              std::filesystem::file_size(dir / "music" / "a.mp3"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PackContainers,
    testing::Values(Container{"folder", nullptr, ""},
                    Container{"zip_top", "cd pack && zip -qr ../pack.zip .", ""},
                    Container{"zip_root", "zip -qr pack.zip pack", "pack"},
                    Container{"zipfile",
                              "python3 -c \"import zipfile, os\n"
                              "with zipfile.ZipFile('pack.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                              "    for d, _, fs in os.walk('pack'):\n"
                              "        for f in fs: z.write(os.path.join(d, f))\"",
                              "pack"}),
    [](const testing::TestParamInfo<Container>& info) { return std::string(info.param.name); });

// An archive entry must yield exactly its declared size with its declared CRC-32; a declared size that
// its stored bytes cannot give is refused, naming pack and entry, before anything that size is made.
TEST(PackArchives, EntriesThatLieAreUnreadable) {
    const auto dir = make_folder_pack("lies");
    const struct {
        const char* kind;
        std::string error; // after the archive's path
    } cases[] = {
        {"crc", ""},
        {"size", ""},
        {"huge", ": entry b.mp3 declares 31457280 bytes but stores "},
    };
    for (const auto& c : cases) {
        const auto archive = dir.parent_path() / (std::string(c.kind) + ".zip");
        ASSERT_EQ(audio_fixtures::run("python3 '" + VELTO_SOURCE_DIR +
                                      "/tests/game_audio_packs/zip_lie.py' '" + dir.string() + "' '" +
                                      archive.string() + "' b.mp3 " + c.kind),
                  0);
        std::string error;
        EXPECT_EQ(open_pack(archive, "", true, error), nullptr) << c.kind;
        if (c.error.empty()) {
            EXPECT_EQ(error, "Unable to read audio file: b.mp3") << c.kind;
        } else {
            EXPECT_EQ(error.rfind("Audio pack " + archive.string() + c.error, 0), 0u) << error;
            EXPECT_NE(error.find("; it is not loaded"), std::string::npos) << error;
        }
    }
}

// Above 96 MiB a pack streams: its clips are checked in the background (smallest first), a played
// sequence's clip is loaded at once, and a clip that fails only then is rejected with one line.
TEST(PackArchives, StreamedPacksLoadInTheBackground) {
    reset_pack_runtime_for_testing(384ull << 20);
    const auto dir = audio_fixtures::scratch("streamed");
    audio_fixtures::write_text(dir / "audio.json", R"({"schema_version": 1, "sequences": [
        {"id": 1, "file": "s1.mp3"}, {"id": 2, "file": "s2.mp3"}, {"id": 3, "file": "s3.mp3"},
        {"id": 4, "file": "s4.mp3"}, {"id": 5, "file": "r44.mp3"}]})");
    for (const char* name : {"s1.mp3", "s2.mp3", "s3.mp3", "s4.mp3"}) {
        std::filesystem::create_symlink(audio_fixtures::path("long.mp3"), dir / name);
    }
    std::filesystem::create_symlink(audio_fixtures::path("rate44.mp3"), dir / "r44.mp3");
    std::string error;
    const auto pack = open_pack(dir, "", false, error);
    ASSERT_NE(pack, nullptr) << error;
    ASSERT_TRUE(pack->streamed);

    std::filesystem::remove(dir / "s2.mp3");
    std::filesystem::copy_file(audio_fixtures::path("cbr.mp3"), dir / "s2.mp3");
    testing::internal::CaptureStderr();
    activate_pack("streamed", 0, pack);
    wait_for_clip_loader_idle();
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              "[audio-mod] rejected MP3 must be 48000 Hz stereo: r44.mp3 (the original music plays for this "
              "rule)\n"
              "[audio-mod] rejected Missing or changed audio file: s2.mp3 (the original music plays for this "
              "rule)\n");
    const Clip& first = *pack->entries[0].clip;
    EXPECT_EQ(first.index_state.load(), 1);
    EXPECT_EQ(first.data.load(), nullptr) << "a large clip is only checked in the background";
    EXPECT_FALSE(is_replacement_active(0, 1, 0));

    update_player_state(0, 1, 0x7FFF, 0, true, SequenceInfo{});
    wait_for_clip_loader_idle();
    EXPECT_TRUE(is_clip_ready(first));
    EXPECT_TRUE(is_replacement_active(0, 1, 0));
    // Untagged: every frame the encoder wrote counts, the encoder's delay and padding included.
    EXPECT_EQ(first.end_frame % 1152, 0u);
    EXPECT_GT(first.end_frame, 440u * 72000u);
    update_player_state(1, 2, 0x7FFF, 0, true, SequenceInfo{});
    wait_for_clip_loader_idle();
    EXPECT_FALSE(is_replacement_active(1, 2, 0)) << "the game's own music plays";
    reset_pack_runtime_for_testing(384ull << 20);
}

} // namespace
