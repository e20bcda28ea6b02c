// Framebuffers through the GPU on lavapipe: console memory -> decode -> render target -> encode ->
// console memory, checked against the CPU reference and for bit-exact round trips.
#include "console_pixels_reference.h"
#include "renderer/app/render_worker.h"
#include "renderer/app/vi.h"
#include "renderer/framebuffer/framebuffer_change.h"
#include "renderer/framebuffer/framebuffer_manager.h"
#include "renderer/framebuffer/render_target.h"
#include "rhi/vulkan_test_support.h"

#include <cstring>
#include <random>

namespace RO64 {
namespace {

using rhi::test::VulkanTest;
using test::Rgba8;

// Gives each test its own worker and built-in shader set on the device from VulkanTest. The
// helpers move pixels between console memory, plain byte streams and targets, so the tests can
// compare them in whichever form suits.
class FramebufferGpu : public VulkanTest {
protected:
    // The base class has to run first, because the worker and the shaders are both created from
    // its device.
    void SetUp() override {
        VulkanTest::SetUp();
        worker = std::make_unique<RenderWorker>(device, "Test", rhi::RenderCommandListType::DIRECT);
        shaders = std::make_unique<BuiltinShaderSet>(false);
        ASSERT_TRUE(shaders->setup(device, rhi::RenderFormat::R8G8B8A8_UNORM));
    }
    // Releases in the reverse order of SetUp, and before the base class's own teardown, since both
    // objects were made from its device.
    void TearDown() override {
        shaders.reset();
        worker.reset();
        VulkanTest::TearDown();
    }

    // Rows of a 16-bit target as the readback writes them into console memory, in `fmt`.
    std::vector<uint8_t> readBackWords(BufferPool& pool, RenderTarget& target, uint32_t width, uint32_t rows,
                                       uint32_t fmt = 0) {
        {
            // The readback is queued inside this scope and fetched after it closes: the GPU work
            // has to have run before copyReadbackToRAM can find its bytes.
            RenderWorkerExecution execution(worker.get());
            pool.queueReadback(worker.get(), target, width, 0, rows, 2, fmt, 0, 0, *shaders);
        }
        std::vector<uint8_t> bytes(1 << 16);
        const ConsoleMemory memory{bytes.data(), bytes.size()};
        const uint64_t size = imageRowBytes(width, 2) * rows;
        EXPECT_EQ(copyReadbackToRAM(pool, memory, 0x100, width, 2, 0, rows), size);
        std::vector<uint8_t> words(size);
        // Reading through the console mapping undoes the reversal within words, so the result has
        // the high byte of each pixel first, like the streams the tests build.
        readConsoleBytes(memory, 0x100, words.size(), words.data());
        return words;
    }

    // Console memory of 64 KiB filled with random words.
    std::vector<uint8_t> randomMemory(uint32_t seed) {
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::vector<uint8_t> memory(65536);
        std::mt19937 random(seed);
        for (uint8_t& b : memory) {
            b = uint8_t(random());
        }
        return memory;
    }

