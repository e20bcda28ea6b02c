// The boot and loader replacements, the system-library stubs with the controller-port log, and the
// table of replaced game functions, against a synthetic section table and image.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../runtime/synthetic_sections.h"
#include "game/diagnostics/section_wrappers.h"
#include "game/hooks/game_calls.h"
#include "game/integration/angle_helpers.h"
#include "game/integration/boot_replacements.h"
#include "game/integration/function_overrides.h"
#include "game/integration/game_identity.h"
#include "game/integration/image_conversion.h"
#include "game/integration/system_stubs.h"
#include "game/options/port_features.h"
#include "game/wiring/game_registration.h"
#include "game/wiring/section_replacements.h"
#include "guestos/replacements.h"
#include "runtime/cartridge.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"

namespace {

using velto_test::SectionShape;
using velto_test::SyntheticSections;

// The out-of-range cases are built on this size: a read of 16 bytes at 0x3FF0 ends exactly at
// 0x4000 and is accepted, one at 0x3FF1 is refused. The segment-load case also uses the literal
// start 0x3F00, which has to stay below the size plus 4, or that range would be refused for being
// reversed instead.
constexpr uint32_t kImageSize = 0x4000;

// Console memory, an image whose byte at offset i is (i * 7 + 3) & 0xFF, and a register record.
class ReplacementsTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test goes on without
    // usable console memory.
    void SetUp() override {
        ASSERT_TRUE(console_.valid());
        std::vector<uint8_t> image(kImageSize);
        for (size_t i = 0; i < image.size(); i++) {
            // The cast keeps the low eight bits, so neighbouring bytes differ by 7 and the pattern
            // repeats every 256 bytes: offsets 0, 0x100 and 0x200 each hold 3.
            image[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        recomp::set_rom(std::move(image));
        ctx_ = {};
        // Register 29 is the stack pointer. It is held sign-extended, as a 32-bit address sits in
        // a 64-bit MIPS register; the segment-load tests take its low 32 bits and place their
        // stack arguments above it.
        ctx_.gpr[29] = 0xFFFFFFFF80100000ull;
    }
    // Has to use the same formula as SetUp. It takes an image offset, not a cartridge address, so
    // callers remove the window or segment bits first.
    static uint8_t image_byte(uint32_t offset) { return static_cast<uint8_t>(offset * 7 + 3); }

    // Besides a0 to a3 this presets v0 to 0xDEAD. A stub that leaves its result alone can then be
    // told from one that returns 0.
    void set_args(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
        ctx_.gpr[4] = a0;
        ctx_.gpr[5] = a1;
        ctx_.gpr[6] = a2;
        ctx_.gpr[7] = a3;
        ctx_.gpr[2] = 0xDEAD;
    }
    // Keeps only the low 32 bits, so a failure result compares equal to -1 whatever the upper half
    // of the register holds.
    int32_t v0() const { return static_cast<int32_t>(ctx_.gpr[2]); }
    recomp::GuestMemory memory() { return recomp::GuestMemory(console_.rdram()); }
    uint8_t* rdram() { return console_.rdram(); }

    recomp::ConsoleMemory console_;
    GuestCpuContext ctx_{};
};

// Searches the boot stub table by address and returns the first match, or null for an address it
// does not list. Going through the table also tests that each stub is listed under the address it
// replaces.
GuestFunction* boot_stub(uint32_t address) {
    for (const velto::AddressedFunction& stub : velto::boot_segment_stubs()) {
        if (stub.address == address) {
            return stub.function;
        }
    }
    return nullptr;
}

TEST_F(ReplacementsTest, BootSegmentStubsAnswerAndClearWhatTheyShould) {
    struct Case {
        uint32_t address;
        uint32_t a0, a1, a2, a3;
        int32_t v0;       // 0xDEAD: untouched
        uint32_t cleared; // word expected to read 0 afterwards (0: none)
    };
    // Ten different addresses appear here; the eleventh stub, the cartridge copy at 0x80001A40,
    // has its own test below. The stubs at 0x80001BE0 and 0x80004040 come twice: with a pointer,
    // in a1 and a2 respectively, they clear the word it names, and with 0 they still return 0 but
    // write to neither watched word.
    const Case cases[] = {
        {0x800016F0, 0, 0, 0, 0, 0xDEAD, 0},
        {0x80001B10, 5, 0, 0, 0, 0, 0},
        {0x80001BE0, 0, 0x80200000, 0, 0, 0, 0x80200000},
        {0x80001BE0, 0, 0, 0, 0, 0, 0},
        {0x80001C30, 0, 0, 0, 0, 0, 0},
        {0x80002E10, 0, 0, 0, 0, 0, 0},
        {0x80003130, 0, 0, 0, 0, 0xDEAD, 0},
        {0x80003174, 0, 0, 0, 0, 0xDEAD, 0},
        {0x800032A0, 0, 0, 0, 0, 0, 0},
        {0x80003EE0, 0, 0, 0, 0, 0, 0},
        {0x80004040, 0, 0, 0x80200004, 0, 0, 0x80200004},
        {0x80004040, 0, 0, 0, 0, 0, 0},
    };
    ASSERT_EQ(velto::boot_segment_stubs().size(), 11u);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        // Both words are rewritten for each case. Otherwise the word cleared by the first
        // 0x80001BE0 row would still read 0 in the next row, which expects it untouched.
        memory().write_u32(0x80200000, 0x11111111);
        memory().write_u32(0x80200004, 0x22222222);
        set_args(c.a0, c.a1, c.a2, c.a3);
        GuestFunction* stub = boot_stub(c.address);
        ASSERT_NE(stub, nullptr);
        stub(rdram(), &ctx_);
        EXPECT_EQ(v0(), c.v0);
        // Both words are checked in every case, so a stub that clears the neighbour of its target
        // fails as well.
        EXPECT_EQ(*memory().read_u32(0x80200000), c.cleared == 0x80200000 ? 0u : 0x11111111u);
        EXPECT_EQ(*memory().read_u32(0x80200004), c.cleared == 0x80200004 ? 0u : 0x22222222u);
    }
}

TEST_F(ReplacementsTest, BootCartridgeCopyTakesPhysicalAndCachedSources) {
    // a1 is reduced to 29 bits and moved into the cartridge window when below it; a0 != 0 copies nothing.
    for (uint32_t source : {0x00000100u, 0x10000100u, 0xB0000100u}) {
        memory().fill(0x80300000, 0, 16);
        // All three sources come down to image offset 0x100: 0xB0000100 loses its top three bits
        // and becomes 0x10000100, 0x10000100 stays as it is, and 0x00000100 lies below the window
        // and is moved up to 0x10000100.
        set_args(0, source, 0x80300000, 8);
        boot_stub(0x80001A40)(rdram(), &ctx_);
        EXPECT_EQ(v0(), 0);
        for (uint32_t i = 0; i < 8; i++) {
            EXPECT_EQ(*memory().read_u8(0x80300000 + i), image_byte(0x100 + i)) << std::hex << source;
        }
        // The ninth byte tests the length. The image holds 0x3B at offset 0x108, so a copy that
        // ran one byte too far would replace the 0.
        EXPECT_EQ(*memory().read_u8(0x80300008), 0);
    }
    memory().fill(0x80300000, 0, 16);
    set_args(1, 0x100, 0x80300000, 8);
    boot_stub(0x80001A40)(rdram(), &ctx_);
    EXPECT_EQ(v0(), 0);
    // The image byte at 0x100 is 3, so a 0 here shows that nothing was copied although the call
    // reported success.
    EXPECT_EQ(*memory().read_u8(0x80300000), 0);
}

TEST_F(ReplacementsTest, GameLevelStubs) {
    set_args(0, 0, 0, 0);
    velto::status_read_stub(rdram(), &ctx_);
    EXPECT_EQ(v0(), 0x1000);
    // v0 still holds 0x1000 from the call before, so reading 0 afterwards proves that this stub
    // writes its result.
    velto::zero_stub_a(rdram(), &ctx_);
    EXPECT_EQ(v0(), 0);
    // Whatever the game switched, the feature word read back never has bit 0x2.
    for (uint32_t flags : {0x0u, 0x2u, 0x8u, 0x2Au, 0x15u}) {
        // The feature word is kept between calls, so each flag value starts from a reset state and
        // does not build on the bits of the one before.
        guestos::reset_replacement_state();
        set_args(flags, 0, 0, 0);
        guestos::guest_vi_track_special_features(rdram(), &ctx_);
        velto::vi_features_read_stub(rdram(), &ctx_);
        // The expected value comes from the tracked word and not from the flags passed in. This
        // checks that the read hides bit 0x2 and passes the other bits on as they were tracked.
        EXPECT_EQ(static_cast<uint32_t>(v0()), guestos::get_vi_special_features_word() & ~2u) << flags;
        EXPECT_EQ(v0() & 2, 0);
    }
}

TEST_F(ReplacementsTest, RomDmaReadChecksTheImageEndIn64Bits) {
    struct Case {
        uint32_t destination, cartridge, size;
        int32_t v0;
        bool copied;
    };
    // A range past the image returns -1, while a size or destination of 0 returns 0 and copies
    // nothing. A caller can therefore tell a refused read from an empty one.
    const Case cases[] = {
        {0x80300000, 0x10000200, 16, 0, true},
        {0x80300000, 0xB0000200, 16, 0, true},           // cached segment: same image offset
        {0x80300000, kImageSize - 16, 16, 0, true},      // ends exactly at the image end
        {0x80300000, kImageSize - 15, 16, -1, false},    // one byte past it
        {0x80300000, 0x0FFFFFF0, 0xFFFFFFF0, -1, false}, // would wrap in 32 bits
        {0x80300000, 0x200, 0, 0, false},                // size 0
        {0, 0x200, 16, 0, false},                        // destination 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cartridge << " " << c.size);
        // The copied rows start with the image byte 3 or 0x93, never 0xEE, so the fill value
        // remaining at the destination means that no copy took place.
        memory().fill(0x80300000, 0xEE, 16);
        set_args(c.destination, c.cartridge, c.size, 0);
        velto::rom_dma_read(rdram(), &ctx_);
        EXPECT_EQ(v0(), c.v0);
        // Dropping the top four bits turns both 0x10000200 and 0xB0000200 into offset 0x200. The
        // result is used only for rows that expect a copy.
        const uint32_t offset = c.cartridge & 0x0FFFFFFF;
        EXPECT_EQ(*memory().read_u8(0x80300000), c.copied ? image_byte(offset) : 0xEE);
    }
}

TEST_F(ReplacementsTest, PioReadReadsOneWordUnlessTheDestinationIsZero) {
    memory().write_u32(0x80300000, 0);
    set_args(0xB0000008, 0x80300000, 0, 0);
    velto::pio_read_replacement(rdram(), &ctx_);
    EXPECT_EQ(v0(), 0);
    // The word is put together with the lowest offset in the top byte, the console's byte order.
    // Offsets 8 to 11 hold 0x3B, 0x42, 0x49 and 0x50, so the expected word is 0x3B424950.
    const uint32_t expected =
        (image_byte(8) << 24) | (image_byte(9) << 16) | (image_byte(10) << 8) | image_byte(11);
    EXPECT_EQ(*memory().read_u32(0x80300000), expected);
    // With no destination the read still reports success: v0 goes from the preset 0xDEAD to 0.
    set_args(0x10000008, 0, 0, 0);
    velto::pio_read_replacement(rdram(), &ctx_);
    EXPECT_EQ(v0(), 0);
}

// A code segment at image offset 0x1000 linked at 0x80400000, and a section holding the game function
// at 0x80112C3C.
SyntheticSections segment_sections() {
    // Function offsets count from the start of their section: 0x80112C00 + 0x3C gives the game
    // function at 0x80112C3C, and the second section has functions at 0x80400000 and 0x80400040.
    // Tests name them as fake_function(section, function), both counted from 0.
    return SyntheticSections(
        {{0x800, 0x80112C00, 0x100, 0, {0x3C}}, {0x1000, 0x80400000, 0x200, 1, {0x0, 0x40}}}, 2);
}

TEST_F(ReplacementsTest, SegmentLoadCopiesRegistersClearsAndPutsTheReplacementsBack) {
    const SyntheticSections sections = segment_sections();
    sections.install();
    recomp::override_function(0x8001DCA0, velto::empty_stub); // as if a load had put something else there
    const uint32_t sp = static_cast<uint32_t>(ctx_.gpr[29]);
    // The first four arguments travel in registers, so the end offset is the fifth and lies at sp
    // + 0x10, the first stack slot after the space kept for those four.
    memory().write_u32(sp + 0x10, 0xB0001200); // end offset, cached like the first
    memory().write_u32(sp + 0x24, 0x80500000); // zero-filled area: 6 bytes, one word
    // The area is 6 bytes long and is cleared in whole words, 6 / 4 = 1. The word at 0x80500000
    // becomes 0 and the one at 0x80500004 keeps its value, though the area reaches two bytes into
    // it.
    memory().write_u32(sp + 0x28, 0x80500006);
    memory().write_u32(0x80500000, 0xAAAAAAAA);
    memory().write_u32(0x80500004, 0xBBBBBBBB);
    // a1 is the destination and a3 the start. With the end on the stack the range is offsets
    // 0x1000 to 0x1200, 0x200 bytes, so the last byte goes from 0x11FF to 0x804001FF.
    set_args(0, 0x80400000, 0, 0xB0001000);
    velto::segment_load_replacement(rdram(), &ctx_);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(*memory().read_u8(0x80400000), image_byte(0x1000));
    EXPECT_EQ(*memory().read_u8(0x804001FF), image_byte(0x11FF));
    // Copying the bytes is only half of a load. The section's functions must also become reachable
    // at their linked addresses; this is the second function of the second section.
    EXPECT_EQ(recomp::find_function(0x80400040), velto_test::fake_function(1, 1));
    EXPECT_EQ(*memory().read_u32(0x80500000), 0u);
    EXPECT_EQ(*memory().read_u32(0x80500004), 0xBBBBBBBBu);
    // This address is outside the loaded segment. The load installs the system-library
    // replacements again, which displaces the function put there above.
    EXPECT_EQ(recomp::find_function(0x8001DCA0), velto::status_read_stub);
}

TEST_F(ReplacementsTest, SegmentLoadRefusesBadRangesAndRangesPastTheImage) {
    const SyntheticSections sections = segment_sections();
    sections.install();
    struct Case {
        uint32_t destination, first, end;
    };
    // A refused load also returns 0, so the result cannot show the refusal. The test looks for it
    // in the untouched destination bytes and in the function map.
    const Case cases[] = {
        {0x80400000, 0x1000, 0x1000},         // empty
        {0x80400000, 0x1200, 0x1000},         // reversed
        {0, 0x1000, 0x1200},                  // no destination
        {0x80400000, 0x3F00, kImageSize + 4}, // past the image end
    };
    for (const Case& c : cases) {
        memory().fill(0x80400000, 0xEE, 4);
        const uint32_t sp = static_cast<uint32_t>(ctx_.gpr[29]);
        memory().write_u32(sp + 0x10, c.end);
        memory().write_u32(sp + 0x24, 0);
        set_args(0, c.destination, 0, c.first);
        velto::segment_load_replacement(rdram(), &ctx_);
        EXPECT_EQ(v0(), 0);
        EXPECT_EQ(*memory().read_u8(0x80400000), 0xEE) << std::hex << c.first << ".." << c.end;
        // The first and third rows start at the section's own offset, 0x1000, yet its function at
        // 0x80400000 must not appear in the map, since nothing was loaded.
        EXPECT_EQ(recomp::find_function(0x80400000), nullptr);
    }
}

// What each address ends with after one pass of the plan.
std::map<uint32_t, std::string> final_names(const velto::OverrideSwitches& switches) {
    std::map<uint32_t, std::string> names;
    for (const velto::PlannedOverride& entry : velto::function_override_plan(switches)) {
        // Later entries overwrite earlier ones at the same address, so the map keeps the last name
        // planned, not every name that claimed the address.
        names[entry.address] = entry.name;
    }
    return names;
}

TEST(FunctionOverridePlan, StepsFollowTheSwitches) {
    struct Case {
        const char* what;
        velto::OverrideSwitches switches;
        std::vector<uint8_t> steps;
        const char* at_800DE498;
    };
    velto::OverrideSwitches census;
    census.census = true;
    velto::OverrideSwitches model_draw_only;
    model_draw_only.model_draw_aspect = true; // without the object-frustum switch: nothing
    velto::OverrideSwitches model_draw;
    model_draw.model_draw_aspect = model_draw.object_frustum_aspect_aware = true;
    velto::OverrideSwitches target;
    target.demo1_target = true;
    velto::OverrideSwitches projectile;
    // The projectile switch is tested together with the target switch. The pair drops step 2 and
    // adds step 4, while the target switch alone has step 2 and no step 4.
    projectile.demo1_target = projectile.demo1_projectile = true;
    velto::OverrideSwitches drift;
    drift.demo7_drift = true;
    // The last name at 0x800DE498 follows step 9: the two rows that contain it, census and model
    // draw, end with the model draw hook, and the others keep the wrapper. Census brings step 9 in
    // without either aspect switch.
    const Case cases[] = {
        {"none", {}, {1, 5, 7, 11}, "wrap_func_800DE498"},
        {"census", census, {1, 5, 7, 8, 9, 10, 11}, "velto_widescreen::model_draw_hook"},
        {"model draw alone", model_draw_only, {1, 5, 7, 11}, "wrap_func_800DE498"},
        {"model draw", model_draw, {1, 5, 7, 9, 11}, "velto_widescreen::model_draw_hook"},
        {"target", target, {1, 2, 3, 5, 7, 11}, "wrap_func_800DE498"},
        {"projectile", projectile, {1, 3, 4, 5, 7, 11}, "wrap_func_800DE498"},
        {"drift", drift, {1, 5, 6, 7, 11}, "wrap_func_800DE498"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> steps;
        for (const velto::PlannedOverride& entry : velto::function_override_plan(c.switches)) {
            // Only neighbouring repeats are merged. A step that came back after another one would
            // be listed twice and fail, so this checks the order of the steps as well as their
            // presence.
            if (steps.empty() || steps.back() != entry.step) {
                steps.push_back(entry.step);
            }
        }
        EXPECT_EQ(steps, c.steps);
        const std::map<uint32_t, std::string> names = final_names(c.switches);
        EXPECT_EQ(names.at(0x800DE498), c.at_800DE498);
        EXPECT_EQ(names.at(0x80112C3C), "velto_analog_camera::yaw_hook");
        EXPECT_EQ(names.at(0x800EEB40), "velto_distant_detail::force_full_detail");
    }
}

TEST(FunctionOverridePlan, TestSwitchesNeedExactlyOne) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case c :
         {Case{"1", true}, Case{"1 ", false}, Case{"11", false}, Case{"true", false}, Case{"", false}}) {
        // The switches are read from the environment on each call, which lets one process test
        // several values. The last argument of 1 makes setenv replace the value of the previous
        // round.
        setenv("VELTO_TEST_WS_GEO_SPHERE_ASPECT", c.value, 1);
        EXPECT_EQ(velto::read_override_switches().geo_sphere_aspect, c.on) << '"' << c.value << '"';
    }
    unsetenv("VELTO_TEST_WS_GEO_SPHERE_ASPECT");
    // The census switch is turned on by a file path, so the rule of exactly "1" does not apply to
    // it.
    setenv("VELTO_DIAG_WS_CULL_CENSUS", "/tmp/census.txt", 1);
    EXPECT_TRUE(velto::read_override_switches().census);
    // Environment variables outlast a test, so both are removed to keep them from switching the
    // plan for tests that run later.
    unsetenv("VELTO_DIAG_WS_CULL_CENSUS");
}

