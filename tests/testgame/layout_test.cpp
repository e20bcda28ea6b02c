// The test game's fixed-address layout: the list's parser and region checks, the linker checks the
// generated script makes on real links, and the recompiler driver's check of the listed routines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "elf/fixed_list.h"
#include "link_script.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using Recompiler::elf::FixedList;
using Recompiler::elf::parse_fixed_list;

namespace {

// What a shell command left behind. An exit_code of -1 means that no command ran, because the pipe
// to it could not be opened.
struct Output {
    int exit_code = -1;
    std::string text;
};

// Joins pieces by appending (GCC 12 at -O2 warns wrongly about chains of string additions).
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

// Runs the command through the shell and gathers its text until end of file, then takes its exit
// status. A command ended by signal 11 gives 139 (128 + 11), so a crash can be told from a refusal
// that exits with 1.
Output run(const std::string& command) {
    Output out;
    // The tools report their errors on standard error, while popen passes on standard output
    // alone. Without the redirection the message checks below would find no text.
    const std::string with_errors = concat({command, " 2>&1"});
    FILE* pipe = ::popen(with_errors.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    // The pipe is drained before pclose waits: a command with more output than the pipe holds
    // would otherwise block or be ended while writing.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.text.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

// Replaces the file's contents. The stream is a temporary that closes at the end of the statement,
// so the text is written out before the next command opens the file.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The text mixes comments, an empty line, leading blanks and a tab, and lists later addresses
// first. Routines and words come back as two lists, each sorted by address.
TEST(FixedList, ReadsRoutinesAndWordsInAddressOrder) {
    FixedList list;
    std::string error;
    ASSERT_TRUE(parse_fixed_list("# header\n\n0x80100400 late   # comment\nword 0x80127640 0x8 pair\n"
                                 "  0x800DE498\tearly\nword 0x80079B80 1 status\n",
                                 list, error))
        << error;
    ASSERT_EQ(list.routines.size(), 2u);
    EXPECT_EQ(list.routines[0].address, 0x800DE498u);
    EXPECT_EQ(list.routines[0].name, "early");
    EXPECT_EQ(list.routines[0].line, 5);
    EXPECT_EQ(list.routines[1].name, "late");
    ASSERT_EQ(list.words.size(), 2u);
    EXPECT_EQ(list.words[0].name, "status");
    EXPECT_EQ(list.words[1].address, 0x80127640u);
    EXPECT_EQ(list.words[1].size, 8u);
}

TEST(FixedList, RefusesMalformedAndCollidingEntries) {
    // The whole message is compared, so a change of wording in the parser needs the same change
    // here. A word at 0xFFFFFFFE with 4 bytes would end at 0x100000002, beyond 32 bits. A
    // routine's length is not known from the list, so it occupies 4 bytes in the collision check:
    // f at 0x80127640 reaches to 0x80127644 and a word at 0x80127642 falls inside it.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"0x800DE498\n", "line 1: expected \"0xADDRESS NAME\" or \"word 0xADDRESS SIZE NAME\""},
        {"800DE498 f\n", "line 1: \"800DE498\" is not a 32-bit address in hexadecimal (0x...)"},
        {"0x1800DE498 f\n", "line 1: \"0x1800DE498\" is not a 32-bit address in hexadecimal (0x...)"},
        {"0x800DE49G f\n", "line 1: \"0x800DE49G\" is not a 32-bit address in hexadecimal (0x...)"},
        {"0x800DE49A f\n", "line 1: routine f at 0x800DE49A is not word-aligned"},
        {"0x800DE498 9f\n", "line 1: \"9f\" is not a C identifier"},
        {"0x800DE498 f.g\n", "line 1: \"f.g\" is not a C identifier"},
        {"word 0x80127640 w\n", "line 1: expected \"word 0xADDRESS SIZE NAME\""},
        {"word 0x80127640 0 w\n", "line 1: \"0\" is not a size of 1 or more bytes inside the address space"},
        {"word 0xFFFFFFFE 4 w\n", "line 1: \"4\" is not a size of 1 or more bytes inside the address space"},
        {"0x800DE498 f\n0x800DE4A0 f\n", "line 2: f is already listed on line 1"},
        {"0x800DE498 f\n0x800DE498 g\n", "line 2: g starts at 0x800DE498, where f (line 1) starts"},
        {"word 0x80127640 8 w\n0x80127644 f\n",
         "line 2: f at 0x80127644 lies inside w (line 1, 0x80127640..0x80127648)"},
        {"0x80127640 f\nword 0x80127642 2 w\n",
         "line 2: w at 0x80127642 lies inside f (line 1, 0x80127640..0x80127644)"},
    };
    for (const auto& c : cases) {
        // A new list for each case, so that entries of an earlier text cannot cause a collision.
        FixedList list;
        std::string error;
        EXPECT_FALSE(parse_fixed_list(c.text, list, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(FixedLayout, KeepsEntriesOffTheOrdinaryCodesStartAndPastTheBootRegion) {
    // An entry must fit with its last byte: routine c at 0x8013FFFC ends exactly at 0x80140000 and
    // passes, while a 4-byte word at 0x8013FFFE would end at 0x80140002. The word at 0x800019FE
    // would reach 0x80001A02, past the ordinary code's start at 0x80001A00. Words, unlike
    // routines, may lie at addresses that are not multiples of four.
    const struct {
        const char* text;
        const char* error; // empty: accepted
    } cases[] = {
        {"0x80001998 a\n0x800136E4 b\n0x8013FFFC c\nword 0x80127642 2 w\n", ""},
        {"0x8001211C a\nword 0x80012200 4 w\n", ""}, // the ordinary code ends before them
        {"0x80000400 a\n", "line 1: a at 0x80000400 lies outside 0x80000404..0x8013FFFF"},
        {"0x80140000 a\n", "line 1: a at 0x80140000 lies outside 0x80000404..0x8013FFFF"},
        {"word 0x8013FFFE 4 w\n", "line 1: w at 0x8013FFFE lies outside 0x80000404..0x8013FFFF"},
        {"word 0x800019FE 4 w\n",
         "line 1: w at 0x800019FE runs across the start of the ordinary code (0x80001A00)"},
    };
    for (const auto& c : cases) {
        FixedList list;
        std::string error;
        // These texts are well formed, so parsing must succeed; the refusal has to come from
        // check_layout.
        ASSERT_TRUE(parse_fixed_list(c.text, list, error)) << error;
        EXPECT_EQ(testgame::check_layout(list, error), std::string(c.error).empty()) << c.text;
        if (!std::string(c.error).empty()) {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

// Links a small game with the script made from a small list; each case breaks one rule.
class FixedLayoutLink : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / concat({"velto-layout-", std::to_string(::getpid())});
        fs::create_directories(dir_);
        FixedList list;
        std::string error;
        // The order here fixes the line numbers in the expected link errors: low 1, high 2, flag
        // 3, seg 4. The word flag starts 8 bytes after high, which leaves high room for two
        // instructions.
        ASSERT_TRUE(parse_fixed_list("0x80001998 low\n0x800DE498 high\nword 0x800DE4A0 4 flag\n"
                                     "0x80100400 seg\n",
                                     list, error))
            << error;
        ASSERT_TRUE(testgame::check_layout(list, error)) << error;
        // The name fixed.txt only labels the script's messages; this fixture writes no such file.
        write_text(dir_ / "link.ld", testgame::make_link_script(list, "fixed.txt"));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Links the given assembly behind a minimal _start, using the link.ld that is in the folder at
    // that moment. The noreorder setting holds for the whole source, so the assembler leaves the
    // written instructions as they are and the sizes counted by the cases stay exact.
    Output link(const std::string& assembly) const {
        write_text(dir_ / "game.S", concat({"    .set noreorder\n"
                                            "    .section .text.boot, \"ax\", @progbits\n"
                                            "    .globl _start\n    .type _start, @function\n_start:\n"
                                            "    jr $ra\n    nop\n",
                                            assembly}));
        return run(concat(
            {MIPS_GCC, " -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -nostdlib -no-pie -static -T '",
             (dir_ / "link.ld").string(), "' -Wl,--no-warn-rwx-segments -o '", (dir_ / "game.elf").string(),
             "' '", (dir_ / "game.S").string(), "'"}));
    }

    // Assembly for a global function of the given number of nops, 4 bytes each, in a section of
    // its own. The assembler stays in that section afterwards, so ordinary code added behind it
    // must switch back with .text.
    static std::string routine(const char* section, const char* name, int words) {
        std::string text = concat({"    .section ", section, ", \"ax\", @progbits\n    .globl ", name,
                                   "\n    .type ", name, ", @function\n", name, ":\n"});
        for (int i = 0; i < words; ++i) {
            text += "    nop\n";
        }
        return text;
    }

    fs::path dir_;
};

TEST_F(FixedLayoutLink, EachRoutineLandsAtItsAddressOrTheLinkSaysWhy) {
    const std::string low = routine(".fixed.80001998", "low", 2);
    const std::string high = routine(".fixed.800DE498", "high", 2);
    const std::string seg = routine(".fixed.80100400", "seg", 2);
    // The sizes pass the limits narrowly. Three words from 0x800DE498 end at 0x800DE4A4, past flag
    // at 0x800DE4A0. 27 words from 0x80001998 end at 0x80001A04, where 26 would end exactly at
    // 0x80001A00. One nop ahead of seg in its section moves it to 0x80100404. Filler of 0x12000
    // bytes from 0x80001A00 reaches 0x80013A00, beyond 0x800136E4, a limit that holds although
    // this list names nothing there.
    const struct {
        const char* name;
        std::string assembly;
        const char* message; // empty: the link succeeds
    } cases[] = {
        {"fits", concat({low, high, seg}), ""},
        {"runs into the next listed word", concat({low, routine(".fixed.800DE498", "high", 3), seg}),
         "fixed.txt line 2: high at 0x800DE498 runs into 0x800DE4A0 (flag)"},
        {"runs into the ordinary code", concat({routine(".fixed.80001998", "low", 27), high, seg}),
         "fixed.txt line 1: low at 0x80001998 runs into 0x80001A00 (the ordinary code)"},
        {"missing", concat({low, high}), "fixed.txt line 4: no routine seg (section .fixed.80100400)"},
        {"symbol elsewhere in its section",
         concat({low, high, "    .section .fixed.80100400, \"ax\", @progbits\n    nop\n",
                 routine(".fixed.80100400", "seg", 1)}),
         "fixed.txt line 4: seg is not at 0x80100400 (section .fixed.80100400)"},
        {"unlisted section", concat({low, high, seg, routine(".fixed.80100500", "stray", 1)}),
         "a .fixed.* section is not listed in fixed.txt"},
        {"ordinary code too large", concat({low, high, seg, "    .text\n    .space 0x12000\n"}),
         "ordinary code and data run into 0x800136E4"},
    };
    for (const auto& c : cases) {
        const Output out = link(c.assembly);
        SCOPED_TRACE(concat({c.name, "\n", out.text}));
        if (std::string(c.message).empty()) {
            ASSERT_EQ(out.exit_code, 0);
            const Output symbols = run(concat({MIPS_NM, " '", (dir_ / "game.elf").string(), "'"}));
            // nm prints addresses in lower case. The flag has no section in the assembly: the
            // script defines it as an absolute symbol, hence A instead of T.
            for (const char* line :
                 {"80001998 T low", "800de498 T high", "80100400 T seg", "800de4a0 A flag"}) {
                EXPECT_NE(symbols.text.find(line), std::string::npos) << line;
            }
        } else {
            // Both are checked, since a message alone could come from a link that still succeeded.
            EXPECT_NE(out.exit_code, 0);
            EXPECT_NE(out.text.find(c.message), std::string::npos) << c.message;
        }
    }
}

// A routine listed in the ordinary code's range ends the ordinary code: the routine lands at its address
// behind it, and ordinary code that would reach it fails the link naming the routine.
TEST_F(FixedLayoutLink, ARoutineListedInTheOrdinaryRangeEndsTheOrdinaryCode) {
    FixedList list;
    std::string error;
    ASSERT_TRUE(parse_fixed_list("0x80009000 mid\n", list, error)) << error;
    ASSERT_TRUE(testgame::check_layout(list, error)) << error;
    // Replaces the script that SetUp wrote, so low, high and seg are no longer required by the
    // link.
    write_text(dir_ / "link.ld", testgame::make_link_script(list, "fixed.txt"));
    const std::string mid = routine(".fixed.80009000", "mid", 2);
    // From 0x80001A00, filler of 0x7000 bytes ends at 0x80008A00, below mid at 0x80009000; the
    // 0x7800 bytes of the second link end at 0x80009200 and run into it.
    const Output fits = link(concat({mid, "    .text\n    .space 0x7000\n"}));
    ASSERT_EQ(fits.exit_code, 0) << fits.text;
    const Output symbols = run(concat({MIPS_NM, " '", (dir_ / "game.elf").string(), "'"}));
    EXPECT_NE(symbols.text.find("80009000 T mid"), std::string::npos) << symbols.text;
    const Output over = link(concat({mid, "    .text\n    .space 0x7800\n"}));
    EXPECT_NE(over.exit_code, 0);
    EXPECT_NE(over.text.find("ordinary code and data run into 0x80009000 (mid)"), std::string::npos)
        << over.text;
}

// The driver refuses a list whose routine is not the function at its address, naming the line.
TEST(FixedLayoutRecompile, DriverChecksEachListedRoutine) {
    // This folder's prefix differs from the fixture's, so the two stay apart even within one
    // process.
    const fs::path dir =
        fs::temp_directory_path() / concat({"velto-layout-driver-", std::to_string(::getpid())});
    fs::create_directories(dir);
    // The first line of the first list is correct, which shows that the driver goes on to check
    // later lines. In the second list the address is one instruction past the function's start.
    // The third gives two names to one address.
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"0x80001998 answer_80001998\n0x80001A00 answer_missing\n",
         "line 2: the ELF has no function answer_missing"},
        {"0x8000199C answer_80001998\n", "line 1: answer_80001998 is at 0x80001998, not at 0x8000199C"},
        {"0x80001998 answer_80001998\n0x80001998 b\n", "line 2: b starts at 0x80001998"},
    };
    for (const auto& c : cases) {
        write_text(dir / "fixed.txt", c.list);
        const Output out =
            run(concat({RECOMPILE_PATH, " '", TESTGAME_ELF, "' --output '", (dir / "out").string(),
                        "' --fixed '", (dir / "fixed.txt").string(), "'"}));
        // Exactly 1 is the driver's own refusal; a crash or a program the shell could not find
        // gives another number.
        EXPECT_EQ(out.exit_code, 1) << c.list;
        EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    }
    fs::remove_all(dir);
}

} // namespace
