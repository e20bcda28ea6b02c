// The test mods written in C (testgame/mods), packed by velto-modpack, loaded into a game of two
// functions linked the same way: the packed relocations against what readelf shows of the mod, then
// the hooks (in mod order), the replacement, the import of another mod's export, the event, the
// configuration, a native library and the game functions put back by the unload.
#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "elf/elf_file.h"
#include "game/data_api/data_api.h"
#include "guestos/saves.h"
#include "mods/hooks_events.h"
#include "mods/mod_api.h"
#include "mods/mod_fixtures.h"
#include "mods/mod_symbols.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"
#include "runtime/mods_front/mod_front.h"
#include "tree_paths.h"

// The game's functions as the recompiler emits them for patching.
#define GAME_FUNCTION extern "C" __attribute__((noipa, aligned(16), section("velto_game_text")))

GAME_FUNCTION void host_game_hooked(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->gpr[4]) * 2));
}
GAME_FUNCTION void host_game_replaced(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->gpr[4]) + 1));
}

namespace {

namespace fs = std::filesystem;
using namespace mods_test;

const fs::path kModsDir = VELTO_C_MODS_DIR;
constexpr uint32_t kLog = 0x80500000;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

struct ReadelfReloc {
    uint32_t offset;
    std::string type;
    std::string symbol;
    bool undefined;
};

// The ".rel.text" entries of `readelf -r -s`, with whether each symbol is undefined.
std::vector<ReadelfReloc> readelf_text_relocations(const fs::path& elf) {
    std::istringstream lines(run(std::string(VELTO_MIPS_READELF) + " -r -s -W " + elf.string()));
    std::vector<ReadelfReloc> relocs;
    std::map<std::string, bool> undefined;
    bool in_text = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Relocation section")) {
            in_text = line.find("'.rel.text'") != std::string::npos;
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (in_text && f.size() >= 5 && f[2].starts_with("R_MIPS_")) {
            relocs.push_back({static_cast<uint32_t>(std::stoul(f[0], nullptr, 16)), f[2], f[4], false});
        } else if (f.size() == 8 && f[0].back() == ':') {
            in_text = false;
            undefined[f[7]] = f[6] == "UND";
        }
    }
    for (ReadelfReloc& r : relocs) {
        r.undefined = undefined[r.symbol];
    }
    // The loader reads a section's relocations in address order.
    std::stable_sort(relocs.begin(), relocs.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return relocs;
}

uint8_t type_number(const std::string& name) {
    static const std::map<std::string, uint8_t> kTypes = {
        {"R_MIPS_32", 2}, {"R_MIPS_26", 4}, {"R_MIPS_HI16", 5}, {"R_MIPS_LO16", 6}};
    auto it = kTypes.find(name);
    return it == kTypes.end() ? 0 : it->second;
}

TEST(PackedCMods, RelocationsMatchTheModElf) {
    for (const std::string mod : {"mod_a", "mod_b"}) {
        SCOPED_TRACE(mod);
        const std::vector<ReadelfReloc> expected = readelf_text_relocations(kModsDir / (mod + ".elf"));
        ASSERT_FALSE(expected.empty());
        Recompiler::Context context;
        ASSERT_EQ(recomp::mods::parse_mod_symbol_file(read_bytes(kModsDir / mod / "mod_syms.bin"),
                                                      read_bytes(kModsDir / mod / "mod_binary.bin"),
                                                      {{0x0, 0}}, context),
                  recomp::mods::SymbolFileResult::Good);
        ASSERT_FALSE(context.sections.empty());
        const std::vector<Recompiler::Reloc>& relocs = context.sections[0].relocs;
        ASSERT_EQ(relocs.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].symbol);
            EXPECT_EQ(relocs[i].address, expected[i].offset);
            EXPECT_EQ(static_cast<uint8_t>(relocs[i].type), type_number(expected[i].type));
            if (!expected[i].undefined) {
                EXPECT_FALSE(relocs[i].reference_symbol) << "the mod's own code or data";
                continue;
            }
            // An undefined symbol is an import, an event of the mod or a game symbol, named as in the ELF.
            if (relocs[i].target_section == Recompiler::kSectionImport) {
                EXPECT_EQ(context.import_symbols.at(relocs[i].symbol_index).name, expected[i].symbol);
            } else if (relocs[i].target_section == Recompiler::kSectionEvent) {
                EXPECT_EQ(context.event_symbols.at(relocs[i].symbol_index).name, expected[i].symbol);
            } else {
                EXPECT_TRUE(relocs[i].reference_symbol);
            }
        }
    }
}

