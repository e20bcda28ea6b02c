// Loading mods into a small game of host functions: placement in console memory, replacements and
// hooks written over the game functions (checked by running them and by disassembling them), the
// failures of a load with nothing left behind, and W^X throughout.
#include <gtest/gtest.h>

#include <capstone/capstone.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mods/hooks_events.h"
#include "mods/mod_context.h"
#include "mods/mod_fixtures.h"
#include "mods/syms_file.h"
#include "platform/code_patch.h"
#include "runtime/cartridge.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"

// The game's compiled functions, as the recompiler emits them for patching: never inlined or folded,
// 16-byte aligned, in the game code section.
#define GAME_FUNCTION extern "C" __attribute__((noipa, aligned(16), section("velto_game_text")))

// Reads a0 and a1 from gpr[4] and gpr[5] and leaves a sign-extended 32-bit sum in v0, as addu
// does: 0x7FFFFFFF + 1 gives 0xFFFFFFFF80000000. It agrees with the MIPS words at offset 0x00 of
// the image.
GAME_FUNCTION void game_add(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] =
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->gpr[4] + ctx->gpr[5])));
}
// Answers the same as the subu words at offset 0x10 of the image, so a hooked copy regenerated
// from the image must still give 9 - 4 = 5.
GAME_FUNCTION void game_sub(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] =
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->gpr[4] - ctx->gpr[5])));
}
// Its row in kFunctions has size 0 and the image holds only zeros at 0x20, which leaves nothing to
// regenerate. The HookedFunctionNotHookable case depends on that.
GAME_FUNCTION void game_empty(uint8_t*, GuestCpuContext*) {}
// A game function that the program's own patch code overrides: the host function is the patch's
// translation (a0 + a0), shared by the game's row and the patch row.
GAME_FUNCTION void game_patched(uint8_t*, GuestCpuContext* ctx) {
    // Doubles a0 and ignores a1, so 9 gives 18. The game image answers 7 at this function's
    // offset, which tells the tests whose code was translated.
    ctx->gpr[2] =
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->gpr[4] + ctx->gpr[4])));
}
// A game function outside the game code section: only /proc/self/mem may rewrite it.
extern "C" __attribute__((noipa, aligned(16))) void outside_game_function(uint8_t*, GuestCpuContext* ctx) {
    // The image answers 7 for this function, so a result of 1 means the host code ran unchanged.
    ctx->gpr[2] = 1;
}

// A game function alone on a page of the game code section, for the protection-change way of patching:
// it sets v0 to 42.
extern "C" void paged_game_function(uint8_t*, GuestCpuContext*);
// The alignment before and after the code, with the rest filled with int3 bytes, keeps other
// functions off this page. rsi is the second argument in the System V calling convention, that is
// ctx, and 16(%rsi) is gpr[2] as long as the 8-byte registers start at offset 0 of
// GuestCpuContext. Moving gpr in that struct would break this function without a compile error.
asm(".pushsection velto_game_text,\"ax\",@progbits\n"
    ".balign 4096\n"
    ".globl paged_game_function\n"
    "paged_game_function:\n"
    "    movq $42, 16(%rsi)\n"
    "    ret\n"
    ".balign 4096, 0xcc\n"
    ".popsection\n");

namespace recomp::mods {
// GoogleTest finds this printer by argument-dependent lookup, so it has to live in the namespace
// of ModLoadErrorDetails. The error is printed as its number.
void PrintTo(const ModLoadErrorDetails& d, std::ostream* out) {
    *out << "{" << d.mod_id << ", " << static_cast<int>(d.error) << ", \"" << d.error_param << "\"}";
}
} // namespace recomp::mods