// The tests never call this through the map; they compare its address with what the map holds.
void marker_hook(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = 77;
}

TEST_F(ReplacementsTest, RegisteredHooksAreInstalledAndMissingOnesRunTheTranslation) {
    const SyntheticSections sections = segment_sections();
    sections.install();
    // The wrapper at 0x80112C3C is registered, the camera hook that follows it is not: the address ends with
    // the game's own translated function, not the wrapper.
    velto::set_game_hook("wrap_func_80112C3C", marker_hook);
    // Hooks are found by name while the plan is installed, so both names have to be registered
    // before register_function_overrides runs.
    velto::set_game_hook("velto::wrap_deg", marker_hook);
    velto::register_function_overrides();
    EXPECT_EQ(recomp::find_function(0x80112C3C), velto_test::fake_function(0, 0));
    EXPECT_EQ(recomp::find_function(0x800136E4), marker_hook);
    // No hook was registered by this test under that name; the function is there without a
    // set_game_hook call here.
    EXPECT_EQ(recomp::find_function(0x800138D0), velto::cos_deg);
    EXPECT_EQ(recomp::find_function(0x80001998), recomp::find_function(0x80036728)); // the zero stub
    EXPECT_EQ(recomp::find_function(0x80030A10), guestos::guest_controller_pak_init);
    EXPECT_EQ(recomp::find_function(0x80030014), velto::cont_read_log);

    // A second pass gives the same map.
    std::map<uint32_t, GuestFunction*> first;
    // An address may occur several times in the plan. What is recorded is the function found there
    // after the whole pass, so repeats store the same value again.
    for (const velto::PlannedOverride& entry : velto::function_override_plan(velto::override_switches())) {
        first[entry.address] = recomp::find_function(entry.address);
    }
    velto::register_function_overrides();
    for (const auto& [address, function] : first) {
        EXPECT_EQ(recomp::find_function(address), function) << std::hex << address;
    }
    // The name table is shared by the whole process. Registering null removes a name, and without
    // this later tests would find marker_hook under it.
    velto::set_game_hook("wrap_func_80112C3C", nullptr);
    velto::set_game_hook("velto::wrap_deg", nullptr);
    EXPECT_EQ(velto::find_game_hook("velto::wrap_deg"), nullptr);
}

