// The burst capture as the present thread drives it, without a GPU: the verdict of each offered frame,
// when a burst starts, ends and what it leaves on disk (images decoded back, the manifest, the status),
// and its errors (an unwritable folder, a refused target format, the watchdog).
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/present/burst_capture.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace RO64::test {
namespace {

using velto_test::readWholeFile;

// A burst goes through a fixed order of calls: requestBurst arms it, checkInterpolationActive
// starts it or ends it at once, considerFrame judges each frame, and queueFrame hands over the
// pixels of an accepted one. Images and reports are written by a worker, so the tests call
// waitIdle before they look at files or captured output. The helpers supply an entry that passes
// every check, a picture with predictable pixels, and a PNG decoder independent of the encoder
// being tested.
struct TempFolder : velto_test::TempFolder {
    TempFolder() : velto_test::TempFolder("velto-burst") {}
};

// Returns an entry that considerFrame accepts, so a test can spoil one field and know what caused
// the verdict. The workload passed to considerFrame must equal the one given here, or the verdict
// is MetaMismatch.
PresentSlotEntry interpolated(uint64_t workload, uint32_t frame, float curW = 0.5f) {
    PresentSlotEntry e;
    e.valid = true;
    e.workloadId = workload;
    e.frameIndex = frame;
    e.displayFrames = 2;
    e.curW = e.inputCurW = curW;
    e.generate = true;
    e.prevFrameMatched = true;
    e.mappedWorkloads = e.totalWorkloads = 1;
    e.targetRate = 60;
    e.viRate = 30;
    return e;
}

TEST(BurstCapture, EachOfferedFrameGetsTheVerdictOfItsFirstFailingTest) {
    // Each change spoils a fresh entry. The last case spoils two fields to fix the order: a
    // missing record is reported before a foreign workload. NaN fails every comparison, so it
    // needs its own case to show that it lands with weight 1 and is not accepted.
    struct Case {
        const char* name;
        void (*change)(PresentSlotEntry&);
        BurstVerdict verdict;
    } cases[] = {
        {"interpolated", [](PresentSlotEntry&) {}, BurstVerdict::Interpolated},
        {"no record", [](PresentSlotEntry& e) { e.valid = false; }, BurstVerdict::NoMeta},
        {"native", [](PresentSlotEntry& e) { e.generate = false; }, BurstVerdict::Native},
        {"paused", [](PresentSlotEntry& e) { e.paused = true; }, BurstVerdict::Paused},
        {"forced", [](PresentSlotEntry& e) { e.forceCurrentFrame = true; }, BurstVerdict::ForcedCurrent},
        {"endpoint current", [](PresentSlotEntry& e) { e.endpointCurrent = 1; }, BurstVerdict::ForcedCurrent},
        {"curW 1", [](PresentSlotEntry& e) { e.curW = 1.0f; }, BurstVerdict::EndpointCurrent},
        {"curW NaN", [](PresentSlotEntry& e) { e.curW = std::nanf(""); }, BurstVerdict::EndpointCurrent},
        {"curW 0", [](PresentSlotEntry& e) { e.curW = 0.0f; }, BurstVerdict::WeightRange},
        {"nothing mapped", [](PresentSlotEntry& e) { e.mappedWorkloads = 0; }, BurstVerdict::Unmatched},
        {"another workload", [](PresentSlotEntry& e) { e.workloadId = 99; }, BurstVerdict::MetaMismatch},
        {"no record and another workload", [](PresentSlotEntry& e) { e.valid = false, e.workloadId = 99; },
         BurstVerdict::NoMeta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterpolatedBurstCapture burst(10000, 20, "");
        ASSERT_TRUE(burst.requestBurst());
        // A target of 60 above a game rate of 30 is what moves the armed burst to Capturing.
        burst.checkInterpolationActive(30, 60);
        ASSERT_EQ(burst.state(), BurstState::Capturing);
        PresentSlotEntry e = interpolated(5, 1);
        c.change(e);
        EXPECT_EQ(burst.considerFrame(e, 5, true), c.verdict);
        // No pixels are queued for the accepted frame, so the burst would stay open until its
        // watchdog; finish ends it now.
        burst.finish(BurstResult::Done, "");
        ASSERT_TRUE(burst.waitIdle(std::chrono::seconds(20)));
    }
}

TEST(BurstCapture, AcceptsEachKeyOnceAndTwentyAtMostAndAWithdrawnFrameMayComeAgain) {
    InterpolatedBurstCapture burst(10000, 20, "");
    burst.requestBurst();
    EXPECT_FALSE(burst.requestBurst()); // already armed
    burst.checkInterpolationActive(30, 60);
    EXPECT_EQ(burst.considerFrame(interpolated(5, 1), 5, true), BurstVerdict::Interpolated);
    EXPECT_EQ(burst.considerFrame(interpolated(5, 1), 5, true), BurstVerdict::Duplicate);
    // Only the low 8 bits of the frame index make the key.
    EXPECT_EQ(burst.considerFrame(interpolated(5, 257), 5, true), BurstVerdict::Duplicate);
    // Withdrawing frees both the key and the place in the count. The frame is accepted again
    // below, and with workloads 6 to 24 that makes 1 + 19 = 20. Had the place stayed taken,
    // workload 24 would already be Surplus.
    burst.withdrawFrame(5, 1);
    EXPECT_EQ(burst.considerFrame(interpolated(5, 1), 5, true), BurstVerdict::Interpolated);
    for (uint64_t w = 6; w < 25; w++) {
        EXPECT_EQ(burst.considerFrame(interpolated(w, 1), w, true), BurstVerdict::Interpolated) << w;
    }
    EXPECT_EQ(burst.considerFrame(interpolated(30, 1), 30, true), BurstVerdict::Surplus);
}

TEST(BurstCapture, ATargetNotAboveTheGameRateEndsTheBurstWithoutAFolder) {
    // Equal rates and an unknown game rate of 0 both count as no interpolation; 30 to 120 is the
    // control case that must start.
    for (const auto& [vi, target, capturing] : std::vector<std::tuple<uint32_t, uint32_t, bool>>{
             {60, 60, false}, {0, 60, false}, {30, 120, true}}) {
        TempFolder folder;
        InterpolatedBurstCapture burst(10000, 20, folder.path().string());
        testing::internal::CaptureStdout();
        burst.requestBurst();
        burst.checkInterpolationActive(vi, target);
        EXPECT_EQ(burst.state() == BurstState::Capturing, capturing);
        // Only the burst that started has to be ended by hand; the others went idle by themselves.
        if (capturing) {
            burst.finish(BurstResult::Done, "");
        }
        ASSERT_TRUE(burst.waitIdle(std::chrono::seconds(20)));
        const std::string out = testing::internal::GetCapturedStdout();
        if (!capturing) {
            EXPECT_NE(
                out.find(
                    "[velto-interp-burst] NO_INTERPOLATION_ACTIVE dir=(none) saved=0/20 candidates=0 "
                    "rejected: (no presented frame was considered) no interpolation active: targetRate=" +
                    std::to_string(target) + " viOriginalRate=" + std::to_string(vi)),
                std::string::npos)
                << out;
            // The folder of a burst is not created before interpolation is known to be active.
            EXPECT_TRUE(fs::is_empty(folder.path()));
        }
    }
}

// A picture whose pixel (x, y) is (x, y, x + y, 255).
BurstFrame frameOf(uint64_t workload, uint32_t index, uint32_t width, uint32_t height) {
    BurstFrame f;
    f.entry = interpolated(workload, index);
    // The offset keeps the present id apart from the workload id, so swapped manifest columns
    // would show.
    f.presentId = workload + 1000;
    f.width = width;
    f.height = height;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            f.pixels.insert(f.pixels.end(), {uint8_t(x), uint8_t(y), uint8_t(x + y), 255});
        }
    }
    return f;
}

// The RGB rows of an 8-bit RGB PNG of this encoder (no interlace), unfiltered with zlib.
std::vector<uint8_t> decodeRgbPng(const std::string& png, uint32_t& width, uint32_t& height) {
    // PNG integers are big endian. The bytes go through uint8_t first because char may be signed,
    // and a value such as 0xff would otherwise spread ones over the higher bits.
    auto be32 = [&](size_t o) {
        return uint32_t(uint8_t(png[o])) << 24 | uint32_t(uint8_t(png[o + 1])) << 16 |
               uint32_t(uint8_t(png[o + 2])) << 8 | uint8_t(png[o + 3]);
    };
    std::string idat;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, hence the step of 12 + length. The checksum is not verified here.
    for (size_t o = 8; o + 8 <= png.size();) {
        const uint32_t length = be32(o);
        const std::string type = png.substr(o + 4, 4);
        if (type == "IHDR") {
            width = be32(o + 8);
            height = be32(o + 12);
        } else if (type == "IDAT") {
            // The data may be split over several IDAT chunks, which together form one zlib stream,
            // so they are joined before unpacking.
            idat += png.substr(o + 8, length);
        }
        o += 12 + length;
    }
    const size_t stride = size_t(width) * 3;
    // Each row is preceded by one byte naming its filter. A picture 19 wide has rows of 57 bytes
    // and so takes 58 bytes per row here.
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK) {
        // An empty result makes the caller's size check fail.
        return {};
    }
    std::vector<uint8_t> out(stride * height);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* row = &out[y * stride];
        // Filters refer to bytes already restored, so this points into the output and not into the
        // raw data. Rows must therefore be decoded from top to bottom.
        const uint8_t* up = y > 0 ? &out[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; i++) {
            // The neighbours are left, above and above left, three bytes apart because a pixel has
            // three channels. Those outside the picture count as 0.
            const int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
            int predictor = 0;
            switch (filter) {
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                // The sum is an int, so 200 and 100 give 150 without wrapping at 256.
                predictor = (a + b) / 2;
                break;
            case 4: {
                // The Paeth filter picks the neighbour closest to a + b - c, and ties go to a,
                // then b. With a = 10, b = 20 and c = 15 the estimate is 15, the distances are 5,
                // 5 and 0, and c is taken.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default:
                break;
            }
            // The sum is taken modulo 256, as the format requires: 250 with a predictor of 10
            // gives 4.
            row[i] = uint8_t(in[i] + predictor);
        }
    }
    return out;
}