namespace {

using namespace mods_test;
using recomp::mods::CodeModLoadError;
using recomp::mods::ModContext;
using recomp::mods::ModLoadError;
using recomp::mods::ModLoadErrorDetails;

// Offset of the game section in the image. Replacement and hook records name a game function by
// this offset together with its console address.
constexpr uint32_t kSectionRom = 0x1000;
// Console address of the section: the function at offset 0x10 is named 0x80100010 in records and
// in error texts.
constexpr uint32_t kSectionRam = 0x80100000;
// Where the load starts placing mod sections. The first word of the first section lands exactly
// here, so this is also the address of a first function at offset 0.
constexpr uint32_t kLoadAddress = 0x81000000;

// MIPS words.
constexpr uint32_t kAddu = 0x00851021;   // addu v0,a0,a1
constexpr uint32_t kSubu = 0x00851023;   // subu v0,a0,a1
constexpr uint32_t kJrRa = 0x03E00008;   // jr ra
// Leaves 0x80200000 in t0, the base of the two words in which the hooks record what they saw.
constexpr uint32_t kLuiT0 = 0x3C088020;  // lui t0,0x8020
constexpr uint32_t kSwA0 = 0xAD040000;   // sw a0,0(t0)
constexpr uint32_t kSwV0 = 0xAD020004;   // sw v0,4(t0)
// The 7 differs from what the host functions return in these tests, so it marks code that came
// from a mod or from the image.
constexpr uint32_t kOri7 = 0x34020007;   // ori v0,zero,7
constexpr uint32_t kDouble = 0x00841021; // addu v0,a0,a0

// Offsets of the game functions in their section; the image holds the MIPS code they came from.
const recomp::SectionFunctionEntry kFunctions[] = {{&game_add, 0x00, 12},
                                                   {&game_sub, 0x10, 12},
                                                   {&game_empty, 0x20, 0},
                                                   {&paged_game_function, 0x30, 12},
                                                   {&outside_game_function, 0x40, 12},
                                                   {&game_patched, 0x50, 12}};
// One section of 0x60 bytes whose six functions sit at steps of 0x10. The count 6 has to follow
// kFunctions when a function is added.
const recomp::SectionEntry kRows[] = {{kSectionRom, kSectionRam, 0x60, kFunctions, 6, nullptr, 0, 0}};
// The order matters: originals_ is filled by walking this array, and expect_nothing_loaded()
// compares by walking it again.
GuestFunction* const kGameFunctions[] = {
    &game_add, &game_sub, &game_empty, &paged_game_function, &outside_game_function, &game_patched};

// Writes big-endian words at a byte offset, growing the buffer when they do not fit and never
// shrinking it. Bytes between the old end and the offset become zero.
void put_words(Bytes& binary, uint32_t offset, std::vector<uint32_t> words) {
    if (binary.size() < offset + 4 * words.size()) {
        binary.resize(offset + 4 * words.size(), 0);
    }
    for (uint32_t w : words) {
        // Most significant byte first: 0x03E00008 is stored as 03 E0 00 08.
        for (int s = 24; s >= 0; s -= 8) {
            binary[offset++] = static_cast<uint8_t>(w >> s);
        }
    }
}

// Each non-empty function is jr ra, one instruction in its delay slot, which still runs before the
// return, and a nop: the 12 bytes given in kFunctions. From 0x30 on, the image deliberately
// disagrees with the host functions (42, 1 and a0 + a0), so a result tells which of the two was
// executed.
std::vector<uint8_t> game_image() {
    std::vector<uint8_t> image(kSectionRom + 0x60, 0);
    put_words(image, kSectionRom + 0x00, {kJrRa, kAddu, 0});
    put_words(image, kSectionRom + 0x10, {kJrRa, kSubu, 0});
    put_words(image, kSectionRom + 0x30, {kJrRa, kOri7, 0});
    put_words(image, kSectionRom + 0x40, {kJrRa, kOri7, 0});
    put_words(image, kSectionRom + 0x50, {kJrRa, kOri7, 0}); // what the program's patch replaces
    return image;
}

// The program's patch code for the game function at 0x50, in a patch image of its own at 0x100, for
// the length of a test. A short image no longer holds the function.
constexpr uint32_t kPatchRom = 0x100;
// The same host function as in the game's row at 0x50. This sharing is what makes the game
// function count as overridden by the program.
const recomp::SectionFunctionEntry kPatchFunctions[] = {{&game_patched, 0, 12}};
const recomp::SectionEntry kPatchRows[] = {
    {kPatchRom, kSectionRam + 0x50, 0x10, kPatchFunctions, 1, nullptr, 0, 9}};

// Registers the patch rows for its own lifetime. It must exist before the load under test, since
// the load looks the patch code up.
struct ProgramPatchCode {
    // The default of 0x110 bytes covers the whole row. Passing kPatchRom gives an image that ends
    // where the function would begin, while the row still claims it is there.
    explicit ProgramPatchCode(size_t image_size = kPatchRom + 0x10) : image(image_size, 0) {
        // put_words would grow a short image back to full size, so the words are written only when
        // they already fit.
        if (image.size() >= kPatchRom + 12) {
            put_words(image, kPatchRom, {kJrRa, kDouble, 0});
        }
        recomp::register_patch_sections(kPatchRows, 1, image);
    }
    // The body runs before the image member is destroyed, so the rows and the image are
    // unregistered while the bytes still exist.
    ~ProgramPatchCode() { recomp::register_patch_sections(nullptr, 0, {}); }
    std::vector<uint8_t> image;
};

// Runs a host function as the game would, on a zeroed context with a0, a1 and a stack pointer set,
// and returns v0. A redirected function goes through its jump here, so the tests see what the game
// would see.
uint64_t call(GuestFunction* function, uint8_t* rdram, uint32_t a0, uint32_t a1) {
    GuestCpuContext ctx{};
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[29] = 0x80300000;
    function(rdram, &ctx);
    return ctx.gpr[2];
}

// Copies the machine code at the function's entry, as many bytes as the loader's own SavedCode
// holds, so a redirection written there shows up as a difference.
recomp::mods::SavedCode code_start(GuestFunction* function) {
    recomp::mods::SavedCode saved;
    std::memcpy(saved.data(), reinterpret_cast<const void*>(function), saved.size());
    return saved;
}

// "movabs rax, 0x...; jmp rax" when the function starts with a redirection.
std::string disassemble_start(GuestFunction* function) {
    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_64, &handle) != CS_ERR_OK) {
        return "capstone unavailable";
    }
    cs_option(handle, CS_OPT_SYNTAX, CS_OPT_SYNTAX_INTEL);
    cs_insn* insn = nullptr;
    const auto* code = reinterpret_cast<const uint8_t*>(function);
    // Twelve bytes are exactly one redirection: movabs rax with its 8-byte operand takes 10 and
    // jmp rax takes 2. The limit of two instructions stops the decoder there.
    const size_t count = cs_disasm(handle, code, 12, reinterpret_cast<uint64_t>(code), 2, &insn);
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Instructions are joined with "; ", giving one string that the tests can match by prefix
        // or compare whole.
        text += std::string(i ? "; " : "") + insn[i].mnemonic + " " + insn[i].op_str;
    }
    cs_free(insn, count);
    cs_close(&handle);
    return text;
}

// Formats an address as capstone prints an operand, lowercase hex without leading zeros, so it can
// be pasted into an expected disassembly.
std::string hex_address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Lines of /proc/self/maps whose mapping may be written and executed.
std::vector<std::string> writable_executable_mappings() {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        // A line looks like "7f0000000000-7f0000001000 r-xp ...": the permissions follow the first
        // space, so write is at space + 2 and execute at space + 3. The size check keeps a short
        // line from being indexed past its end.
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.size() > space + 3 && line[space + 2] == 'w' &&
            line[space + 3] == 'x') {
            found.push_back(line);
        }
    }
    return found;
}

// One mod as a folder (or, with `file_name` ending ".nrm", an archive) in the mods folder.
struct TestMod {
    // Also the default archive name, "<id>.nrm", when file_name is empty.
    std::string id;
    // JSON members passed through to manifest_json, such as a dependency list. The archive takes
    // them as they are, so a test must write valid JSON.
    std::string manifest_extra;
    SymsFile syms;
    Bytes binary;
    // Clearing one of these leaves mod_syms.bin or mod_binary.bin out of the archive altogether,
    // which is different from storing an empty file.
    bool with_syms = true;
    bool with_binary = true;
    std::string patch; // "patch.bps" when not empty
    std::string file_name;
};

// A code mod with one section at 0x80800000 holding the given words.
TestMod code_mod(const std::string& id, std::vector<uint32_t> words, std::vector<FuncRecord> funcs) {
    TestMod mod;
    mod.id = id;
    // The words go in before the section is described, because its size is taken from the finished
    // binary. Tests that later change the binary or the section have to keep the two consistent
    // themselves.
    put_words(mod.binary, 0, std::move(words));
    SectionRecord section;
    section.size = static_cast<uint32_t>(mod.binary.size());
    section.funcs = std::move(funcs);
    mod.syms.sections.push_back(section);
    return mod;
}

// Mod words used below: f0 subtracts, f1 stores a0 at 0x80200000, f2 stores v0 at 0x80200004, f3 answers 7.
TestMod replacing_and_hooking_mod(const std::string& id) {
    // Four functions of 16 bytes, padding included, so the section is 0x40 bytes. Replacement and
    // hook records refer to them by index 0 to 3. In f1 and f2 the store sits in the delay slot of
    // jr ra, so it still happens. Nothing is replaced or hooked until a test adds the records.
    TestMod mod = code_mod(
        id, {kJrRa, kSubu, 0, 0, kLuiT0, kJrRa, kSwA0, 0, kLuiT0, kJrRa, kSwV0, 0, kJrRa, kOri7, 0, 0},
        {{0x00, 12}, {0x10, 12}, {0x20, 12}, {0x30, 12}});
    return mod;
}

// Builds the parameter of a CodeLoadFailed record: the error's text, then a colon and the detail
// if there is one. The tests compare it exactly, so a change in wording or hex format fails them.
std::string code_text(CodeModLoadError error, const std::string& param = "") {
    return recomp::mods::code_load_error_text(error) + (param.empty() ? "" : ":" + param);
}