void other_marker_hook(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = 78;
}

// 0x80112C3C is claimed twice in one pass (a diagnostics wrapper, then the camera hook): the one that stays
// keeps the earlier where it would run the game's function; with one host function there is none beneath.
TEST_F(ReplacementsTest, TheHookThatStaysAtAnAddressClaimedTwiceKeepsTheEarlierBeneathIt) {
    const SyntheticSections sections = segment_sections();
    sections.install();
    struct Case {
        const char* what;
        GuestFunction* wrapper;
        GuestFunction* camera;
        GuestFunction* stays;
        GuestFunction* beneath;
    };
    GuestFunction* translated = velto_test::fake_function(0, 0);
    // In the third row the camera entry comes last and has no hook, so the game's function
    // replaces the wrapper and nothing is kept beneath. In the last row a function recorded
    // beneath itself would call itself without end if it passed control down, so null is expected.
    const Case cases[] = {
        {"both", marker_hook, other_marker_hook, other_marker_hook, marker_hook},
        {"the camera hook alone", nullptr, other_marker_hook, other_marker_hook, nullptr},
        {"the wrapper alone: the later entry finds nothing", marker_hook, nullptr, translated, nullptr},
        {"one function under both names", marker_hook, marker_hook, marker_hook, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velto::set_game_hook("wrap_func_80112C3C", c.wrapper);
        velto::set_game_hook("velto_analog_camera::yaw_hook", c.camera);
        velto::register_function_overrides();
        // Read after the first pass, which may change the counter because the hooks have just
        // changed. The second pass installs the same hooks and must leave it alone.
        const uint64_t generation = velto::beneath_generation();
        velto::register_function_overrides();
        EXPECT_EQ(velto::beneath_generation(), generation); // the same pass changes nothing
        EXPECT_EQ(recomp::find_function(0x80112C3C), c.stays);
        EXPECT_EQ(velto::function_beneath(0x80112C3C), c.beneath);
    }
    velto::set_game_hook("wrap_func_80112C3C", nullptr);
    velto::set_game_hook("velto_analog_camera::yaw_hook", nullptr);
    // Removing the names does not change what is installed. Another pass is needed to put the
    // game's function back and leave nothing beneath it.
    velto::register_function_overrides();
    EXPECT_EQ(velto::function_beneath(0x80112C3C), nullptr);
}

size_t occurrences(const std::string& text, const std::string& line) {
    size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

// A plan name nothing answers is said once per process, however often the plan is installed; what
// answers is not said. Runs in a fresh process: what an earlier test installed was said there.
TEST_F(ReplacementsTest, UnresolvedPlanNamesAreSaidOncePerProcess) {
    // This style starts the test program again for the child instead of only forking it. A plain
    // fork would inherit the record of names already reported, and the messages could be missing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The verdict travels in the exit code, because failed expectations inside the child would not
    // count in the parent. Two passes must give each message once. The two messages differ because
    // the synthetic sections have a function at 0x80112C3C to fall back on and none at 0x800CA1B0.
    // The captured text is written out again so that a failure can show it.
    EXPECT_EXIT(
        {
            const SyntheticSections sections = segment_sections();
            sections.install();
            velto::set_game_hook("velto_coop::map_setup_hook", marker_hook);
            ::testing::internal::CaptureStderr();
            velto::register_function_overrides();
            velto::register_function_overrides();
            const std::string said = ::testing::internal::GetCapturedStderr();
            const bool ok =
                occurrences(said, "[velto] hook plan: nothing registered as velto_analog_camera::yaw_hook "
                                  "(0x80112C3C); the game's own function runs there\n") == 1 &&
                occurrences(
                    said,
                    "[velto] hook plan: nothing registered as velto_widescreen::native_planes_hook_800CA1B0 "
                    "(0x800CA1B0); the address is left as it is\n") == 1 &&
                occurrences(said, "native_planes_hook_800CA1B0") == 1 &&
                occurrences(said, "map_setup_hook") == 0 && occurrences(said, "velto::cos_deg") == 0 &&
                occurrences(said, "status_read_stub") == 0;
            std::fputs(said.c_str(), stderr);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ReplacementsTest, SystemLibraryListComesFromTheServicesByAddress) {
    const auto list = velto::system_library_replacements();
    // An assertion and not an expectation, since the checks below index up to entry 18. They also
    // fix positions: an entry inserted near the front would move the later ones and fail them.
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list[0].address, 0x8001DCA0u);
    EXPECT_EQ(list[0].function, velto::status_read_stub);
    EXPECT_EQ(list[1].function, guestos::guest_vi_track_special_features);
    EXPECT_EQ(list[10].function, guestos::guest_motor_switch);
    EXPECT_EQ(list[18].address, 0x80031BA4u);
}

// Pads at 0x80300000: buttons, x, y, error.
void write_pad(const recomp::GuestMemory& memory, int pad, uint16_t buttons, int8_t x, int8_t y) {
    // Pads are 6 bytes apart, so pad 1 starts at 0x80300006 and pad 2 at 0x8030000C. The sixth
    // byte of each is not written here.
    const uint32_t at = 0x80300000 + pad * 6;
    // The high byte goes first, in the console's order: buttons 0x8000 are stored as 0x80, 0x00.
    memory.write_u8(at, static_cast<uint8_t>(buttons >> 8));
    memory.write_u8(at + 1, static_cast<uint8_t>(buttons));
    memory.write_u8(at + 2, static_cast<uint8_t>(x));
    memory.write_u8(at + 3, static_cast<uint8_t>(y));
    memory.write_u8(at + 4, 0);
}

std::vector<std::string> lines_of(FILE* file) {
    // The stream was last used for writing, and C requires a repositioning before it is read. The
    // lines keep their newline, and one longer than 1023 characters would come back in pieces.
    std::rewind(file);
    std::vector<std::string> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof(buffer), file) != nullptr) {
        lines.emplace_back(buffer);
    }
    return lines;
}

// A log into a scratch file over four idle pads at 0x80300000 with zero status records.
class ControllerPortLogTest : public ReplacementsTest {
protected:
    void SetUp() override {
        ReplacementsTest::SetUp();
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        log.emplace(file);
        // Four pads of 6 bytes make 24, and the four status records of 4 bytes at 0x80079B80 make
        // 16.
        memory().fill(0x80300000, 0, 24);
        memory().fill(0x80079B80, 0, 16);
    }
    void TearDown() override {
        // The log goes before the file is closed, so it never holds a closed stream. The fixture
        // owns the file; TearDown also runs after a failed SetUp, hence the null check.
        log.reset();
        if (file != nullptr) {
            std::fclose(file);
        }
        ReplacementsTest::TearDown();
    }
    FILE* file = nullptr;
    std::optional<velto::ContPortLog> log;
};

TEST_F(ControllerPortLogTest, WritesChangesAndPresses) {
    memory().write_u8(0x80079D68, 0x5A);
    write_pad(memory(), 0, 0, 3, -4);
    // The first read has nothing to be compared with and counts as a change, though no button is
    // down.
    log->after_read(rdram(), 0x80300000);
    log->after_read(rdram(), 0x80300000); // identical: no line
    write_pad(memory(), 1, 0x8000, 0, 0);
    // The silent read before this one was still counted, so this line says frame 3 although it is
    // only the second one written.
    log->after_read(rdram(), 0x80300000); // a press on pad 1
    // The log prints channel 4 for 0x104, dropping the 0x100 bit. The call does not advance the
    // frame count, so its line repeats frame 3.
    log->after_set_channels(0x104, 0);
    const std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 3u);
    // Searching backwards from position 0 can match only at the very start, so this tests a prefix
    // and leaves the rest of the line open.
    EXPECT_EQ(lines[0].rfind("frame=1 osContGetReadData pads=80300000 changed=1 pressed=0 D_80079D68=5A "
                             "D_80079D6C=[00,00,00,00] pad0={errno=00,buttons=0000,x=3,y=-4} "
                             "status0={type=0000,status=00,errno=00} pad1=",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[1].find("frame=3 "), std::string::npos);
    EXPECT_NE(lines[1].find("changed=1 pressed=2 "), std::string::npos);
    EXPECT_NE(lines[1].find("pad1={errno=00,buttons=8000,x=0,y=0}"), std::string::npos);
    EXPECT_EQ(lines[2], "frame=3 osContSetCh ch=4 result=0\n");
}

// A read's key differs from the last one's when any byte it compares differs: all but the padding byte 9.
TEST(ControllerPortLog, KeysDifferInEveryFieldButThePadding) {
    velto_diag::ControllerLogKey last;
    for (size_t i = 0; i < last.bytes.size(); ++i) {
        last.bytes[i] = static_cast<uint8_t>(0x40 + i);
    }
    EXPECT_TRUE(velto_diag::diag_pads_unchanged(last, last));
    for (size_t i = 0; i < last.bytes.size(); ++i) {
        velto_diag::ControllerLogKey key = last;
        // Flipping one low bit makes the key differ from the last one in exactly this byte, so
        // each round tests a single byte of the comparison.
        key.bytes[i] ^= 0x01;
        EXPECT_EQ(velto_diag::diag_pads_unchanged(key, last), i == 9) << "byte " << i;
    }
}

// The line prints the pads' status records, but only the pads and the game's bytes make a read new.
TEST_F(ControllerPortLogTest, KeepsQuietWhileOnlyAStatusChanges) {
    log->after_read(rdram(), 0x80300000);
    // The read after this counts as frame 2 but writes nothing. The new status is not lost: it
    // shows in the frame 3 line, which the stick of pad 2 triggers.
    memory().write_u8(0x80079B80 + 2, 0x08); // pad 0's status byte
    log->after_read(rdram(), 0x80300000);
    write_pad(memory(), 2, 0, 5, 0); // pad 2's stick
    log->after_read(rdram(), 0x80300000);
    const std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("frame=3 "), std::string::npos);
    EXPECT_NE(lines[1].find("status0={type=0000,status=08,errno=00}"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("pad2={errno=00,buttons=0000,x=5,y=0}"), std::string::npos) << lines[1];
}

TEST(ControllerPortLog, OffWithoutAPath) {
    unsetenv("VELTO_DIAG_CONT_PORTS");
    EXPECT_EQ(velto::open_cont_port_log(), nullptr);
    setenv("VELTO_DIAG_CONT_PORTS", "", 1);
    EXPECT_EQ(velto::open_cont_port_log(), nullptr);
    unsetenv("VELTO_DIAG_CONT_PORTS");
    // A log may be built on a null file; is_open then tells that it has nowhere to write.
    velto::ContPortLog off(nullptr);
    EXPECT_FALSE(off.is_open());
}

TEST_F(ReplacementsTest, AngleAndElementHelpersMatchTheGamesResults) {
    struct Case {
        GuestFunction* helper;
        float input;
        float expected;
    };
    // The division is done in double and then narrowed, while the products and the cosine below
    // work in float. Results are compared bit by bit, so another mix of precisions could fail in
    // the last bit.
    const float k = static_cast<float>(3.14159265358979323846 / 180.0);
    const Case cases[] = {
        {velto::wrap_deg, -30.0f, 330.0f},
        {velto::wrap_deg, 720.0f, 0.0f},
        {velto::wrap_deg, -0.0f, -0.0f},
        {velto::wrap_deg, 359.5f, 359.5f},
        {velto::cos_deg, 60.0f, std::cos(k * 60.0f)},
        {velto::sin_deg, -45.0f, std::sin(k * -45.0f)},
    };
    for (const Case& c : cases) {
        ctx_.fpr[0] = 0xAAAAAAAA00000000ull;
        // Single-precision arguments arrive in floating-point register 12 and results come back in
        // register 0.
        velto::set_single_register(&ctx_, 12, c.input);
        c.helper(rdram(), &ctx_);
        const float result = velto::single_register(&ctx_, 0);
        EXPECT_EQ(std::bit_cast<uint32_t>(result), std::bit_cast<uint32_t>(c.expected)) << c.input;
        EXPECT_EQ(ctx_.fpr[0] >> 32, 0xAAAAAAAAu); // the upper half of the register is left alone
    }

    // The index 0xFFFFFFFF is taken as -1. Elements are 56 bytes apart and the wanted address lies
    // 36 bytes into one, so the offset is -56 + 36 = -20; register 14 keeps the scaled index.
    set_args(0x80200000, 0xFFFFFFFF, 0, 0);
    velto::element_address(rdram(), &ctx_);
    EXPECT_EQ(ctx_.gpr[2], 0xFFFFFFFF80200000ull - 20);
    EXPECT_EQ(static_cast<int64_t>(ctx_.gpr[14]), -56);

    // The byte at a0 + 4 in the game's byte order: written through guest memory, not host order.
    memory().write_u32(0x80200004, 0x03000000);
    // The top byte of the word written above is the one at a0 + 4, so the index is 3 and the
    // scaled offset 3 * 56 = 168.
    set_args(0x80200000, 0, 0, 0);
    velto::element_address_of(rdram(), &ctx_);
    EXPECT_EQ(ctx_.gpr[14], 3u);
    EXPECT_EQ(ctx_.gpr[15], 168u);
    EXPECT_EQ(ctx_.gpr[2], 0xFFFFFFFF80200000ull + 168 + 36);
}

} // namespace

