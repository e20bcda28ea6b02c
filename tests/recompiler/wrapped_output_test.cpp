// Host wrappers in the generated section table: the list's parser, the check that each address starts
// exactly one function, and what the generated sources make of a wrapped function (the table names the
// wrapper, calls of it go through the lookup, its translation is listed for the wrapper alone).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "context_fixture.h"
#include "encode.h"
#include "recompile/static_recompiler.h"
#include "recompile/wrapped_list.h"

namespace {

using namespace Recompiler;
using namespace Recompiler::testing_support;

// A file that cannot be opened gives an empty string instead of an error, so a missing output
// shows up in the callers as a search text that is not found.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WrappedList, ParsesQualifiedNamesInAddressOrder) {
    std::vector<WrappedFunction> list;
    std::string error;
    ASSERT_TRUE(parse_wrapped_list("# wrappers\n\n0x800DE498 velto_diag::wrap_func_800DE498  # draw\n"
                                   "0x80018c28 ::wrap_func_80018C28\n0x80019AA0 a::b::c\n",
                                   list, error))
        << error;
    ASSERT_EQ(list.size(), 3u);
    // Sorting puts 0x80018C28 ahead of 0x80019AA0 and 0x800DE498, while the entry keeps the line
    // number it had in the text, which later messages quote.
    EXPECT_EQ(list[0].address, 0x80018C28u);
    EXPECT_EQ(list[0].wrapper, "wrap_func_80018C28"); // the leading "::" goes
    EXPECT_EQ(list[0].line, 4);
    EXPECT_EQ(list[1].wrapper, "a::b::c");
    EXPECT_EQ(list[2].wrapper, "velto_diag::wrap_func_800DE498");
}