// Fixture that writes mod archives to a temporary folder, loads them through a real ModContext and
// checks after each test that the game functions have their first bytes back. add() queues mods,
// load() runs the whole sequence, and TearDown unloads whatever the test left.
class ModLoader : public ::testing::Test {
protected:
    // Runs once per suite, so also for the parameterised suites derived from this fixture.
    static void SetUpTestSuite() { recomp::register_sections(kRows, 1, 1, nullptr, 0); }

    void SetUp() override {
        ASSERT_TRUE(memory_.valid());
        recomp::init_overlays();
        // Makes the game section present at its console address before any mod refers to functions
        // in it.
        recomp::load_section(0, kSectionRam);
        context_.register_game("game");
        context_.set_mods_config_path(dir_ / "mods.json");
        context_.set_mod_config_directory(dir_ / "mod_config");
        for (GuestFunction* f : kGameFunctions) {
            // Taken before any load of this test. Since the functions are shared by all tests in
            // the process, this is pristine code only because every test ends by restoring it.
            originals_.push_back(code_start(f));
        }
    }

    void TearDown() override {
        // Unloading comes before the fallback is switched off, so the original bytes are written
        // back the same way the redirections were written.
        context_.unload_mods();
        // The switch is global to the process, and without this reset a test that forces the
        // fallback would change how later tests patch.
        platform::force_code_patch_fallback(false);
        expect_nothing_loaded();
    }

    // Writes the archive and remembers the id for the next load(). Ids accumulate, so a mod added
    // between two loads is loaded along with the earlier ones.
    void add(const TestMod& mod) {
        const fs::path folder = dir_ / "mods";
        std::vector<ZipEntry> entries{{"mod.json", manifest_json(mod.id, "game", mod.manifest_extra)}};
        if (mod.with_syms) {
            const Bytes bytes = mod.syms.bytes();
            entries.push_back({"mod_syms.bin", std::string(bytes.begin(), bytes.end())});
        }
        if (mod.with_binary) {
            entries.push_back({"mod_binary.bin", std::string(mod.binary.begin(), mod.binary.end())});
        }
        if (!mod.patch.empty()) {
            entries.push_back({"patch.bps", mod.patch});
        }
        const std::string name = mod.file_name.empty() ? mod.id + ".nrm" : mod.file_name;
        // A fatal assertion only leaves this function, not the calling test. The id is then not
        // queued, and the test goes on with the failure recorded.
        ASSERT_TRUE(write_zip(folder / name, entries));
        enabled_.push_back(mod.id);
    }

    std::vector<ModLoadErrorDetails> load(std::span<const uint8_t> image) {
        // Stdout is captured for the whole sequence and kept in output_, which the tests print
        // when a load does not give the expected records. Capturing must end before it can start
        // again, so nothing between the two calls may return early.
        testing::internal::CaptureStdout();
        context_.scan_mod_folder(dir_ / "mods");
        context_.load_mods_config();
        // Mods are enabled after the scan has found them and the configuration has been read, so
        // the test's choice is applied last.
        for (const std::string& id : enabled_) {
            context_.enable_mod(id, true, false);
        }
        auto errors =
            context_.load_mods("game", "", memory_.rdram(), static_cast<int32_t>(kLoadAddress), used_, image);
        output_ = testing::internal::GetCapturedStdout();
        return errors;
    }
    // Loads with the fixture's own game image. Tests that need another image, or none, pass it
    // explicitly.
    std::vector<ModLoadErrorDetails> load() { return load(image_); }

    // The complete picture of an unloaded state: no replacements, no regenerated functions, no
    // hook slots or events, no current game, and every game function back to its saved bytes.
    // Tests call it after a failed load, and TearDown repeats it.
    void expect_nothing_loaded() {
        EXPECT_TRUE(context_.patched_base_functions().empty());
        EXPECT_TRUE(context_.regenerated_redirects().empty());
        EXPECT_EQ(recomp::mods::hook_slot_count(), 0u);
        EXPECT_EQ(recomp::mods::event_count(), 0u);
        EXPECT_EQ(context_.loaded_game_index(), -1);
        size_t i = 0;
        for (GuestFunction* f : kGameFunctions) {
            // The index has already advanced when the message is built, hence i - 1 for the
            // function just compared.
            EXPECT_EQ(code_start(f), originals_[i++]) << "game function " << i - 1 << " not restored";
        }
    }

    uint32_t guest_word(uint32_t address) {
        // An unreadable address gives 0xDEAD instead of throwing, so it appears as a recognisable
        // wrong value in the failed comparison.
        return recomp::GuestMemory(memory_.rdram()).read_u32(address).value_or(0xDEAD);
    }

    // Members are destroyed in reverse order: the context goes before the console memory its mods
    // were placed in and before the folder they were read from.
    TempDir dir_;
    recomp::ConsoleMemory memory_;
    ModContext context_{std::chrono::milliseconds(1)};
    std::vector<uint8_t> image_ = game_image();
    std::vector<std::string> enabled_;
    std::vector<recomp::mods::SavedCode> originals_;
    uint32_t used_ = 0;
    std::string output_;
};

TEST_F(ModLoader, ReplacementAndHooksRedirectTheGameAndUnloadRestoresIt) {
    TestMod mod = replacing_and_hooking_mod("a");
    // Fields are the mod's function index, the section's image offset, the game function's address
    // and flags: f0 takes the place of game_add.
    mod.syms.replacements = {{0, kSectionRom, kSectionRam + 0x00, 0}};
    // The last field picks the kind of hook: 0 runs f1 on entry, 1 runs f2 on return.
    mod.syms.hooks = {{1, kSectionRom, kSectionRam + 0x10, 0}, {2, kSectionRom, kSectionRam + 0x10, 1}};
    add(mod);
    ASSERT_EQ(load(), std::vector<ModLoadErrorDetails>{}) << output_;
    EXPECT_NE(output_.find("Loading mod a\n"), std::string::npos);
    // The 0x40 bytes of the section plus the 0x400 that the load leaves after a section.
    EXPECT_EQ(used_, 0x400u + 0x40u);
    EXPECT_EQ(context_.loaded_game_index(), 0);

    uint8_t* rdram = memory_.rdram();
    // Distinguishes old from new code: game_add itself would answer 13.
    EXPECT_EQ(call(&game_add, rdram, 9, 4), 5u) << "the replacement subtracts";
    EXPECT_EQ(call(&game_sub, rdram, 9, 4), 5u) << "the regenerated function still subtracts";
    EXPECT_EQ(guest_word(0x80200000), 9u) << "entry hook saw a0";
    EXPECT_EQ(guest_word(0x80200004), 5u) << "return hook saw the result";

    // Both redirected functions start with the jump to their new code.
    ASSERT_EQ(context_.patched_base_functions().size(), 1u);
    ASSERT_EQ(context_.regenerated_redirects().size(), 1u);
    for (GuestFunction* f : {&game_add, &game_sub}) {
        const std::string text = disassemble_start(f);
        EXPECT_EQ(text.rfind("movabs rax, 0x", 0), 0u) << text;
        EXPECT_NE(text.find("; jmp rax"), std::string::npos) << text;
    }
    // The first two bytes encode movabs rax, so the jump target is the 8 bytes at offset 2.
    // Comparing the whole disassembly with that address also proves that nothing else stands
    // before the jump.
    uint64_t target = 0;
    std::memcpy(&target, reinterpret_cast<const uint8_t*>(&game_add) + 2, 8);
    EXPECT_EQ(disassemble_start(&game_add),
              "movabs rax, " + hex_address(reinterpret_cast<void*>(target)) + "; jmp rax");
    EXPECT_EQ(recomp::find_function(kLoadAddress), reinterpret_cast<GuestFunction*>(target))
        << "the mod's first function is in the function map at its placed address";

    context_.unload_mods();
    expect_nothing_loaded();
    EXPECT_EQ(call(&game_add, rdram, 9, 4), 13u);
}

