// Mod symbol files written record by record, so each case can break one field: what the reader puts into
// the recompiler context, and every refusal with its message and the context left empty.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_symbols.h"
#include "mods/syms_file.h"

namespace {

using recomp::mods::parse_mod_symbol_file;
using recomp::mods::SymbolFileResult;
using namespace mods_test;

// Tests the parser of mod symbol files by building a file in memory, changing it and parsing it
// into a recompiler context. Most tests start from full_file, where records refer to each other by
// index, and go through parse, which also captures the printed message. LargeMod supplies a file
// big enough to be read in several parts and works out separately what relocation must produce.
// This map ties the ROM addresses 0x1000 and 0x20000 to game sections 7 and 9, which the
// relocations, replacements and hooks below rely on.
const recomp::mods::SectionVromMap kBaseSections = {{0x1000, 7}, {0x20000, 9}};

// All that one parse leaves behind: the result code, the text printed to standard output and the
// context.
struct Parsed {
    SymbolFileResult result;
    std::string output;
    Recompiler::Context context;
};

// The default code of 0x200 zero bytes is long enough for full_file, whose last function ends at
// 0x108.
Parsed parse(const SymsFile& file, const Bytes& binary = Bytes(0x200, 0)) {
    Parsed parsed;
    parsed.context.functions.resize(3); // whatever the context held goes away
    // GoogleTest allows one capture of standard output at a time, so it is ended right after the
    // parse and before any expectation can print.
    testing::internal::CaptureStdout();
    parsed.result = parse_mod_symbol_file(file.bytes(), binary, kBaseSections, parsed.context);
    parsed.output = testing::internal::GetCapturedStdout();
    return parsed;
}

// A complete file: two sections, a dependency listed twice, imports, events, exports, callbacks, hooks.
SymsFile full_file() {
    SymsFile f;
    SectionRecord first;
    first.rom = 0x0;
    // Each pair is an offset and a size. The function of size 0 is kept and gets no words.
    first.funcs = {{0x0, 8}, {0x8, 0}, {0x10, 4}};
    // The fields are offset, type, target offset and target. With the top bit set, the target is a
    // local section, so 0x80000001 means section 1; without it, the target is the ROM address of a
    // game section. 0xFFFFFFFE and 0xFFFFFFFD mark an import and an event, whose index then stands
    // in the target offset.
    first.relocs = {{0x0, 0x105, 0x40, 0x80000001},
                    {0x4, 4, 0x10, 0x1000},
                    {0x8, 5, 1, 0xFFFFFFFE},
                    {0xC, 6, 0, 0xFFFFFFFD}};
    SectionRecord second;
    // Bit 0 is a fixed address and bit 1 is globally loaded. The parser takes both or neither; the
    // refusal cases set one alone.
    second.flags = 3;
    second.rom = 0x100;
    second.ram = 0x80900000;
    second.funcs = {{0x0, 8}};
    f.sections = {first, second};
    // The names added in this function come to 66 bytes, with my_event stored twice, and are
    // padded to 68. The cases that set a name's start and size by hand depend on that total, so
    // changing a name here can change their outcome and messages.
    const Name a = f.name("mod_a"), b = f.name("mod_b");
    // The repeated name is merged, leaving two dependencies. Imports and dependency events are
    // checked against that merged count.
    f.dependencies = {a, b, a};
    f.imports = {{f.name("get_value"), 0}, {f.name("other"), 1}};
    const Name ready = f.name("on_ready");
    // Each pair is a name and a dependency index. The repeat of on_ready is dropped, so on_load
    // ends up at index 1.
    f.dependency_events = {{ready, 1}, {ready, 1}, {f.name("on_load"), 0}};
    f.replacements = {{{1, 0x1000, 0x80001000, 1}}};
    // Functions are numbered across sections: the first section holds 0 to 2, so 3 is the only
    // function of the second.
    f.exports = {{3, f.name("exported_fn")}};
    // Each pair is a dependency event index, counted after repeats are merged, and a function
    // index.
    f.callbacks = {{1, 0}, {0, 2}};
    f.events = {f.name("my_event"), f.name("my_event")};
    f.hooks = {{{0, 0x20000, 0x80020010, 1}}};
    return f;
}

TEST(ModSymbols, AFullFileFillsTheContext) {
    Bytes binary(0x200);
    // Each byte is the low byte of its own offset, so the word copied from 0x100 must hold 00 01
    // 02 03.
    for (size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<uint8_t>(i);
    }
    const Parsed p = parse(full_file(), binary);
    ASSERT_EQ(p.result, SymbolFileResult::Good) << p.output;
    EXPECT_EQ(p.output, "");
    const Recompiler::Context& c = p.context;
    ASSERT_EQ(c.sections.size(), 2u);
    EXPECT_EQ(c.sections[1].name, "mod_section_1");
    EXPECT_TRUE(c.sections[1].fixed_address && c.sections[1].globally_loaded);
    EXPECT_TRUE(c.sections[0].relocatable && !c.sections[0].fixed_address);
    const auto& relocs = c.sections[0].relocs;
    ASSERT_EQ(relocs.size(), 4u);
    // local section 1 (bits 16-30 ignored), base section by image address, import 1, event 0
    EXPECT_EQ(relocs[0].target_section, 1u);
    EXPECT_EQ(relocs[0].target_section_offset, 0x40u);
    EXPECT_EQ(static_cast<int>(relocs[0].type), 5); // the type's low byte
    EXPECT_FALSE(relocs[0].reference_symbol);
    EXPECT_EQ(relocs[1].target_section, 7u);
    EXPECT_TRUE(relocs[1].reference_symbol);
    EXPECT_EQ(relocs[2].target_section, Recompiler::kSectionImport);
    EXPECT_EQ(relocs[2].symbol_index, 1u);
    // For an import the record's target offset of 1 becomes the symbol index, so no offset
    // remains.
    EXPECT_EQ(relocs[2].target_section_offset, 0u);
    EXPECT_EQ(relocs[3].target_section, Recompiler::kSectionEvent);
    // Addresses are the section's load address plus the record's offset, here 0x80800000 + 0.
    EXPECT_EQ(relocs[0].address, 0x80800000u);
    ASSERT_EQ(c.functions.size(), 4u);
    EXPECT_EQ(c.functions[3].vram, 0x80900000u);
    EXPECT_EQ(c.functions[3].rom, 0x100u);
    EXPECT_EQ(c.functions[3].name, "exported_fn");
    EXPECT_TRUE(c.functions[1].words.empty());
    // words copied as the file stores them (big-endian bytes in memory order)
    const uint8_t* first_word = reinterpret_cast<const uint8_t*>(c.functions[3].words.data());
    EXPECT_EQ(first_word[0], 0x00);
    EXPECT_EQ(first_word[3], 0x03);
    EXPECT_EQ(c.functions_by_vram.at(0x80800008u), std::vector<size_t>{1});
    EXPECT_EQ(c.dependencies, (std::vector<std::string>{"mod_a", "mod_b"}));
    ASSERT_EQ(c.import_symbols.size(), 2u);
    EXPECT_EQ(c.import_symbols[1].dependency_index, 1u);
    EXPECT_EQ(c.dependency_imports_by_name[0].at("get_value"), 0u);
    ASSERT_EQ(c.dependency_events.size(), 2u); // the repeated pair adds nothing
    EXPECT_EQ(c.dependency_events_by_name[1].at("on_ready"), 0u);
    EXPECT_EQ(c.dependency_events[1].event_name, "on_load");
    ASSERT_EQ(c.callbacks.size(), 2u);
    EXPECT_EQ(c.callbacks[0].function_index, 0u);
    EXPECT_EQ(c.callbacks[0].dependency_event_index, 1u);
    // Events are not merged as dependency events are: both entries named my_event stay, because
    // events are referred to by index.
    EXPECT_EQ(c.event_symbols.size(), 2u);
    EXPECT_EQ(c.symbols_by_name.at("my_event").second, 1u); // the later event
    EXPECT_EQ(c.exported_funcs, std::vector<size_t>{3});
    ASSERT_EQ(c.replacements.size(), 1u);
    EXPECT_EQ(c.replacements[0].original_vram, 0x80001000u);
    ASSERT_EQ(c.hooks.size(), 1u);
    EXPECT_EQ(c.hooks[0].flags, 1u);
}

// The three functions that parse puts into the context beforehand must be gone as well, so success
// also starts from a cleared context.
TEST(ModSymbols, HeaderOnlyFileIsAnEmptyContext) {
    const Parsed p = parse(SymsFile{});
    EXPECT_EQ(p.result, SymbolFileResult::Good);
    EXPECT_TRUE(p.context.functions.empty());
    EXPECT_TRUE(p.context.sections.empty());
}

TEST(ModSymbols, RefusalsPrintTheirMessageAndLeaveNothing) {
    struct Case {
        const char* name;
        SymsFile file;
        SymbolFileResult result;
        std::string output;
    };
    std::vector<Case> cases;
    // Each case changes a fresh copy of full_file, so one change cannot affect the next case. An
    // empty output means that the refusal prints nothing, and that too is checked.
    auto add = [&](const char* name, SymbolFileResult result, std::string output, auto change) {
        SymsFile f = full_file();
        change(f);
        cases.push_back({name, f, result, output});
    };
    using R = SymbolFileResult;
    add("version 2", R::WrongVersion, "", [](SymsFile& f) { f.version = 2; });
    add("string size 6", R::BodyInvalid, "String data size of 6 is not a multiple of 4\n",
        [](SymsFile& f) { f.string_size_override = 6; });
    add("trailing byte", R::BodyInvalid, "", [](SymsFile& f) { f.trailing = {0}; });
    add("fixed but not global", R::BodyInvalid,
        "Fixed address sections that aren't globally loaded aren't currently supported\n",
        [](SymsFile& f) { f.sections[1].flags = 1; });
    add("global but not fixed", R::BodyInvalid, "A globally loaded section must have a fixed address\n",
        [](SymsFile& f) { f.sections[1].flags = 2; });
    add("unaligned function", R::BodyInvalid, "Function 1 in section 0 file offset is not a multiple of 4\n",
        [](SymsFile& f) { f.sections[0].funcs[1].offset = 0x6; });
    add("odd function size", R::BodyInvalid, "Function 2 in section 0 size is not a multiple of 4\n",
        [](SymsFile& f) { f.sections[0].funcs[2].size = 5; });
    // The limit is exclusive: with two sections the valid numbers are 0 and 1, and 2 is the first
    // to be refused.
    add("local section beyond", R::BodyInvalid,
        "Reloc 0 in section 0 references local section 2, but only 2 exist\n",
        [](SymsFile& f) { f.sections[0].relocs[0].target = 0x80000002; });
    // A game section is found only by its exact start. 0x1004 is refused although it lies just
    // past the known 0x1000.
    add("unknown base section", R::BodyInvalid,
        "Reloc 1 in section 0 has a target section vrom (00001004) that doesn't match any original section\n",
        [](SymsFile& f) { f.sections[0].relocs[1].target = 0x1004; });
    // The game section found for the record before is not taken for another address.
    add("unknown base section after a known one", R::BodyInvalid,
        "Reloc 2 in section 0 has a target section vrom (00001008) that doesn't match any original section\n",
        [](SymsFile& f) { f.sections[0].relocs[2].target = 0x1008; });
    // The highest local section number, beside the import and event markers.
    add("local section 0xFFFF", R::BodyInvalid,
        "Reloc 3 in section 0 references local section 65535, but only 2 exist\n",
        [](SymsFile& f) { f.sections[0].relocs[3].target = 0xFFFFFFFF; });
    // The file lists three dependencies, but the repeated one was merged, so index 2 no longer
    // exists.
    add("import of a missing dependency", R::BodyInvalid,
        "Import 1 belongs to dependency 2, but only 2 dependencies were specified\n",
        [](SymsFile& f) { f.imports[1].second = 2; });
    add("dependency event of a missing dependency", R::BodyInvalid, "",
        [](SymsFile& f) { f.dependency_events[2].second = 5; });
    add("export past the functions", R::BodyInvalid,
        "Export 0 has a function index of 4, but the symbol file only has 4 functions\n",
        [](SymsFile& f) { f.exports[0].first = 4; });
    add("exported twice", R::BodyInvalid, "Function 3 is exported twice (exported_fn and second)\n",
        [](SymsFile& f) {
            f.exports.push_back({3, f.name("second")});
        });
    // Index 2 is refused although the file holds three dependency event records, because two of
    // them were the same pair.
    add("callback past the events", R::BodyInvalid,
        "Callback 1 is connected to dependency event 2, but only 2 dependency events were specified\n",
        [](SymsFile& f) { f.callbacks[1].first = 2; });
    add("callback past the functions", R::BodyInvalid,
        "Callback 0 uses function 9, but only 4 functions were specified\n",
        [](SymsFile& f) { f.callbacks[0].second = 9; });
    // The name would end at 60 + 9 = 69, one past the 68 bytes of string data.
    add("name one byte too long", R::BodyInvalid,
        "Event 1 has a name start of 60 and size of 9, which extend beyond the string data's total size of "
        "68\n",
        [](SymsFile& f) {
            f.events[1] = {60, 9};
        });
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look in range. The check has to notice the
    // large start itself.
    add("name start wrapping", R::BodyInvalid,
        "Dependency 0 has a name start of 4294967295 and size of 2, which extend beyond the string data's "
        "total size of 68\n",
        [](SymsFile& f) {
            f.dependencies[0] = {0xFFFFFFFF, 2};
        });
    add("replacement of a missing function", R::BodyInvalid,
        "Replacement 0 has a function index of 4, but the symbol file only has 4 functions\n",
        [](SymsFile& f) { f.replacements[0][0] = 4; });
    add("hook of a missing function", R::BodyInvalid,
        "Hook 0 has a function index of 99, but the symbol file only has 4 functions\n",
        [](SymsFile& f) { f.hooks[0][0] = 99; });
    add("relocation to a missing import", R::BodyInvalid,
        "Reloc 2 in section 0 references import 5, but only 2 exist\n",
        [](SymsFile& f) { f.sections[0].relocs[2].target_offset = 5; });
    for (const Case& c : cases) {
        // parse fills the context with three functions first, so the emptiness check below also
        // covers refusals made before any record is read.
        const Parsed p = parse(c.file);
        EXPECT_EQ(p.result, c.result) << c.name;
        EXPECT_EQ(p.output, c.output) << c.name;
        EXPECT_TRUE(p.context.functions.empty() && p.context.sections.empty() &&
                    p.context.dependencies.empty())
            << c.name;
    }
}

TEST(ModSymbols, NameEndingAtTheStringDataIsAccepted) {
    SymsFile f = full_file();
    // 60 + 8 is exactly 68, so the end of a name may equal the size of the string data; the
    // refusal case with size 9 is the other side of this limit.
    f.events[1] = {60, 8}; // the padded string data is 68 bytes
    EXPECT_EQ(parse(f).result, SymbolFileResult::Good);
}

TEST(ModSymbols, HeaderAndCodeFileProblems) {
    Recompiler::Context context;
    EXPECT_EQ(parse_mod_symbol_file(Bytes(11, 'N'), {}, kBaseSections, context),
              SymbolFileResult::WrongMagic);
    Bytes wrong = SymsFile{}.bytes();
    wrong[3] = 'X';
    EXPECT_EQ(parse_mod_symbol_file(wrong, {}, kBaseSections, context), SymbolFileResult::WrongMagic);
    // The second section's function ends at 0x108: one byte short of that.
    const Parsed short_code = parse(full_file(), Bytes(0x107, 0));
    EXPECT_EQ(short_code.result, SymbolFileResult::CodeOutsideBinary);
    EXPECT_TRUE(short_code.context.functions.empty());
    // A function may end exactly at the end of the code: 0x100 + 8 = 0x108.
    EXPECT_EQ(parse(full_file(), Bytes(0x108, 0)).result, SymbolFileResult::Good);
    // A function of nearly 4 GiB is refused against the code file before any word is reserved for it.
    SymsFile huge = full_file();
    // This size is a multiple of 4, so it passes the alignment check and reaches the range check.
    // There 0x100 + 0xFFFFFFFC would wrap to 0xFC in 32 bits and seem to fit into 0x108 bytes.
    huge.sections[1].funcs[0].size = 0xFFFFFFFC;
    EXPECT_EQ(parse(huge, Bytes(0x108, 0)).result, SymbolFileResult::CodeOutsideBinary);
}

TEST(ModSymbols, HugeCountsFailWithoutReservingForThem) {
    Bytes bytes = SymsFile{}.bytes();
    // Covers the nine 4-byte header fields from offset 12 to 44, one at a time, with the others
    // left as they were.
    for (size_t field = 12; field < 48; field += 4) {
        Bytes broken = bytes;
        // With all four bytes 0xFF, the field holds the largest value whichever byte order it is
        // read in.
        broken[field] = broken[field + 1] = broken[field + 2] = broken[field + 3] = 0xFF;
        Recompiler::Context context;
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_mod_symbol_file(broken, {}, kBaseSections, context), SymbolFileResult::BodyInvalid)
            << "count at " << field;
        // The message is not compared, but the capture has to be ended before the next round
        // starts another.
        testing::internal::GetCapturedStdout();
    }
}