TEST(WrappedList, RefusesMalformedLinesNamingThem) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"0x80000000\n", "line 1: expected \"0xADDRESS QUALIFIED_NAME\""},
        {"0x80000000 a b\n", "line 1: expected \"0xADDRESS QUALIFIED_NAME\""},
        {"80000000 a\n", "line 1: \"80000000\" is not a 32-bit address in hexadecimal (0x...)"},
        {"0x180000000 a\n", "line 1: \"0x180000000\" is not a 32-bit address in hexadecimal (0x...)"},
        {"0x8000000G a\n", "line 1: \"0x8000000G\" is not a 32-bit address in hexadecimal (0x...)"},
        {"0x80000002 a\n", "line 1: 0x80000002 is not word-aligned"},
        {"0x80000000 ns::\n", "line 1: \"ns::\" is not a qualified C++ name"},
        {"0x80000000 a:::b\n", "line 1: \"a:::b\" is not a qualified C++ name"},
        {"0x80000000 9lives\n", "line 1: \"9lives\" is not a qualified C++ name"},
        {"0x80000000 a-b\n", "line 1: \"a-b\" is not a qualified C++ name"},
        {"0x80000000 a\n\n0x80000000 b\n", "line 3: 0x80000000 is already wrapped on line 1"},
        {"0x80000000 ns::a\n0x80000004 ::ns::a\n", "line 2: ns::a already wraps the function of line 1"},
    };
    for (const Case& c : cases) {
        std::vector<WrappedFunction> list;
        std::string error;
        EXPECT_FALSE(parse_wrapped_list(c.text, list, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // The last two cases fail after a good first line, so this also checks that a failed parse
        // hands back no partial list.
        EXPECT_TRUE(list.empty()) << c.text;
    }
}

TEST(WrappedList, EachAddressMustStartExactlyOneFunction) {
    using namespace Recompiler::testing_support::enc;
    // Four words from 0x80000000 form two functions of two words: "first" starts at 0x80000000 and
    // "second" at 0x80000000 + 2 * 4 = 0x80000008.
    ContextFixture fx({jr(kRa), nop(), jr(kRa), nop()});
    fx.add("first", 0, 2);
    fx.add("second", 2, 2);
    struct Case {
        const char* text;
        const char* error; // empty: accepted
    };
    // 0x80000004 lies inside "first" and 0x80000010 just past the end of "second". Both are
    // word-aligned, so the parser lets them through and the comparison with the context has to
    // refuse them.
    const Case cases[] = {
        {"0x80000008 w::second\n", ""},
        {"0x80000004 w::middle\n", "line 1: no function starts at 0x80000004 for w::middle"},
        {"0x80000010 w::past\n", "line 1: no function starts at 0x80000010 for w::past"},
    };
    for (const Case& c : cases) {
        // A copy per case keeps the replaced flag set by an accepted wrapper from showing up in
        // the next case.
        ContextFixture copy = fx;
        std::vector<WrappedFunction> list;
        std::string error;
        ASSERT_TRUE(parse_wrapped_list(c.text, list, error)) << error;
        EXPECT_EQ(mark_wrapped_functions(copy.context, list, error), std::string(c.error).empty()) << c.text;
        if (std::string(c.error).empty()) {
            EXPECT_FALSE(copy.context.functions[0].replaced);
            EXPECT_TRUE(copy.context.functions[1].replaced);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }

    // Two overlays linked at one address: a wrapper cannot tell which it stands for.
    ContextFixture twice({jr(kRa), nop()});
    twice.add("overlay_a", 0, 2);
    twice.add("overlay_b", 0, 2);
    std::vector<WrappedFunction> list;
    std::string error;
    // Parsing succeeds here because the parser sees the text without the functions; the ambiguity
    // appears once the address is looked up in the context.
    ASSERT_TRUE(parse_wrapped_list("0x80000000 w::either\n", list, error));
    EXPECT_FALSE(mark_wrapped_functions(twice.context, list, error));
    EXPECT_EQ(error, "line 1: 2 functions start at 0x80000000; w::either would stand for all of them");
}

TEST(StaticRecompiler, WrappedFunctionsStandInTheTableAndTheirCallsGoThroughTheLookup) {
    using namespace Recompiler::testing_support::enc;
    // caller: jal callee; callee: v0 = 1; other: v0 = 1 (a plain function, called directly).
    ContextFixture fx({jal(0x80000018), nop(), jal(0x80000024), nop(), jr(kRa), nop(), addiu(2, 0, 1),
                       jr(kRa), nop(), addiu(2, 0, 1), jr(kRa), nop()});
    fx.add("caller", 0, 6);
    fx.add("callee", 6, 3);
    fx.add("other", 9, 3);
    StaticOutputOptions options;
    options.output_dir = (std::filesystem::path(testing::TempDir()) / "static_wrapped").string();
    std::string error;
    ASSERT_TRUE(parse_wrapped_list("0x80000018 velto_probe::wrap_callee\n0x80000024 wrap_other\n",
                                   options.wrapped, error));
    ASSERT_TRUE(mark_wrapped_functions(fx.context, options.wrapped, error)) << error;
    // The parser sorted the list by address, so the last entry is the one at 0x80000024.
    options.wrapped.pop_back(); // "other" is marked but left out of the output: its calls stay lookups
    ASSERT_TRUE(write_static_output(fx.context, options));

    const std::string header = read_text(std::filesystem::path(options.output_dir) / "funcs.h");
    EXPECT_NE(
        header.find("namespace velto_probe {\nvoid wrap_callee(uint8_t* rdram, GuestCpuContext* ctx);\n}"),
        std::string::npos)
        << header;
    EXPECT_NE(header.find("const recomp::WrappedTranslation* wrapped_translation_rows();"),
              std::string::npos);

    const std::string code = read_text(std::filesystem::path(options.output_dir) / "funcs_0.cpp");
    EXPECT_NE(code.find("get_function(0x80000018)(rdram, ctx);"), std::string::npos) << code;
    // This text would also match inside "wrap_callee(rdram, ctx);", so the check rules out a
    // direct call of the wrapper as well as one of the translation.
    EXPECT_EQ(code.find("callee(rdram, ctx);"), std::string::npos) << code;
    EXPECT_NE(code.find("void callee(uint8_t* rdram, GuestCpuContext* ctx)"), std::string::npos);

    const std::string tables = read_text(std::filesystem::path(options.output_dir) / "sections.cpp");
    EXPECT_NE(tables.find("{caller, 0x0, 0x18}"), std::string::npos) << tables;
    // A row holds the function, its offset from 0x80000000 and its size in bytes: "callee" follows
    // 6 words (0x18) and is 3 words long (0xC).
    EXPECT_NE(tables.find("{::velto_probe::wrap_callee, 0x18, 0xC}"), std::string::npos) << tables;
    // Being marked as replaced does not change the row; the table names a wrapper for what
    // options.wrapped still lists.
    EXPECT_NE(tables.find("{other, 0x24, 0xC}"), std::string::npos) << tables;
    EXPECT_NE(
        tables.find(
            "const recomp::WrappedTranslation wrapped_translations[] = {\n    {0x80000018, callee},\n};"),
        std::string::npos)
        << tables;
    EXPECT_NE(tables.find("size_t wrapped_translation_count() {\n    return 1;\n}"), std::string::npos)
        << tables;

    // Without wrappers the list is empty and the table names every translation.
    ContextFixture plain({jr(kRa), nop()});
    plain.add("only", 0, 2);
    StaticOutputOptions bare;
    bare.output_dir = (std::filesystem::path(testing::TempDir()) / "static_unwrapped").string();
    ASSERT_TRUE(write_static_output(plain.context, bare));
    const std::string bare_tables = read_text(std::filesystem::path(bare.output_dir) / "sections.cpp");
    EXPECT_NE(bare_tables.find("return nullptr;"), std::string::npos) << bare_tables;
    EXPECT_NE(bare_tables.find("size_t wrapped_translation_count() {\n    return 0;\n}"), std::string::npos);
    EXPECT_EQ(read_text(std::filesystem::path(bare.output_dir) / "funcs.h").find("Host wrappers"),
              std::string::npos);
}

TEST(StaticRecompiler, WrapperAtAnAddressWithoutAFunctionFailsTheOutput) {
    using namespace Recompiler::testing_support::enc;
    ContextFixture fx({jr(kRa), nop()});
    fx.add("only", 0, 2);
    StaticOutputOptions options;
    options.output_dir = (std::filesystem::path(testing::TempDir()) / "static_wrapped_bad").string();
    // The entry is written by hand, bypassing the parser and mark_wrapped_functions, so
    // write_static_output must itself notice that 0x80000004, the second word of "only", starts no
    // function.
    options.wrapped.push_back({0x80000004, "w::nowhere", 1});
    // Capturing has to begin before the call, since the reason for the failure goes to standard
    // error and the return value is a plain bool.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_static_output(fx.context, options));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("w::nowhere cannot wrap 0x80000004"),
              std::string::npos);
}

} // namespace
