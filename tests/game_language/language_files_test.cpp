// Language pack and bundle parsing, and text record streams: every message and the edge cases that
// decide what a damaged or hostile file does.
#include <gtest/gtest.h>

#include <functional>

#include "game/language/language_pack.h"
#include "game/language/text_records.h"
#include "pack_writer.h"

namespace {

using namespace velto::language;
using namespace language_test;

// One row of the table below. The bytes come from a function instead of a stored vector, so a row
// can either edit a PackSpec before it is written out or cut and extend the finished bytes.
struct PackCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    const char* error; // nullptr: parses
};

// Rows follow the layout of a pack: header fields, charset, accent map, entries, then the end of
// the data. Each refused row spoils one thing in a pack that otherwise parses, so the message
// proves which check stopped it.
TEST(LanguagePackParser, MessagesInCheckOrder) {
    // Turns an edit of a PackSpec into a byte maker for the table. The inner lambda keeps its own
    // copy of change, because the parameter is gone once spec returns. Each call starts from a
    // fresh default spec, so one row cannot affect another.
    auto spec = [](auto change) {
        return [change] {
            PackSpec s;
            change(s);
            return s.bytes();
        };
    };
    // Limits are tried from both sides where possible. A tag of 15 characters leaves room for its
    // NUL in the 16-byte field and parses, while 16 leave none and fail. In the padding row,
    // tag_field[3] lies just after the NUL that ends "fr" at index 2, so the tag itself stays
    // readable and only the padding rule is broken.
    const PackCase cases[] = {
        {"valid", spec([](PackSpec&) {}), nullptr},
        {"35 bytes starting with the magic",
         [] {
             auto b = PackSpec{}.bytes();
             // The header takes 36 bytes, so this is one short. The magic is still intact at this
             // length, which shows that the length is what gets refused.
             b.resize(35);
             return b;
         },
         "truncated header"},
        {"bad magic", spec([](PackSpec& s) { s.magic = "VLPB"; }), "invalid magic"},
        {"version 2", spec([](PackSpec& s) { s.version = 2; }), "unsupported version"},
        {"15-character tag", spec([](PackSpec& s) { s.tag_field = PackSpec::tag_of("abcdefghijklmno"); }),
         nullptr},
        {"16-character tag", spec([](PackSpec& s) { s.tag_field = std::vector<uint8_t>(16, 'a'); }),
         "invalid language"},
        {"empty tag", spec([](PackSpec& s) { s.tag_field = PackSpec::tag_of(""); }), "invalid language"},
        {"tag with a space", spec([](PackSpec& s) { s.tag_field = PackSpec::tag_of("f r"); }),
         "invalid language"},
        {"padding after the NUL", spec([](PackSpec& s) { s.tag_field[3] = 'x'; }),
         "invalid language padding"},
        {"other base size", spec([](PackSpec& s) { s.base_size = 999; }), "base image size mismatch"},
        {"no entries", spec([](PackSpec& s) { s.entries.clear(); }), "invalid entry count"},
        {"13927 entries", spec([](PackSpec& s) { s.count_override = 13927; }), "invalid entry count"},
        {"charset 255", spec([](PackSpec& s) { s.charset.assign(255, 'a'); }), nullptr},
        {"charset 256", spec([](PackSpec& s) { s.charset.assign(256, 'a'); }), "invalid charset length"},
        {"ja with 73", spec([](PackSpec& s) {
             // The permitted charset length depends on the tag. For ja, 73 bytes are refused and
             // 1024 accepted, while the default tag accepts 255 and refuses 256.
             s.tag_field = PackSpec::tag_of("ja");
             s.charset.assign(73, 0);
         }),
         "invalid charset length"},
        {"ja with 1024", spec([](PackSpec& s) {
             s.tag_field = PackSpec::tag_of("ja");
             s.charset.assign(1024, 0);
         }),
         nullptr},
        {"charset cut",
         [] {
             auto b = PackSpec{}.bytes();
             // The default charset is three bytes long and starts at offset 36, so 37 bytes keep
             // only its first one.
             b.resize(37);
             return b;
         },
         "truncated charset"},
        {"accent map cut",
         [] {
             auto b = PackSpec{}.bytes();
             // 36 header bytes, 3 charset bytes and 29 of the 30 accent map bytes: one byte short.
             b.resize(36 + 3 + 29);
             return b;
         },
         "truncated accent map"},
        {"entry header cut",
         [] {
             auto b = PackSpec{}.bytes();
             // Entries start at 36 + 3 + 30 = 69. Seven bytes more end inside the header of the
             // first entry, before its payload.
             b.resize(66 + 3 + 7);
             return b;
         },
         "truncated entry"},
        {"duplicate id", spec([](PackSpec& s) { s.entries.push_back(s.entries.front()); }),
         "invalid asset order or id"},
        {"id 13926", spec([](PackSpec& s) { s.entries.front().first = 13926; }), "invalid asset order or id"},
        {"payload of 12", spec([](PackSpec& s) { s.entries.front().second.resize(12); }),
         "invalid payload size"},
        {"payload of 0", spec([](PackSpec& s) { s.entries.front().second.clear(); }), "invalid payload size"},
        {"payload past the end",
         [] {
             auto b = PackSpec{}.bytes();
             // The lost byte belongs to the last payload, whose stated size now reaches one past
             // the end.
             b.pop_back();
             return b;
         },
         "invalid payload size"},
        {"one byte too many",
         [] {
             auto b = PackSpec{}.bytes();
             // A pack must end exactly where its last entry ends, so even a single zero byte after
             // it is refused.
             b.push_back(0);
             return b;
         },
         "trailing pack bytes"},
    };
    for (const PackCase& c : cases) {
        LanguagePack pack;
        // A marker the parser has to leave alone on failure: a refused pack must not leave
        // half-filled fields in the caller's object.
        pack.language_tag = "untouched";
        std::string error;
        // 1000 is the image size the pack must have been made for, which is why the row with base
        // size 999 fails.
        const bool ok = parse_language_pack(c.make(), 1000, pack, error);
        if (c.error == nullptr) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
            EXPECT_EQ(pack.language_tag, "untouched") << c.name;
        }
    }
}

