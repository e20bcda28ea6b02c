// The screen-update decision over a small console memory: what is shown when, and the frame rate the
// VI history derives from it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "renderer/state_hub/screen_update.h"
#include "renderer/state_hub/written_over_frames.h"

namespace RO64::test {
namespace {

constexpr uint32_t kMemorySize = 1u << 20;

// A 16-bit 320-wide picture whose framebuffer starts at `address`.
VI visibleVI(uint32_t address) {
    VI vi;
    vi.status = 0x3202; // 16-bit
    vi.width = 320;
    vi.origin = address + 640; // the register points one line in
    vi.hStart = (0x6C << 16) | 0x2EC;
    vi.vStart = (0x25 << 16) | 0x1FF;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

class ScreenUpdateTest : public ::testing::Test {
protected:
    std::vector<uint32_t> words = std::vector<uint32_t>(kMemorySize / 4, 0);
    ConsoleMemory memory{reinterpret_cast<uint8_t*>(words.data()), kMemorySize};
    ScreenUpdate screen{memory};
    std::vector<uint8_t> image;

    ScreenUpdate::Decision update(const VI& vi, bool early = false, bool presentEarly = false) {
        return screen.update(vi, early, presentEarly, image);
    }
};

TEST_F(ScreenUpdateTest, UnchangedRegistersAndMemoryOnlyCountTheUpdate) {
    const VI vi = visibleVI(0x10000);
    ASSERT_EQ(vi.fbAddress(), 0x10000u);
    EXPECT_TRUE(update(vi).present);
    for (uint32_t n = 1; n <= 3; n++) {
        const ScreenUpdate::Decision d = update(vi);
        EXPECT_FALSE(d.present);
        EXPECT_FALSE(d.viChanged);
        EXPECT_EQ(screen.updatesSinceChange(), n);
    }
    EXPECT_EQ(image.size(), imageRowBytes(vi.fbSize().width, 2) * vi.fbSize().height);
}

// A game that never touches its registers and draws into one buffer with the CPU every other update:
// each redraw is shown, and the redraws give 30 frames per second.
TEST_F(ScreenUpdateTest, AFramebufferRedrawnInMemoryIsShownAgain) {
    const VI vi = visibleVI(0x10000);
    update(vi);
    for (uint32_t frame = 1; frame <= 4; frame++) {
        EXPECT_FALSE(update(vi).present);
        words[0x10000 / 4 + frame] = 0x12345678 * frame;
        const ScreenUpdate::Decision d = update(vi);
        EXPECT_TRUE(d.present);
        EXPECT_TRUE(d.memoryChanged);
        EXPECT_FALSE(d.viChanged);
        // The shown bytes are the console's: word order as the console sees it.
        EXPECT_EQ(image[4 * frame], uint8_t((0x12345678u * frame) >> 24));
    }
    EXPECT_EQ(screen.history().detectedFrameRate(), 30u);
}

TEST_F(ScreenUpdateTest, DoubleBufferingGivesTheRateOfTheRegisterChanges) {
    const VI a = visibleVI(0x10000), b = visibleVI(0x40000);
    for (uint32_t n = 0; n < 8; n++) {
        EXPECT_TRUE(update(n % 2 ? b : a).present);
        EXPECT_FALSE(update(n % 2 ? b : a).present);
    }
    EXPECT_EQ(screen.history().detectedFrameRate(), 30u);
}

// A double-buffered game whose shown buffer changes between two swaps (its frame's last bytes written
// late, or the next frame begun in it when the game catches up on missed retraces): the change is shown
// but the frames are the swaps, two updates each. Once the game has kept its registers for a second, the
// changes of its one buffer are its frames again (three updates each here).
TEST_F(ScreenUpdateTest, ASwappingGameCountsItsSwapsNotTheChangesBetween) {
    const VI a = visibleVI(0x10000), b = visibleVI(0x40000);
    for (uint32_t n = 0; n < 12; n++) {
        const VI& shown = n % 2 ? b : a;
        EXPECT_TRUE(update(shown).present);
        words[shown.fbAddress() / 4 + 1] = 0x1000 + n;
        const ScreenUpdate::Decision d = update(shown);
        EXPECT_TRUE(d.present);
        EXPECT_TRUE(d.memoryChanged);
    }
    EXPECT_EQ(screen.history().detectedFrameRate(), 30u);
    for (uint32_t n = 0; n < 60; n++) {
        update(a);
    }
    for (uint32_t n = 0; n < 9; n++) {
        update(a);
        update(a);
        words[0x10000 / 4 + 2] = 0x2000 + n;
        EXPECT_TRUE(update(a).present);
    }
    EXPECT_EQ(screen.history().detectedFrameRate(), 20u);
}

// A graphics thread behind on a busy machine gets some updates only after the next retrace replaced
// them: each update then stands for the retraces it replaced. A double-buffered game at 30 frames a
// second keeps that rate however the updates fall; counted one a retrace, the first three read as 60.
TEST_F(ScreenUpdateTest, UpdatesThatReplacedOthersCountTheirRetraces) {
    struct Case {
        const char* name;
        std::vector<uint32_t> retraces; // of each update taken, over a game swapping every second retrace
        uint32_t rate;
    };
    const Case cases[] = {
        {"one update a frame", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 30},
        {"the swap's retrace replaced", {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 30},
        {"now and then", {2, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1, 1, 2, 2, 2, 1, 1, 2, 2}, 30},
        {"every retrace", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 30},
        {"a game at 20, one update a frame", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenUpdate fresh{memory};
        const VI a = visibleVI(0x10000), b = visibleVI(0x40000);
        const uint32_t frameLength = 60 / c.rate;
        uint32_t retrace = 0;
        for (uint32_t taken : c.retraces) {
            retrace += taken;
            // The registers of the retrace the update was made at.
            fresh.update((retrace / frameLength) % 2 ? b : a, false, false, image, taken);
        }
        EXPECT_EQ(fresh.history().detectedFrameRate(), c.rate);
    }
}

// In "Present Early" a VI update still presents what is new, except an update that points the VI at a
// framebuffer full sync presented early: that frame is on the screen already, unless the game wrote over
// it since. A framebuffer full sync
// could not present early (drawn by the CPU, say) is shown at its VI update, as in the other modes.
TEST_F(ScreenUpdateTest, PresentEarlyModeLeavesOutOnlyTheUpdateToTheFrameShownEarly) {
    const VI a = visibleVI(0x10000), b = visibleVI(0x40000), c = visibleVI(0x80000);
    struct Step {
        const char* what;
        VI vi;
        bool early;
        bool presents;
        uint32_t written = 0;    // a byte the game changes before the update, when not 0
        bool shownEarly = false; // the update finds the frame full sync presented on the screen
    };
    const Step steps[] = {
        {"first update", a, false, true},
        {"the game shows the second buffer", b, false, true},
        {"full sync presents the first buffer early", a, true, true},
        {"the same registers again", b, false, false},
        {"the VI points at the buffer shown early", a, false, false, 0, true},
        // Full sync a frame ahead of the VI: both frames were shown early, the VI updates show neither
        // again (the second would be shown twice).
        {"full sync presents the second buffer early", b, true, true},
        {"and the first again before the VI got to the second", a, true, true},
        {"the VI points at the second, overtaken", b, false, false, 0, true},
        {"then at the first, on the screen already", a, false, false, 0, true},
        {"full sync presents the second buffer early", b, true, true},
        {"the VI points at a third buffer instead", c, false, true},
        {"then at the one shown early: too late to leave out", b, false, true},
        {"unchanged", b, false, false},
        // One buffer drawn again and again: the redraw presented early is not presented again.
        {"full sync presents the buffer the VI shows", b, true, true, 0x40000 + 640 * 5},
        {"the VI update over the redrawn buffer", b, false, false, 0, true},
        {"a redraw not presented early", b, false, true, 0x40000 + 640 * 6},
        // A game that writes over its frame once it is drawn: the update shows the frame with its writes.
        {"full sync presents the buffer once more", b, true, true, 0x40000 + 640 * 7},
        {"written over after the early present", b, false, true, 0x40000 + 640 * 8, true},
        {"and left alone", b, false, false},
    };
    for (const Step& step : steps) {
        if (step.written != 0) {
            words[step.written / 4] ^= 0xFF;
        }
        const ScreenUpdate::Decision d = update(step.vi, step.early, true);
        EXPECT_EQ(d.present, step.presents) << step.what;
        EXPECT_EQ(d.shownEarly, step.shownEarly) << step.what;
        EXPECT_FALSE(image.empty()) << step.what;
    }
    // Early presents leave the VI history and the frame rate to the VI updates.
    EXPECT_EQ(screen.history().recent(0).vi.fbAddress(), b.fbAddress());
    EXPECT_EQ(screen.history().recent(1).vi.fbAddress(), c.fbAddress());
    EXPECT_EQ(screen.history().recent(2).vi.fbAddress(), a.fbAddress());
}

TEST(EarlyPresentTest, TheNewestPairShownLatelyIsPresented) {
    auto image = [](uint32_t address, uint16_t width, uint8_t siz) {
        ImageDescriptor d;
        d.address = address;
        d.width = width;
        d.siz = siz;
        return d;
    };
    VIHistory history;
    for (uint32_t address : {0x10000u, 0x40000u, 0x80000u}) {
        history.push(visibleVI(address), 320);
    }
    struct Case {
        const char* what;
        std::vector<ImageDescriptor> pairs; // in drawing order
        uint32_t presented;                 // fbAddress of the registers chosen; 0 none
    };
    const Case cases[] = {
        {"no pairs", {}, 0},
        {"the current VI's framebuffer", {image(0x80000, 320, 2)}, 0x80000},
        {"the oldest of the three", {image(0x10000, 320, 2)}, 0x10000},
        {"the last pair wins", {image(0x10000, 320, 2), image(0x40000, 320, 2)}, 0x40000},
        {"a pair not shown lately is passed over",
         {image(0x40000, 320, 2), image(0x200000, 320, 2)},
         0x40000},
        {"another width is another picture", {image(0x40000, 640, 2)}, 0},
        {"another pixel size too", {image(0x40000, 320, 3)}, 0},
        {"8-bit images are never shown", {image(0x40000, 320, 1)}, 0},
        // An address met again earlier in the walk is not looked at a second time.
        {"each address once",
         {image(0x40000, 320, 2), image(0x10000, 320, 2), image(0x10000, 320, 1)},
         0x40000},
    };
    for (const Case& c : cases) {
        const std::optional<VI> chosen = earlyPresentOf(c.pairs, history);
        EXPECT_EQ(chosen.has_value() ? chosen->fbAddress() : 0u, c.presented) << c.what;
    }
}

// The screen as the renderer application drives it for a game that writes a square over each frame the GPU
// drew into the one buffer the VI shows: the screen update's decision, then the hold of frames the game is
// yet to write over. A frame is a script of steps: L a display list draws the buffer (the same picture
// every time, or with `newPictures` one of its own each time), U a VI update, H and W the game writes half
// or all of its square, S the game swaps. Once the square was shown, `squareEachUpdate` asks every update
// to leave the screen with it.
class WrittenOverFramesTest : public ScreenUpdateTest {
protected:
    static constexpr uint32_t kBase = 0x10000 / 4, kSquareTop = 100, kSquareLeft = 130, kSquareWords = 8;
    const VI vi = visibleVI(0x10000);
    WrittenOverFrames frames;
    bool newPictures = false;
    bool squareEachUpdate = false;
    uint64_t swaps = 0;
    uint32_t pictures = 0;
    std::vector<uint8_t> drawn; // the buffer as the GPU last drew it
    std::vector<uint8_t> shown; // as the screen shows it
    uint32_t presents = 0;
    uint32_t updatesWithoutSquare = 0;

    void run(const char* script) {
        for (const char* step = script; *step != 0; step++) {
            switch (*step) {
            case 'L':
                pictures += newPictures ? 1 : 0;
                for (uint32_t i = 0; i < 320 * 240 / 2; i++) {
                    words[kBase + i] = 0x01010101u * (pictures % 200 + 20);
                }
                drawn.resize(imageRowBytes(320, 2) * 240);
                readConsoleBytes(memory, 0x10000, drawn.size(), drawn.data());
                frames.noteDisplayList(swaps);
                break;
            case 'H':
            case 'W':
                for (uint32_t row = 0; row < (*step == 'W' ? 16u : 8u); row++) {
                    for (uint32_t x = 0; x < kSquareWords; x++) {
                        words[kBase + (kSquareTop + row) * 160 + kSquareLeft / 2 + x] = 0xF801F801u;
                    }
                }
                break;
            case 'S':
                swaps++;
                break;
            case 'U':
                screenUpdate();
                updatesWithoutSquare += squareEachUpdate && !squareShown();
                break;
            }
        }
    }
    void screenUpdate() {
        frames.beginUpdate(swaps);
        const ScreenUpdate::Decision d = update(vi);
        if (!d.present) {
            frames.noteUnchanged();
            return;
        }
        const bool asDrawn = image == drawn;
        if (frames.holds(asDrawn, d.viChanged)) {
            screen.unshow();
            return;
        }
        frames.notePresented(!asDrawn);
        shown = image;
        presents++;
    }
    // Starts the game on frames that differ or not with `firstFrame`, which shows the square; from then
    // on every update is to show it.
    bool start(bool differ, const char* firstFrame) {
        newPictures = differ;
        run(firstFrame);
        squareEachUpdate = true;
        return squareShown();
    }
    bool squareShown() const {
        for (uint32_t row = 0; row < 16; row++) {
            for (uint32_t x = 0; x < kSquareWords * 4; x++) {
                const size_t at = ((kSquareTop + row) * 160 + kSquareLeft / 2) * 4 + x;
                if (at >= shown.size() || (shown[at] != 0xF8 && shown[at] != 0x01)) {
                    return false;
                }
            }
        }
        return true;
    }
};

// Whatever a busy machine does to the game between its display list and its writes, the screen shows
// every frame with the square: updates before the game's swap hold the picture, also over a square half
// written, also for many updates. When the frames differ, each is shown once.
TEST_F(WrittenOverFramesTest, AGameThatSwapsShowsEveryFrameWithItsWrites) {
    const char* const frameScripts[] = {
        "LWSU",      // the game writes and swaps before the next update
        "LUWSU",     // one update finds the frame as the GPU drew it
        "LUUUUUWSU", // the game kept from writing for five updates
        "LHUWSU",    // an update while the square is half written
        "LWUSU",     // written, not swapped yet
        "LUUWUSUU",
    };
    for (const bool differ : {false, true}) {
        SCOPED_TRACE(differ ? "frames that differ" : "the same frame again and again");
        ASSERT_TRUE(start(differ, "LWSU"));
        for (uint32_t round = 0; round < 20; round++) {
            for (const char* script : frameScripts) {
                const uint32_t before = presents;
                run(script);
                if (differ) {
                    EXPECT_EQ(presents, before + 1) << "round " << round << ", frame " << script;
                }
            }
        }
        EXPECT_EQ(updatesWithoutSquare, 0u);
    }
}

// A game that writes over its frames without swapping them: an update that finds the frame as the GPU
// drew it holds the picture, however many frames such updates came in before.
TEST_F(WrittenOverFramesTest, AGameThatDoesNotSwapHoldsTheFramesItIsYetToWrite) {
    for (const bool differ : {false, true}) {
        SCOPED_TRACE(differ ? "frames that differ" : "the same frame again and again");
        ASSERT_TRUE(start(differ, "LWU"));
        for (uint32_t round = 0; round < 20; round++) {
            for (const char* script : {"LUWU", "LUUWUU", "LWU"}) {
                run(script);
            }
        }
        EXPECT_EQ(updatesWithoutSquare, 0u);
    }
}

// A game that stops writing over its frames shows each of them: a swapping game at the update after its
// swap, one that does not swap after a few updates. Once it has not written for a while, every frame is
// shown at its first update.
TEST_F(WrittenOverFramesTest, AGameThatStopsWritingShowsItsFrames) {
    newPictures = true;
    for (const bool swapping : {true, false}) {
        SCOPED_TRACE(swapping ? "swapping" : "not swapping");
        frames = WrittenOverFrames{};
        swaps = 0;
        run(swapping ? "LWSU" : "LWU");
        ASSERT_TRUE(frames.writtenOver());
        uint32_t frame = 0;
        for (; frames.writtenOver() && frame < 100; frame++) {
            run(swapping ? "LUSU" : "LUUUU");
            EXPECT_EQ(shown, drawn) << "frame " << frame;
        }
        EXPECT_FALSE(frames.writtenOver()) << frame << " frames on";
        run("LU");
        EXPECT_EQ(shown, drawn);
    }
}

TEST_F(ScreenUpdateTest, AnInvisibleVIPresentsOnlyWhenItsRegistersChange) {
    VI vi = visibleVI(0x10000);
    vi.hStart = 0;
    EXPECT_TRUE(update(vi).present);
    words[0x10000 / 4] = 1;
    EXPECT_FALSE(update(vi).present);
    EXPECT_TRUE(image.empty());
    vi.origin += 8;
    EXPECT_TRUE(update(vi).present);
    EXPECT_EQ(screen.updatesSinceChange(), 0u);
}

TEST_F(ScreenUpdateTest, AnOriginOutsideConsoleMemoryShowsZerosBeyondIt) {
    std::memset(words.data(), 0xAB, kMemorySize);
    const VI vi = visibleVI(kMemorySize - 640 * 10); // ten rows fit
    const ScreenUpdate::Decision d = update(vi);
    EXPECT_TRUE(d.present);
    EXPECT_TRUE(d.outsideMemory);
    ASSERT_GT(image.size(), 640u * 10);
    EXPECT_EQ(image[640 * 10 - 1], 0xAB);
    EXPECT_EQ(image[640 * 10], 0);
    EXPECT_EQ(image.back(), 0);
    const VI far = visibleVI(0x7F000000);
    EXPECT_TRUE(update(far).outsideMemory);
}

} // namespace
} // namespace RO64::test