namespace {

TEST(GameRegistration, RecordEntryAndOverlayAreaEnd) {
    velto::GeneratedGameTables tables;
    tables.entry = velto::empty_stub;
    const recomp::GameRegistration record = velto::make_game_registration(tables);
    EXPECT_EQ(record.display_name, "Pomki-Velto");
    EXPECT_EQ(record.game_id, "pv.n64.us.1.0");
    EXPECT_EQ(record.mod_game_id, "pv");
    EXPECT_EQ(record.internal_name.size(), 11u);
    EXPECT_EQ(record.save_type, 2u);
    EXPECT_EQ(velto::get_entrypoint_address(), 0xFFFFFFFF80000400ull);
    EXPECT_EQ(record.entry_address, 0x80000400u);
    EXPECT_EQ(record.entry, velto::empty_stub);
    // Any image but the known cartridge is handed back untouched, and the runtime's hash check decides.
    std::vector<uint8_t> small(64, 7);
    EXPECT_FALSE(record.convert_image(small));
    EXPECT_EQ(small, std::vector<uint8_t>(64, 7));
    EXPECT_EQ(record.converted_image_capacity, velto::kConvertedImageCapacity);

    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> sections; // ram, size
        uint32_t end;
    };
    // The result never falls below 0x80800000, which is also the answer when no section starts in
    // the area. Otherwise the largest end wins: 0x80800000 + 0x2000 in the second row. A section
    // that starts inside may end past 0xA0000000, and a sum that overflows 32 bits, as in the
    // fourth row, gives 0xFFFFFFFF.
    const Case cases[] = {
        {{{0x80000400, 0x1000}, {0x80012030, 0x31350}, {0x800815C0, 0x100000}}, 0x80800000},
        {{{0x80800000, 0x830}, {0x80800000, 0x2000}, {0x80800000, 0x290}}, 0x80802000},
        {{{0x9FFFFFF0, 0x20}}, 0xA0000010},
        {{{0x80800000, 0x10}, {0x9FFFFFFF, 0xFFFFFFFF}}, 0xFFFFFFFF},
        {{{0xA0000000, 0x1000}}, 0x80800000}, // outside the overlay area
    };
    for (const Case& c : cases) {
        std::vector<recomp::SectionEntry> rows;
        for (const auto& [ram, size] : c.sections) {
            rows.push_back({0, ram, size, nullptr, 0, nullptr, 0, 0});
        }
        EXPECT_EQ(velto::compute_overlay_area_end(rows), c.end);
    }
}

