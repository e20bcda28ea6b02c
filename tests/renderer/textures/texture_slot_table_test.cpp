// The slot table: eviction windows, slot reuse, replacement references and hash entries.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "renderer/textures/texture_slot_table.h"

namespace RO64::test {
namespace {

std::unique_ptr<Texture> gameTexture(uint32_t width = 32, uint32_t height = 16) {
    auto texture = std::make_unique<Texture>();
    texture->width = width;
    texture->height = height;
    return texture;
}

Texture replacementTexture(uint32_t width, uint32_t height, uint32_t mipmaps) {
    Texture texture;
    texture.width = width;
    texture.height = height;
    texture.mipmaps = mipmaps;
    return texture;
}

// A cacheable texture the store owns, as the upload thread registers a streamed file.
Texture* storeTexture(ReplacementStore& store, const std::string& path, uint32_t size) {
    auto texture = std::make_unique<Texture>(replacementTexture(size, size, 1));
    texture->memorySize = uint64_t(size) * size * 4;
    Texture* kept = texture.get();
    store.addLoadedTexture(std::move(texture), 0, path, true);
    return kept;
}

TEST(TextureSlotTableTest, SlotsStayForAWindowAfterTheirLastUse) {
    struct Case {
        uint64_t filled, lastUse, survivesAt, evictedAt;
    };
    const Case cases[] = {
        {100, 103, 110, 111}, // short-lived: 8 frames
        {0, 500, 627, 628},   // long-lived: at most 128 frames
        {10, 30, 49, 50},     // in between: as long as it was in use
        {7, 7, 14, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastUse);
        TextureSlotTable table;
        table.addTexture(0xabc, c.filled, gameTexture());
        TextureUse use;
        ASSERT_TRUE(table.useTexture(0xabc, c.lastUse, use));
        std::vector<uint64_t> evicted;
        EXPECT_FALSE(table.evictUnused(c.survivesAt, evicted));
        EXPECT_TRUE(table.evictUnused(c.evictedAt, evicted));
        EXPECT_EQ(evicted, std::vector<uint64_t>{0xabc});
        EXPECT_FALSE(table.useTexture(0xabc, c.evictedAt, use));
        EXPECT_EQ(use.slot, 0u);
        EXPECT_EQ(table.evictedTextures().size(), 1u);
    }
}

TEST(TextureSlotTableTest, FreedSlotsAreReusedWithANewVersion) {
    TextureSlotTable table;
    for (uint64_t hash = 1; hash <= 4; hash++) {
        EXPECT_EQ(table.addTexture(hash, 0, gameTexture()), hash - 1);
    }
    TextureUse use;
    for (uint64_t hash : {1, 2, 3}) {
        table.useTexture(hash, 20, use);
    }
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(table.evictUnused(20, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{4});
    uint32_t before = table.version(3);
    EXPECT_EQ(table.addTexture(5, 20, gameTexture()), 3u);
    EXPECT_EQ(table.version(3), before + 1);
    EXPECT_EQ(table.slotCount(), 4u);
    // Everything used this frame: the walk stops at once.
    EXPECT_FALSE(table.evictUnused(20, evicted));
}

TEST(TextureSlotTableTest, UseReportsTheReplacementAndItsScale) {
    TextureSlotTable table;
    table.addTexture(7, 0, gameTexture(32, 16));
    Texture big = replacementTexture(128, 32, 3);
    uint32_t changes = table.changeCount();
    table.setReplacement(7, &big, true);
    TextureUse use;
    ASSERT_TRUE(table.useTexture(7, 1, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_TRUE(use.hasMipmaps);
    EXPECT_TRUE(use.halfShift);
    EXPECT_EQ(use.scale, (std::array<float, 2>{4.0f, 2.0f}));
    EXPECT_EQ(use.dimensions, (std::array<float, 3>{128.0f, 32.0f, 3.0f}));
    EXPECT_EQ(table.changeCount(), changes + 1);

    uint32_t version = table.version(0);
    table.setReplacement(7, &big, false);
    table.useTexture(7, 1, use);
    EXPECT_FALSE(use.halfShift);
    EXPECT_EQ(table.version(0), version) << "the same replacement again only flips the shift";
    EXPECT_EQ(table.changeCount(), changes + 1);
}

// Every store texture a slot shows holds a reference, whatever brought it in: a texture shown by a
// slot is never handed back for destruction while the slot shows it (a preload set on a texture the
// store can evict used to be shown without a reference and destroyed under the slot).
TEST(TextureSlotTableTest, SlotsHoldReferencesOnEveryStoreTextureTheyShow) {
    TextureSlotTable table;
    ReplacementStore& store = table.replacementStore();
    Texture* shown = storeTexture(store, "shown.dds", 64);
    Texture* idle = storeTexture(store, "idle.dds", 64);
    Texture outside = replacementTexture(64, 64, 1);
    table.addTexture(10, 0, gameTexture());
    table.addTexture(11, 0, gameTexture());
    table.setReplacement(10, shown, false);
    table.setReplacement(11, shown, false);
    EXPECT_EQ(store.references(shown), 2u);

    TextureList released;
    store.evictUnreferenced(released); // the limit is 0: everything unreferenced goes
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].get(), idle);
    EXPECT_TRUE(store.tracks(shown)) << "shown by live slots";

    table.setReplacement(10, &outside, false); // not the store's: no reference taken
    EXPECT_EQ(store.references(shown), 1u);
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(table.evictUnused(100, evicted));
    EXPECT_EQ(store.references(shown), 0u) << "eviction gives the reference back once";
    released.clear();
    store.evictUnreferenced(released);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].get(), shown);
}

// Over the limit, the unreferenced textures go from the one released longest ago until the loaded
// bytes fit; a texture shown again leaves the queue.
TEST(TextureSlotTableTest, UnreferencedTexturesGoOldestReleasedFirstWhileOverTheLimit) {
    constexpr uint64_t kEach = 64 * 64 * 4;
    struct Case {
        const char* name;
        uint64_t limit;
        bool showAgain; // "a" is shown again before the eviction
        std::vector<std::string> released;
    };
    const Case cases[] = {
        {"exactly at the limit", 3 * kEach, false, {}},    {"one byte over", 3 * kEach - 1, false, {"b"}},
        {"room for one", kEach, false, {"b", "a"}},        {"no room", 0, false, {"b", "a", "c"}},
        {"no room, one shown again", 0, true, {"b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplacementStore store;
        std::map<Texture*, std::string> names;
        for (const char* name : {"a", "b", "c"}) {
            names[storeTexture(store, name, 64)] = name;
        }
        auto named = [&](const std::string& name) {
            for (auto& [texture, n] : names) {
                if (n == name) {
                    return texture;
                }
            }
            return static_cast<Texture*>(nullptr);
        };
        for (const char* name : {"a", "b", "c"}) {
            store.acquire(named(name));
        }
        for (const char* name : {"b", "a", "c"}) {
            store.release(named(name));
        }
        if (c.showAgain) {
            store.acquire(named("a"));
        }
        store.cacheLimitBytes = c.limit;
        TextureList released;
        store.evictUnreferenced(released);
        std::vector<std::string> order;
        for (const auto& texture : released) {
            order.push_back(names[texture.get()]);
        }
        EXPECT_EQ(order, c.released);
        EXPECT_EQ(store.cachedBytes, (3 - c.released.size()) * kEach);
    }
}

TEST(TextureSlotTableTest, EvictionKeepsTheHashEntryOfANewerSlot) {
    TextureSlotTable table;
    uint32_t older = table.addTexture(42, 0, gameTexture());
    TextureUse use;
    uint32_t newer = table.addTexture(42, 50, gameTexture(8, 8));
    ASSERT_NE(older, newer);
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(table.evictUnused(50, evicted)) << "the older slot's window has passed";
    ASSERT_TRUE(table.useTexture(42, 50, use)) << "the newer slot still answers for the hash";
    EXPECT_EQ(use.slot, newer);
    EXPECT_EQ(use.dimensions[0], 8.0f);
}

TEST(TextureSlotTableTest, RemovingAllReplacementsGivesReferencesBack) {
    TextureSlotTable table;
    Texture* stored = storeTexture(table.replacementStore(), "a.png", 16);
    table.addTexture(1, 0, gameTexture());
    table.setReplacement(1, stored, false);
    uint32_t version = table.version(0);
    table.removeAllReplacements();
    EXPECT_EQ(table.replacementStore().references(stored), 0u);
    EXPECT_EQ(table.replacement(0), nullptr);
    EXPECT_EQ(table.version(0), version + 1);
}

} // namespace
} // namespace RO64::test
