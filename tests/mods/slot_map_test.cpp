// SlotMap: key layout, reuse, retirement, exhaustion, and a random run against a reference model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "mods/slot_map.h"

namespace {

using recomp::mods::SlotMap;

TEST(SlotMap, KeysAndReuse) {
    SlotMap<uint32_t> map;
    EXPECT_EQ(map.create(7u), 0x00100000u);
    EXPECT_EQ(map.create(8u), 0x00100001u);
    for (uint32_t i = 2; i < 4096; i++) {
        map.create(i);
    }
    EXPECT_EQ(map.create(0u), 0x00101000u);             // the 4097th slot opens page 1
    EXPECT_EQ(*map.get(0x00100000u | 0xC0000000u), 7u); // bits 30-31 are ignored
    EXPECT_EQ(map.get(0), nullptr);
    EXPECT_EQ(map.get(0x00000001u), nullptr); // version bits 0
    EXPECT_FALSE(map.erase(0x00000001u));

    EXPECT_TRUE(map.erase(0x00100001u));
    EXPECT_FALSE(map.erase(0x00100001u));
    EXPECT_EQ(map.size(), 4096u);
    EXPECT_EQ(map.max_index(), 4096u);
    EXPECT_TRUE(map.erase(0x00101000u)); // erasing the highest index keeps max_index
    EXPECT_EQ(map.max_index(), 4096u);

    // 64 waiting slots: still a new slot. 65: the first erased slot comes back with version 2.
    for (uint32_t i = 2; i < 64; i++) {
        ASSERT_TRUE(map.erase(0x00100000u | i));
    }
    EXPECT_EQ(map.waiting_slots(), 64u);
    EXPECT_EQ(map.create(0u), 0x00101001u);
    ASSERT_TRUE(map.erase(0x00100000u | 64));
    EXPECT_EQ(map.create(5u), 0x00200001u);
    EXPECT_EQ(map.get(0x00100001u), nullptr);
    EXPECT_EQ(*map.get(0x00200001u), 5u);
    EXPECT_EQ(map.waiting_slots(), 64u);
}

TEST(SlotMap, TakeFirstDrainsInIndexOrder) {
    SlotMap<uint32_t> map;
    EXPECT_FALSE(map.take_first());
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 10; i++) {
        keys.push_back(map.create(i));
    }
    for (uint32_t key : keys) {
        map.erase(key);
    }
    EXPECT_FALSE(map.take_first()); // pages exist, nothing is live
    const uint32_t a = map.create(100u);
    const uint32_t b = map.create(200u);
    EXPECT_EQ(*map.take_first(), 100u);
    EXPECT_EQ(map.get(a), nullptr);
    map.create(300u); // a new slot behind b
    EXPECT_EQ(*map.take_first(), 200u);
    EXPECT_EQ(map.get(b), nullptr);
    EXPECT_EQ(*map.take_first(), 300u);
    EXPECT_FALSE(map.take_first());
}

// Values are destroyed exactly once: on erase, on take_first and with the map.
TEST(SlotMap, DestroysValues) {
    auto counter = std::make_shared<int>(0);
    {
        SlotMap<std::shared_ptr<int>> map;
        for (int i = 0; i < 100; i++) {
            map.create(counter);
        }
        map.erase(0x00100000u);
        EXPECT_EQ(counter.use_count(), 100);
        auto taken = map.take_first();
        ASSERT_TRUE(taken);
        EXPECT_EQ(map.size(), 98u);
        EXPECT_EQ(counter.use_count(), 100); // ours, the one in `taken` and 98 in the map
    }
    EXPECT_EQ(counter.use_count(), 1);
}