// An image patch that appends `tail` to `source`: one source read, one target read, the three checksums.
std::string appending_patch(const std::vector<uint8_t>& source, const std::string& tail) {
    std::vector<uint8_t> patch = {'B', 'P', 'S', '1'};
    // The BPS number encoding: seven bits at a time, lowest first, the top bit marking the last
    // byte, and one subtracted at each continuation. For 4192, the size of the game image, 4192 &
    // 0x7F is 0x60 and (4192 >> 7) - 1 is 0x1F, so the bytes are 60 9F.
    auto number = [&](uint64_t value) {
        for (;; value = (value >> 7) - 1) {
            if (value >> 7 == 0) {
                patch.push_back(uint8_t(0x80 | value));
                return;
            }
            patch.push_back(uint8_t(value & 0x7F));
        }
    };
    number(source.size());
    number(source.size() + tail.size());
    // Length of the metadata, of which there is none.
    number(0);
    // An action holds its length minus one above a two-bit kind, 0 for the source and 1 for bytes
    // stored in the patch. For a four-byte tail the second action is (3 << 2) | 1 = 13. Neither
    // input may be empty, as the length minus one would wrap.
    number((source.size() - 1) << 2);     // read the source
    number(((tail.size() - 1) << 2) | 1); // then the new bytes
    patch.insert(patch.end(), tail.begin(), tail.end());
    std::vector<uint8_t> target = source;
    target.insert(target.end(), tail.begin(), tail.end());
    // The order is fixed by the format. The patch comes last and is read through a pointer when
    // its turn comes, so its checksum covers the two checksums appended just before it.
    const std::vector<uint8_t>* parts[] = {&source, &target, &patch};
    for (const std::vector<uint8_t>* part : parts) {
        const uint32_t crc = uint32_t(crc32(0, part->data(), uInt(part->size())));
        for (int shift = 0; shift < 32; shift += 8) {
            patch.push_back(uint8_t(crc >> shift));
        }
    }
    return std::string(patch.begin(), patch.end());
}

// The program hands the load the runtime's own image: a mod's image patch replaces it, and the hooks
// placed after the patch still read the unpatched code, which the load keeps alive until it ends.
TEST_F(ModLoader, AnImagePatchOfTheRuntimesImageLeavesTheHooksTheUnpatchedCode) {
    // The runtime has to own an image first, because the load below receives a view of that very
    // image and then replaces it.
    recomp::set_rom(game_image());
    TestMod mod = replacing_and_hooking_mod("a");
    mod.syms.replacements = {{0, kSectionRom, kSectionRam + 0x00, 0}};
    mod.syms.hooks = {{1, kSectionRom, kSectionRam + 0x10, 0}, {2, kSectionRom, kSectionRam + 0x10, 1}};
    mod.patch = appending_patch(game_image(), "VELT");
    add(mod);
    ASSERT_EQ(load(recomp::get_rom()), std::vector<ModLoadErrorDetails>{}) << output_;
    // Fetched again after the load, as the earlier view referred to the image before the patch.
    // The new one is 4 bytes longer, 0x1064 instead of 0x1060.
    const std::span<const uint8_t> image = recomp::get_rom();
    ASSERT_EQ(image.size(), game_image().size() + 4);
    EXPECT_EQ(std::string(image.end() - 4, image.end()), "VELT");
    EXPECT_EQ(call(&game_sub, memory_.rdram(), 9, 4), 5u) << "the regenerated function still subtracts";
    EXPECT_EQ(guest_word(0x80200004), 5u) << "return hook saw the result";
    context_.unload_mods();
    // The image belongs to the runtime and not to the fixture, so it is cleared for the tests that
    // follow.
    recomp::set_rom({});
}

TEST_F(ModLoader, SectionsArePlacedWithTheirGapsAndRelocated) {
    TestMod mod;
    mod.id = "placed";
    mod.binary.resize(0x36, 0);
    put_words(mod.binary, 0x00, {0x80800010}); // word of section 0 pointing at its own offset 0x10
    put_words(mod.binary, 0x10, {0x11223344, 0x80900004});
    mod.binary[0x34] = 0xAB, mod.binary[0x35] = 0xCD; // two bytes past the second section's last word
    SectionRecord first;
    first.rom = 0, first.ram = 0x80800000, first.size = 0x10;
    // The target section index is in the low bits of the last field: 0x80000000 is section 0, and
    // 0x80000001 below is section 1.
    first.relocs = {{0x0, 2, 0x10, 0x80000000}};
    SectionRecord second;
    second.rom = 0x10, second.ram = 0x80900000, second.size = 0x26, second.bss = 8;
    second.relocs = {{0x4, 2, 0x4, 0x80000001}};
    mod.syms.sections = {first, second};
    add(mod);
    ASSERT_EQ(load(), std::vector<ModLoadErrorDetails>{}) << output_;
    // Each section is rounded up to 16 bytes and followed by 0x400: 0x10 + 0x400 for the first,
    // then 0x26 + 8 = 0x2E, rounded to 0x30, + 0x400 for the second.
    EXPECT_EQ(used_, 0x840u);
    const uint32_t second_at = kLoadAddress + 0x410;
    // The word keeps its distance from the start of its section and moves with it: 0x80800010
    // becomes 0x81000010.
    EXPECT_EQ(guest_word(kLoadAddress), 0x80800010u - 0x80800000u + kLoadAddress);
    EXPECT_EQ(guest_word(second_at), 0x11223344u);
    // Moved by the second section's own delta: 0x80900004 becomes 0x81000414. Using the first
    // section's delta would give 0x81100004.
    EXPECT_EQ(guest_word(second_at + 4), 0x80900004u - 0x80900000u + second_at);
    EXPECT_EQ(guest_word(second_at + 0x24), 0xABCD0000u) << "the last bytes, then the uninitialised part";
    EXPECT_EQ(guest_word(second_at + 0x28), 0u) << "uninitialised part zeroed";
}

