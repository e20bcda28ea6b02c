// Mod code handles over real native libraries (built beside this test in several shapes) and over code
// the live recompiler translates; a manifest's native libraries with every refusal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "mods/code_handles.h"
#include "mods/mod_context.h"
#include "mods/mod_fixtures.h"
#include "runtime/synthetic_sections.h" // tests/runtime
#include "tree_paths.h"

namespace {

using namespace recomp::mods;
namespace fs = std::filesystem;

const fs::path kNative = VELTO_NATIVE_DIR;

// Only builds the path and never checks that the file exists. The failure cases depend on that:
// library("absent") names a file that must not load.
fs::path library(const char* name) {
    return kNative / (std::string(name) + ".so");
}

// Only the address of this function matters. The tests hand it over as an import and compare
// pointers, and never call it.
void some_function(uint8_t*, GuestCpuContext*) {}

TEST(NativeLibraries, ApiVersionIsTheExportedNumber) {
    struct Case {
        const char* name;
        bool loaded;
        int32_t version;
    };
    // A library that loads but exports no version gives -1. As an unsigned number that is
    // 0xFFFFFFFF, the value VersionCheck passes to check_api_version to get ApiVersionMissing.
    for (const Case& c : {Case{"api_one", true, 1}, Case{"api_two", true, 2}, Case{"api_none", true, -1},
                          Case{"absent", false, -1}}) {
        const DynamicLibrary lib(library(c.name));
        EXPECT_EQ(lib.is_loaded(), c.loaded) << c.name;
        // The version is asked for only after a successful load, so the -1 in the "absent" row is
        // never compared.
        if (c.loaded) {
            EXPECT_EQ(lib.get_api_version(), c.version) << c.name;
        }
    }
}

// The dynamic symbols each test library was built with (`nm -D`, defined ones, with the sizes of data;
// code counts 0): the refusal tests below rely on each variant differing from the full one in just the
// named way.
std::map<std::string, uint64_t> dynamic_symbols(const fs::path& path) {
    std::map<std::string, uint64_t> symbols;
    // The quotes keep a path with spaces in one piece, and nm's own errors are dropped. A missing
    // tool or library therefore looks the same as a library without symbols: an empty map.
    FILE* nm = ::popen(("nm -D --defined-only -S '" + path.string() + "' 2>/dev/null").c_str(), "r");
    if (nm == nullptr) {
        return symbols;
    }
    char line[512];
    while (std::fgets(line, sizeof(line), nm) != nullptr) {
        std::istringstream fields(line); // address [size] type name
        std::vector<std::string> parts{std::istream_iterator<std::string>(fields), {}};
        // A line without a size splits into three parts and is skipped. The rfind call is a
        // starts-with test that also drops names beginning with two underscores, which are
        // reserved for the toolchain.
        if (parts.size() == 4 && parts[3].rfind("__", 0) != 0) {
            const bool code = parts[2] == "T" || parts[2] == "t";
            // Sizes are printed in hexadecimal, so a field ending in 10 is stored as 16 bytes.
            // Function sizes become 0 because they may differ between variants without any symbol
            // having changed.
            symbols[parts[3]] = code ? 0 : std::stoull(parts[1], nullptr, 16);
        }
    }
    ::pclose(nm);
    return symbols;
}

TEST(NativeLibraries, VariantsAreBuiltAsNamed) {
    const auto full = dynamic_symbols(library("code_full"));
    // This must come first. With an empty map, at() below would throw, and the api_none comparison
    // would succeed without having looked at anything.
    ASSERT_TRUE(full.contains("do_break") && full.contains("section_addresses")) << "nm -D found nothing";
    // Two pointers, one for each of the two imports that CodeLibraryTest declares. The code_short
    // variant has room for one.
    EXPECT_EQ(full.at("imported_funcs"), 2 * sizeof(void*));
    EXPECT_EQ(full.at("recomp_api_version"), 4u);

    // Each expected map is a copy of the full one with a single edit, so any second difference
    // between the variants fails the comparison.
    auto without_break = full;
    without_break.erase("do_break");
    EXPECT_EQ(dynamic_symbols(library("code_no_break")), without_break);
    auto short_imports = full;
    short_imports["imported_funcs"] = sizeof(void*);
    EXPECT_EQ(dynamic_symbols(library("code_short")), short_imports);

    using Symbols = std::map<std::string, uint64_t>;
    EXPECT_EQ(dynamic_symbols(library("api_none")), Symbols{});
    EXPECT_EQ(dynamic_symbols(library("api_two")), (Symbols{{"recomp_api_version", 4}}));
    const auto first = dynamic_symbols(library("util_first")),
               second = dynamic_symbols(library("util_second"));
    // util_a has to be in both libraries, since LoadsAndRefuses uses it as the duplicate export.
    // util_b and util_c have to be in one each.
    EXPECT_TRUE(first.contains("util_a") && first.contains("util_b") && !first.contains("util_c"));
    EXPECT_TRUE(second.contains("util_a") && second.contains("util_c") && !second.contains("util_b"));
}

TEST(NativeLibraries, VersionCheck) {
    // The starting text shows which results write param: Good and ApiVersionMissing leave it
    // alone, while ApiVersionUnsupported replaces it with the version in decimal.
    std::string param = "untouched";
    EXPECT_EQ(check_api_version(1, param), CodeModLoadError::Good);
    EXPECT_EQ(check_api_version(0xFFFFFFFF, param), CodeModLoadError::ApiVersionMissing);
    EXPECT_EQ(param, "untouched");
    EXPECT_EQ(check_api_version(2, param), CodeModLoadError::ApiVersionUnsupported);
    EXPECT_EQ(param, "2");
}

// A mod with two functions (the first unnamed), two imports, four sections and reference calls into
// a base-game section table of its own.
class CodeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sections_.install();
        // Four sections, so that index 3 is valid for the section address test and the relocations
        // can sit in sections 0 and 2 with an empty section between them.
        context_.sections.resize(4);
        Recompiler::Function unnamed, named;
        // The first function keeps its empty name. The full library exports it as mod_func_0, from
        // its index, while the second is found under its own name.
        named.name = "named_fn";
        context_.functions = {unnamed, named};
        context_.import_symbols.resize(2);
        using Recompiler::RelocType;
        auto reloc = [](RelocType type, uint16_t section, uint32_t offset, bool reference) {
            Recompiler::Reloc r;
            r.type = type, r.target_section = section, r.target_section_offset = offset;
            r.reference_symbol = reference;
            return r;
        };
        // Only the first of these five takes a reference entry. With the one in section 2 there
        // are two entries: entry 0 targets offset 0x10 and entry 1 targets offset 0x0.
        context_.sections[0].relocs = {
            reloc(RelocType::R_MIPS_26, 0, 0x10, true),
            reloc(RelocType::R_MIPS_26, Recompiler::kSectionImport, 0, true), // imports take no entry
            reloc(RelocType::R_MIPS_26, Recompiler::kSectionEvent, 0, true),  // nor do events
            reloc(RelocType::R_MIPS_26, 1, 0x0, false),                       // nor local calls
            reloc(RelocType::R_MIPS_HI16, 0, 0x10, true),                     // nor other kinds
        };
        context_.sections[2].relocs = {reloc(RelocType::R_MIPS_26, 0, 0x0, true)};
        inputs_ = runtime_code_handle_inputs(7);
    }
    void TearDown() override { velto_test::unload_everything(); }

    // The offsets 0x0 and 0x10 are the two that the reference relocations in SetUp target.
    // Changing either side alone leaves a reference that cannot be resolved.
    velto_test::SyntheticSections sections_{{{0x1000, 0x80100000, 0x100, 0, {0x0, 0x10}}}, 1};
    Recompiler::Context context_;
    ModCodeHandleInputs inputs_;
};