    // Returns the top left width x height texels. The texture may be larger than that, so rows are
    // stepped by target.width while the result is packed tightly. The size asked for must not
    // exceed the target's.
    std::vector<Rgba8> readTarget(RenderTarget& target, uint32_t width, uint32_t height) {
        const auto bytes =
            readTexture(target.texture.get(), target.width, target.height, rhi::RenderFormat::R8G8B8A8_UNORM);
        std::vector<Rgba8> image(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = bytes.data() + (size_t(y) * target.width + x) * 4;
                image[size_t(y) * width + x] = {p[0], p[1], p[2], p[3]};
            }
        }
        return image;
    }

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BuiltinShaderSet> shaders;
};

// One framebuffer layout in console memory. siz and fmt use the codes of the CPU reference, and
// the address also seeds the random memory, so each case works on different bytes.
struct RoundTripCase {
    uint32_t address;
    uint32_t width;
    uint32_t height;
    uint32_t siz;
    uint32_t fmt;
};

TEST_F(FramebufferGpu, ConsoleMemoryRoundTripIsBitExact) {
    const RoundTripCase cases[] = {
        {0x1000, 320, 4, 2, 0}, // aligned 16-bit
        {0x2002, 17, 5, 2, 0},  // odd width, start off a word boundary
        {0x3001, 3, 3, 2, 0},   // rows of 6 bytes from an odd address
        {0x4000, 33, 3, 3, 0},  // 32-bit, odd width
        {0x5003, 5, 2, 3, 0},   // 32-bit from an odd address
        {0x6002, 9, 3, 2, 3},   // 16-bit intensity-alpha
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "address " << c.address << " " << c.width << "x" << c.height
                                        << " siz " << c.siz << " fmt " << c.fmt);
        std::vector<uint8_t> bytes = randomMemory(c.address);
        const ConsoleMemory memory{bytes.data(), bytes.size()};
        // Kept whole, not just the framebuffer's range, so the final comparison also notices bytes
        // written outside it.
        const std::vector<uint8_t> original = bytes;
        const uint64_t rowBytes = imageRowBytes(c.width, c.siz);
        // The framebuffer in console byte order. It is both the input of the decode and the source
        // of the reference image, so the two start from the same bytes.
        std::vector<uint8_t> stream(rowBytes * c.height);
        readConsoleBytes(memory, c.address, stream.size(), stream.data());

        FramebufferChangePool changes;
        BufferPool pool;
        RenderTarget target(c.address, TargetUsage::Color, {}, false);
        FramebufferChange* change = nullptr;
        uint32_t changed = 0;

        {
            // Upload, clear and draw share one execution. The clear has to come before
            // copyFromChanges, or it would wipe the pixels just drawn.
            RenderWorkerExecution execution(worker.get());
            ASSERT_TRUE(target.resize(worker.get(), c.width, c.height));
            change = changes.use(worker.get(), ChangeType::Color, c.width, c.height);
            ASSERT_NE(change, nullptr);
            // The argument true makes the decode count every pixel as changed, which is why width
            // * height is expected below.
            changed = pool.decode(worker.get(), *change, c.width, c.height, 0, c.siz, c.fmt, stream.data(),
                                  true, *shaders);
            target.clearColorTarget(worker.get());
            target.copyFromChanges(worker.get(), *change, c.width, c.height, 0, *shaders);
        }
        EXPECT_EQ(changed, c.width * c.height);
        // Checks the decode on its own. The round trip alone would also pass if decode and encode
        // were wrong in ways that cancel out.
        EXPECT_EQ(readTarget(target, c.width, c.height),
                  test::referenceImage(stream, c.width, c.height, c.fmt, c.siz));

        // Scribble over the framebuffer, then read the target back into console memory.
        for (uint64_t i = 0; i < stream.size(); ++i) {
            // Without this a readback that wrote nothing would leave the original bytes in place
            // and pass. The ^ 3 addresses single console bytes, as the framebuffer may start or
            // end inside a word.
            bytes[(c.address + i) ^ 3] = 0xCD;
        }
        {
            RenderWorkerExecution execution(worker.get());
            pool.queueReadback(worker.get(), target, c.width, 0, c.height, c.siz, c.fmt, 0, 0, *shaders);
        }
        EXPECT_EQ(copyReadbackToRAM(pool, memory, c.address, c.width, c.siz, 0, c.height), stream.size());
        EXPECT_EQ(bytes, original);
    }
}

