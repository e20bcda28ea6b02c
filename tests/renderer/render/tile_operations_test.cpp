// Framebuffer tile copies and reinterpretations: a framebuffer drawn in one frame is read back as a
// texture in the next, as a copy and reinterpreted at another pixel size (through a palette, and without
// the palette it names), and the pixels equal what the framebuffer's bytes say; then the sizes, ids and
// failure rules of the preparation steps.
#include "renderer/draw/tile_operations.h"
#include "renderer/render/render_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace RO64::test {
namespace {

using rhi::test::Rgba;

constexpr uint32_t kSourceAddress = 0x300000;
constexpr uint32_t kSourceWidth = 32, kSourceHeight = 16;
constexpr uint64_t kPaletteHash = 0x77, kMissingPaletteHash = 0x88;

Rgba expand5551(uint16_t c) {
    auto five = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    return {five((c >> 11) & 31), five((c >> 6) & 31), five((c >> 1) & 31), uint8_t((c & 1) ? 255 : 0)};
}

FixedPointRect pixels(int32_t l, int32_t t, int32_t r, int32_t b) {
    return {l * 4, t * 4, r * 4, b * 4};
}

// The source framebuffer: 4 × 4 cells of distinct 16-bit colours, so every byte of a row differs from
// its neighbours.
uint16_t cellColor(uint32_t x, uint32_t y) {
    const uint32_t cell = (y / 4) * 8 + x / 4;
    return uint16_t(((cell * 0x9E37u + 0x1234u) & 0xFFFEu) | (cell & 1));
}

uint16_t paletteEntry(uint32_t n) {
    return uint16_t((n * 0x0123u + 0x4567u) | 1u);
}

// Palettes by hash: a texture-memory image with 16-bit entries at 0x800 + 8n.
class PaletteSource : public TableTextureSource {
public:
    const rhi::RenderTexture* palette = nullptr;
    const rhi::RenderTexture* paletteTexture(uint64_t hash, uint64_t) override {
        return hash == kPaletteHash ? palette : nullptr;
    }
};

class TileOperationsTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        work = std::make_unique<FramebufferTileWork>(device, false);
        ASSERT_TRUE(work->isValid());
        manager.tileOperations = work.get();
    }
    void TearDown() override {
        framebuffers->clear();
        manager.clearTileCopies();
        work.reset();
        source.reset();
        RenderFixture::TearDown();
    }

    // Draws the cells into a 16-bit framebuffer at kSourceAddress and registers it with the managers.
    void drawSource() {
        SceneBuilder scene(kSourceWidth, kSourceHeight, 2);
        for (uint32_t y = 0; y < kSourceHeight; y += 4) {
            for (uint32_t x = 0; x < kSourceWidth; x += 4) {
                const uint32_t c = cellColor(x, y);
                scene.fill(pixels(int32_t(x), int32_t(y), int32_t(x + 4), int32_t(y + 4)), (c << 16) | c);
            }
        }
        render(scene);
        source = std::move(color);
        manager.get(kSourceAddress, 2, kSourceWidth, kSourceHeight);
        targets.setTarget({kSourceAddress, kSourceWidth, 2, 1}, source.get());
    }

    FramebufferTileKey region(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const {
        FramebufferTileKey key;
        key.address = kSourceAddress;
        key.siz = 2;
        key.left = left;
        key.top = top;
        key.right = right;
        key.bottom = bottom;
        key.lineWidth = kSourceWidth;
        return key;
    }

    void runOperations(const std::vector<FramebufferOperation>& operations) {
        std::vector<RenderTarget*> resized;
        work->resetFrame();
        manager.performOperationsAndUploadChanges(worker.get(), manager.changePool, uploads, *shaders,
                                                  operations, targets, ResolutionScale(), 0, 1, resized);
    }

    std::unique_ptr<FramebufferTileWork> work;
    FramebufferManager manager;
    RenderTargetManager targets;
    RAMUploadList uploads;
    std::unique_ptr<RenderTarget> source;
    size_t draws = 0;
};

RDPTile tileOf(uint32_t width, uint32_t height) {
    RDPTile tile;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = float(width - 1);
    tile.lrt = float(height - 1);
    tile.cms = tile.cmt = 2;
    return tile;
}

