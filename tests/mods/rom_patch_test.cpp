// Game image patches: a writer of the published BPS format builds each case, so every field can be
// broken on its own; a random round trip drives all four actions, overlapping target copies included.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mods/rom_patch.h"

namespace {

using recomp::mods::apply_bps_patch;
using Bytes = std::vector<uint8_t>;

// The numeric values matter twice: action() ORs them into the two lowest bits of an action's
// number, and the random round trip picks a case with random() % 4.
enum Action : uint64_t { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

// Every step appends to bytes, and the chained ones return *this, so a patch comes out in the
// order of the calls: header, actions each followed by their offset or data, then finish. Sizes,
// lengths and offsets are written as given, which lets a case announce one thing and do another.
struct BpsWriter {
    Bytes bytes;

    BpsWriter() {
        static constexpr char kMagic[] = "BPS1";
        bytes.assign(kMagic, kMagic + 4);
    }

    // Writes seven bits a byte, lowest group first, with the high bit set on the last byte. 300
    // gives group 44 and leaves 2, which drops to 1, so the bytes are 2C 81; a reader gets back 44
    // + (1 + 1) * 128 = 300.
    BpsWriter& number(uint64_t value) {
        while (true) {
            const uint8_t group = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                bytes.push_back(0x80 | group);
                return *this;
            }
            bytes.push_back(group);
            // Takes one off for every byte that continues, since the reader adds it back; each
            // value thus has a single spelling. 128 becomes 00 80. Without this step it would be
            // 00 81, which reads as 256.
            --value;
        }
    }
    BpsWriter& header(uint64_t source_size, uint64_t target_size, const std::string& metadata = "") {
        number(source_size).number(target_size).number(metadata.size());
        bytes.insert(bytes.end(), metadata.begin(), metadata.end());
        return *this;
    }
    // The length is stored less one, so it must be at least 1; a length of 0 would wrap round to a
    // huge number. TargetRead of 3 bytes is (2 << 2) | 1 = 9, the byte 0x89.
    BpsWriter& action(Action kind, uint64_t length) { return number(((length - 1) << 2) | kind); }
    // The sign sits in the lowest bit and the distance above it: 5 becomes 10 and -7 becomes 15.
    // The delta counts from where the previous copy of the same kind ended, not from the start of
    // the data.
    BpsWriter& offset(int64_t delta) {
        return number((static_cast<uint64_t>(std::llabs(delta)) << 1) | (delta < 0 ? 1 : 0));
    }
    BpsWriter& raw(const Bytes& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // Source, target and patch checksums, little-endian.
    Bytes finish(const Bytes& source, const Bytes& target) {
        // The patch must come last: its checksum covers bytes as they stand by then, the source
        // and target checksums just appended included. Each checksum is computed in full before
        // its own four bytes are pushed.
        const Bytes* parts[] = {&source, &target, &bytes};
        for (const Bytes* data : parts) {
            const uint32_t crc =
                static_cast<uint32_t>(crc32(0, data->data(), static_cast<uInt>(data->size())));
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<uint8_t>(crc >> shift));
            }
        }
        return bytes;
    }
};

const Bytes kSource = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

