// The MP3 check and decoder against Debian's encoders and ffmpeg's decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/audio_packs/mixer.h"
#include "game/audio_packs/pack.h"
#include "game_audio_packs/fixtures.h"

namespace {

using velto_audio_mod::Bytes;
using velto_audio_mod::Clip;

// Decodes a whole file in blocks of up to 1024 frames. read() counts frames and returns 0 at the
// end, and each frame is two floats, so n frames append 2 * n values.
std::vector<float> decode_all(const Bytes& bytes) {
    velto_audio_mod::Mp3Stream stream;
    EXPECT_TRUE(stream.open(bytes.data(), bytes.size()));
    std::vector<float> out;
    float block[2 * 1024];
    while (size_t n = stream.read(block, 1024)) {
        out.insert(out.end(), block, block + 2 * n);
    }
    return out;
}

class Mp3Files : public testing::TestWithParam<const char*> {};

// Gapless decoding counts exactly the source's frames, and the samples are ffmpeg's.
TEST_P(Mp3Files, LengthAndSamplesMatchTheSource) {
    const auto file = audio_fixtures::path(GetParam());
    const Bytes bytes = audio_fixtures::read_bytes(file);
    Clip clip;
    clip.path = GetParam();
    velto_audio_mod::index_mp3(clip, bytes);
    EXPECT_EQ(clip.index_state.load(), 1);
    // tone.wav lasts 1.5 s at 48000 Hz, which is 72000 frames. Silence added by the encoder at
    // either end would make the count larger.
    EXPECT_EQ(clip.end_frame, audio_fixtures::wav_frames(audio_fixtures::path("tone.wav")));
    ASSERT_NE(clip.seek_points, nullptr);
    EXPECT_LE(clip.seek_points->offsets.size(), velto_audio_mod::kMaxSeekPoints);

    const std::vector<float> ours = decode_all(bytes);
    const std::vector<float> reference = audio_fixtures::ffmpeg_decode(file);
    // Equal sizes are required before the loop indexes both vectors with one counter.
    ASSERT_EQ(ours.size(), reference.size());
    float worst = 0.0f;
    for (size_t i = 0; i < ours.size(); i++) {
        worst = std::max(worst, std::fabs(ours[i] - reference[i]));
    }
    // The reference is rounded to 16 bits, and the limit of 0.002 is about 65 steps of 1/32768,
    // leaving room for differences between decoders.
    EXPECT_LE(worst, 2e-3f);
}

// A decoder given the recorded index lands on any frame as a continuous decode passes it.
TEST_P(Mp3Files, SeeksMatchAContinuousDecode) {
    const Bytes bytes = audio_fixtures::read_bytes(audio_fixtures::path(GetParam()));
    Clip clip;
    clip.path = GetParam();
    velto_audio_mod::index_mp3(clip, bytes);
    const std::vector<float> continuous = decode_all(bytes);
    velto_audio_mod::Mp3Stream stream;
    ASSERT_TRUE(stream.open(bytes.data(), bytes.size()));
    ASSERT_TRUE(stream.use_index(*clip.seek_points));
    // The fixed seed gives the same positions on every run, so a failure can be repeated.
    std::mt19937 random(41);
    const uint64_t frames = continuous.size() / 2;
    for (int i = 0; i < 20; i++) {
        // Keeps the whole block inside the file: with 72000 frames the highest start is 71743, and
        // 71743 + 256 = 71999. A file of 256 frames or fewer would break this subtraction.
        const uint64_t at = random() % (frames - 256);
        // One stream serves all twenty seeks, forwards and backwards, so state left over from an
        // earlier position would show up as a mismatch.
        ASSERT_TRUE(stream.seek(at)) << at;
        float block[2 * 256];
        ASSERT_EQ(stream.read(block, 256), 256u);
        for (size_t s = 0; s < 512; s++) {
            ASSERT_NEAR(block[s], continuous[2 * at + s], 1e-4f) << "frame " << at << " sample " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, Mp3Files, testing::Values("cbr.mp3", "vbr.mp3", "id3.mp3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain a dot, so "cbr.mp3" becomes "cbr".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A file with the start of its expected error; the full text is this message followed by the
// clip's path.
struct BadFile {
    const char* file;
    const char* message;
};

class BadFiles : public testing::TestWithParam<BadFile> {};

// Whatever is not a 48 kHz stereo MP3 fails with its reason and never decodes as noise.
TEST_P(BadFiles, FailWithTheirReason) {
    const BadFile& c = GetParam();
    Clip clip;
    clip.path = c.file;
    try {
        velto_audio_mod::index_mp3(clip, audio_fixtures::read_bytes(audio_fixtures::path(c.file)));
        // FAIL returns from the test, so the state check below runs only after an exception.
        FAIL() << c.file << " was accepted";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), std::string(c.message) + c.file);
    }
    EXPECT_EQ(clip.index_state.load(), 0);
}

// rate44 and mono are real MP3 files in an unsupported format, so their message differs from that
// of files that are not usable MP3 at all.
INSTANTIATE_TEST_SUITE_P(
    Formats, BadFiles,
    testing::Values(BadFile{"rate44.mp3", "MP3 must be 48000 Hz stereo: "},
                    BadFile{"mono.mp3", "MP3 must be 48000 Hz stereo: "}, BadFile{"ogg.mp3", "Invalid MP3: "},
                    BadFile{"flac.mp3", "Invalid MP3: "}, BadFile{"opus.mp3", "Invalid MP3: "},
                    BadFile{"random.mp3", "Invalid MP3: "}, BadFile{"empty.mp3", "Invalid MP3: "},
                    BadFile{"truncated.mp3", "Invalid MP3: "}),
    [](const testing::TestParamInfo<BadFile>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

// Bounds that need the length are checked against it.
TEST(ClipBounds, EndFrameBeyondTheFileIsRefused) {
    Clip clip;
    clip.path = "cbr.mp3";
    // With this flag set, end_frame is a requested bound to check against the length. 72001 is one
    // frame more than the 72000 in the file.
    clip.has_end_frame = true;
    clip.end_frame = 72001;
    EXPECT_THROW(
        velto_audio_mod::index_mp3(clip, audio_fixtures::read_bytes(audio_fixtures::path("cbr.mp3"))),
        std::runtime_error);
}

} // namespace