// The boot function below captures nothing, so it hands what it saw to the test through this
// variable.
GuestFunction* seen_at_boot = nullptr;

// The generated library brings the identity and its own boot work; the registration runs that work
// first and installs the hook plan after it.
TEST(GameRegistration, IdentityAndBootWorkComeFromTheGeneratedLibrary) {
    velto::GameIdentity identity;
    identity.converted_image_hash = 0x0123456789ABCDEFull;
    identity.internal_name = "OTHER GAME";
    identity.display_name = "Another game";
    identity.game_id = "another-game";
    identity.mod_game_id = "";
    identity.save_type = 5;
    velto::set_game_identity(identity);
    velto::GeneratedGameTables tables;
    tables.boot = [](uint8_t*, GuestCpuContext*) { seen_at_boot = recomp::find_function(0x80001998); };
    const recomp::GameRegistration record = velto::make_game_registration(tables);
    // Cleared before the checks on purpose: the record must already hold its own values. It also
    // keeps this identity out of registrations made by later tests.
    velto::set_game_identity({});
    EXPECT_EQ(record.rom_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(record.internal_name, "OTHER GAME");
    EXPECT_EQ(record.display_name, "Another game");
    EXPECT_EQ(record.game_id, "another-game");
    EXPECT_EQ(record.mod_game_id, "");
    EXPECT_EQ(record.save_type, 5u);

    recomp::ConsoleMemory console;
    GuestCpuContext ctx{};
    // Put there beforehand so that the order shows. If the plan were installed first, the boot
    // work would find the zero stub here and not marker_hook.
    recomp::override_function(0x80001998, marker_hook);
    record.on_boot(console.rdram(), &ctx);
    EXPECT_EQ(seen_at_boot, marker_hook);                                            // before the plan
    EXPECT_EQ(recomp::find_function(0x80001998), recomp::find_function(0x80036728)); // the plan's zero stub
}

} // namespace

