// The ELF front end on good and broken files, and the static recompiler's refusal paths: an
// untranslatable instruction fails the tool naming the function, a goto to a label the function
// never defines is refused by the C++ generator.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "context_fixture.h"
#include "cppgen/cpp_generator.h"
#include "elf/elf_file.h"
#include "encode.h"
#include "recompile/static_recompiler.h"
#include "recompiler/recompilation.h"
#include "tree_paths.h"

namespace {

using namespace Recompiler;
using namespace Recompiler::testing_support;

std::vector<uint8_t> elf_header(uint8_t cls, uint8_t data, uint16_t machine) {
    std::vector<uint8_t> h(52, 0);
    h[0] = 0x7F, h[1] = 'E', h[2] = 'L', h[3] = 'F', h[4] = cls, h[5] = data, h[6] = 1;
    h[18] = static_cast<uint8_t>(machine >> 8), h[19] = static_cast<uint8_t>(machine);
    return h;
}

TEST(ElfFrontEnd, MalformedHeadersAreClearErrors) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<uint8_t> far_sections = elf_header(1, 2, 8);
    far_sections[32] = 0x10; // section headers at 0x10000000
    far_sections[46] = 0, far_sections[47] = 40, far_sections[49] = 3;
    const Case cases[] = {
        {"empty", {}, "not an ELF file (bad magic or shorter than an ELF header)"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not an ELF file (bad magic or shorter than an ELF header)"},
        {"64-bit", elf_header(2, 2, 8), "not a 32-bit ELF file"},
        {"little-endian", elf_header(1, 1, 8), "not a big-endian ELF file"},
        {"x86", elf_header(1, 2, 3), "not a MIPS ELF file (machine 3)"},
        {"no sections", elf_header(1, 2, 8), "the ELF file has no section headers"},
        {"sections past the end", far_sections,
         "section headers at 0x10000000 (3 of 40 bytes) lie outside the file of 52 bytes"},
    };
    for (const Case& c : cases) {
        elf::ElfFile file;
        std::string error;
        EXPECT_FALSE(elf::parse_elf(c.bytes, file, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

#ifdef KERNEL_ELF
std::vector<uint8_t> kernel_bytes() {
    std::ifstream in(KERNEL_ELF, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ElfFrontEnd, ReadsTheKernelElf) {
    const std::vector<uint8_t> bytes = kernel_bytes();
    if (bytes.empty()) {
        GTEST_SKIP() << "kernel ELF not built";
    }
    elf::ElfFile file;
    std::string error;
    ASSERT_TRUE(elf::parse_elf(bytes, file, error)) << error;
    elf::ContextOptions options;
    options.replaced.names.insert("k_gcd");
    options.replaced.prefixes.push_back("a_callee_");
    Context context;
    std::vector<elf::ContextSectionOrigin> origins;
    ASSERT_TRUE(elf::build_context(file, options, context, origins, error)) << error;
    size_t replaced = 0;
    bool found = false;
    for (const Function& f : context.functions) {
        replaced += f.replaced;
        found |= f.name == "k_add_sub" && f.vram == 0x80000400u && !f.words.empty();
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(replaced, 3u); // k_gcd, a_callee_one, a_callee_two
    EXPECT_FALSE(context.sections.empty());
    EXPECT_FALSE(context.sections[0].relocs.empty()); // --emit-relocs kept them
}

// Every truncation and a sweep of corrupted header bytes is either read or refused, never a wild read.
TEST(ElfFrontEnd, TruncatedAndCorruptedFilesNeverReadOutOfBounds) {
    const std::vector<uint8_t> bytes = kernel_bytes();
    if (bytes.empty()) {
        GTEST_SKIP() << "kernel ELF not built";
    }
    size_t refused = 0;
    for (size_t length = 0; length < bytes.size(); length += 97) {
        elf::ElfFile file;
        std::string error;
        if (!elf::parse_elf({bytes.begin(), bytes.begin() + length}, file, error)) {
            ++refused;
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_GT(refused, 0u);
    for (size_t offset = 16; offset < 52; ++offset) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            std::vector<uint8_t> broken = bytes;
            broken[offset] = value;
            elf::ElfFile file;
            std::string error;
            if (elf::parse_elf(std::move(broken), file, error)) {
                Context context;
                std::vector<elf::ContextSectionOrigin> origins;
                elf::build_context(file, {}, context, origins, error);
            }
        }
    }
}
#endif

TEST(StaticRecompiler, UntranslatableFunctionFailsNamingIt) {
    using namespace Recompiler::testing_support::enc;
    ContextFixture fx({jr(kRa), nop(), addiu(2, 0, 1), cache(), jr(kRa), nop()});
    fx.add("fine", 0, 2);
    fx.add("uses_cache", 2, 4);
    StaticOutputOptions options;
    options.output_dir = (std::filesystem::path(testing::TempDir()) / "static_out").string();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_static_output(fx.context, options));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unhandled instruction: cache"), std::string::npos) << err;
    EXPECT_NE(err.find("Error: failed to recompile function uses_cache"), std::string::npos) << err;
}

TEST(StaticRecompiler, WritesSourcesAndTables) {
    using namespace Recompiler::testing_support::enc;
    ContextFixture fx({addiu(2, 0, 1), jr(kRa), nop(), jal(0x80000000), nop(), jr(kRa), nop()});
    fx.add("one", 0, 3);
    fx.add("new", 3, 4); // a C++ keyword gets its address appended
    StaticOutputOptions options;
    options.output_dir = (std::filesystem::path(testing::TempDir()) / "static_ok").string();
    options.c_entry = "register_test_sections";
    ASSERT_TRUE(write_static_output(fx.context, options));
    std::ifstream funcs(options.output_dir + "/funcs_0.cpp");
    std::stringstream text;
    text << funcs.rdbuf();
    EXPECT_NE(text.str().find("void new_8000000C(uint8_t* rdram, GuestCpuContext* ctx)"), std::string::npos);
    EXPECT_NE(text.str().find("one(rdram, ctx);"), std::string::npos);
    std::ifstream tables(options.output_dir + "/sections.cpp");
    std::stringstream table_text;
    table_text << tables.rdbuf();
    EXPECT_NE(table_text.str().find("{one, 0x0, 0xC}"), std::string::npos) << table_text.str();
    EXPECT_NE(table_text.str().find("extern \"C\" void register_test_sections()"), std::string::npos);
}

TEST(CppGenerator, RefusesGotoWithoutLabelAndCallsByName) {
    ContextFixture fx({0});
    CppGenerator gen(fx.context, [](size_t) { return std::string("f"); });
    gen.emit_function_start("f", 0);
    gen.emit_goto("L_80001000");
    gen.emit_named_function_call("static_0_80000010");
    gen.emit_function_end();
    EXPECT_FALSE(gen.good());
    ASSERT_EQ(gen.errors().size(), 2u);
    EXPECT_EQ(gen.errors()[0], "f: call into the middle of a function (static_0_80000010)");
    EXPECT_EQ(gen.errors()[1], "f: goto L_80001000 has no label in the function");
    EXPECT_TRUE(gen.text().empty()); // a refused function leaves no text behind
}

// A small linked file with a static and a dynamic symbol table and one relocation section for each.
struct TwoTableElf {
    uint32_t dyn_link = 5;    // section that .rel.dyn names as its symbol table
    uint32_t text_symbol = 1; // symbol index of the .rel.text entry

    std::vector<uint8_t> bytes() const {
        struct Sec {
            const char* name;
            uint32_t type, flags, addr, link, info;
            std::vector<uint8_t> data;
        };
        auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
            for (int s = 24; s >= 0; s -= 8) {
                v.push_back(static_cast<uint8_t>(x >> s));
            }
        };
        auto symbols = [&](uint32_t count) {
            std::vector<uint8_t> v(16 * count, 0);
            return v;
        };
        auto rel = [&](uint32_t offset, uint32_t symbol) {
            std::vector<uint8_t> v;
            be32(v, offset);
            be32(v, (symbol << 8) | 2u);
            return v;
        };
        std::vector<Sec> secs = {
            {"", 0, 0, 0, 0, 0, {}},
            {".shstrtab", 3, 0, 0, 0, 0, {}},
            {".strtab", 3, 0, 0, 0, 0, {0}},
            {".symtab", 2, 0, 0, 2, 0, symbols(2)},
            {".dynstr", 3, 0, 0, 0, 0, {0}},
            {".dynsym", 11, 2, 0, 4, 0, symbols(4)},
            {".text", 1, 6, 0x80000400, 0, 0, std::vector<uint8_t>(8, 0)},
            {".rel.dyn", 9, 2, 0, dyn_link, 6, rel(0x80000400, 3)},
            {".rel.text", 9, 0, 0, 3, 6, rel(0x80000404, text_symbol)},
        };
        std::vector<uint8_t>& names = secs[1].data;
        std::vector<uint32_t> name_at;
        for (const Sec& sec : secs) {
            name_at.push_back(static_cast<uint32_t>(names.size()));
            names.insert(names.end(), sec.name, sec.name + std::strlen(sec.name) + 1);
        }
        std::vector<uint8_t> out = elf_header(1, 2, 8);
        std::vector<uint32_t> offsets;
        for (const Sec& sec : secs) {
            offsets.push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), sec.data.begin(), sec.data.end());
            while (out.size() % 4) {
                out.push_back(0);
            }
        }
        const uint32_t shoff = static_cast<uint32_t>(out.size());
        for (size_t i = 0; i < secs.size(); ++i) {
            const Sec& sec = secs[i];
            for (uint32_t word : {name_at[i], sec.type, sec.flags, sec.addr, offsets[i],
                                  static_cast<uint32_t>(sec.data.size()), sec.link, sec.info, 4u,
                                  sec.type == 9 ? 8u : (sec.type == 2 || sec.type == 11 ? 16u : 0u)}) {
                be32(out, word);
            }
        }
        out[32] = static_cast<uint8_t>(shoff >> 24), out[33] = static_cast<uint8_t>(shoff >> 16);
        out[34] = static_cast<uint8_t>(shoff >> 8), out[35] = static_cast<uint8_t>(shoff);
        out[47] = 40, out[49] = static_cast<uint8_t>(secs.size()), out[51] = 1;
        return out;
    }
};

TEST(ElfFrontEnd, RelocationsAreReadAgainstTheTableTheirSectionLinks) {
    elf::ElfFile file;
    std::string error;
    ASSERT_TRUE(elf::parse_elf(TwoTableElf{}.bytes(), file, error)) << error;
    EXPECT_EQ(file.symtab_section, 3u);
    ASSERT_EQ(file.symbols.size(), 2u);
    ASSERT_EQ(file.relocations[6].size(), 2u);
    EXPECT_EQ(file.relocations[6][0].symbol, 3u); // valid in .dynsym, past .symtab
    EXPECT_EQ(file.relocations[6][0].symbol_table, 5u);
    EXPECT_EQ(file.relocations[6][1].symbol_table, 3u);

    struct Case {
        const char* name;
        TwoTableElf elf;
        const char* error;
    };
    const Case refused[] = {
        {"static relocation past .symtab",
         {5, 3},
         "relocation 0 of .rel.text names symbol 3 past the symbol table"},
        {"link to a section that is no symbol table",
         {6, 1},
         "relocation section .rel.dyn names no symbol table"},
        {"link past the section headers", {40, 1}, "relocation section .rel.dyn names no symbol table"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(elf::parse_elf(c.elf.bytes(), file, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

} // namespace

// A guest function named like a helper of the generated code would hide that helper inside the
// generated namespace, so such names get their address appended. The list of reserved names must
// keep up with the helpers header: every inline function it defines is checked here.
TEST(StaticRecompiler, GuestNamesNeverHideGeneratedCodeHelpers) {
    std::ifstream header(std::filesystem::path(VELTO_SOURCE_DIR) / "src/recompiler/semantics.h");
    ASSERT_TRUE(header.good());
    auto ident_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string line;
    size_t helpers = 0;
    while (std::getline(header, line)) {
        const size_t paren = line.find('(');
        if (!line.starts_with("inline ") || paren == std::string::npos || line.find('=') < paren) {
            continue;
        }
        size_t begin = paren;
        while (begin > 0 && ident_char(line[begin - 1])) {
            --begin;
        }
        const std::string name = line.substr(begin, paren - begin);
        ++helpers;
        EXPECT_TRUE(is_reserved_identifier(name)) << name << " is not reserved";
    }
    EXPECT_GT(helpers, 50u);

    using namespace Recompiler::testing_support::enc;
    ContextFixture fx({jr(kRa), nop(), jr(kRa), nop(), jr(kRa), nop()});
    fx.add("sw", 0, 2);
    fx.add("get_function", 2, 2);
    fx.add("plain", 4, 2);
    EXPECT_EQ(function_symbols(fx.context),
              (std::vector<std::string>{"sw_80000000", "get_function_80000008", "plain"}));
}