TEST_F(FramebufferGpu, DepthWordsDecodeAndEncodeLikeTheConsole) {
    // Pins the reference itself first. Depth 1.0 scales to 0x3FFFF, whose leading ones give
    // exponent 7, and the 11 mantissa bits are all set, so the word is 0xE000 | 0x1FFC = 0xFFFC.
    EXPECT_EQ(test::referenceDepthWord(1.0f), 0xFFFC);
    EXPECT_EQ(test::referenceDepthValue(0xFFFC), 1.0f);
    EXPECT_EQ(test::referenceDepthWord(0.0f), 0);

    // Decode: every exponent with a spread of mantissas, as a 64-wide 16-bit depth image.
    constexpr uint32_t width = 64, rows = 8;
    std::vector<uint16_t> words(width * rows);
    for (uint32_t i = 0; i < words.size(); ++i) {
        // Each row of 64 takes one exponent, 0 to 7, and the factor 37 spreads the mantissas. For
        // i = 65 the exponent is 1 and the mantissa 2405 & 0x7FF = 357, giving 0x2594.
        words[i] = uint16_t(((i / 64) << 13) | (((i * 37) & 0x7FF) << 2));
    }
    words[0] = 0xFFFC;
    std::vector<uint8_t> stream(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        // Console words are big-endian, so the high byte goes first.
        stream[i * 2] = uint8_t(words[i] >> 8);
        stream[i * 2 + 1] = uint8_t(words[i]);
    }
    FramebufferChangePool changes;
    BufferPool pool;
    FramebufferChange* change = nullptr;
    {
        RenderWorkerExecution execution(worker.get());
        change = changes.use(worker.get(), ChangeType::Depth, width, rows);
        ASSERT_NE(change, nullptr);
        // Format 5 with 16-bit pixels is the depth format, matching the Depth change this is
        // decoded into.
        pool.decode(worker.get(), *change, width, rows, 0, 2, 5, stream.data(), true, *shaders);
    }
    const auto decoded =
        readTexture(change->pixelTexture.get(), change->width, change->height, rhi::RenderFormat::R32_FLOAT);
    for (uint32_t i = 0; i < words.size(); ++i) {
        float value;
        // The change's texture may be larger than the size asked for, so the row step is
        // change->width, not width. The comparison is exact, without a tolerance.
        std::memcpy(&value, decoded.data() + (size_t(i / width) * change->width + i % width) * 4, 4);
        ASSERT_EQ(value, test::referenceDepthValue(words[i])) << "word " << std::hex << words[i];
    }

    // Encode: arbitrary depths from a float image back into console words through the readback.
    std::vector<float> depths(width * rows);
    std::mt19937 random(7);
    for (float& d : depths) {
        // Gives depths from 0 to 1 in steps of a millionth, so most fall between the values a
        // console word can hold and the encoder's rounding is tested too.
        d = float(random() % 1000001) / 1000000.0f;
    }
    depths[0] = 1.0f;
    depths[1] = 0.0f;
    depths[2] = 1.5f; // clamped
    RenderTarget target(0x3000, TargetUsage::Depth, {}, false);
    // The texture is created by hand rather than through resize, so that exact floats can be
    // copied into it. Width and height must then be set here as well, to agree with the texture.
    target.texture = device->createTexture(
        rhi::RenderTextureDesc::Texture2D(width, rows, 1, rhi::RenderFormat::R32_FLOAT));
    target.width = width;
    target.height = rows;
    auto staging = uploadBuffer(depths.data(), depths.size() * 4);
    run([&](rhi::RenderCommandList& l) {
        // The texture has to be in the copy destination layout before the copy is recorded. The
        // staging rows are packed, so the footprint's row width equals the image width.
        const rhi::RenderTextureBarrier barrier{target.texture.get(), rhi::RenderTextureLayout::COPY_DEST};
        l.barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &barrier, 1);
        l.copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(target.texture.get()),
                            rhi::RenderTextureCopyLocation::PlacedFootprint(
                                staging.get(), rhi::RenderFormat::R32_FLOAT, width, rows, 1, width));
    });
    std::vector<uint8_t> bytes(1 << 16);
    const ConsoleMemory memory{bytes.data(), bytes.size()};
    {
        RenderWorkerExecution execution(worker.get());
        pool.queueReadback(worker.get(), target, width, 0, rows, 2, 5, 0, 0, *shaders);
    }
    ASSERT_EQ(copyReadbackToRAM(pool, memory, 0x1000, width, 2, 0, rows), uint64_t(width) * rows * 2);
    std::vector<uint8_t> encoded(width * rows * 2);
    readConsoleBytes(memory, 0x1000, encoded.size(), encoded.data());
    for (uint32_t i = 0; i < depths.size(); ++i) {
        const uint16_t word = uint16_t(encoded[i * 2] << 8 | encoded[i * 2 + 1]);
        // Covers the clamp as well: depth 1.5 must encode to the same word as 1.0.
        ASSERT_EQ(word, test::referenceDepthWord(depths[i])) << "depth " << depths[i];
    }
}

// Rows decoded from further down (a target taking only the rows below those it holds) land where the
// framebuffer has them: the next decode of the whole framebuffer compares each pixel with its own bytes,
// and finds only what really changed.
TEST_F(FramebufferGpu, RowsDecodedFromFurtherDownKeepEveryPixelComparedWithItsOwn) {
    // Rows 5 to 7 are decoded a second time on their own, after the whole image.
    constexpr uint32_t width = 64, rows = 8, first = 5;
    const uint64_t rb = imageRowBytes(width, 2);
    std::vector<uint8_t> stream(rb * rows);
    for (size_t i = 0; i < stream.size(); i++) {
        // Bytes five rows apart differ by 128, since 640 * 7 leaves 128 modulo 256. If rows 5 to 7
        // landed on rows 0 to 2, the later full decode would therefore see changes.
        stream[i] = uint8_t(i * 7 + 3);
    }
    FramebufferChangePool changes;
    BufferPool pool;
    RenderWorkerExecution execution(worker.get());
    FramebufferChange* change = changes.use(worker.get(), ChangeType::Color, width, rows);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), true, *shaders),
              width * rows);
    // The source pointer moves down by the same five rows as the destination. The count is forced,
    // so all 64 * 3 = 192 pixels are reported although their bytes are the same.
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows - first, first, 2, 0, stream.data() + first * rb,
                          true, *shaders),
              width * (rows - first));
    // Counting is no longer forced, so 0 means that each row was compared with its own earlier
    // bytes.
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *shaders), 0u);
    stream[2 * rb + 9] ^= 1; // a byte of pixel 4 in row 2
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *shaders), 1u);
}