TEST_F(CodeLibraryTest, FullLibraryIsBoundBothWays) {
    DynamicLibraryCodeHandle handle(library("code_full"), context_, inputs_);
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    EXPECT_EQ(handle.get_base_event_index(), 7u);
    const DynamicLibrary probe(library("code_full")); // the same loaded image
    // The library adds 100 to its own variable, so 7 becomes 107. A handle that answered from a
    // copy taken at construction would still say 7.
    reinterpret_cast<void (*)()>(probe.get_symbol("library_bump_base_event"))();
    EXPECT_EQ(handle.get_base_event_index(), 107u) << "the library's own change shows";
    // std::get throws if the handle holds another alternative of the variant, so this also checks
    // that a native function comes back as a plain function pointer.
    EXPECT_EQ(std::get<GuestFunction*>(handle.get_function_handle(0)), probe.get_symbol("mod_func_0"));
    EXPECT_EQ(std::get<GuestFunction*>(handle.get_function_handle(1)), probe.get_symbol("named_fn"));
    handle.set_local_section_address(3, static_cast<int32_t>(0x80801000u));
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int)>(probe.get_symbol("library_section_address"))(3),
              static_cast<int32_t>(0x80801000u));
    handle.set_imported_function(1, some_function);
    EXPECT_EQ(reinterpret_cast<GuestFunction* (*)(int)>(probe.get_symbol("library_imported"))(1),
              some_function);

    std::string param;
    // The entries are filled by this call, not by the constructor, so it has to run before
    // library_reference is asked for them. They follow section order, then relocation order.
    ASSERT_EQ(handle.populate_reference_symbols(context_, param), CodeModLoadError::Good) << param;
    auto reference = reinterpret_cast<GuestFunction* (*)(int)>(probe.get_symbol("library_reference"));
    EXPECT_EQ(reference(0), recomp::get_function_in_section(0, 0x10));
    EXPECT_EQ(reference(1), recomp::get_function_in_section(0, 0x0));
    // Without this check the two comparisons above would also pass if the lookup and the library
    // both gave null.
    EXPECT_NE(reference(0), nullptr);
}