// A mod large enough that its code is placed and its relocations read in parts side by side: every word
// lands swapped into place, and each relocated one moved by its target section's delta. With its second
// section at a 16-byte multiple of the file, the code is placed piece by piece as the file is read;
// right after the first section's last word, once the file is read whole.
class LargeModPlacement : public ModLoader, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LargeModPlacement, IsPlacedAndRelocatedLikeASmallOne) {
    // Three words past whole 16-byte blocks: the last part swaps them one by one.
    constexpr uint32_t kWords = (1u << 20) + 3, kRelocs = 1u << 18, kSecondSize = 0x102;
    const uint32_t second_rom = GetParam();
    TestMod mod;
    mod.id = "large";
    std::vector<uint32_t> words(kWords);
    for (uint32_t w = 0; w < kWords; ++w) {
        // The product wraps at 32 bits and is then cut to 24, so w = 1 gives 0x80B779B1. The odd
        // multiplier makes all the words distinct, and a word that landed in the wrong place
        // cannot pass for the right one.
        words[w] = 0x80800000u + w * 0x9E3779B1u % 0x1000000u;
    }
    put_words(mod.binary, 0, words);
    // Depending on the parameter, the second section follows the last word directly or after one
    // zero word that belongs to no section.
    mod.binary.resize(second_rom + kSecondSize, 0);
    for (uint32_t b = 0; b < kSecondSize; ++b) {
        // Bytes count up from 1 and wrap after 255, so the last two, at 0x100 and 0x101, are 1 and
        // 2.
        mod.binary[second_rom + b] = static_cast<char>(b + 1);
    }
    SectionRecord code;
    code.size = 4 * kWords;
    // no functions: its words are no code to translate
    for (uint32_t j = 0; j < kRelocs; ++j) {
        // Targets alternate between the two sections, so neighbouring relocations need different
        // deltas and a part that applied a single one would be caught.
        code.relocs.push_back({16 * j, 2, 0, 0x80000000u | (j % 2)}); // every fourth word
    }
    SectionRecord second;
    second.rom = second_rom, second.ram = 0x80F00000, second.size = kSecondSize;
    mod.syms.sections = {code, second};
    add(mod);
    ASSERT_EQ(load(), std::vector<ModLoadErrorDetails>{}) << output_;
    // The first section is 0x40000C bytes, rounded up to 0x400010, so the second starts at
    // 0x81400410. This does not depend on where it lies in the file.
    const uint32_t second_at = kLoadAddress + ((4 * kWords + 15) & ~15u) + 0x400;
    const uint32_t deltas[2] = {kLoadAddress - 0x80800000u, second_at - 0x80F00000u};
    // Mismatches are counted instead of checked one by one, so a broken placement gives one
    // failure and not a million.
    size_t wrong = 0;
    for (uint32_t w = 0; w < kWords; ++w) {
        // The relocated words are 0, 4, 8 and so on below 4 * kRelocs. Word 1048576 is also a
        // multiple of 4 but its index 262144 equals kRelocs, so it has to stay as it was.
        const uint32_t expected = words[w] + (w % 4 == 0 && w / 4 < kRelocs ? deltas[(w / 4) % 2] : 0);
        wrong += guest_word(kLoadAddress + 4 * w) != expected;
    }
    EXPECT_EQ(wrong, 0u);
    for (uint32_t b = 0; b < kSecondSize; b += 4) {
        uint32_t expected = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            // Past the end of the section the expected byte is 0, so the last word must be
            // 0x01020000.
            expected |= (b + k < kSecondSize ? (b + k + 1) & 0xFFu : 0u) << (24 - 8 * k);
        }
        wrong += guest_word(second_at + b) != expected;
    }
    EXPECT_EQ(wrong, 0u) << "the second section, its last two bytes included";
}

// The file offsets 0x40000C and 0x400010: the first is not a multiple of 16, the second is.
INSTANTIATE_TEST_SUITE_P(SecondSectionAt, LargeModPlacement,
                         ::testing::Values(4 * ((1u << 20) + 3), 4 * ((1u << 20) + 4)));

TEST_F(ModLoader, TwoModsHookingOneFunctionShareTheSlotAndNest) {
    for (const std::string id : {"first", "second"}) {
        TestMod mod = replacing_and_hooking_mod(id);
        mod.syms.hooks = {{1, kSectionRom, kSectionRam + 0x10, 0}, {2, kSectionRom, kSectionRam + 0x10, 1}};
        add(mod);
    }
    ASSERT_EQ(load(), std::vector<ModLoadErrorDetails>{}) << output_;
    // One slot for the entry of game_sub and one for its return, though four hooks were requested.
    EXPECT_EQ(context_.hook_slot_registry_size(), 2u);
    EXPECT_EQ(context_.regenerated_redirects().size(), 1u) << "one function regenerated once";
    EXPECT_EQ(call(&game_sub, memory_.rdram(), 20, 5), 15u);
    EXPECT_EQ(guest_word(0x80200004), 15u);
}

// A hook on a game function that the program's own patch code overrides is translated from the patch
// image in a second pass; the first pass keeps the game's other hooked functions.
TEST_F(ModLoader, HooksOnTheProgramsPatchCodeAreTranslatedFromThePatchImage) {
    ProgramPatchCode patch;
    TestMod mod = replacing_and_hooking_mod("a");
    // Two hooks on the overridden function and one on an ordinary game function, so both passes
    // have work to do in the same load.
    mod.syms.hooks = {{1, kSectionRom, kSectionRam + 0x50, 0},
                      {2, kSectionRom, kSectionRam + 0x50, 1},
                      {2, kSectionRom, kSectionRam + 0x10, 1}};
    add(mod);
    ASSERT_EQ(load(), std::vector<ModLoadErrorDetails>{}) << output_;
    ASSERT_EQ(context_.regenerated_redirects().size(), 2u);
    uint8_t* rdram = memory_.rdram();
    // game_sub is called first and its recorded result checked at once, because the call to
    // game_patched overwrites the same word with 18.
    EXPECT_EQ(call(&game_sub, rdram, 9, 4), 5u);
    EXPECT_EQ(guest_word(0x80200004), 5u) << "first pass: return hook of the game's function";
    EXPECT_EQ(call(&game_patched, rdram, 9, 0), 18u) << "the patch's code, not the game image's 7";
    EXPECT_EQ(guest_word(0x80200000), 9u) << "entry hook";
    EXPECT_EQ(guest_word(0x80200004), 18u) << "return hook";
    EXPECT_EQ(disassemble_start(&game_patched).rfind("movabs rax, 0x", 0), 0u);
    context_.unload_mods();
    expect_nothing_loaded();
    // The original function also doubles, so the value alone would not show that the jump is gone.
    // The byte comparison just before does that.
    EXPECT_EQ(call(&game_patched, rdram, 9, 0), 18u);
}