TEST(BpsPatch, ActionsBuildTheTarget) {
    struct Case {
        const char* name;
        Bytes patch;
        Bytes target;
    };
    // A filled output shows that a successful patch replaces what was there rather than adding to
    // it, which also gives the empty target case something to prove.
    const Bytes untouched = {0xEE};
    // The target checksum is taken over no bytes at all, so it does not match the cases that
    // produce output; they are still expected to return 0.
    auto patch = [](auto build) {
        BpsWriter w;
        build(w);
        return w.finish(kSource, {});
    };
    const Case cases[] = {
        {"source read keeps the bytes at the output position",
         patch([](BpsWriter& w) { w.header(8, 8).action(SourceRead, 3).action(TargetRead, 1).raw({'X'}); }),
         {'a', 'b', 'c', 'X'}},
        {"source read follows the output length, not the source cursor",
         patch([](BpsWriter& w) {
             // The target read fills positions 0 and 1, so the source read starts at source byte 2
             // and yields c and d, although nothing was read from the source before.
             w.header(8, 8).action(TargetRead, 2).raw({'X', 'Y'}).action(SourceRead, 2);
         }),
         {'X', 'Y', 'c', 'd'}},
        {"source copies move their own cursor, backwards too",
         patch([](BpsWriter& w) {
             // The cursor goes 0 + 5 = 5, copies f and g and stops at 7; then 7 - 7 = 0 copies a,
             // b and c.
             w.header(8, 8).action(SourceCopy, 2).offset(5).action(SourceCopy, 3).offset(-7);
         }),
         {'f', 'g', 'a', 'b', 'c'}},
        {"a target copy from the last byte repeats it",
         patch([](BpsWriter& w) {
             // Only two bytes exist when four are copied from index 1, so each byte read after the
             // first is one this same copy has just written. The copy has to run forward byte by
             // byte; a block copy would read past the written part.
             w.header(8, 8).action(TargetRead, 2).raw({'p', 'q'}).action(TargetCopy, 4).offset(1);
         }),
         {'p', 'q', 'q', 'q', 'q', 'q'}},
        {"no actions give an empty target", patch([](BpsWriter& w) { w.header(8, 0); }), {}},
        {"a shorter target than announced is kept",
         patch([](BpsWriter& w) { w.header(8, 100, "meta").action(SourceRead, 1); }),
         {'a'}},
    };
    for (const Case& c : cases) {
        Bytes out = untouched;
        EXPECT_EQ(apply_bps_patch(kSource, c.patch, out), 0) << c.name;
        EXPECT_EQ(out, c.target) << c.name;
    }
}

TEST(BpsPatch, ACorruptedFooterIsStillApplied) {
    BpsWriter w;
    w.header(8, 1).action(SourceRead, 1);
    Bytes patch = w.finish(kSource, {'a'});
    patch.back() ^= 0xFF;
    // The footer is the last 12 bytes: source, target and patch checksums of four each. Six from
    // the end lies in the target's, while back() above is in the patch's own, so two of the three
    // are wrong.
    patch[patch.size() - 6] ^= 0xFF;
    Bytes out;
    EXPECT_EQ(apply_bps_patch(kSource, patch, out), 0);
    EXPECT_EQ(out, Bytes{'a'});
}