// A large mod: one section of 1 MiB of code in 256 functions, with 2^18 relocations (several parts of
// the reader run side by side). The relocations name the words in the order a case gives; every
// seventh is a 26-bit jump or names a game section, which must leave its word alone.
struct LargeMod {
    static constexpr uint32_t kWords = 1u << 18, kRelocs = 1u << 18, kFunctions = 256;
    // The two deltas differ, so a word moved by the wrong section's delta does not match the
    // expected value.
    static constexpr uint32_t kDeltas[2] = {0x1000, 0x00200000}; // sections 0 and 1 move by these
    SymsFile file;
    Bytes binary;

    explicit LargeMod(uint32_t (*word_of)(uint32_t)) : binary(4 * kWords) {
        for (size_t i = 0; i < binary.size(); ++i) {
            // i * 13 alone repeats every 256 bytes; the i / 251 term shifts the pattern, so that
            // words copied from a wrong place are likely to differ.
            binary[i] = static_cast<uint8_t>(i * 13 + i / 251);
        }
        SectionRecord code;
        code.size = 4 * kWords;
        for (uint32_t f = 0; f < kFunctions; ++f) {
            // Each function takes 4096 bytes, and together they cover the section without gaps.
            code.funcs.push_back({f * (4 * kWords / kFunctions), 4 * kWords / kFunctions});
        }
        for (uint32_t j = 0; j < kRelocs; ++j) {
            // Record 3 is odd, so it is a word relocation against game section 0x1000; record 10
            // is even, so it has type 4. Both leave their words alone. The other records have type
            // 2 and name local section 0 for even j and section 1 for odd j.
            const bool skipped = j % 7 == 3;
            code.relocs.push_back({4 * word_of(j), skipped && j % 2 == 0 ? 4u : 2u, 0,
                                   skipped && j % 2 == 1 ? 0x1000u : 0x80000000u | (j % 2)});
        }
        // An empty section, present so that the odd records have a local section 1 to refer to.
        SectionRecord data;
        data.rom = 4 * kWords;
        data.size = 0;
        file.sections = {code, data};
    }