// velto-modpack on one of the test's own mods (tests/mods/c_mods), its output and exit status.
std::string pack_test_mod(const std::string& name, const fs::path& out, const std::string& extra = "") {
    return run(std::string(VELTO_MODPACK_BIN) + " " + (kModsDir / (name + ".elf")).string() + " --game " +
               (kModsDir / "mini_game.elf").string() + " --description " + VELTO_TESTS_DIR + "/c_mods/" +
               name + ".json --output " + out.string() + extra + " 2>&1; echo status $?");
}

TEST(PackedCMods, ARelocationTheLoaderCannotApplyIsAnErrorNamingSymbolAndSection) {
    TempDir out;
    const std::string output = pack_test_mod("bad_import_word", out.path());
    EXPECT_NE(
        output.find("velto-modpack: relocation of type 2 against imported_function in section .rodata at "
                    "0x"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find(": an import can only be called\nstatus 1"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out / "mod_syms.bin"));
}

// A library compiled ahead of time reaches no scheduler: the C++ of a system call is refused, and no
// source is left for a build to compile.
TEST(PackedCMods, OfflineCppRefusesWhatALibraryCannotDo) {
    TempDir out;
    const fs::path source = out / "system_call.offline.cpp";
    const std::string output = pack_test_mod("system_call", out.path(), " --offline-cpp " + source.string());
    EXPECT_NE(
        output.find("velto-modpack: cannot generate C++: mod_system_call: system call in mod code\nstatus 1"),
        std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(source));
    EXPECT_NE(pack_test_mod("system_call", out.path()).find("status 0"), std::string::npos)
        << "without the C++ it packs";
}

std::string disassemble_start(GuestFunction* function) {
    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_64, &handle) != CS_ERR_OK) {
        return "capstone unavailable";
    }
    cs_insn* insn = nullptr;
    const auto* code = reinterpret_cast<const uint8_t*>(function);
    const size_t count = cs_disasm(handle, code, 12, reinterpret_cast<uint64_t>(code), 2, &insn);
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += std::string(i ? "; " : "") + insn[i].mnemonic + " " + insn[i].op_str;
    }
    cs_free(insn, count);
    cs_close(&handle);
    return text;
}

uint64_t call(GuestFunction* function, uint8_t* rdram, uint32_t a0) {
    GuestCpuContext ctx{};
    ctx.gpr[4] = a0;
    ctx.gpr[29] = 0x80300000;
    function(rdram, &ctx);
    return ctx.gpr[2];
}