// A map filled to its last page (pages come in runs of 1, 1, 2 and a last run cut to fit) keeps every
// value where it was made, and its end destroys the values of every page.
TEST(SlotMap, FullMapKeepsValuesInPlace) {
    constexpr uint32_t kPages = 7;
    auto counter = std::make_shared<int>(0);
    std::vector<std::pair<uint32_t, const std::shared_ptr<int>*>> made;
    {
        SlotMap<std::shared_ptr<int>, kPages> map;
        for (uint32_t key; (key = map.create(counter)) != 0;) {
            made.emplace_back(key, map.get(key));
        }
        ASSERT_EQ(made.size(), kPages * 4096u);
        EXPECT_EQ(map.max_index(), kPages * 4096u - 1);
        std::set<const void*> places;
        for (const auto& [key, place] : made) {
            ASSERT_EQ(map.get(key), place);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(place) % alignof(std::shared_ptr<int>), 0u);
            places.insert(place);
        }
        EXPECT_EQ(places.size(), made.size());
        EXPECT_EQ(counter.use_count(), static_cast<long>(made.size()) + 1);
    }
    EXPECT_EQ(counter.use_count(), 1);
}

// A random run against a map from index to (version, value), on a small map (two pages) so that slots
// are retired after 1023 erases and the map runs full.
TEST(SlotMap, AgreesWithReferenceModel) {
    constexpr uint32_t kPages = 2;
    SlotMap<uint32_t, kPages> map;
    struct Slot {
        uint32_t version = 0;
        bool live = false;
        uint32_t value = 0;
    };
    std::map<uint32_t, Slot> model;
    std::vector<uint32_t> live_keys;
    std::mt19937 rng(12345);
    uint64_t full = 0;
    for (int op = 0; op < 1000000; op++) {
        const uint32_t dice = rng() % 100;
        // Keep the map near its capacity half the time, near empty the other half.
        const bool grow = (op / 50000) % 2 == 0;
        if (dice < (grow ? 60u : 35u)) {
            const uint32_t value = rng();
            const uint32_t key = map.create(value);
            if (key == 0) {
                full++;
                ASSERT_EQ(map.waiting_slots(), 0u);
                ASSERT_EQ(map.max_index(), kPages * 4096 - 1);
                continue;
            }
            const uint32_t index = key & 0xFFFFF;
            const uint32_t version = key >> 20;
            ASSERT_NE(version, 0u);
            Slot& slot = model[index];
            ASSERT_FALSE(slot.live);
            ASSERT_EQ(version, slot.version == 0 ? 1u : slot.version);
            slot = Slot{version, true, value};
            live_keys.push_back(key);
        } else if (dice < 95 && !live_keys.empty()) {
            const size_t pick = rng() % live_keys.size();
            const uint32_t key = live_keys[pick];
            live_keys[pick] = live_keys.back();
            live_keys.pop_back();
            ASSERT_TRUE(map.erase(key));
            Slot& slot = model[key & 0xFFFFF];
            slot.live = false;
            slot.version++;
            ASSERT_FALSE(map.erase(key));
        } else {
            // A random key (stale, live or never handed out) must agree with the model.
            uint32_t key = live_keys.empty() || rng() % 2 ? rng() : live_keys[rng() % live_keys.size()];
            const uint32_t* got = map.get(key);
            auto it = model.find(key & 0xFFFFF);
            const bool expect =
                it != model.end() && it->second.live && it->second.version == ((key >> 20) & 0x3FF);
            ASSERT_EQ(got != nullptr, expect) << std::hex << key;
            if (expect) {
                ASSERT_EQ(*got, it->second.value);
            }
        }
        ASSERT_EQ(map.size(), live_keys.size());
    }
    EXPECT_GT(full, 0u);
}

// A slot erased 1023 times has used every version a key can carry: it leaves the rotation, and no key
// with version bits 0 is ever handed out.
TEST(SlotMap, RetiresSlotsOutOfVersions) {
    SlotMap<uint32_t> map;
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 66; i++) {
        keys.push_back(map.create(i));
    }
    for (uint32_t key : keys) {
        map.erase(key);
    }
    for (int round = 0; round < 80000; round++) {
        const uint32_t key = map.create(0u);
        ASSERT_NE(key >> 20, 0u);
        ASSERT_TRUE(map.erase(key));
    }
    EXPECT_GT(map.max_index(), 65u); // the retired slots were replaced by new ones
    EXPECT_EQ(map.size(), 0u);
}

} // namespace