TEST(LanguagePackParser, FieldsOfAValidPack) {
    PackSpec spec;
    // Ids must rise from entry to entry, and the payloads differ in size and content so that a
    // mix-up between the two entries would show.
    spec.entries = {{7, std::vector<uint8_t>(8, 1)}, {3106, std::vector<uint8_t>(16, 2)}};
    LanguagePack pack;
    std::string error;
    ASSERT_TRUE(parse_language_pack(spec.bytes(), 1000, pack, error)) << error;
    EXPECT_EQ(pack.language_tag, "fr");
    EXPECT_EQ(pack.base_image_size, 1000u);
    ASSERT_EQ(pack.entries.size(), 2u);
    EXPECT_EQ(pack.entries[1].asset_id, 3106u);
    EXPECT_EQ(pack.entries[1].payload, std::vector<uint8_t>(16, 2));
    EXPECT_EQ(pack.charset, std::vector<uint8_t>(3, 'A'));
    EXPECT_EQ(pack.accent_map, std::vector<uint8_t>(30, 2));

    spec.charset.clear(); // no charset: no accent map, entries at offset 36
    // Parses into the pack filled above, where the accent map held thirty 2s. Getting zeros back
    // proves that the parser resets the field and does not keep what the earlier pack left there.
    ASSERT_TRUE(parse_language_pack(spec.bytes(), 1000, pack, error)) << error;
    EXPECT_TRUE(pack.charset.empty());
    EXPECT_EQ(pack.accent_map, std::vector<uint8_t>(30, 0));
}