    // Placement into `placed` (section 0 only), recording what the parse reports.
    recomp::mods::WordRelocation placement(std::vector<uint32_t>& placed) {
        recomp::mods::WordRelocation relocation;
        // The callback keeps a reference to the vector, so the vector must outlive the parse and
        // must not be resized before it ends.
        relocation.place = [&placed](const Recompiler::Context& c, std::vector<uint8_t*>& bytes,
                                     std::vector<uint32_t>& deltas) {
            EXPECT_EQ(c.sections.size(), 2u);
            EXPECT_EQ(c.sections[0].relocs.size(), kRelocs); // sized before any is read
            // The parser relocates the words in this buffer directly, which is why the test can
            // compare the vector afterwards. The deltas are listed by local section number.
            bytes[0] = reinterpret_cast<uint8_t*>(placed.data());
            deltas = {kDeltas[0], kDeltas[1]};
            return true;
        };
        return relocation;
    }

    // What each placed word must hold: its index plus the delta of every word relocation naming it.
    std::vector<uint32_t> expected_words() const {
        std::vector<uint32_t> words(kWords);
        for (uint32_t w = 0; w < kWords; ++w) {
            words[w] = w;
        }
        // Deltas add up, so the order of the records does not matter. In the "each word twice"
        // case, word 1 is named by records 1 and 2 and becomes 1 + 0x200000 + 0x1000 = 0x201001.
        for (const RelocRecord& r : file.sections[0].relocs) {
            if (r.type == 2 && (r.target & 0x80000000u) != 0) {
                words[r.offset / 4] += kDeltas[r.target & 1];
            }
        }
        return words;
    }
};