// When the second pass cannot translate, neither pass's code stays and no game function jumps into it.
TEST_F(ModLoader, AFailedSecondPassDropsTheFirstPassesJumpsToo) {
    // No patch words are written at this size, yet the row is still registered, so the function is
    // found but cannot be read.
    ProgramPatchCode patch(kPatchRom); // the image ends where the patch function should be
    TestMod mod = replacing_and_hooking_mod("a");
    mod.syms.hooks = {{1, kSectionRom, kSectionRam + 0x10, 0}, {1, kSectionRom, kSectionRam + 0x50, 0}};
    add(mod);
    // The record names no mod, as the failure belongs to the translation of all hooked functions
    // and not to one mod.
    EXPECT_EQ(load(), (std::vector<ModLoadErrorDetails>{
                          {"", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::InternalError)}}));
    expect_nothing_loaded();
}

// Replacing a function of the program's patch code needs the force flag (flag bit 0).
TEST_F(ModLoader, ReplacingThePatchCodeNeedsTheForceFlag) {
    for (const uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        // Each round has its own context, folder and patch registration, so the refused load
        // cannot influence the accepted one. The fixture's context stays unused.
        ModContext context{std::chrono::milliseconds(1)};
        context.register_game("game");
        TempDir dir;
        ProgramPatchCode patch;
        TestMod mod = replacing_and_hooking_mod("a");
        mod.syms.replacements = {{0, kSectionRom, kSectionRam + 0x50, flags}};
        const Bytes syms = mod.syms.bytes();
        ASSERT_TRUE(write_zip(dir / "mods" / "a.nrm",
                              {{"mod.json", manifest_json("a", "game", "")},
                               {"mod_syms.bin", std::string(syms.begin(), syms.end())},
                               {"mod_binary.bin", std::string(mod.binary.begin(), mod.binary.end())}}));
        testing::internal::CaptureStdout();
        context.scan_mod_folder(dir / "mods");
        context.enable_mod("a", true, false);
        const auto errors =
            context.load_mods("game", "", memory_.rdram(), static_cast<int32_t>(kLoadAddress), used_, image_);
        testing::internal::GetCapturedStdout();
        if (flags == 0) {
            EXPECT_EQ(errors, (std::vector<ModLoadErrorDetails>{
                                  {"a", ModLoadError::CodeLoadFailed,
                                   code_text(CodeModLoadError::ReplacesBasePatchedFunction,
                                             "section: 0x1000 func: 0x80100050")}}));
        } else {
            ASSERT_EQ(errors, std::vector<ModLoadErrorDetails>{});
            // The mod's f0 gives 9 - 4 = 5, where the program's patch would give 18.
            EXPECT_EQ(call(&game_patched, memory_.rdram(), 9, 4), 5u) << "the replacement subtracts";
        }
        // Done while the context and the patch registration of this round still exist, and before
        // the next round loads into the same functions.
        context.unload_mods();
    }
}

TEST_F(ModLoader, NoEnabledModLoadsNothing) {
    ASSERT_EQ(load(), std::vector<ModLoadErrorDetails>{});
    EXPECT_EQ(used_, 0u);
    // The load still counts as successful: the game becomes the current one although nothing was
    // placed.
    EXPECT_EQ(context_.loaded_game_index(), 0);
}

TEST_F(ModLoader, TheFallbackPatchesOnlyWholePagesOfTheGameCode) {
    const platform::CodeRange range = platform::game_code_range();
    ASSERT_LT(range.begin, range.end);
    // Rules out writing through /proc/self/mem, so the load has to change page protections. That
    // only works for a function which shares its page with no other code, like this one.
    platform::force_code_patch_fallback(true);
    TestMod mod = replacing_and_hooking_mod("paged");
    mod.syms.replacements = {{3, kSectionRom, kSectionRam + 0x30, 0}};
    add(mod);
    ASSERT_EQ(load(), std::vector<ModLoadErrorDetails>{}) << output_;
    EXPECT_EQ(call(&paged_game_function, memory_.rdram(), 0, 0), 7u);
    // Checked while the mod is loaded, when its code is mapped and the game page has been
    // rewritten.
    EXPECT_TRUE(writable_executable_mappings().empty());
    context_.unload_mods();
    EXPECT_EQ(call(&paged_game_function, memory_.rdram(), 0, 0), 42u);
}

TEST_F(ModLoader, WhereNeitherWayMayWriteTheLoadFailsWithNothingLeft) {
    platform::force_code_patch_fallback(true);
    TestMod mod = replacing_and_hooking_mod("refused");
    // The first replacement is on the function with its own page and can be made. The second is
    // outside the game code section and is refused, which forces the load to undo the first.
    mod.syms.replacements = {{3, kSectionRom, kSectionRam + 0x30, 0},
                             {0, kSectionRom, kSectionRam + 0x40, 0}};
    add(mod);
    EXPECT_EQ(load(), (std::vector<ModLoadErrorDetails>{
                          {"refused", ModLoadError::CodeLoadFailed,
                           code_text(CodeModLoadError::InternalError, "section: 0x1000 func: 0x80100040")}}));
    // TearDown checks that the replacement made before the refused one is undone.
}

TEST_F(ModLoader, NoMappingIsWritableAndExecutableDuringLoadsAndUnloads) {
    std::atomic<bool> stop{false};
    std::vector<std::string> seen;
    // Polls the process's mappings until told to stop. Only this thread touches seen while it
    // runs, so the vector needs no lock as long as it is read after the join.
    std::thread watcher([&] {
        while (!stop.load()) {
            for (std::string& line : writable_executable_mappings()) {
                seen.push_back(std::move(line));
            }
        }
    });
    TestMod mod = replacing_and_hooking_mod("watched");
    mod.syms.replacements = {{0, kSectionRom, kSectionRam, 0}};
    mod.syms.hooks = {{1, kSectionRom, kSectionRam + 0x10, 0}};
    add(mod);
    TestMod broken = replacing_and_hooking_mod("broken");
    // Four bytes into game_add, where no function starts, so this load fails part-way.
    broken.syms.replacements = {{0, kSectionRom, kSectionRam + 4, 0}};
    // Non-fatal checks are used while the watcher runs. Returning early would destroy a joinable
    // thread and end the process.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(load().empty());
        context_.unload_mods();
    }
    // Added only now because add() also enables the mod, and the rounds above have to succeed.
    add(broken);
    EXPECT_FALSE(load().empty()) << "a failed load";
    stop = true;
    watcher.join();
    EXPECT_EQ(seen, std::vector<std::string>{});
}

// ---- failures: the exact records, and nothing left loaded

struct FailureCase {
    // Becomes the test's name suffix, so it must be unique and consist of letters and digits.
    const char* name;
    std::vector<TestMod> mods;
    bool empty_image = false;
    // Compared in order and in full. An empty list means that the load is expected to succeed.
    std::vector<ModLoadErrorDetails> expected;
};