TEST_F(CodeLibraryTest, MissingReferenceNamesSectionAndOffset) {
    DynamicLibraryCodeHandle handle(library("code_full"), context_, inputs_);
    ASSERT_TRUE(handle.good());
    // The target changes after construction, but the number of reference calls stays at two, so
    // only the lookup can fail. Section 0x1f is beyond the single section installed by the
    // fixture.
    context_.sections[2].relocs[0].target_section = 0x1f;
    context_.sections[2].relocs[0].target_section_offset = 0x40;
    std::string param;
    EXPECT_EQ(handle.populate_reference_symbols(context_, param), CodeModLoadError::ReferenceSymbolMissing);
    // Both numbers are in hexadecimal, but only the offset carries the 0x prefix.
    EXPECT_EQ(param, "section: 1f func offset: 0x40");
}

TEST_F(CodeLibraryTest, IncompleteLibrariesAreRefused) {
    {
        DynamicLibraryCodeHandle handle(library("code_no_break"), context_, inputs_);
        EXPECT_FALSE(handle.good());
        const DynamicLibrary probe(library("code_no_break"));
        // The inputs carry base event index 7, so a constructor that wrote its values before
        // finding do_break missing would leave 7 here.
        EXPECT_EQ(*static_cast<uint32_t*>(probe.get_symbol("base_event_index")), 0u) << "nothing written";
    }
    {
        DynamicLibraryCodeHandle handle(library("absent"), context_, inputs_);
        EXPECT_FALSE(handle.good());
    }
    {
        context_.functions[1].name = "not_exported";
        DynamicLibraryCodeHandle handle(library("code_full"), context_, inputs_);
        EXPECT_FALSE(handle.good());
        // The name is put back because the code_short handle below is built from the same context
        // and would otherwise be refused for the wrong reason.
        context_.functions[1].name = "named_fn";
    }
    // An imports array shorter than the mod's imports: reported, and never written past.
    DynamicLibraryCodeHandle handle(library("code_short"), context_, inputs_);
    // A short array does not make the handle bad. The shortage is reported later, by
    // populate_reference_symbols, with the name of the array in param.
    ASSERT_TRUE(handle.good());
    handle.set_imported_function(1, some_function);
    std::string param;
    EXPECT_EQ(handle.populate_reference_symbols(context_, param), CodeModLoadError::NativeExportMissing);
    EXPECT_EQ(param, "imported_funcs");
}