TEST_F(FramebufferGpu, DecodeCountsOnlyChangedPixels) {
    constexpr uint32_t width = 320, rows = 2;
    std::vector<uint8_t> stream(imageRowBytes(width, 2) * rows, 0x42);
    FramebufferChangePool changes;
    BufferPool pool;
    FramebufferChange* change = nullptr;
    {
        RenderWorkerExecution execution(worker.get());
        change = changes.use(worker.get(), ChangeType::Color, width, rows);
    }
    ASSERT_NE(change, nullptr);
    // Held by pointer so that the execution can be ended in the middle of the test.
    auto frame = std::make_unique<RenderWorkerExecution>(worker.get());
    // Nothing has been decoded into this change yet, so all 640 pixels count as changed even
    // without forcing.
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *shaders),
              width * rows);
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *shaders), 0u);
    // Pixels are two bytes wide, so byte 401 is the low half of pixel 200. The next decode must
    // report one pixel, whichever of its bytes changed.
    stream[401] ^= 1; // one byte of pixel 200
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *shaders), 1u);
    // The bytes are the same as in the decode before, yet the forced one reports all 640 pixels.
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), true, *shaders),
              width * rows);
    // After a frame reset the CPU copy is gone: the GPU compares with the kept slot and counts.
    frame.reset();
    // The old execution was ended first: assigning directly would construct the new one while the
    // old was still open. The pool is reset after that, when the frame that used its buffers is
    // over.
    frame = std::make_unique<RenderWorkerExecution>(worker.get());
    pool.reset();
    // Byte 0 belongs to pixel 0 and byte 3 to pixel 1, so two pixels differ from what was decoded
    // before.
    stream[0] ^= 0x80;
    stream[3] ^= 0x01;
    EXPECT_EQ(pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), false, *shaders), 2u);
}

TEST_F(FramebufferGpu, ChangePoolRoundsSizesAndReusesAfterReset) {
    FramebufferChangePool pool;
    // Sizes are rounded up: width 1 becomes 32 and height 33 becomes 64.
    FramebufferChange* first = pool.use(worker.get(), ChangeType::Color, 1, 33);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 32u);
    EXPECT_EQ(first->height, 64u);
    // 30x40 rounds to the same 32x64, but the first change is still in use, so a separate one must
    // be returned.
    FramebufferChange* second = pool.use(worker.get(), ChangeType::Color, 30, 40);
    EXPECT_NE(second, first);
    pool.reset();
    // After a reset the existing change of the same rounded size is handed out again instead of a
    // new allocation.
    EXPECT_EQ(pool.use(worker.get(), ChangeType::Color, 32, 64), first);
    EXPECT_EQ(pool.use(worker.get(), ChangeType::Color, 100000, 2), nullptr); // refused, not allocated
}