TEST(BurstCapture, AFullBurstLeavesTwentyImagesTheirManifestRowsAndADoneStatus) {
    TempFolder folder;
    InterpolatedBurstCapture burst(10000, 20, folder.path().string());
    testing::internal::CaptureStdout();
    burst.requestBurst();
    burst.checkInterpolationActive(30, 60);
    // All 21 are offered before any is queued: the 21st meets a capture that still captures.
    std::vector<uint64_t> accepted;
    for (uint64_t w = 1; w <= 21; w++) {
        if (burst.considerFrame(interpolated(w, 1), w, true) == BurstVerdict::Interpolated) {
            accepted.push_back(w);
        }
    }
    ASSERT_EQ(accepted.size(), 20u);
    for (uint64_t w : accepted) {
        ASSERT_TRUE(burst.queueFrame(frameOf(w, 1, 19, 7)));
    }
    // No finish is needed: the burst ends by itself once its twentieth image is written.
    ASSERT_TRUE(burst.waitIdle(std::chrono::seconds(60)));
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(folder.path())) {
        folders.push_back(e.path());
    }
    ASSERT_EQ(folders.size(), 1u) << out;
    const fs::path dir = folders[0];
    EXPECT_EQ(dir.filename().string().rfind("interpolated-burst-", 0), 0u);
    const std::string manifest = readWholeFile(dir / "manifest.csv");
    // A header line and twenty rows.
    EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 21);
    // The leading newline ties the match to the start of a row. The row joins values from the
    // entry, the present id 1 + 1000 and the 19 by 7 size of the picture.
    EXPECT_NE(manifest.find(
                  "\nimage_001.png,1,1001,1,2,0.500000,0.000000,0.500000,0.000000,INTERPOLATED,1,1,1,0,60,30,"
                  "19,7,1.0000,1.0000,1,PRE_VI_RESOLVED_COLOR_TARGET\n"),
              std::string::npos)
        << manifest;
    for (int i = 1; i <= 20; i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "image_%03d.png", i);
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> rgb = decodeRgbPng(readWholeFile(dir / name), width, height);
        // A width that differs from the height, with neither a multiple of 4, exposes swapped
        // sizes and padded rows.
        ASSERT_EQ(width, 19u) << name;
        ASSERT_EQ(height, 7u);
        ASSERT_EQ(rgb.size(), 19u * 7 * 3);
        // The last pixel is (18, 6), so its blue channel is 18 + 6 = 24. Reaching it correctly
        // needs every row unfiltered properly, and alpha is gone from the file.
        EXPECT_EQ(rgb[(6 * 19 + 18) * 3 + 2], 24); // x + y of the last pixel
        // Images are first written under a temporary name, and none of those may remain after the
        // burst.
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".tmp")));
    }
    const std::string status = readWholeFile(dir / "status.txt");
    // The 21st frame counts as a candidate although it was refused, which gives 21 candidates for
    // 20 saved and one SURPLUS.
    EXPECT_EQ(status, "result=DONE\ndir=" + dir.string() +
                          "\nsaved=20/20 candidates=21 rejected: SURPLUS=1\nmessage=\n"
                          "stage=PRE_VI_RESOLVED_COLOR_TARGET\n"
                          "note=timing perturbed by synchronous readback; not an FPS/cadence proof\n");
    EXPECT_NE(out.find("[velto-interp-burst] saved image_020.png (20/20) workload=20 frame=1 curW=0.5000"),
              std::string::npos);

    // A second burst within the same second takes the next name.
    testing::internal::CaptureStdout();
    // An idle capture can be armed again. The earlier keys and count no longer apply, and finish
    // closes this burst after a single image.
    burst.requestBurst();
    burst.checkInterpolationActive(30, 60);
    burst.considerFrame(interpolated(40, 1), 40, true);
    burst.queueFrame(frameOf(40, 1, 4, 4));
    burst.finish(BurstResult::Done, "");
    ASSERT_TRUE(burst.waitIdle(std::chrono::seconds(20)));
    testing::internal::GetCapturedStdout();
}