std::vector<FailureCase> failure_cases() {
    std::vector<FailureCase> cases;
    // Works on a copy, so every case starts from the unchanged base mod and differs from it only
    // in what its lambda sets.
    auto with = [](TestMod mod, auto change) {
        change(mod);
        return mod;
    };
    const TestMod base = replacing_and_hooking_mod("m");
    cases.push_back(
        {"NewerProgramNeeded",
         {with(base, [](TestMod& m) { m.manifest_extra = R"("minimum_recomp_version": "99.0.0")"; })},
         false,
         {{"m", ModLoadError::NeedsNewerRuntime, "99.0.0"}}});
    // manifest_json already names a minimum version; a second key would be a duplicate, so these mods
    // rely on the program's version being at least 0.0.0.
    cases.push_back({"RequiredDependencyMissing",
                     {with(base, [](TestMod& m) { m.manifest_extra = R"("dependencies": ["other"])"; })},
                     false,
                     {{"m", ModLoadError::DependencyMissing, "other"}}});
    // The second mod is the dependency itself, present with the manifest's version 1.0.0, so the
    // failure is about the version and not about absence.
    cases.push_back({"RequiredDependencyTooOld",
                     {with(base, [](TestMod& m) { m.manifest_extra = R"("dependencies": ["old:2.1.0"])"; }),
                      with(base, [](TestMod& m) { m.id = "old"; })},
                     false,
                     {{"m", ModLoadError::DependencyVersionWrong, "requires mod \"old\" 2.1.0, got 1.0.0"}}});
    // Only the second mod is reported. Both patches are no more than a header, so the conflict has
    // to be found before either is applied.
    cases.push_back({"TwoImagePatches",
                     {with(base, [](TestMod& m) { m.patch = "BPS1"; }),
                      with(base, [](TestMod& m) { m.id = "p2", m.patch = "BPS1"; })},
                     false,
                     {{"p2", ModLoadError::RomPatchConflict, "conflicts with m"}}});
    cases.push_back({"InvalidImagePatch",
                     {with(base, [](TestMod& m) { m.patch = "not a patch"; })},
                     false,
                     {{"m", ModLoadError::RomPatchInvalid, ""}}});
    cases.push_back(
        {"SymbolsWithoutBinary",
         {with(base, [](TestMod& m) { m.with_binary = false; })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolsWithoutBinary)}}});
    cases.push_back({"BinaryWithoutSymbols",
                     {with(base, [](TestMod& m) { m.with_syms = false, m.patch = ""; })},
                     false,
                     {}});
    cases.push_back(
        {"UnparsableSymbols",
         {with(base, [](TestMod& m) { m.syms.version = 2; })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolFileUnparsable)}}});
    // The section claims 0x1000 bytes of a 0x40-byte file.
    cases.push_back(
        {"SectionOutsideTheCodeFile",
         {with(base, [](TestMod& m) { m.syms.sections[0].size = 0x1000; })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolFileUnparsable)}}});
    // 0x81000000 plus 0x20000000 would reach 0xA1000000, so the size has to be refused before
    // anything is zeroed or copied.
    cases.push_back(
        {"PlacementPastTheHeapEnd",
         {with(base, [](TestMod& m) { m.syms.sections[0].bss = 0x20000000; })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolFileUnparsable)}}});
    cases.push_back(
        {"MisalignedRelocatedWord",
         {with(base,
               [](TestMod& m) {
                   m.syms.sections[0].relocs = {{0x2, 2, 0, 0x80000000}};
               })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolFileUnparsable)}}});
    cases.push_back(
        {"RelocatedWordOutsideItsSection",
         {with(base,
               [](TestMod& m) {
                   // The section is 0x40 bytes, so 0x3C is the last word that could be relocated
                   // and 0x40 is the first offset outside.
                   m.syms.sections[0].relocs = {{0x40, 2, 0, 0x80000000}};
               })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolFileUnparsable)}}});
    cases.push_back(
        {"DependencyNotInManifest",
         {with(base, [](TestMod& m) { m.syms.dependencies = {m.syms.name("elsewhere")}; })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::DependencyNotInManifest)}}});
    cases.push_back({"HooksWithoutImage",
                     {with(base,
                           [](TestMod& m) {
                               // The hooked address is a valid function. What makes this fail is
                               // the empty image, from which it cannot be regenerated.
                               m.syms.hooks = {{1, kSectionRom, kSectionRam, 0}};
                           })},
                     true,
                     {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::HooksUnavailable)}}});
    cases.push_back({"OfflineLibraryMissing",
                     {with(base, [](TestMod& m) { m.file_name = "m.offline.nrm"; })},
                     false,
                     {{"m", ModLoadError::CodeLoadFailed,
                       code_text(CodeModLoadError::OfflineLibraryLoadFailed, "@MODS@/m.offline.so")}}});
    // The dependency "*" is not in the manifest either, but unlike "elsewhere" above it passes
    // that check, and the load fails only when the export is looked up.
    cases.push_back({"ImportMissing",
                     {with(base,
                           [](TestMod& m) {
                               m.syms.dependencies = {m.syms.name("*")};
                               m.syms.imports = {{m.syms.name("no_such_export"), 0}};
                           })},
                     false,
                     {{"m", ModLoadError::CodeLoadFailed,
                       code_text(CodeModLoadError::ImportMissing, "*:no_such_export")}}});
    cases.push_back({"CallbackEventMissing",
                     {with(base,
                           [](TestMod& m) {
                               m.syms.dependencies = {m.syms.name(".")};
                               m.syms.dependency_events = {{m.syms.name("never_offered"), 0}};
                               m.syms.callbacks = {{0, 1}};
                           })},
                     false,
                     {{"m", ModLoadError::CodeLoadFailed,
                       code_text(CodeModLoadError::CallbackEventMissing, ".:never_offered")}}});
    cases.push_back(
        {"ReplacedFunctionMissing",
         {with(base,
               [](TestMod& m) {
                   m.syms.replacements = {{0, kSectionRom, kSectionRam + 4, 0}};
               })},
         false,
         {{"m", ModLoadError::CodeLoadFailed,
           code_text(CodeModLoadError::ReplacedFunctionMissing, "section: 0x1000 func: 0x80100004")}}});
    // The first mod to replace a function keeps the claim: the record is charged to "n" and names
    // "m" as the other side.
    cases.push_back(
        {"ReplacedTwice",
         {with(base,
               [](TestMod& m) {
                   m.syms.replacements = {{0, kSectionRom, kSectionRam, 0}};
               }),
          with(base,
               [](TestMod& m) {
                   m.id = "n";
                   m.syms.replacements = {{0, kSectionRom, kSectionRam, 0}};
               })},
         false,
         {{"n", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::ConflictsWithOtherMod, "m")}}});
    cases.push_back(
        {"HookedAddressIsNoFunction",
         {with(base,
               [](TestMod& m) {
                   // Offset 8 is inside game_add but not its start. Missing hook targets are
                   // recorded without a mod id, whereas a missing replacement target names its
                   // mod.
                   m.syms.hooks = {{1, kSectionRom, kSectionRam + 8, 0}};
               })},
         false,
         {{"", ModLoadError::CodeLoadFailed,
           code_text(CodeModLoadError::HookedFunctionMissing, "section: 0x1000 func: 0x80100008")}}});
    cases.push_back(
        {"HookedSectionUnknown",
         {with(base,
               [](TestMod& m) {
                   // The address is a real one, but no section is registered at image offset
                   // 0x7000, so the lookup fails on the section.
                   m.syms.hooks = {{1, 0x7000, kSectionRam, 0}};
               })},
         false,
         {{"", ModLoadError::CodeLoadFailed,
           code_text(CodeModLoadError::HookedFunctionMissing, "section: 0x7000 func: 0x80100000")}}});
    cases.push_back(
        {"HookedFunctionNotHookable",
         {with(base,
               [](TestMod& m) {
                   m.syms.hooks = {{1, kSectionRom, kSectionRam + 0x20, 0}};
               })},
         false,
         {{"", ModLoadError::CodeLoadFailed,
           code_text(CodeModLoadError::FunctionNotHookable, "section: 0x1000 func: 0x80100020")}}});
    // A failure does not end the step: "m" and "o" are both reported, in order, and the good mod
    // "n" between them gets no record but is not left loaded either.
    cases.push_back(
        {"ThreeModsReportEveryFailureOfTheirStep",
         {with(base, [](TestMod& m) { m.syms.version = 3; }), with(base, [](TestMod& m) { m.id = "n"; }),
          with(base, [](TestMod& m) { m.id = "o", m.with_binary = false; })},
         false,
         {{"m", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolFileUnparsable)},
          {"o", ModLoadError::CodeLoadFailed, code_text(CodeModLoadError::SymbolsWithoutBinary)}}});
    return cases;
}