TEST_F(FramebufferGpu, TargetsRefuseAbsurdSizesAndFramebufferCacheFollowsTheTargets) {
    RenderTarget huge(0x100, TargetUsage::Color, {}, false);
    // resize returns true even though no texture was made. The failure shows in isEmpty and
    // allocationFailed, so the return value alone does not say that the target can be drawn to.
    EXPECT_TRUE(huge.resize(worker.get(), 16384, 16384));
    EXPECT_TRUE(huge.isEmpty());
    EXPECT_TRUE(huge.allocationFailed);

    RenderTarget a(0x1000, TargetUsage::Color, {}, false), b(0x2000, TargetUsage::Color, {}, false);
    ASSERT_TRUE(a.resize(worker.get(), 64, 32));
    ASSERT_TRUE(b.resize(worker.get(), 64, 32));
    // A smaller size changes nothing and returns false: a target keeps the largest width and
    // height it was given.
    EXPECT_FALSE(a.resize(worker.get(), 64, 16));
    EXPECT_TRUE(a.resize(worker.get(), 32, 48)); // grows the height only
    EXPECT_EQ(a.width, 64u);
    EXPECT_EQ(a.height, 48u);

    RenderFramebufferCache cache(device);
    const RenderFramebufferKey key{{0x1000, 64, 2, 1}, {}, 0};
    RenderFramebufferCache::Entry* entry = cache.get(key, &a, nullptr);
    // Remembers the built framebuffer, so that the second lookup can be shown to return the same
    // object instead of building another.
    const rhi::RenderFramebuffer* built = entry->framebuffer.get();
    EXPECT_EQ(cache.get(key, &a, nullptr)->framebuffer.get(), built);
    // The same key naming another target, or the same target after its texture was re-created, must not
    // hand out the old framebuffer.
    EXPECT_EQ(cache.get(key, &b, nullptr)->colorTarget, &b);
    // Widening b re-creates its texture and so changes its revision. The key and the target
    // pointer are still the same, which leaves the revision as the sign that the cached
    // framebuffer is stale.
    ASSERT_TRUE(b.resize(worker.get(), 128, 32));
    EXPECT_EQ(cache.get(key, &b, nullptr)->colorRevision, b.textureRevision);
    // Size 0 also shows that the rebuilds above replaced the entry under its key: one left over
    // for target a would still be counted.
    cache.removeTarget(&b);
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(FramebufferGpu, RAMChecksPatchTargetsAndDiscardMostlyRewrittenFramebuffers) {
    // A 320x240 16-bit framebuffer drawn on the GPU: 153600 drawn bytes.
    constexpr uint32_t address = 0x10000, width = 320, height = 240;
    // 1 MiB leaves room on both sides of the framebuffer, which spans 0x10000 to 0x35800.
    std::vector<uint8_t> bytes(1 << 20);
    const ConsoleMemory memory{bytes.data(), bytes.size()};
    for (uint32_t i = 0; i < width * height * 2; ++i) {
        bytes[(address + i) ^ 3] = uint8_t(i * 13);
    }
    FramebufferManager manager;
    RenderTargetManager targets;
    Framebuffer& entry = manager.get(address, 2, width, height);
    // Set by hand in place of real drawing. The discard limit is a quarter of this figure, 153600
    // / 4 = 38400 bytes.
    entry.drawnBytes = width * height * 2;
    entry.lastWriteType = FramebufferWriteType::Color;
    RenderTarget* target = targets.get({address, width, 2, 1});
    FramebufferChangePool pool;
    std::vector<uint8_t> stream(entry.drawnBytes);
    readConsoleBytes(memory, address, stream.size(), stream.data());
    {
        // The pair's upload at binding time: the whole framebuffer, decoded and drawn into its target.
        RenderWorkerExecution execution(worker.get());
        ASSERT_TRUE(target->resize(worker.get(), width, height));
        target->clearColorTarget(worker.get());
        // Makes the entry's change from the bytes now in memory. The first check below relies on
        // memory and these bytes being equal.
        FramebufferChange* change = entry.makeChangeFromBytes(worker.get(), pool, FramebufferWriteType::Color,
                                                              0, stream.data(), 0, height, *shaders);
        ASSERT_NE(change, nullptr);
        target->copyFromChanges(worker.get(), *change, width, height, 0, *shaders);
    }

    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discarded;
    Framebuffer* checked[] = {&entry};
    // Runs one RAM check and applies the resulting operations to the targets in the same
    // execution. Both lists are reused between calls, and the last call expects no operations
    // after the second one left one, so the check has to replace their contents, not append.
    auto check = [&] {
        RenderWorkerExecution execution(worker.get());
        manager.checkRAMChanges(worker.get(), checked, 1, pool, memory, true, operations, discarded,
                                *shaders);
        for (const FramebufferOperation& operation : operations) {
            manager.uploadChanges(worker.get(), pool, RAMUploadList(), *shaders, {operation}, targets, 0, 1);
        }
    };

    check();
    EXPECT_TRUE(operations.empty()) << "unchanged memory makes no operation";

    // The game's CPU rewrites 19199 pixels (38398 bytes): below a quarter of the drawn bytes, so the
    // change is patched into the target, where it shows.
    for (uint32_t p = 0; p < 19199; ++p) {
        // Flips the high byte of each pixel. The low byte stays as it was, yet the expected count
        // is 19199 * 2 = 38398, because a changed pixel counts with both its bytes.
        bytes[(address + p * 2) ^ 3] ^= 0xFF;
    }
    check();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, FramebufferOperationType::RAMChange);
    EXPECT_EQ(entry.changedBytes, 38398u);
    EXPECT_TRUE(discarded.empty());
    // Memory has changed since the stream was taken, so it is read again before the target is
    // compared with the new picture.
    readConsoleBytes(memory, address, stream.size(), stream.data());
    EXPECT_EQ(readTarget(*target, width, height), test::referenceImage(stream, width, height, 0, 2));

    // One pixel more reaches 38400 changed bytes: the framebuffer is discarded instead.
    bytes[(address + 100000) ^ 3] ^= 0xFF;
    // Byte 100000 belongs to pixel 50000, which the loop above did not touch. Its two bytes bring
    // the total to 38398 + 2 = 38400, so changes add up across checks and reaching the limit
    // exactly is enough to discard.
    check();
    EXPECT_TRUE(operations.empty());
    EXPECT_EQ(discarded, std::vector<uint32_t>{address});
}