// Each row edits a default bundle that parses unedited. Unlike the pack parser, this one gives a
// single message for every refusal, so a refused row must differ from an accepted one in just the
// rule it is about.
TEST(LanguageBundleParser, AcceptsAndRefuses) {
    struct Case {
        const char* name;
        std::function<void(BundleSpec&)> change;
        bool ok;
    };
    // Version and tag are checked together: versions 1 and 2 pass with the default tag, while ja
    // needs version 3 and the default tag may not use it.
    const Case cases[] = {
        {"empty v2", [](BundleSpec&) {}, true},
        {"empty v1", [](BundleSpec& s) { s.version = 1; }, true},
        {"fr v3", [](BundleSpec& s) { s.version = 3; }, false},
        {"ja v2",
         [](BundleSpec& s) {
             s.tag = "ja";
             s.charset = japanese_maps();
         },
         false},
        {"ja v3",
         [](BundleSpec& s) {
             s.tag = "ja";
             s.version = 3;
             s.charset = japanese_maps();
         },
         true},
        {"ja broken maps",
         [](BundleSpec& s) {
             s.tag = "ja";
             s.version = 3;
             s.charset = japanese_maps({{32, 5}});
         },
         false},
        {"ja negative entry",
         [](BundleSpec& s) {
             s.tag = "ja";
             s.version = 3;
             s.charset = japanese_maps({{65, -2}});
         },
         false},
        {"unsupported tag", [](BundleSpec& s) { s.tag = "en"; }, false},
        {"charset 72", [](BundleSpec& s) { s.charset.resize(72); }, false},
        {"text ids 3290 and 7275",
         [](BundleSpec& s) {
             // The first and last accepted text ids. The next two rows go one step beyond each
             // end, to 3289 and 7276.
             s.texts = {{3290, 0, {}}, {7275, 1, {1}}};
         },
         true},
        {"text id 3289",
         [](BundleSpec& s) {
             s.texts = {{3289, 0, {}}};
         },
         false},
        {"text id 7276",
         [](BundleSpec& s) {
             s.texts = {{7276, 0, {}}};
         },
         false},
        {"texts out of order",
         [](BundleSpec& s) {
             s.texts = {{4000, 0, {}}, {3999, 0, {}}};
         },
         false},
        {"text kind 2",
         [](BundleSpec& s) {
             s.texts = {{4000, 2, {}}};
         },
         false},
        {"font patch",
         [](BundleSpec& s) {
             s.font_patches = {{10, {1, 2}}};
         },
         true},
        {"font patch at the end",
         [](BundleSpec& s) {
             // A patch of two bytes at 98 ends at 100 and fits. Moved to 99 it would end at 101,
             // which the next row shows to be refused.
             s.font_patches = {{98, {1, 2}}};
         },
         true},
        {"font patch past the end",
         [](BundleSpec& s) {
             s.font_patches = {{99, {1, 2}}};
         },
         false},
        {"empty font patch",
         [](BundleSpec& s) {
             s.font_patches = {{10, {}}};
         },
         false},
        {"overlapping font patches",
         [](BundleSpec& s) {
             // The first patch covers bytes 10 and 11, so the second one, starting at 11, would
             // write over its last byte.
             s.font_patches = {{10, {1, 2}}, {11, {3}}};
         },
         false},
        {"delta",
         [](BundleSpec& s) {
             s.deltas = {{100, 8, 0, 8, 0, {{0, {1}}}}};
         },
         true},
        {"delta on a text id",
         [](BundleSpec& s) {
             // 3300 lies inside the text id range of 3290 to 7275. Those assets are replaced
             // through texts, so a delta may not name one.
             s.deltas = {{3300, 8, 0, 8, 0, {}}};
         },
         false},
        {"delta on font 1",
         [](BundleSpec& s) {
             s.deltas = {{3106, 8, 0, 8, 0, {}}};
         },
         false},
        {"ja delta on font 1",
         [](BundleSpec& s) {
             s.tag = "ja", s.version = 3, s.charset = japanese_maps();
             // Both ids are open to deltas when the tag is ja. With the default tag 3106 is
             // refused, as the row above shows, and 3104 stays refused even for ja.
             s.deltas = {{3105, 8, 0, 8, 0, {}}, {3106, 8, 0, 8, 0, {}}};
         },
         true},
        {"ja delta on 3104",
         [](BundleSpec& s) {
             s.tag = "ja", s.version = 3, s.charset = japanese_maps();
             s.deltas = {{3104, 8, 0, 8, 0, {}}};
         },
         false},
        {"delta target 0",
         [](BundleSpec& s) {
             s.deltas = {{100, 8, 0, 0, 0, {}}};
         },
         false},
        {"delta target past 0xFFFF0",
         [](BundleSpec& s) {
             s.deltas = {{100, 8, 0, 0xFFFF1, 0, {}}};
         },
         false},
        {"delta patch past its target",
         [](BundleSpec& s) {
             // The target is 4 bytes long, and two bytes written at offset 3 would end at 5.
             s.deltas = {{100, 8, 0, 4, 0, {{3, {1, 2}}}}};
         },
         false},
    };
    for (const Case& c : cases) {
        BundleSpec spec;
        c.change(spec);
        LanguageBundle bundle;
        std::string error;
        EXPECT_EQ(parse_language_bundle(spec.bytes(), bundle, error), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(error, "invalid or truncated language bundle") << c.name;
        }
    }
}