class ModLoadFailures : public ModLoader, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ModLoadFailures, ReportExactlyAndLeaveNothingLoaded) {
    // A copy, because the shared parameter is constant and the placeholder below has to be filled
    // in.
    FailureCase c = GetParam();
    // The library path of an offline mod names the mods folder of this run.
    for (ModLoadErrorDetails& expected : c.expected) {
        // The cases are built before any fixture has its temporary folder, so the path can only be
        // put in here. 6 is the length of the placeholder.
        const size_t at = expected.error_param.find("@MODS@");
        if (at != std::string::npos) {
            expected.error_param.replace(at, 6, (dir_ / "mods").string());
        }
    }
    for (const TestMod& mod : c.mods) {
        add(mod);
    }
    const std::vector<uint8_t> no_image;
    // With an empty image the mods and the rest of the sequence stay the same, so a difference in
    // the records comes from the image alone.
    const auto errors = c.empty_image ? load(no_image) : load();
    if (c.expected.empty()) {
        // A binary without symbols is not a code mod at all: its content type is never seen.
        EXPECT_EQ(errors, std::vector<ModLoadErrorDetails>{}) << output_;
        return;
    }
    EXPECT_EQ(errors, c.expected) << output_;
    expect_nothing_loaded();
}

INSTANTIATE_TEST_SUITE_P(Table, ModLoadFailures, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModLoader, UnregisteredGameIsOneRecordNamingIt) {
    // Starts at 7 so that the final 0 proves the load resets the count even when it fails at once.
    uint32_t used = 7;
    EXPECT_EQ(
        context_.load_mods("other", "", memory_.rdram(), static_cast<int32_t>(kLoadAddress), used, image_),
        (std::vector<ModLoadErrorDetails>{{"other", ModLoadError::InvalidGame, ""}}));
    EXPECT_EQ(used, 0u);
}

TEST_F(ModLoader, CustomGameModeModsLoadOnlyForTheirMode) {
    TestMod mod = replacing_and_hooking_mod("mode");
    mod.manifest_extra = R"("custom_gamemode": true)";
    mod.syms.replacements = {{0, kSectionRom, kSectionRam, 0}};
    add(mod);
    // A skipped mode mod is no error: the load returns no records and just leaves its replacement
    // out.
    ASSERT_TRUE(load().empty());
    EXPECT_TRUE(context_.patched_base_functions().empty()) << "skipped without its mode";
    uint32_t used = 0;
    ASSERT_TRUE(
        context_.load_mods("game", "mode", memory_.rdram(), static_cast<int32_t>(kLoadAddress), used, image_)
            .empty());
    EXPECT_EQ(context_.patched_base_functions().size(), 1u);
}

// ---- an import from an optional dependency that is absent

// Loads a mod whose only function calls an import of an absent optional dependency, then calls it.
void call_unmet_import() {
    // Repeats the fixture's setup, since this runs in a child process of its own where no fixture
    // has been set up.
    recomp::register_sections(kRows, 1, 1, nullptr, 0);
    recomp::init_overlays();
    recomp::load_section(0, kSectionRam);
    TempDir dir;
    recomp::ConsoleMemory memory;
    ModContext context(std::chrono::milliseconds(1));
    context.register_game("game");
    context.set_mods_config_path(dir / "mods.json");
    context.set_mod_config_directory(dir / "mod_config");
    // f0: jal <import 0>; nop; jr ra; nop
    TestMod mod = code_mod("caller", {0x0C000000, 0, kJrRa, 0}, {{0x00, 16}});
    mod.manifest_extra = R"("optional_dependencies": ["absent"])";
    mod.syms.dependencies = {mod.syms.name("absent")};
    mod.syms.imports = {{mod.syms.name("absent_function"), 0}};
    mod.syms.sections[0].relocs = {{0x0, 4, 0, 0xFFFFFFFE}};
    const Bytes syms = mod.syms.bytes();
    write_zip(dir / "mods" / "caller.nrm",
              {{"mod.json", manifest_json("caller", "game", mod.manifest_extra)},
               {"mod_syms.bin", std::string(syms.begin(), syms.end())},
               {"mod_binary.bin", std::string(mod.binary.begin(), mod.binary.end())}});
    context.scan_mod_folder(dir / "mods");
    context.load_mods_config();
    context.enable_mod("caller", true, false);
    uint32_t used = 0;
    const std::vector<uint8_t> image = game_image();
    if (!context.load_mods("game", "", memory.rdram(), static_cast<int32_t>(kLoadAddress), used, image)
             .empty()) {
        // Codes 3 and 4 both differ from the expected 1 and tell a failed load from a call that
        // came back.
        std::exit(3);
    }
    // The call ends this process without running destructors: the mod is loaded, so its folder goes now.
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
    // The load is meant to succeed with the import unresolved, and the program ends only when this
    // call reaches it.
    call(recomp::find_function(kLoadAddress), memory.rdram(), 0, 0);
    std::exit(4);
}

TEST(ModLoaderDeath, CallingAnUnmetOptionalImportEndsTheProgram) {
    // The child starts the test binary afresh instead of continuing from a fork, so it does not
    // inherit threads or mod state from tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr as a regular expression, which is why the
    // final full stop is escaped.
    EXPECT_EXIT(
        call_unmet_import(), ::testing::ExitedWithCode(1),
        "Fatal error in mod \"caller\": Called function \"absent_function\" in unmet optional dependency "
        "\"absent\"\\.\n");
}

} // namespace