TEST_F(FramebufferGpu, ChangesFromUploadsAndReadbacksStayInsideConsoleMemory) {
    // A framebuffer whose rows run past the end of a 64 KiB console memory.
    std::vector<uint8_t> bytes = randomMemory(5);
    const ConsoleMemory memory{bytes.data(), bytes.size()};
    const std::vector<uint8_t> original = bytes;
    // From 0xFF02 to the end at 0x10000 there are 254 bytes. The second row is thus cut short by
    // two bytes but still counts as a row to decode.
    constexpr uint32_t address = 0xFF02, width = 64, height = 8; // 128-byte rows, 2 of them inside
    FramebufferManager manager;
    Framebuffer& entry = manager.get(address, 2, width, height);
    entry.drawnBytes = width * height * 2;
    RAMUploadList uploads;
    manager.copyRAMRanges(uploads, memory, 0);
    FramebufferChangePool pool;
    RenderTarget target(address, TargetUsage::Color, {}, false);
    {
        RenderWorkerExecution execution(worker.get());
        ASSERT_TRUE(target.resize(worker.get(), width, height));
        target.clearColorTarget(worker.get());
        FramebufferChange* change = entry.makeChangeFromUpload(
            worker.get(), uploads, pool, FramebufferWriteType::Color, 0, 0, 0, height, *shaders);
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->rows, 2u) << "only the rows inside memory are decoded";
        // Draws change->rows rather than height, because the change holds no pixels for the rows
        // beyond memory.
        target.copyFromChanges(worker.get(), *change, width, change->rows, 0, *shaders);
        entry.queueReadback(worker.get(), target, width, 0, height, 0, 0, *shaders);
    }
    // All eight rows were queued, 1024 bytes, but 254 may be written.
    EXPECT_EQ(entry.copyReadbackToRAM(memory, width, 0, height), 0x10000u - address);
    EXPECT_EQ(bytes, original) << "the readback writes back what was read and nothing past the end";
    EXPECT_EQ(entry.makeChangeFromUpload(worker.get(), uploads, pool, FramebufferWriteType::Color, 0, 0, 1,
                                         height, *shaders),
              nullptr)
        << "no upload at that row's address";
}

// A game that points its colour image at its depth buffer sees the depth words as RGBA5551 pixels: a
// colour target of depth words converts into depth and back without changing a bit, at one sample and
// multisampled, and a cleared depth target shows 1.0 as 0xFFFC. A depth target reads back the same words
// itself, multisampled too (from its first sample: it keeps no resolved copy).
TEST_F(FramebufferGpu, DepthAndColourFormsConvertBothWaysBitExact) {
    constexpr uint32_t width = 37, rows = 6;
    std::vector<uint8_t> stream(imageRowBytes(width, 2) * rows);
    std::mt19937 random(11);
    for (size_t i = 0; i < stream.size(); i += 2) {
        // The two low bits are cleared because a depth word carries nothing there and the encoder
        // writes zeros, so other values could not survive the trip. The first word is the largest
        // depth, the rest are random.
        const uint16_t word = i == 0 ? 0xFFFC : uint16_t(random() & 0xFFFC);
        stream[i] = uint8_t(word >> 8);
        stream[i + 1] = uint8_t(word);
    }
    const std::vector<uint8_t> cleared = [&] {
        // The picture expected of a cleared depth target: the word 0xFFFC for every pixel, high
        // byte first.
        std::vector<uint8_t> words(stream.size());
        for (size_t i = 0; i < words.size(); i += 2) {
            words[i] = 0xFF;
            words[i + 1] = 0xFC;
        }
        return words;
    }();
    for (const uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        rhi::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        // The shader set has to match the sample count before any target of that count is drawn.
        // The set is shared by both passes, and the test puts it back to one sample at the end.
        ASSERT_TRUE(shaders->setupMultisampled(device, multisampling));
        FramebufferChangePool changes;
        BufferPool pool;
        RenderTarget colour(0x1000, TargetUsage::Color, multisampling, false);
        RenderTarget depth(0x2000, TargetUsage::Depth, multisampling, false);
        RenderTarget back(0x3000, TargetUsage::Color, multisampling, false);
        auto readBack = [&](RenderTarget& target, uint32_t fmt = 0) {
            return readBackWords(pool, target, width, rows, fmt);
        };
        {
            RenderWorkerExecution execution(worker.get());
            for (RenderTarget* target : {&colour, &depth, &back}) {
                ASSERT_TRUE(target->resize(worker.get(), width, rows));
            }
            depth.clearDepthTarget(worker.get());
            // Shows the cleared depth through a colour target before the real picture is drawn, so
            // the clear value is checked on its own.
            back.copyFromTarget(worker.get(), &depth, 0, 0, width, rows, *shaders);
        }
        EXPECT_EQ(readBack(back), cleared);
        {
            RenderWorkerExecution execution(worker.get());
            FramebufferChange* change = changes.use(worker.get(), ChangeType::Color, width, rows);
            ASSERT_NE(change, nullptr);
            pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), true, *shaders);
            colour.clearColorTarget(worker.get());
            colour.copyFromChanges(worker.get(), *change, width, rows, 0, *shaders);
            // The stream goes from colour to depth and on to the second colour target. Depth still
            // holds 1.0 from the clear and back holds the picture of it, so a copy that drew
            // nothing would be noticed.
            depth.copyFromTarget(worker.get(), &colour, 0, 0, width, rows, *shaders);
            back.copyFromTarget(worker.get(), &depth, 0, 0, width, rows, *shaders);
            // The shader set resolves by drawing (the readback would otherwise use the device's resolve).
            back.resolveTarget(worker.get(), *shaders, false);
            EXPECT_EQ(back.resolvePending, samples == 1); // nothing to resolve at one sample
        }
        // Compares whole words, so the alpha bit and the lowest bits of each channel have to
        // survive both conversions.
        EXPECT_EQ(readBack(back), stream);
        // A resolved copy exists just for the multisampled pass. At one sample the target's own
        // texture is read.
        EXPECT_EQ(back.resolvedTexture != nullptr, samples > 1);
        constexpr uint32_t kDepthFormat = 5;
        // Reads the depth target directly in the depth format, without going through a colour
        // target, and must yield the same words.
        EXPECT_EQ(readBack(depth, kDepthFormat), stream);
    }
    ASSERT_TRUE(shaders->setupMultisampled(device, {}));
}