namespace {

TEST(SectionReplacements, HeadingOnTheAxesAndPointerTests) {
    struct Case {
        float x, y, expected;
    };
    // On an axis the heading is fixed without calling the game's arctangent.
    const Case cases[] = {{0.0f, -0.0f, 0.0f},
                          {0.0f, 2.0f, 0.0f},
                          {0.0f, -1.0f, 180.0f},
                          {3.0f, 0.0f, 90.0f},
                          {-1.0f, 0.0f, 270.0f}};
    GuestCpuContext ctx{};
    for (const Case& c : cases) {
        velto::set_single_register(&ctx, 12, c.x);
        velto::set_single_register(&ctx, 14, c.y);
        // After two floating-point arguments in registers 12 and 14, the third is passed in
        // integer register 6 as the raw bits of the float.
        ctx.gpr[6] = std::bit_cast<uint32_t>(1.0f);
        velto::angle_80013B70(nullptr, &ctx);
        EXPECT_EQ(velto::single_register(&ctx, 0), c.expected) << c.x << " " << c.y;
    }

    struct Pointer {
        uint32_t address;
        bool expanded_on, valid;
    };
    // With expansion off, 0x80800000 itself is still accepted and 0x80800004 is not. With it on,
    // 0x8080C000 and 0x80FFFFFC become valid, 0x80800004 stays invalid and 0x81000000 is past the
    // end. Addresses that are not a multiple of 4 fail in both states.
    const Pointer pointers[] = {
        {0x80800000, false, true},  {0x80800004, false, false}, {0x807FFFFC, false, true},
        {0x80000002, false, false}, {0x80800000, true, true},   {0x80800004, true, false},
        {0x8080C000, true, true},   {0x81000000, true, false},  {0x80FFFFFC, true, true},
        {0x8080C002, true, false},  {0x7FFFFFFC, true, false},
    };
    for (const Pointer& p : pointers) {
        velto_memory::expanded_memory_state.store(p.expanded_on ? 1 : 0);
        // The casts sign-extend the address as a guest register holds it: 0x80800000 becomes
        // 0xFFFFFFFF80800000, while 0x7FFFFFFC keeps a zero upper half.
        ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(p.address)));
        velto::host_is_valid_ram_pointer(nullptr, &ctx);
        EXPECT_EQ(ctx.gpr[2], p.valid ? 1u : 0u) << std::hex << p.address << " " << p.expanded_on;
    }
    // The state is shared by the whole process. -1 is neither of the two values forced above, so
    // later tests do not inherit one of them.
    velto_memory::expanded_memory_state.store(-1);
}

} // namespace