TEST(BurstCapture, AnUnwritableFolderEndsTheBurstWithAnErrorAndNoStatus) {
    TempFolder folder;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user has.
    std::ofstream(folder.path() / "plain") << "";
    InterpolatedBurstCapture burst(10000, 20, (folder.path() / "plain" / "under").string());
    testing::internal::CaptureStdout();
    burst.requestBurst();
    burst.checkInterpolationActive(30, 60);
    burst.considerFrame(interpolated(3, 1), 3, true);
    // The worker may end the burst while this frame waits to be queued.
    burst.queueFrame(frameOf(3, 1, 4, 4));
    ASSERT_TRUE(burst.waitIdle(std::chrono::seconds(20)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[velto-interp-burst] ERROR dir=(none) saved=0/20 candidates=1 rejected: filesystem "
                       "error under "),
              std::string::npos)
        << out;
    // The plain file is still there, and no burst folder was made beside it.
    EXPECT_EQ(fs::directory_iterator(folder.path())->path().filename(), "plain");
}

TEST(BurstCapture, AnHdrTargetAndTheWatchdogEndTheBurst) {
    {
        InterpolatedBurstCapture burst(10000, 20, "");
        testing::internal::CaptureStdout();
        burst.requestBurst();
        burst.checkInterpolationActive(30, 60);
        // The false argument marks a target format that cannot be saved. The frame gets Surplus,
        // but the whole burst also ends with an error, so waitIdle returns without a finish.
        EXPECT_EQ(burst.considerFrame(interpolated(3, 1), 3, false), BurstVerdict::Surplus);
        ASSERT_TRUE(burst.waitIdle(std::chrono::seconds(20)));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ERROR dir=(none) saved=0/20 candidates=1 rejected: UNSUPPORTED_FORMAT"),
                  std::string::npos)
            << out;
    }
    TempFolder folder;
    // The watchdog is set to 50 ms and only one of twenty images is delivered, so nothing but the
    // timeout can end this burst. The results of the calls below are not checked, because that
    // time may run out between them.
    InterpolatedBurstCapture burst(50, 20, folder.path().string());
    testing::internal::CaptureStdout();
    burst.requestBurst();
    burst.checkInterpolationActive(30, 60);
    burst.considerFrame(interpolated(3, 1), 3, true);
    burst.queueFrame(frameOf(3, 1, 4, 4));
    ASSERT_TRUE(burst.waitIdle(std::chrono::seconds(20)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TIMEOUT dir="), std::string::npos) << out;
    EXPECT_NE(out.find("watchdog expired after 50 ms"), std::string::npos);
}

} // namespace
} // namespace RO64::test