// A multisampled colour target is shown through a single-sampled one it resolves into, by a draw or by the
// device: the picture comes over unchanged, over the source's size.
TEST_F(FramebufferGpu, MultisampledTargetResolvesIntoASingleSampledOne) {
    constexpr uint32_t width = 23, rows = 5;
    std::vector<uint8_t> stream(imageRowBytes(width, 2) * rows);
    std::mt19937 random(5);
    for (size_t i = 0; i < stream.size(); i += 2) {
        // Setting the lowest bit makes every pixel's alpha 1, while the colour bits stay random.
        const uint16_t word = uint16_t(random() | 1); // opaque RGBA5551
        stream[i] = uint8_t(word >> 8);
        stream[i + 1] = uint8_t(word);
    }
    rhi::RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    ASSERT_TRUE(shaders->setupMultisampled(device, multisampling));
    for (const bool byDevice : {false, true}) {
        SCOPED_TRACE(byDevice ? "by the device" : "by a draw");
        // Pools and targets are new in each pass, so the second way of resolving cannot pass on
        // the picture left by the first.
        FramebufferChangePool changes;
        BufferPool pool;
        // Both targets carry the same console address but are separate objects with their own
        // textures, one with four samples and one with a single sample.
        RenderTarget source(0x1000, TargetUsage::Color, multisampling, false);
        RenderTarget shown(0x1000, TargetUsage::Color, {}, false);
        {
            RenderWorkerExecution execution(worker.get());
            ASSERT_TRUE(source.resize(worker.get(), width, rows));
            // Grown by an earlier, larger picture: the resolve covers the source's rows and columns.
            ASSERT_TRUE(shown.resize(worker.get(), width + 9, rows + 4));
            FramebufferChange* change = changes.use(worker.get(), ChangeType::Color, width, rows);
            ASSERT_NE(change, nullptr);
            pool.decode(worker.get(), *change, width, rows, 0, 2, 0, stream.data(), true, *shaders);
            source.clearColorTarget(worker.get());
            source.copyFromChanges(worker.get(), *change, width, rows, 0, *shaders);
            // The source is cleared, drawn and resolved in one execution, in that order, so the
            // resolve picks up the finished picture.
            shown.resolveFromTarget(worker.get(), &source, *shaders, byDevice);
        }
        // Reads back the source's 23x5 pixels out of the larger 32x9 target. A resolve that
        // stretched the picture or shifted it would change these words.
        EXPECT_EQ(readBackWords(pool, shown, width, rows), stream);
    }
    ASSERT_TRUE(shaders->setupMultisampled(device, {}));
}

// Depth images from console memory draw into depth targets: the words come back through the colour form.
TEST_F(FramebufferGpu, DepthChangesDrawIntoDepthTargets) {
    constexpr uint32_t width = 19, rows = 3;
    std::vector<uint8_t> stream(imageRowBytes(width, 2) * rows);
    for (size_t i = 0; i < stream.size(); i += 2) {
        // The multiplier scatters the bits of i, and the mask clears the two low bits a depth word
        // does not carry. i = 0 gives word 0, the nearest depth; i = 2 gives 0xF360.
        const uint16_t word = uint16_t((i * 2654435761u) & 0xFFFC);
        stream[i] = uint8_t(word >> 8);
        stream[i + 1] = uint8_t(word);
    }
    FramebufferChangePool changes;
    BufferPool pool;
    RenderTarget depth(0x2000, TargetUsage::Depth, {}, false);
    RenderTarget colour(0x1000, TargetUsage::Color, {}, false);
    {
        RenderWorkerExecution execution(worker.get());
        ASSERT_TRUE(depth.resize(worker.get(), width, rows));
        ASSERT_TRUE(colour.resize(worker.get(), width, rows));
        FramebufferChange* change = changes.use(worker.get(), ChangeType::Depth, width, rows);
        ASSERT_NE(change, nullptr);
        // Decoded in format 5 into a Depth change, so the values reach the depth target as depths
        // and not as colours.
        pool.decode(worker.get(), *change, width, rows, 0, 2, 5, stream.data(), true, *shaders);
        // The clear sets all depths to 1.0 first. The changes must then replace them, including
        // the nearest depth from the first word.
        depth.clearDepthTarget(worker.get());
        depth.copyFromChanges(worker.get(), *change, width, rows, 0, *shaders);
        colour.copyFromTarget(worker.get(), &depth, 0, 0, width, rows, *shaders);
        // Queued in the same execution, after the draws it depends on.
        pool.queueReadback(worker.get(), colour, width, 0, rows, 2, 0, 0, 0, *shaders);
    }
    std::vector<uint8_t> bytes(1 << 16);
    const ConsoleMemory memory{bytes.data(), bytes.size()};
    ASSERT_EQ(copyReadbackToRAM(pool, memory, 0x200, width, 2, 0, rows), stream.size());
    std::vector<uint8_t> words(stream.size());
    readConsoleBytes(memory, 0x200, words.size(), words.data());
    EXPECT_EQ(words, stream);
}