// One frame reads a region of a 16-bit framebuffer as a copy and as texels of other sizes and formats:
// 4- and 8-bit intensity, intensity-alpha, colour indices through a palette (4-bit ones through palette
// 3), colour indices whose palette the texture source does not have (read as intensity; the dispatch
// binds the palette stand-in, so the validation layer sees no unwritten binding), and 32-bit colour.
TEST_F(TileOperationsTest, CopiesAndReinterpretationsShowTheFramebufferBytes) {
    drawSource();
    std::vector<uint8_t> paletteBytes(4096, 0);
    for (uint32_t n = 0; n < 256; n++) {
        paletteBytes[0x800 + 8 * n] = uint8_t(paletteEntry(n) >> 8);
        paletteBytes[0x800 + 8 * n + 1] = uint8_t(paletteEntry(n));
    }
    auto palette = tmemTexture(paletteBytes);
    PaletteSource palettes;
    palettes.palette = palette.get();
    work->setTextureSource(&palettes);

    constexpr uint32_t kLeft = 4, kTop = 2, kWidth = 16, kHeight = 8;
    const uint64_t copyId = manager.findTileCopyId(kWidth, kHeight);
    struct Reading {
        const char* name;
        uint8_t siz, fmt;
        uint64_t paletteHash;
        uint32_t palette;
    };
    const Reading readings[] = {
        {"I8", 1, 4, 0, 0},
        {"IA8", 1, 3, 0, 0},
        {"CI8", 1, 2, kPaletteHash, 0},
        {"CI8, palette missing", 1, 2, kMissingPaletteHash, 0},
        {"I4", 0, 4, 0, 0},
        {"CI4, palette 3", 0, 2, kPaletteHash, 3},
        {"RGBA32", 3, 0, 0, 0},
    };
    std::vector<FramebufferOperation> operations = {
        FramebufferOperation::makeTileCopy(copyId, region(kLeft, kTop, kLeft + kWidth, kTop + kHeight))};
    std::vector<uint64_t> readingIds;
    // Texels per row of each reading: 16 bits per framebuffer pixel.
    auto widthOf = [&](const Reading& r) { return kWidth * 16 / (4u << r.siz); };
    for (const Reading& r : readings) {
        readingIds.push_back(manager.findTileCopyId(widthOf(r), kHeight));
        operations.push_back(FramebufferOperation::makeTileReinterpretation(
            copyId, 2, 0, readingIds.back(), r.siz, r.fmt, 1, 1, 0, ~uint64_t(0), r.paletteHash, r.palette));
    }

    // The copy at the top, each reading in a band of its own below it.
    constexpr uint32_t kSceneWidth = 64, kBand = 9;
    SceneBuilder scene(kSceneWidth, kBand * 8, 3);
    scene.copyRect(pixels(0, 0, kWidth, kHeight), tileOf(kWidth, kHeight), copyId, 0, 0, float(kWidth),
                   float(kHeight), nullptr, true);
    for (uint32_t i = 0; i < readingIds.size(); i++) {
        const int32_t top = int32_t(kBand * (i + 1)), width = int32_t(widthOf(readings[i]));
        scene.copyRect(pixels(0, top, width, top + int32_t(kHeight)), tileOf(uint32_t(width), kHeight),
                       readingIds[i], 0, 0, float(width), float(kHeight), nullptr, true);
    }
    FrameExtras extras;
    extras.framebufferManager = &manager;
    extras.beforeDraws = [&] { runOperations(operations); };
    const std::vector<uint8_t> image = render(scene, extras, 1.0f, &palettes);

    EXPECT_EQ(work->lastCopyCount(), 1u);
    ASSERT_EQ(work->lastReinterpretations().size(), std::size(readings));
    for (size_t i = 0; i < std::size(readings); i++) {
        const TileReinterpretConstants& c = work->lastReinterpretations()[i];
        EXPECT_EQ(c.width, widthOf(readings[i]));
        EXPECT_EQ(c.height, kHeight);
        EXPECT_EQ(c.pixelScale, std::pow(2.0f, float(readings[i].siz) - 2.0f));
        EXPECT_EQ(c.palettePlusOne, readings[i].paletteHash == kPaletteHash ? readings[i].palette + 1 : 0u);
    }

    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            wrong +=
                rhi::test::pixelAt(image, kSceneWidth, x, y) != expand5551(cellColor(kLeft + x, kTop + y));
        }
    }
    EXPECT_EQ(wrong, 0) << "copy";
    for (uint32_t i = 0; i < readingIds.size(); i++) {
        const Reading& r = readings[i];
        SCOPED_TRACE(r.name);
        const uint32_t bits = 4u << r.siz;
        wrong = 0;
        for (uint32_t y = 0; y < kHeight; y++) {
            // The row as the console holds it: 16-bit pixels, most significant bits first.
            auto bitsAt = [&](uint32_t first, uint32_t count) {
                uint32_t v = 0;
                for (uint32_t b = first; b < first + count; b++) {
                    const uint16_t c = cellColor(kLeft + b / 16, kTop + y);
                    v = (v << 1) | ((c >> (15 - b % 16)) & 1u);
                }
                return v;
            };
            for (uint32_t x = 0; x < widthOf(r); x++) {
                const uint32_t v = bitsAt(x * bits, bits);
                Rgba want;
                if (r.fmt == 2 && r.paletteHash == kPaletteHash) {
                    want = expand5551(paletteEntry(r.siz == 0 ? r.palette * 16 + v : v));
                } else if (r.siz == 3) {
                    want = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
                } else if (r.fmt == 3) {
                    want = {uint8_t((v >> 4) * 17), uint8_t((v >> 4) * 17), uint8_t((v >> 4) * 17),
                            uint8_t((v & 15) * 17)};
                } else {
                    const uint8_t i8 = uint8_t(r.siz == 0 ? v * 17 : v);
                    want = {i8, i8, i8, i8};
                }
                wrong += rhi::test::pixelAt(image, kSceneWidth, x, kBand * (i + 1) + y) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A framebuffer drawn last as a depth image is read as its depth words: the region the game modified is
// converted from the depth target before the copy, and the copy shows each word as a 16-bit colour.
TEST_F(TileOperationsTest, DepthImagesReadAsTheirDepthWords) {
    constexpr uint32_t kDepthAddress = 0x380000;
    const uint16_t words[4] = {0x0004, 0x3FFC, 0x8A48, 0xFFFC};
    SceneBuilder depthScene(kSourceWidth, kSourceHeight, 2);
    for (uint32_t i = 0; i < 4; i++) {
        const int32_t left = int32_t(i * kSourceWidth / 4);
        depthScene.fill(pixels(left, 0, left + int32_t(kSourceWidth / 4), int32_t(kSourceHeight)),
                        (uint32_t(words[i]) << 16) | words[i]);
    }
    render(depthScene, 1.0f, nullptr, false, false);
    std::unique_ptr<RenderTarget> depthSource = std::move(depth);
    Framebuffer& entry = manager.get(kDepthAddress, 2, kSourceWidth, kSourceHeight);
    entry.lastWriteType = FramebufferWriteType::Depth;
    entry.usedAsDepth = true;
    entry.modifiedBounds = pixels(0, 0, int32_t(kSourceWidth), int32_t(kSourceHeight));
    targets.setTarget({kDepthAddress, kSourceWidth, 2, 2}, depthSource.get());

    FramebufferTileKey key = region(0, 0, kSourceWidth, kSourceHeight);
    key.address = kDepthAddress;
    const uint64_t id = manager.findTileCopyId(kSourceWidth, kSourceHeight);
    SceneBuilder scene(kSourceWidth, kSourceHeight, 3);
    scene.copyRect(pixels(0, 0, kSourceWidth, kSourceHeight), tileOf(kSourceWidth, kSourceHeight), id, 0, 0,
                   float(kSourceWidth), float(kSourceHeight), nullptr, true);
    FrameExtras extras;
    extras.framebufferManager = &manager;
    extras.beforeDraws = [&] { runOperations({FramebufferOperation::makeTileCopy(id, key)}); };
    const std::vector<uint8_t> image = render(scene, extras);
    EXPECT_EQ(entry.lastWriteType, FramebufferWriteType::None);
    int wrong = 0;
    for (uint32_t y = 0; y < kSourceHeight; y++) {
        for (uint32_t x = 0; x < kSourceWidth; x++) {
            wrong += rhi::test::pixelAt(image, kSourceWidth, x, y) != expand5551(words[x * 4 / kSourceWidth]);
        }
    }
    EXPECT_EQ(wrong, 0);
    framebuffers->clear();
    depthSource.reset();
}

// All tile copies of a pair are one batch: one pipeline for the copies and one for the reinterpretations,
// a source's set bound once, one draw per copy and one dispatch per reinterpretation.
TEST_F(TileOperationsTest, TileWorkOfAPairIsOneBatch) {
    drawSource();
    std::vector<FramebufferOperation> operations;
    for (uint32_t i = 0; i < 3; i++) {
        const uint64_t id = manager.findTileCopyId(8, 8);
        operations.push_back(FramebufferOperation::makeTileCopy(id, region(8 * i, 0, 8 * i + 8, 8)));
        if (i < 2) {
            operations.push_back(FramebufferOperation::makeTileReinterpretation(
                id, 2, 0, manager.findTileCopyId(16, 8), 1, 4, 1, 1, 0, ~uint64_t(0), 0, 0));
        }
    }
    std::unique_ptr<rhi::RenderCommandList> real = std::move(worker->commandList);
    auto* spy = new SpyCommandList(real.get());
    worker->commandList.reset(spy);
    real->begin();
    runOperations(operations);
    real->end();
    const std::vector<std::string> log = spy->log;
    const size_t pipelines = spy->count("pipeline"), draws = spy->count("draw"), sets = spy->count("set 0"),
                 dispatches = spy->count("dispatch 2");
    worker->commandList = std::move(real);
    worker->execute();
    worker->wait();
    EXPECT_EQ(pipelines, 2u);
    EXPECT_EQ(draws, 3u);
    EXPECT_EQ(sets, 1u);
    EXPECT_EQ(dispatches, 2u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "framebuffer"), 3);
}

// A region reaching past the render target's right edge copies what the target holds and no more; one
// lying wholly past it draws nothing (its width would underflow).
TEST_F(TileOperationsTest, RegionsPastTheTargetEdgeCopyOnlyWhatItHolds) {
    drawSource();
    const uint64_t partly = manager.findTileCopyId(16, 8);
    const uint64_t outside = manager.findTileCopyId(8, 8);
    const std::vector<FramebufferOperation> operations = {
        FramebufferOperation::makeTileCopy(partly, region(24, 4, 40, 12)),
        FramebufferOperation::makeTileCopy(outside, region(40, 4, 48, 12)),
    };
    SceneBuilder scene(kSourceWidth, kSourceHeight, 3);
    scene.copyRect(pixels(0, 0, 8, 8), tileOf(8, 8), partly, 0, 0, 8, 8, nullptr, true);
    FrameExtras extras;
    extras.framebufferManager = &manager;
    std::unique_ptr<rhi::RenderCommandList> real;
    SpyCommandList* spy = nullptr;
    extras.beforeDraws = [&] {
        real = std::move(worker->commandList);
        spy = new SpyCommandList(real.get());
        worker->commandList.reset(spy);
        runOperations(operations);
        draws = spy->count("draw");
        worker->commandList = std::move(real);
    };
    const std::vector<uint8_t> image = render(scene, extras);
    EXPECT_EQ(draws, 1u);
    int wrong = 0;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            wrong += rhi::test::pixelAt(image, kSourceWidth, x, y) != expand5551(cellColor(24 + x, 4 + y));
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Sizes of copies: scaled, rounded, at least one pixel, textures in multiples of 32.
TEST_F(TileOperationsTest, CopySizesFollowTheScale) {
    drawSource();
    struct Case {
        const char* name;
        FramebufferTileKey key;
        float scale;
        uint32_t left, top, width, height, textureWidth, textureHeight;
    };
    const Case cases[] = {
        {"17 x 9 at scale 2", region(3, 1, 20, 10), 2.0f, 6, 2, 34, 18, 64, 32},
        {"left edge at scale 2", region(0, 0, 8, 8), 2.0f, 0, 0, 16, 16, 32, 32},
        {"0.4 pixels give one", region(0, 0, 1, 1), 0.4f, 0, 0, 1, 1, 32, 32},
        {"scale 1", region(4, 2, 20, 10), 1.0f, 4, 2, 16, 8, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t id = manager.findTileCopyId(c.key.right - c.key.left, c.key.bottom - c.key.top);
        ResolutionScale scale;
        scale.x = scale.y = c.scale;
        std::vector<RenderTarget*> resized;
        work->prepare(manager, worker.get(), FramebufferOperation::makeTileCopy(id, c.key), scale, targets,
                      resized);
        const FramebufferTileCopy* t = manager.findTileCopy(id);
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->invalid);
        EXPECT_EQ(t->left, c.left);
        EXPECT_EQ(t->top, c.top);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->textureWidth, c.textureWidth);
        EXPECT_EQ(t->textureHeight, c.textureHeight);
        EXPECT_TRUE(t->newTexture);
        EXPECT_NE(t->framebuffer, nullptr);
    }
}

// Reinterpreting to a smaller pixel doubles the width and halves the pixel scale, and the other way round;
// the destination becomes valid even when it was marked invalid before, and the source keeps its state.
TEST_F(TileOperationsTest, ReinterpretationSizesFollowThePixelSizes) {
    drawSource();
    struct Case {
        const char* name;
        uint8_t sourceSiz, destinationSiz;
        uint32_t width;
        float pixelScale;
    };
    const Case cases[] = {{"16 to 8 bits", 2, 1, 32, 0.5f},
                          {"8 to 16 bits", 1, 2, 8, 2.0f},
                          {"16 to 32 bits", 2, 3, 8, 2.0f},
                          {"same size", 2, 2, 16, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t copyId = manager.findTileCopyId(16, 8);
        std::vector<RenderTarget*> resized;
        work->prepare(manager, worker.get(), FramebufferOperation::makeTileCopy(copyId, region(0, 0, 16, 8)),
                      ResolutionScale(), targets, resized);
        const uint64_t id = manager.findTileCopyId(c.width, 8);
        manager.tileCopy(id).invalid = true;
        work->prepare(manager, worker.get(),
                      FramebufferOperation::makeTileReinterpretation(
                          copyId, c.sourceSiz, 0, id, c.destinationSiz, 4, 1, 1, 0, ~uint64_t(0), 0, 0),
                      ResolutionScale(), targets, resized);
        const FramebufferTileCopy& t = *manager.findTileCopy(id);
        EXPECT_FALSE(t.invalid);
        EXPECT_FALSE(manager.findTileCopy(copyId)->invalid);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, 8u);
        EXPECT_EQ(t.pixelScale, c.pixelScale);
        EXPECT_NE(t.texture, nullptr);
    }
}

// Copies whose framebuffer is missing or whose region is inverted, reinterpretations whose source has no
// texture, and copies whose framebuffer went away between preparation and recording are skipped without
// touching anything.
TEST_F(TileOperationsTest, MissingSourcesRecordNothing) {
    drawSource();
    FramebufferTileKey elsewhere = region(0, 0, 8, 8);
    elsewhere.address = 0x380000;
    const uint64_t orphan = manager.findTileCopyId(8, 8);
    const uint64_t inverted = manager.findTileCopyId(8, 8);
    const uint64_t empty = manager.findTileCopyId(8, 8);
    const uint64_t reading = manager.findTileCopyId(16, 8);
    const uint64_t kept = manager.findTileCopyId(8, 8);
    std::vector<RenderTarget*> resized;
    work->prepare(manager, worker.get(), FramebufferOperation::makeTileCopy(kept, region(0, 0, 8, 8)),
                  ResolutionScale(), targets, resized);
    work->prepare(manager, worker.get(), FramebufferOperation::makeTileCopy(inverted, region(8, 0, 0, 8)),
                  ResolutionScale(), targets, resized);
    // The framebuffer goes between preparation and recording.
    manager.destroyFramebuffers({kSourceAddress});

    worker->commandList->begin();
    work->resetFrame();
    const std::vector<FramebufferOperation> operations = {
        FramebufferOperation::makeTileCopy(orphan, elsewhere),
        FramebufferOperation::makeTileCopy(inverted, region(8, 0, 0, 8)),
        FramebufferOperation::makeTileReinterpretation(empty, 2, 0, reading, 1, 4, 1, 1, 0, ~uint64_t(0), 0,
                                                       0),
        FramebufferOperation::makeTileCopy(kept, region(0, 0, 8, 8)),
    };
    for (const FramebufferOperation& operation : {operations[0], operations[2]}) {
        work->prepare(manager, worker.get(), operation, ResolutionScale(), targets, resized);
    }
    manager.uploadChanges(worker.get(), manager.changePool, uploads, *shaders, operations, targets, 0, 1);
    worker->commandList->end();
    worker->execute();
    worker->wait();

    EXPECT_TRUE(manager.findTileCopy(orphan)->invalid);
    EXPECT_TRUE(manager.findTileCopy(inverted)->invalid);
    EXPECT_EQ(manager.findTileCopy(inverted)->texture, nullptr);
    EXPECT_EQ(manager.findTileCopy(orphan)->texture, nullptr);
    EXPECT_TRUE(manager.findTileCopy(empty)->invalid);
    const FramebufferTileCopy* r = manager.findTileCopy(reading);
    EXPECT_TRUE(r == nullptr || r->texture == nullptr);
    EXPECT_TRUE(manager.findTileCopy(kept)->invalid);
    EXPECT_EQ(work->lastCopyCount(), 0u);
    EXPECT_TRUE(work->lastReinterpretations().empty());
}

} // namespace
} // namespace RO64::test