namespace {

int wrapped_runs = 0;
void wrapped_translation(uint8_t*, GuestCpuContext* ctx) {
    ++wrapped_runs;
    ctx->gpr[2] = 0x2180;
}
// Only its address is compared; this test does not run it.
void plain_translation(uint8_t*, GuestCpuContext*) {}

// Where the generated table names a host wrapper, the table (and so the hook plan's fallback) gives the
// wrapper, while hooks that run the game's own routine and the wrapper itself reach the translation the
// generated list keeps under it.
TEST(GameRegistration, WrappedTranslationsReachHooksAndWrappersNotTheTable) {
    const recomp::SectionFunctionEntry functions[] = {
        {velto_diag::wrap_func_800E2180, 0x0, 0x20},
        {plain_translation, 0x20, 0x20},
    };
    // The section starts at 0x800E2180, so the function offsets 0 and 0x20 give 0x800E2180 and
    // 0x800E21A0. Only the first has an entry in the wrapped list.
    const recomp::SectionEntry rows[] = {{0x1000, 0x800E2180, 0x40, functions, 2, nullptr, 0, 0}};
    const recomp::WrappedTranslation wrapped[] = {{0x800E2180, wrapped_translation}};
    velto::GeneratedGameTables tables;
    tables.sections = rows;
    tables.section_index_count = 1;
    tables.wrapped = wrapped;
    velto::register_section_tables(tables);
    // Has to follow the registration, so that translations are looked up in the new tables and not
    // kept from earlier ones.
    velto_hooks::forget_translations();

    EXPECT_EQ(velto::translated_function_at(0x800E2180), velto_diag::wrap_func_800E2180);
    EXPECT_EQ(velto::wrapped_translation_at(0x800E2180), wrapped_translation);
    EXPECT_EQ(velto::game_translation_at(0x800E2180), wrapped_translation);
    EXPECT_EQ(velto::wrapped_translation_at(0x800E21A0), nullptr);
    // With no wrapped entry at this address, the lookup falls back to the function in the section
    // table.
    EXPECT_EQ(velto::game_translation_at(0x800E21A0), plain_translation);
    static const velto_hooks::Translation routine(0x800E2180);
    EXPECT_EQ(routine.function(), wrapped_translation);

    GuestCpuContext ctx{};
    // If the wrapper looked its routine up in the table it would find itself and recurse. One run
    // of the translation and its 0x2180 in v0 show that it goes through the wrapped list.
    velto_diag::wrap_func_800E2180(nullptr, &ctx);
    EXPECT_EQ(wrapped_runs, 1);
    EXPECT_EQ(ctx.gpr[2], 0x2180u);

    // The registered section row points at an array on this function's stack, so the tables have
    // to be emptied before the test returns.
    velto::register_section_tables({});
    velto_hooks::forget_translations();
    EXPECT_EQ(velto::game_translation_at(0x800E2180), nullptr);
    velto_diag::wrap_func_800E2180(nullptr, &ctx);
    EXPECT_EQ(wrapped_runs, 1); // unbound: runs nothing
}

} // namespace