TEST(ModSymbols, PlacedWordsAreRelocatedOncePerRelocationInAnyOrder) {
    using W = LargeMod;
    struct Case {
        const char* name;
        uint32_t (*word_of)(uint32_t);
    };
    // The word each record names. All but "each word twice" name every word exactly once; for
    // "scattered" this holds because 40503 is odd and the number of words is a power of two. A
    // lost or doubled update therefore shows up in the sum.
    const Case cases[] = {
        {"ascending", [](uint32_t j) { return j; }},
        {"descending", [](uint32_t j) { return W::kWords - 1 - j; }},
        // two records per word, pairs falling across the boundaries between parts; half the words unnamed
        {"each word twice", [](uint32_t j) { return (j + 1) / 2; }},
        // every record of a later part names a word of an earlier part's range
        {"halves swapped", [](uint32_t j) { return (j + W::kWords / 2) % W::kWords; }},
        {"scattered", [](uint32_t j) { return (j * 40503u) % W::kWords; }},
    };
    for (const Case& c : cases) {
        LargeMod mod(c.word_of);
        std::vector<uint32_t> placed(LargeMod::kWords);
        // The starting values must be the indexes that expected_words also starts from.
        for (uint32_t w = 0; w < placed.size(); ++w) {
            placed[w] = w;
        }
        recomp::mods::WordRelocation relocation = mod.placement(placed);
        Recompiler::Context context;
        ASSERT_EQ(parse_mod_symbol_file(mod.file.bytes(), mod.binary, kBaseSections, context, &relocation),
                  SymbolFileResult::Good)
            << c.name;
        EXPECT_TRUE(relocation.placed && !relocation.word_outside) << c.name;
        EXPECT_TRUE(placed == mod.expected_words()) << c.name;
        // The relocations as the recompiler keeps them, and every function's words from the code file.
        const auto& relocs = context.sections[0].relocs;
        ASSERT_EQ(relocs.size(), LargeMod::kRelocs) << c.name;
        // Samples from both ends and the middle; record 3 is the one that names a game section.
        // Comparing by index also checks that the records keep their file order.
        for (uint32_t j : {0u, 3u, 4u, LargeMod::kRelocs / 2 + 1, LargeMod::kRelocs - 1}) {
            const RelocRecord& record = mod.file.sections[0].relocs[j];
            EXPECT_EQ(relocs[j].address, 0x80800000u + record.offset) << c.name << " " << j;
            EXPECT_EQ(static_cast<uint32_t>(relocs[j].type), record.type) << c.name << " " << j;
            EXPECT_EQ(relocs[j].reference_symbol, (record.target & 0x80000000u) == 0) << c.name << " " << j;
        }
        ASSERT_EQ(context.functions.size(), LargeMod::kFunctions) << c.name;
        for (const Recompiler::Function& function : context.functions) {
            ASSERT_EQ(function.words.size() * 4, mod.binary.size() / LargeMod::kFunctions);
            // The words are compared with the code file and not with the placed ones: relocation
            // changes only the placed buffer, and the context keeps the original words.
            EXPECT_EQ(std::memcmp(function.words.data(), mod.binary.data() + function.rom,
                                  function.words.size() * 4),
                      0)
                << c.name << " function at " << function.rom;
        }
    }
}