TEST(PackedCMods, LoadIntoTheGameHookReplaceImportAndListen) {
    // The game: its image and one section row whose functions are the host versions above.
    Recompiler::elf::ElfFile elf;
    std::string error;
    ASSERT_TRUE(Recompiler::elf::read_elf_file((kModsDir / "mini_game.elf").string(), elf, error)) << error;
    Recompiler::Context game;
    std::vector<Recompiler::elf::ContextSectionOrigin> origins;
    ASSERT_TRUE(Recompiler::elf::build_context(elf, {}, game, origins, error)) << error;
    const Recompiler::elf::ElfSymbol* hooked = elf.find_symbol("game_hooked");
    const Recompiler::elf::ElfSymbol* replaced = elf.find_symbol("game_replaced");
    ASSERT_TRUE(hooked && replaced);
    const Recompiler::Section& text = game.sections.at(0);
    static recomp::SectionFunctionEntry functions[2];
    functions[0] = {&host_game_hooked, hooked->value - text.ram_addr, hooked->size};
    functions[1] = {&host_game_replaced, replaced->value - text.ram_addr, replaced->size};
    static recomp::SectionEntry row;
    row = {text.rom_addr, text.ram_addr, text.size, functions, 2, nullptr, 0, 0};
    recomp::register_sections(&row, 1, 1, nullptr, 0);
    recomp::init_overlays();
    recomp::load_section(0, text.ram_addr);
    const recomp::mods::SavedCode hooked_before = [] {
        recomp::mods::SavedCode s;
        std::memcpy(s.data(), reinterpret_cast<const void*>(&host_game_hooked), s.size());
        return s;
    }();

    // The program: its exports, the mods folder with both packages and B's library beside them.
    TempDir dir;
    for (const std::string mod : {"mod_a", "mod_b"}) {
        fs::create_directories(dir / "mods");
        fs::copy_file(kModsDir / mod / (mod + ".nrm"), dir / "mods" / (mod + ".nrm"));
    }
    fs::copy_file(kModsDir / "mod_b_native.so", dir / "mods" / "mod_b_native.so");
    recomp::mods::install_mod_context({1, 0, 0, {}});
    recomp::data_api::register_data_api_exports();
    recomp::mods::ModContext& context = recomp::mods::program_mod_context();
    recomp::ConsoleMemory memory;
    ASSERT_TRUE(memory.valid());
    guestos::init_saves(dir.path(), "mini", 1);
    uint32_t used = 0;
    std::vector<recomp::mods::ModLoadErrorDetails> errors;
    {
        std::lock_guard lock(recomp::mods::mod_mutex());
        context.register_game("mini");
        context.set_mods_config_path(dir / "mods.json");
        context.set_mod_config_directory(dir / "mod_config");
        testing::internal::CaptureStdout();
        context.scan_mod_folder(dir / "mods");
        context.load_mods_config();
        context.enable_mod("mod_a", true, false);
        context.enable_mod("mod_b", true, false);
        errors =
            context.load_mods("mini", "", memory.rdram(), static_cast<int32_t>(0x81000000), used, game.rom);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param << "\n" << output;
    }
    EXPECT_GT(used, 0u);
    recomp::init_heap(memory.rdram(), 0x81000000 + used); // as the game's start does after the load
    for (GuestFunction* f : {&host_game_hooked, &host_game_replaced}) {
        EXPECT_EQ(disassemble_start(f).rfind("movabs rax, 0x", 0), 0u) << disassemble_start(f);
        EXPECT_NE(disassemble_start(f).find("; jmp rax"), std::string::npos);
    }

    const recomp::GuestMemory guest(memory.rdram());
    guest.write_u32(kLog, 0);
    EXPECT_EQ(call(&host_game_hooked, memory.rdram(), 7), 14u);
    EXPECT_EQ(call(&host_game_replaced, memory.rdram(), 5), 105u);
    std::vector<uint32_t> log;
    for (uint32_t i = 0; i < guest.read_u32(kLog).value_or(0) && i < 32; ++i) {
        log.push_back(guest.read_u32(kLog + 4 + 4 * i).value_or(0));
    }
    // Entry hooks in mod order (A, whose entry triggers its event, which B hears and answers with A's
    // export and its own native function; then B), the return hook, then the replacement reading its
    // configuration through a program hash map, and moving the saves to the file its "save_slot" names.
    EXPECT_EQ(log, (std::vector<uint32_t>{0xA1000007, 0xB1000007, 21, 8, 0xB0000007, 0xA200000E, 0xA300002A,
                                          150, 0xA4000531}));
    EXPECT_EQ(recomp::get_save_file_path(), dir / "saves" / "mod_a" / "slot1.bin");
    guestos::join_save_writer();

    {
        std::lock_guard lock(recomp::mods::mod_mutex());
        context.unload_mods();
    }
    recomp::mods::SavedCode hooked_after;
    std::memcpy(hooked_after.data(), reinterpret_cast<const void*>(&host_game_hooked), hooked_after.size());
    EXPECT_EQ(hooked_after, hooked_before);
    EXPECT_EQ(call(&host_game_replaced, memory.rdram(), 5), 6u);
    EXPECT_EQ(call(&host_game_hooked, memory.rdram(), 7), 14u);
}

} // namespace