TEST(BpsPatch, BrokenPatchesLeaveTheOutputAlone) {
    struct Case {
        const char* name;
        Bytes patch;
        int result;
    };
    auto patch = [](auto build) {
        BpsWriter w;
        build(w);
        return w.finish(kSource, {});
    };
    Bytes over_64_bits = BpsWriter{}.bytes;
    over_64_bits.insert(over_64_bits.end(), 10, 0x7F); // never ends inside 64 bits
    over_64_bits.push_back(0x80);
    // These bytes leave ample room after the number, so the refusal comes from its width, ten
    // groups of seven bits being 70, and not from reaching the end of the patch.
    over_64_bits.insert(over_64_bits.end(), 20, 0);
    // Announces 2^62 - 1 bytes, more than a machine can allocate, and then has no actions. It must
    // still succeed, so the announced size cannot be reserved as it stands.
    Bytes huge_reservation = BpsWriter{}.header(8, UINT64_MAX >> 2).finish(kSource, {});
    // Result 1 stands for a malformed patch or an action out of bounds, 2 for a source whose size
    // differs from the announced one, 0 for success.
    const Case cases[] = {
        {"magic alone", {'B', 'P', 'S', '1'}, 1},
        {"wrong magic", {'B', 'P', 'S', '2', 0x88, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"short", {'B', 'P'}, 1},
        {"number cut by the end", {'B', 'P', 'S', '1', 0x08}, 1},
        {"number over 64 bits", over_64_bits, 1},
        {"metadata reaching the end", BpsWriter{}.header(8, 8, "meta").bytes, 1},
        {"source one byte longer", patch([](BpsWriter& w) { w.header(9, 8); }), 2},
        {"source read past the source",
         patch([](BpsWriter& w) { w.header(8, 8).action(SourceRead, 6).action(SourceRead, 3); }), 1},
        {"target read past the patch", BpsWriter{}.header(8, 8).action(TargetRead, 40).bytes, 1},
        {"source copy before the source",
         patch([](BpsWriter& w) { w.header(8, 8).action(SourceCopy, 1).offset(-1); }), 1},
        {"source copy past the source",
         patch([](BpsWriter& w) { w.header(8, 8).action(SourceCopy, 4).offset(5); }), 1},
        {"target copy of nothing written",
         patch([](BpsWriter& w) { w.header(8, 8).action(TargetCopy, 1).offset(0); }), 1},
        {"target copy of a gigantic length", patch([](BpsWriter& w) {
             // The single byte written first makes offset 0 valid, so the length of 2^50 is the
             // one thing left to refuse, and it has to be refused before the copy runs.
             w.header(8, 8).action(SourceRead, 1).action(TargetCopy, uint64_t{1} << 50).offset(0);
         }),
         1},
        {"an extra byte before the footer",
         patch([](BpsWriter& w) { w.header(8, 8).action(SourceRead, 1).raw({0}); }), 1},
        {"a huge announced target only limits the reservation", huge_reservation, 0},
    };
    for (const Case& c : cases) {
        Bytes out = {0xEE};
        EXPECT_EQ(apply_bps_patch(kSource, c.patch, out), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(out, Bytes{0xEE}) << c.name;
        }
    }
}

TEST(BpsPatch, RandomPatchesRoundTrip) {
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        Bytes source(1 + random() % 3000);
        for (uint8_t& b : source) {
            b = static_cast<uint8_t>(random());
        }
        BpsWriter w;
        Bytes target;
        std::vector<Bytes> actions;
        int64_t source_cursor = 0, target_cursor = 0;
        // The actions are gathered apart because the header comes first in the patch yet needs the
        // target's size, known after the last step. The magic is cleared here since w brings its
        // own.
        BpsWriter body;
        body.bytes.clear();
        for (int step = 0; step < 40; ++step) {
            const uint64_t length = 1 + random() % 64;
            switch (random() % 4) {
            case SourceRead:
                // A source read takes its bytes from the output position, so it is skipped once it
                // would pass the end of the source. A round may therefore hold fewer than 40
                // actions.
                if (target.size() + length <= source.size()) {
                    body.action(SourceRead, length);
                    target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(target.size()),
                                  source.begin() + static_cast<std::ptrdiff_t>(target.size() + length));
                }
                break;
            case TargetRead: {
                Bytes data(length);
                for (uint8_t& b : data) {
                    b = static_cast<uint8_t>(random());
                }
                body.action(TargetRead, length).raw(data);
                target.insert(target.end(), data.begin(), data.end());
                break;
            }
            case SourceCopy:
                if (length <= source.size()) {
                    // The + 1 lets the copy end exactly at the source's end, and keeps the modulus
                    // above zero when length equals the source size.
                    const int64_t from = static_cast<int64_t>(random() % (source.size() - length + 1));
                    body.action(SourceCopy, length).offset(from - source_cursor);
                    target.insert(target.end(), source.begin() + from,
                                  source.begin() + from + static_cast<int64_t>(length));
                    source_cursor = from + static_cast<int64_t>(length);
                }
                break;
            default:
                if (!target.empty()) {
                    const int64_t from = static_cast<int64_t>(random() % target.size());
                    body.action(TargetCopy, length).offset(from - target_cursor);
                    // Start and length are independent, so the copy may overlap its own output.
                    // Indexing afresh each time survives the reallocations of push_back, and from
                    // + i stays inside target because both grow by one a step.
                    for (uint64_t i = 0; i < length; ++i) {
                        target.push_back(target[static_cast<size_t>(from) + i]);
                    }
                    target_cursor = from + static_cast<int64_t>(length);
                }
                break;
            }
        }
        w.header(source.size(), target.size(), round % 2 ? "{\"round\":1}" : "").raw(body.bytes);
        const Bytes patch = w.finish(source, target);
        Bytes out;
        ASSERT_EQ(apply_bps_patch(source, patch, out), 0) << "round " << round;
        ASSERT_EQ(out, target) << "round " << round;
    }
}

} // namespace