TEST(LiveCode, TranslatedFunctionsRunAndReportVersionOne) {
    Recompiler::Context context;
    context.sections.resize(1);
    context.sections[0].ram_addr = 0x80800000;
    // Three instructions of four bytes each. The function starts at the section's own address, so
    // it covers the whole section.
    context.sections[0].size = 12;
    context.sections[0].relocatable = true;
    Recompiler::Function function;
    function.vram = 0x80800000;
    // addiu v0, zero, 5; jr ra; nop  (stored as the image holds them: big-endian)
    for (uint32_t word : {0x24020005u, 0x03E00008u, 0x00000000u}) {
        // On a little-endian host the swap turns 0x24020005 into 0x05000224, which lies in memory
        // as the bytes 24 02 00 05, the order the image has.
        function.words.push_back(__builtin_bswap32(word));
    }
    context.add_function(function);
    LiveRecompilerCodeHandle handle(context, runtime_code_handle_inputs(3), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1);
    EXPECT_EQ(handle.get_base_event_index(), 3u);
    handle.set_local_section_address(0, 0x80800000);
    // All registers start at zero, so the 5 found in register 2 (v0) can only come from the
    // translated code.
    GuestCpuContext ctx{};
    // A null memory pointer is enough here because the three instructions neither load nor store.
    std::get<GuestFunction*>(handle.get_function_handle(0))(nullptr, &ctx);
    EXPECT_EQ(ctx.gpr[2], 5u);
}

// A manifest's native libraries, looked for beside the mod's package.
class ManifestLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"api_one", "api_two", "api_none", "util_first", "util_second"}) {
            // "util" is left out of the copies on purpose: LoadsAndRefuses needs a well-formed
            // name with no file behind it.
            fs::copy_file(library(name), folder_ / (std::string(name) + ".so"));
        }
        ModManifest manifest;
        manifest.mod_id = "m";
        // The package itself is not created here. Its path only tells the loader which folder to
        // search.
        manifest.mod_root_path = folder_.path() / "m.nrm";
        mod_ = std::make_unique<ModHandle>(context_, std::move(manifest), recomp::config::Config{},
                                           std::vector<uint64_t>{}, std::vector<ModContentTypeId>{},
                                           std::vector<char>{});
    }
    CodeModLoadError load(const std::string& name, std::vector<std::string> exports, std::string& param) {
        return load_native_library(*mod_, {name, std::move(exports)}, param);
    }

    // Members are destroyed in reverse order, so mod_ goes first, before the context it was built
    // with and the folder its libraries were loaded from.
    mods_test::TempDir folder_;
    ModContext context_;
    std::unique_ptr<ModHandle> mod_;
};

TEST_F(ManifestLibraries, LoadsAndRefuses) {
    struct Case {
        const char* name;
        std::vector<std::string> exports;
        CodeModLoadError result;
        const char* param;
    };
    // The param shows where each load stopped. "../util_first" comes back without .so, as the
    // manifest gave it, while the other rows name the file, followed by the version or the missing
    // export where there is one.
    const Case cases[] = {
        {"util", {}, CodeModLoadError::LibraryLoadFailed, "util.so"},
        {"../util_first", {}, CodeModLoadError::LibraryLoadFailed, "../util_first"},
        {"api_two", {}, CodeModLoadError::ApiVersionUnsupported, "api_two.so:2"},
        {"api_none", {}, CodeModLoadError::ApiVersionMissing, "api_none.so"},
        {"util_first", {"util_a", "nope"}, CodeModLoadError::NativeExportMissing, "util_first.so:nope"},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, so text left by the previous refusal cannot satisfy this
        // one.
        std::string param;
        EXPECT_EQ(load(c.name, c.exports, param), c.result) << c.name;
        EXPECT_EQ(param, c.param) << c.name;
    }
    // The last refused row also asked for util_a. Clearing the table makes sure that nothing from
    // it can count as a duplicate in the load that has to succeed.
    mod_->native_library_exports.clear();
    std::string param;
    ASSERT_EQ(load("util_first", {"util_a", "util_b"}, param), CodeModLoadError::Good) << param;
    EXPECT_NE(mod_->native_library_exports.at("util_b"), nullptr);
    // util_c is new and is listed first, but util_a already belongs to util_first. The whole load
    // is refused, and param names the export that collided.
    EXPECT_EQ(load("util_second", {"util_c", "util_a"}, param), CodeModLoadError::DuplicateExports);
    EXPECT_EQ(param, "util_a");
}

} // namespace
