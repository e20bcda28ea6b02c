// Controllers, rumble, audio figures and address conversion.
#include <gtest/gtest.h>

#include "console_fixture.h"
#include "guestos/interrupts.h"
#include "guestos/peripherals.h"
#include "guestos/replacements.h"
#include "guestos/yield.h"

namespace {

using guestos_test::ConsoleFixture;

// Checks the peripheral layer, address conversion, interrupt masking and the preemption switch
// against literal expected values, often by running a table of rows through one function. The
// callbacks, controller count, thread mask and yield generation outlive a single test, so tests
// set what they depend on first, and several put it back afterwards. The host side is played by
// small fakes that give fixed answers or store their arguments in globals. Tests that need guest
// memory build on ConsoleFixture and reach it through rdram and its byte helpers.
struct StickCase {
    float x, y;
    int8_t ex, ey;
};

TEST(Stick, OctagonalGate) {
    // Full tilt on one axis gives 82 and half tilt 41, but a diagonal stops at 69 on both axes.
    // The input (0.7071, 0.7071) already has length one, so it reaches the same corner as (1, 1).
    // An input beyond the range, such as 3.0, is held at 82.
    const StickCase rows[] = {{1.0f, 0.0f, 82, 0},   {1.0f, 1.0f, 69, 69},     {0.7071f, 0.7071f, 69, 69},
                              {0.5f, 0.0f, 41, 0},   {-1.0f, -1.0f, -69, -69}, {0.0f, 0.0f, 0, 0},
                              {0.0f, -1.0f, 0, -82}, {3.0f, 0.0f, 82, 0}};
    for (const StickCase& r : rows) {
        int8_t x = 0, y = 0;
        guestos::map_stick(r.x, r.y, &x, &y);
        EXPECT_EQ(x, r.ex) << r.x << "," << r.y;
        EXPECT_EQ(y, r.ey) << r.x << "," << r.y;
    }
}

TEST(Addresses, ToPhysical) {
    // Addresses from 0x80000000 to 0xBFFFFFFF lose their top three bits, so 0x9FFFFFFF and
    // 0xBFFFFFFF both become 0x1FFFFFFF. The rows outside that range, 0x10000000 and 0xC0000000,
    // come back unchanged.
    const std::pair<uint32_t, uint32_t> rows[] = {{0x80700000, 0x00700000}, {0xB0000000, 0x10000000},
                                                  {0x10000000, 0x10000000}, {0xC0000000, 0xC0000000},
                                                  {0x9FFFFFFF, 0x1FFFFFFF}, {0xBFFFFFFF, 0x1FFFFFFF}};
    for (auto [in, out] : rows) {
        EXPECT_EQ(guestos::to_physical(in), out) << std::hex << in;
    }
}

TEST(Controllers, CountIsClampedAndReadsWriteNothingBeforeIt) {
    // The count outlives a test, so one left over from earlier would let the read below write into
    // the records.
    guestos::reset_peripherals();
    guestos::set_input_callbacks({});
    guestos::PadRecord records[4];
    records[0].error = 0x55;
    guestos::read_controllers(records);
    EXPECT_EQ(records[0].error, 0x55) << "nothing is written before a count is known";
    // The count is cut to its low byte first and then clamped to 4. So 9 becomes 4, while 0x102
    // becomes 2 and not the 4 that clamping the whole value would give.
    const std::pair<uint32_t, int32_t> rows[] = {{9, 4}, {0x102, 2}, {0, 0}, {3, 3}};
    for (auto [n, expected] : rows) {
        guestos::set_controller_count(n);
        EXPECT_EQ(guestos::controller_count(), expected) << n;
    }
}

// Packs the device into the low word and its accessory into the high word: port 1 gives
// 0x100000002, device 2 with accessory 1. Ports 2 and 3 give 0, which the query reports as no
// controller.
uint64_t device_info(int port) {
    return port == 0 ? 1 : port == 1 ? (uint64_t{1} << 32) | 2 : 0;
}
// Leaves the outputs unset when it returns false, so a caller must check the result before using
// them. The two bytes of 0x8001 differ, which lets a test notice swapped bytes.
bool read_pad(int port, uint16_t* buttons, float* x, float* y) {
    if (port != 0) {
        return false;
    }
    *buttons = 0x8001;
    *x = 1.0f;
    *y = 0.0f;
    return true;
}
int g_rumble_port = -1;
bool g_rumble_on = false;
void rumble(int port, bool on) {
    g_rumble_port = port;
    g_rumble_on = on;
}

class ControllerRecords : public ConsoleFixture {
protected:
    // Without this, later tests would still reach the fake pads and the count set here.
    void TearDown() override {
        guestos::set_input_callbacks({});
        guestos::reset_peripherals();
    }
};

TEST_F(ControllerRecords, QueryWithoutDeviceInfoMarksEveryPortMissing) {
    guestos::set_input_callbacks({});
    // Starts with all bits set, so a 0 afterwards proves that the query wrote the pattern.
    uint8_t pattern = 0xFF;
    guestos::query_controllers(rdram, &pattern, 0x80100000);
    EXPECT_EQ(pattern, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(byte(0x80100000 + 4 * i + 3), guestos::kNoController);
    }
}

TEST_F(ControllerRecords, QueryDescribesEachPort) {
    guestos::set_input_callbacks({nullptr, read_pad, rumble, device_info});
    uint8_t pattern = 0;
    guestos::query_controllers(rdram, &pattern, 0x80100000);
    // Bit n stands for port n: ports 0 and 1 report a device, ports 2 and 3 do not.
    EXPECT_EQ(pattern, 0b11);
    EXPECT_EQ(recomp::load_u16(rdram, recomp::sign_extend32(0x80100000)), 5); // standard controller
    EXPECT_EQ(byte(0x80100002), 0);
    EXPECT_EQ(recomp::load_u16(rdram, recomp::sign_extend32(0x80100004)), 0); // another device
    EXPECT_EQ(byte(0x80100006), 1);                                           // with an accessory
    EXPECT_EQ(byte(0x80100007), 0);
    EXPECT_EQ(byte(0x8010000B), guestos::kNoController);

    // Pad records: port 0 answers, port 1 does not; ports beyond the count stay untouched.
    guestos::set_controller_count(2);
    // Covers four records of six bytes with a marker that shows which bytes the read leaves alone.
    for (uint32_t i = 0; i < 24; ++i) {
        set_byte(0x80200000 + i, 0xEE);
    }
    GuestCpuContext ctx{};
    ctx.gpr[4] = recomp::sign_extend32(0x80200000);
    guestos::osContGetReadData_recomp(rdram, &ctx);
    EXPECT_EQ(byte(0x80200000), 0x80);
    EXPECT_EQ(byte(0x80200001), 0x01);
    EXPECT_EQ(static_cast<int8_t>(byte(0x80200002)), 82);
    EXPECT_EQ(byte(0x80200003), 0);
    EXPECT_EQ(byte(0x80200004), 0);
    // The error is byte 4 of a record. Port 1's record starts at offset 6, which puts its error at
    // 0x0A, and offset 0x10 is the same byte of port 2.
    EXPECT_EQ(byte(0x8020000A), guestos::kNoController);
    EXPECT_EQ(byte(0x80200006), 0xEE) << "buttons of a missing pad are not written";
    EXPECT_EQ(byte(0x80200010), 0xEE) << "ports beyond the count are not written";

    guestos::rumble_init(rdram, 0x80300000, 3);
    // No port is passed here, so channel 3 has to come from what rumble_init tied to this address.
    // The value 7 reaches the callback as true.
    guestos::rumble_set(rdram, 0x80300000, 7);
    EXPECT_EQ(g_rumble_port, 3);
    EXPECT_TRUE(g_rumble_on);
}

uint32_t g_buffered = 0;
uint32_t buffered_frames() {
    return g_buffered;
}

TEST(Audio, RemainingBytesTheGameSees) {
    guestos::reset_peripherals();
    guestos::set_audio_callbacks({nullptr, buffered_frames, nullptr});
    g_buffered = 300;
    // The figures fit four bytes per frame with 200 frames held back: (300 - 200) * 4 = 400, and
    // 200 buffered frames leave 0.
    EXPECT_EQ(guestos::audio_remaining_bytes(), 400u);
    g_buffered = 200;
    EXPECT_EQ(guestos::audio_remaining_bytes(), 0u);
    guestos::set_audio_callbacks({});
    EXPECT_EQ(guestos::audio_remaining_bytes(), 0u);
}

TEST(Interrupts, MaskHelpers) {
    uint32_t status = 0xFF01;
    // The old mask comes back with the thread mask 0x3F in the high half and the status 0xFF01 in
    // the low half. This relies on a thread mask of 0x3F on entry, which is why tests that change
    // it put it back.
    EXPECT_EQ(guestos::set_interrupt_mask(&status, 0x003F0501), 0x003FFF01u);
    EXPECT_EQ(status, 0x0501u);
    // With no status the low half of the result is 0, but the thread mask is still replaced.
    EXPECT_EQ(guestos::set_interrupt_mask(nullptr, 0x00070000), 0x003F0000u);
    EXPECT_EQ(guestos::thread_interrupt_mask(), 0x07u);
    guestos::set_interrupt_mask(nullptr, 0x003F0000);
    EXPECT_EQ(guestos::disable_interrupts(nullptr), 0u);
    status = 0xFF01;
    EXPECT_EQ(guestos::disable_interrupts(&status), 1u);
    EXPECT_EQ(guestos::disable_interrupts(&status), 0u);
}

TEST(Interrupts, GateTable) {
    struct Row {
        uint32_t status;
        uint32_t thread_mask;
        uint8_t kind;
        bool enabled;
    };
    // Kinds 1 to 7 need status bit 0 set and bits 1 and 2 clear. Kind 7 also needs status bit 15,
    // while kind 4 needs status bit 10 and thread mask bit 3: with mask 0x37 that bit is clear, so
    // kind 4 is refused and kind 3 passes. Kinds 0 and 8 pass even when status and mask are zero.
    const Row rows[] = {{0xFF01, 0x3F, 1, true},  {0xFF01, 0x3F, 7, true},  {0xFF03, 0x3F, 1, false},
                        {0xFF03, 0x3F, 7, false}, {0xFF05, 0x3F, 4, false}, {0xFF00, 0x3F, 4, false},
                        {0xFB01, 0x3F, 4, false}, {0xFB01, 0x3F, 7, true},  {0x7F01, 0x3F, 7, false},
                        {0xFF01, 0x37, 4, false}, {0xFF01, 0x37, 3, true},  {0x0000, 0x00, 0, true},
                        {0x0000, 0x00, 8, true},  {0xFF01, 0x1F, 6, false}};
    for (const Row& r : rows) {
        uint32_t status = r.status;
        guestos::set_interrupt_mask(nullptr, r.thread_mask << 16);
        EXPECT_EQ(guestos::is_interrupt_enabled(&status, r.kind), r.enabled)
            << std::hex << r.status << " mask " << r.thread_mask << " kind " << int(r.kind);
    }
    // Opens the thread mask again, so the refusals below come from the null status alone.
    guestos::set_interrupt_mask(nullptr, 0x003F0000);
    for (uint8_t kind = 1; kind <= 7; ++kind) {
        EXPECT_FALSE(guestos::is_interrupt_enabled(nullptr, kind));
    }
    EXPECT_TRUE(guestos::is_interrupt_enabled(nullptr, 0));
}

TEST(Preemption, EnvironmentRule) {
    struct Row {
        const char* value;
        bool on;
    };
    // A value switches preemption off as a whole word and in either case, so "OFF" and "NO" count
    // but "00" and "nope" do not. Unset and empty values leave it on.
    const Row rows[] = {{nullptr, true},    {"", true},    {"0", false}, {"OFF", false},
                        {"False", false},   {"no", false}, {"00", true}, {"nope", true},
                        {"disabled", true}, {"yes", true}, {"1", true},  {"NO", false}};
    for (const Row& r : rows) {
        EXPECT_EQ(guestos::preemption_from_value(r.value), r.on) << (r.value ? r.value : "<unset>");
    }
}

TEST(Preemption, YieldPendingFollowsTheGeneration) {
    guestos::set_preemption_enabled(false);
    guestos::bump_yield_generation();
    EXPECT_FALSE(guestos::yield_pending());
    guestos::set_preemption_enabled(true);
    // The bump made while preemption was off is not lost; switching it on brings the pending yield
    // to light.
    EXPECT_TRUE(guestos::yield_pending());
    guestos::check_yield(nullptr, nullptr); // a pass with no memory and no status: nothing to do
    EXPECT_FALSE(guestos::yield_pending());
    guestos::bump_yield_generation();
    EXPECT_TRUE(guestos::yield_pending());
    guestos::set_preemption_enabled(false);
    // No check_yield has run since the last bump, so this false comes from the switch alone.
    EXPECT_FALSE(guestos::yield_pending());
}

} // namespace