TEST(ModSymbols, LargeModFaultsAreTheFirstInFileOrder) {
    const auto ascending = [](uint32_t j) { return j; };
    // Faults in two parts: the earlier one is reported, nothing is kept.
    LargeMod two_faults(ascending);
    // This file has no imports or events, so any index into them is out of range. The fault at
    // kRelocs - 2 comes later in the file and must not be the one reported, even if its part is
    // done first.
    auto& relocs = two_faults.file.sections[0].relocs;
    relocs[LargeMod::kRelocs - 2].target = 0xFFFFFFFD;            // event 0 of none
    relocs[LargeMod::kRelocs / 2 + 5] = {0x40, 5, 9, 0xFFFFFFFE}; // import 9 of none
    std::vector<uint32_t> placed(LargeMod::kWords);
    recomp::mods::WordRelocation relocation = two_faults.placement(placed);
    Recompiler::Context context;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_mod_symbol_file(two_faults.file.bytes(), two_faults.binary, kBaseSections, context,
                                    &relocation),
              SymbolFileResult::BodyInvalid);
    // Comparing the whole output also shows that only one of the two faults is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Reloc " + std::to_string(LargeMod::kRelocs / 2 + 5) +
                  " in section 0 references import 9, but only 0 exist\n");
    EXPECT_TRUE(context.sections.empty() && context.functions.empty());

    // A word relocation not on an aligned word of its section, late in the list: the file parses, and the
    // loader is told.
    for (const uint32_t offset : {4 * LargeMod::kWords - 2, 4 * LargeMod::kWords, 0xFFFFFFFCu}) {
        LargeMod outside(ascending);
        // The changed record must be a word relocation against a local section, which kRelocs - 3
        // is, since 262141 % 7 is 5. The offsets are 0xFFFFE, inside the section but unaligned;
        // 0x100000, just past its end; and 0xFFFFFFFC, aligned but so high that adding 4 wraps to
        // 0.
        outside.file.sections[0].relocs[LargeMod::kRelocs - 3].offset = offset;
        // A new WordRelocation for each offset, so word_outside cannot be left over from the round
        // before.
        relocation = outside.placement(placed);
        EXPECT_EQ(
            parse_mod_symbol_file(outside.file.bytes(), outside.binary, kBaseSections, context, &relocation),
            SymbolFileResult::Good);
        EXPECT_TRUE(relocation.word_outside) << offset;
    }
}

TEST(ModSymbols, DecoderReportsTheForms) {
    EXPECT_TRUE(recomp::mods::configure_instruction_decoder());
}

} // namespace