// Puts one font patch, one delta and one text into the bundle so that the cuts below also fall
// inside each of those sections.
TEST(LanguageBundleParser, DamagedFilesNeverParseNorAllocateByTheirCounts) {
    BundleSpec spec;
    spec.font_patches = {{1, {9}}};
    spec.deltas = {{100, 8, 0, 8, 0, {{0, {1}}}}};
    spec.texts = {{4000, 1, {0, 0}}};
    const std::vector<uint8_t> good = spec.bytes();
    LanguageBundle bundle;
    std::string error;
    ASSERT_TRUE(parse_language_bundle(good, bundle, error));
    // Zero bytes in a text are data. They must come through unchanged and must not end the text
    // early.
    EXPECT_EQ(bundle.texts.front().data, (std::vector<uint8_t>{0, 0}));
    // Tries every shorter length, starting with an empty file. The span covers only the first
    // length bytes of good, so no copy is made for each cut.
    for (size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(parse_language_bundle({good.data(), length}, bundle, error)) << length;
    }
    std::vector<uint8_t> extra = good;
    extra.push_back(0);
    EXPECT_FALSE(parse_language_bundle(extra, bundle, error));
    // A patch count of 0xFFFFFFFF is refused by the file size, before any patch is read.
    std::vector<uint8_t> huge = BundleSpec{}.bytes();
    const size_t count_at = 28 + 73 + 30 + 8;
    // The count starts at offset 28 + 73 + 30 + 8 = 139. With its four bytes all 0xFF the value is
    // the same in either byte order.
    huge[count_at] = huge[count_at + 1] = huge[count_at + 2] = huge[count_at + 3] = 0xFF;
    EXPECT_FALSE(parse_language_bundle(huge, bundle, error));
}

TEST(TextRecords, ParseMessagesAndRoundTrip) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        const char* error;
    };
    // A group opens with its record count, and each record has a type, a length and the data; type
    // 3 carries one parameter byte before its length. So 2, 3, 9, 1, 'a', 2, 2, 'b', 'c' is one
    // group of two records: type 3 with parameter 9 and "a", then type 2 with "bc". In "group ends
    // early" the count promises two records, but the bytes stop after the first.
    const Case cases[] = {
        {"empty", {}, nullptr},
        {"empty group", {0}, nullptr},
        {"type 0x80 of length 0", {1, 0x80, 0}, nullptr},
        {"type 3 with parameter", {2, 3, 9, 1, 'a', 2, 2, 'b', 'c'}, nullptr},
        {"two groups", {1, 4, 0, 1, 0xFF, 1, 'z'}, nullptr},
        {"type 3 ends after its type", {1, 3}, "truncated record parameter"},
        {"type 3 ends after its parameter", {1, 3, 9}, "truncated record length"},
        {"type 1", {1, 1, 0}, "unknown record type"},
        {"type 12", {1, 12, 0}, "unknown record type"},
        {"type 0x7F", {1, 0x7F, 0}, "unknown record type"},
        {"group ends early", {2, 2, 0}, "truncated record type"},
        {"data cut", {1, 2, 3, 'a'}, "truncated record data"},
    };
    for (const Case& c : cases) {
        std::vector<TextGroup> groups;
        std::string error;
        const bool ok = parse_text_records(c.stream, groups, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(ok) << c.name << ": " << error;
        // The 0xEE must be gone afterwards: the serializer replaces the contents of its output and
        // does not append to them.
        std::vector<uint8_t> written = {0xEE};
        ASSERT_TRUE(serialize_text_records(groups, written, error)) << c.name;
        EXPECT_EQ(written, c.stream) << c.name;
    }
}

// A length and a record count are each stored in one byte, so 255 is the highest either can
// express and 256 is refused, not wrapped to 0. A parameter of 1 on type 2 is refused too, since
// that type has no place for it in the stream.
TEST(TextRecords, SerializeRefusesWhatCannotBeWritten) {
    std::vector<uint8_t> out = {7};
    std::string error;
    EXPECT_FALSE(serialize_text_records({{TextRecord{2, 1, {}}}}, out, error));
    EXPECT_EQ(error, "invalid record");
    EXPECT_FALSE(serialize_text_records({{TextRecord{2, 0, std::vector<uint8_t>(256)}}}, out, error));
    EXPECT_EQ(error, "invalid record");
    EXPECT_FALSE(serialize_text_records({{TextRecord{6, 0, {}}}}, out, error));
    EXPECT_EQ(error, "invalid record");
    EXPECT_FALSE(serialize_text_records({TextGroup(256, TextRecord{2, 0, {}})}, out, error));
    EXPECT_EQ(error, "too many records in group");
    EXPECT_EQ(out, std::vector<uint8_t>{7}); // unchanged on failure
}

} // namespace