// Downsampling averages whole boxes of the target; sizes below the factor still give one texel.
TEST_F(FramebufferGpu, DownsampleAveragesBoxesOfTheTarget) {
    struct Case {
        uint32_t width, rows, factor;
    };
    // 6x5 by 2 gives 3x2 and leaves the fifth row out, 9x9 by 3 divides evenly, and 2x3 by 4 is
    // smaller than the box in both directions.
    for (const Case c : {Case{6, 5, 2}, Case{9, 9, 3}, Case{2, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.rows << " by " << c.factor);
        std::vector<uint8_t> stream(imageRowBytes(c.width, 3) * c.rows);
        std::mt19937 random(c.width * 31 + c.factor);
        for (uint8_t& b : stream) {
            b = uint8_t(random());
        }
        FramebufferChangePool changes;
        BufferPool pool;
        RenderTarget target(0x1000, TargetUsage::Color, {}, false);
        // Has to be set before downsampleTarget, which takes no factor as an argument.
        target.downsampleMultiplier = c.factor;
        {
            RenderWorkerExecution execution(worker.get());
            ASSERT_TRUE(target.resize(worker.get(), c.width, c.rows));
            FramebufferChange* change = changes.use(worker.get(), ChangeType::Color, c.width, c.rows);
            ASSERT_NE(change, nullptr);
            // Uses 32-bit pixels, whose four bytes are the channels themselves, so the averages
            // are taken over full 8-bit values.
            pool.decode(worker.get(), *change, c.width, c.rows, 0, 3, 0, stream.data(), true, *shaders);
            target.copyFromChanges(worker.get(), *change, c.width, c.rows, 0, *shaders);
            target.downsampleTarget(worker.get(), *shaders, false);
        }
        // The division drops an incomplete box at the edge, and the maximum keeps 2 / 4 = 0 from
        // giving an empty texture.
        const uint32_t dw = std::max(c.width / c.factor, 1u), dh = std::max(c.rows / c.factor, 1u);
        ASSERT_NE(target.downsampledTexture, nullptr);
        EXPECT_EQ(target.downsampledTextureMultiplier, c.factor);
        const auto got =
            readTexture(target.downsampledTexture.get(), dw, dh, rhi::RenderFormat::R8G8B8A8_UNORM);
        const std::vector<Rgba8> source = test::referenceImage(stream, c.width, c.rows, 0, 3);
        for (uint32_t y = 0; y < dh; ++y) {
            for (uint32_t x = 0; x < dw; ++x) {
                for (uint32_t channel = 0; channel < 4; ++channel) {
                    double sum = 0;
                    for (uint32_t j = 0; j < c.factor; ++j) {
                        for (uint32_t i = 0; i < c.factor; ++i) {
                            // Positions past the edge repeat the last texel. For 2x3 by 4 the
                            // columns read are 0, 1, 1, 1 and the rows 0, 1, 2, 2, so edge texels
                            // weigh more.
                            const uint32_t sx = std::min(x * c.factor + i, c.width - 1);
                            const uint32_t sy = std::min(y * c.factor + j, c.rows - 1);
                            const Rgba8& p = source[size_t(sy) * c.width + sx];
                            sum += (&p.r)[channel];
                        }
                    }
                    // Divides by the full box size even at the edge, since repeated texels were
                    // added to the sum as well.
                    const double want = sum / (c.factor * c.factor);
                    const double value = got[(size_t(y) * dw + x) * 4 + channel];
                    // The texture stores whole steps of 1/255 while the average can be fractional,
                    // so a difference of up to one step is accepted.
                    EXPECT_NEAR(value, want, 1.0) << "texel " << x << "," << y << " channel " << channel;
                }
            }
        }
    }
}

} // namespace
} // namespace RO64
