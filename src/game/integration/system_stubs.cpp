/*
 * Host functions that stand in for game calls: they read their arguments from the guest's
 * registers, and those with a result leave it in the guest's return register. The controller
 * wrappers save the arguments they need, run the console service, and then hand guest memory and
 * the result to one process-wide log. That log compares each read with the one before it, so an
 * unchanged controller adds no lines. Its counter advances on reads only, and the lines for the
 * other two calls borrow its current value.
 */
#include "game/integration/system_stubs.h"

#include <algorithm>
#include <bit>
#include <cinttypes>

#include "game/diagnostics/diagnostics.h"
#include "game/diagnostics/frame_entry.h"
#include "guestos/replacements.h"
#include "runtime/cartridge.h"
#include "runtime/guest_memory.h"

namespace velto {

namespace {

constexpr uint32_t kControllerStatus = 0x80079B80;
constexpr uint32_t kGameByte68 = 0x80079D68;
constexpr uint32_t kGameBytes6C = 0x80079D6C;
constexpr uint32_t kStickScaleWord = 0x8007DB54;
constexpr uint32_t kStickRemapX = 0x80079B00;
constexpr uint32_t kStickRemapY = 0x80079B04;

// Index 0 to 3 selects a0 to a3, which MIPS numbers as registers 4 to 7. The upper half of the
// 64-bit register is dropped.
uint32_t arg(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[4 + index]);
}

// Register 2 is v0. A 64-bit MIPS CPU holds 32-bit values sign-extended, so 0x80000000 is stored
// as 0xFFFFFFFF80000000; a zero-extended value would compare differently in guest code.
void answer(GuestCpuContext* ctx, uint32_t value) {
    ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

void do_nothing(uint8_t*, GuestCpuContext*) {}

void answer_zero(uint8_t*, GuestCpuContext* ctx) {
    answer(ctx, 0);
}

// Copies a3 bytes of the cartridge to a2 when a0 is 0; the source is a1's physical address, moved into
// the cartridge window when it lies below it.
void boot_cartridge_copy(uint8_t* rdram, GuestCpuContext* ctx) {
    if (arg(ctx, 0) == 0) {
        // The mask removes the segment bits: 0x80001000 becomes 0x00001000 and is then moved to
        // 0x10001000, while 0xB0001000 becomes 0x10001000 and already lies in the window.
        uint32_t source = arg(ctx, 1) & 0x1FFFFFFF;
        if (source < 0x10000000) {
            source += 0x10000000;
        }
        recomp::do_rom_read(rdram, arg(ctx, 2), source, arg(ctx, 3));
    }
    // The answer is 0 for a non-zero a0 too, although nothing was copied then.
    answer(ctx, 0);
}

void clear_word_at_a1(uint8_t* rdram, GuestCpuContext* ctx) {
    if (arg(ctx, 1) != 0) {
        recomp::GuestMemory(rdram).write_u32(arg(ctx, 1), 0);
    }
    answer(ctx, 0);
}

void clear_word_at_a2(uint8_t* rdram, GuestCpuContext* ctx) {
    if (arg(ctx, 2) != 0) {
        recomp::GuestMemory(rdram).write_u32(arg(ctx, 2), 0);
    }
    answer(ctx, 0);
}

constexpr AddressedFunction kBootSegmentStubs[] = {
    {0x800016F0, do_nothing},       {0x80001A40, boot_cartridge_copy}, {0x80001B10, answer_zero},
    {0x80001BE0, clear_word_at_a1}, {0x80001C30, answer_zero},         {0x80002E10, answer_zero},
    {0x80003130, do_nothing},       {0x80003174, do_nothing},          {0x800032A0, answer_zero},
    {0x80003EE0, answer_zero},      {0x80004040, clear_word_at_a2},
};

// An address that yields no value counts as 0, so a log line can still be written around it.
uint8_t guest_byte(const recomp::GuestMemory& memory, uint32_t address) {
    return memory.read_u8(address).value_or(0);
}

// Built from two byte reads, high byte first as the guest stores it, so the address need not be
// even.
uint16_t guest_u16(const recomp::GuestMemory& memory, uint32_t address) {
    return static_cast<uint16_t>((guest_byte(memory, address) << 8) | guest_byte(memory, address + 1));
}

float guest_float(const recomp::GuestMemory& memory, uint32_t address) {
    return std::bit_cast<float>(memory.read_u32(address).value_or(0));
}

} // namespace

std::span<const AddressedFunction> boot_segment_stubs() {
    return kBootSegmentStubs;
}

void status_read_stub(uint8_t*, GuestCpuContext* ctx) {
    answer(ctx, 0x1000);
}

void vi_features_read_stub(uint8_t*, GuestCpuContext* ctx) {
    answer(ctx, guestos::get_vi_special_features_word() & ~uint32_t{0x2});
}

void empty_stub(uint8_t*, GuestCpuContext*) {}

void zero_stub_a(uint8_t*, GuestCpuContext* ctx) {
    answer(ctx, 0);
}

FILE* open_cont_port_log() {
    const std::string path = velto_diag::environment_text("VELTO_DIAG_CONT_PORTS");
    return path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

ContPortLog& cont_port_log() {
    static ContPortLog log(open_cont_port_log());
    return log;
}

// Pad records lie 6 bytes apart and status records 4, so pad 2 is read from `pads` + 12 and from
// kControllerStatus + 8.
ContPortLog::Snapshot ContPortLog::take_snapshot(uint8_t* rdram, uint32_t pads) const {
    const recomp::GuestMemory memory(rdram);
    Snapshot snapshot{};
    for (uint32_t pad = 0; pad < 4; pad++) {
        for (uint32_t i = 0; i < 6; i++) {
            snapshot.pads[pad][i] = guest_byte(memory, pads + pad * 6 + i);
        }
        for (uint32_t i = 0; i < 4; i++) {
            snapshot.status[pad][i] = guest_byte(memory, kControllerStatus + pad * 4 + i);
        }
    }
    snapshot.d68 = guest_byte(memory, kGameByte68);
    for (uint32_t i = 0; i < 4; i++) {
        snapshot.d6c[i] = guest_byte(memory, kGameBytes6C + i);
    }
    return snapshot;
}

void ContPortLog::after_read(uint8_t* rdram, uint32_t pads) {
    if (file_ == nullptr) {
        return;
    }
    // Reads are counted even when they write no line, so a jump in the logged frame numbers shows
    // how many were skipped. Nothing is counted while no file is open.
    const uint64_t frame = ++reads_;
    const Snapshot now = take_snapshot(rdram, pads);
    auto buttons = [](const Snapshot& s, int pad) {
        return static_cast<uint16_t>((s.pads[pad][0] << 8) | s.pads[pad][1]);
    };
    // One bit per pad, set only when the pad goes from no buttons at all to some: pads 0 and 2
    // pressed together give 5. Adding a second button to a held one sets no bit. On the first read
    // a button already held counts as pressed.
    uint32_t pressed = 0;
    for (int pad = 0; pad < 4; pad++) {
        const uint16_t before = have_last_ ? buttons(last_, pad) : 0;
        if (buttons(now, pad) != 0 && before == 0) {
            pressed |= 1u << pad;
        }
    }
    // The key packs the error bytes into 0 to 3, the game's own bytes into 4 to 8, the button
    // pairs into 10 to 17 and the stick pairs into 18 to 25. The status records are left out,
    // which is why they cannot trigger a line.
    velto_diag::ControllerLogKey key;
    for (int pad = 0; pad < 4; pad++) {
        key.bytes[pad] = now.pads[pad][4];
        key.bytes[10 + 2 * pad] = now.pads[pad][0];
        key.bytes[11 + 2 * pad] = now.pads[pad][1];
        key.bytes[18 + 2 * pad] = now.pads[pad][2];
        key.bytes[19 + 2 * pad] = now.pads[pad][3];
    }
    key.bytes[4] = now.d68;
    std::copy(std::begin(now.d6c), std::end(now.d6c), key.bytes.begin() + 5);
    const bool changed = !have_last_ || !velto_diag::diag_pads_unchanged(key, last_key_);
    // Stored before the early return, so the next read is compared with this one and not with the
    // last one logged.
    last_ = now;
    last_key_ = key;
    have_last_ = true;
    if (!changed && pressed == 0) {
        return;
    }
    std::fprintf(file_,
                 "frame=%" PRIu64 " osContGetReadData pads=%08X changed=%d pressed=%X D_80079D68=%02X "
                 "D_80079D6C=[%02X,%02X,%02X,%02X]",
                 frame, pads, changed ? 1 : 0, pressed, now.d68, now.d6c[0], now.d6c[1], now.d6c[2],
                 now.d6c[3]);
    for (int pad = 0; pad < 4; pad++) {
        const uint8_t* p = now.pads[pad];
        const uint8_t* s = now.status[pad];
        // The stick bytes are signed: 0xB0 is printed as -80.
        std::fprintf(file_, " pad%d={errno=%02X,buttons=%04X,x=%d,y=%d}", pad, p[4], buttons(now, pad),
                     static_cast<int8_t>(p[2]), static_cast<int8_t>(p[3]));
        std::fprintf(file_, " status%d={type=%04X,status=%02X,errno=%02X}", pad, (s[0] << 8) | s[1], s[2],
                     s[3]);
    }
    std::fputc('\n', file_);
    std::fflush(file_);
}

void ContPortLog::after_init(uint8_t* rdram, uint32_t queue, uint32_t pattern, uint32_t status,
                             int32_t result) {
    if (file_ == nullptr) {
        return;
    }
    const recomp::GuestMemory memory(rdram);
    // `reads_` is printed without being advanced, so the line carries the number of the latest
    // read, or 0 before the first.
    std::fprintf(
        file_, "frame=%" PRIu64 " osContInit mq=%08X pattern_ptr=%08X status_ptr=%08X result=%d pattern=%02X",
        reads_, queue, pattern, status, result, guest_byte(memory, pattern));
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t record = status + i * 4;
        std::fprintf(file_, " status%u={type=%04X,status=%02X,errno=%02X}", i, guest_u16(memory, record),
                     guest_byte(memory, record + 2), guest_byte(memory, record + 3));
    }
    std::fputc('\n', file_);
    std::fflush(file_);
}

void ContPortLog::after_set_channels(uint32_t channels, int32_t result) {
    if (file_ == nullptr) {
        return;
    }
    // Only the low byte of the channel argument is printed.
    std::fprintf(file_, "frame=%" PRIu64 " osContSetCh ch=%u result=%d\n", reads_, channels & 0xFF, result);
    std::fflush(file_);
}

void cont_read_log(uint8_t* rdram, GuestCpuContext* ctx) {
    ContPortLog& log = cont_port_log();
    // Taken before the service runs, so the log does not depend on what the call leaves in the
    // argument register. The logging itself must follow the call, which fills the records.
    const uint32_t pads = arg(ctx, 0);
    guestos::osContGetReadData_recomp(rdram, ctx);
    log.after_read(rdram, pads);
    // Independent of the port log's file, and covers only the first pad: its buttons are at `pads`
    // and its stick at `pads` + 2 and + 3.
    if (velto_diag::is_on(velto_diag::Switch::Input)) {
        const recomp::GuestMemory memory(rdram);
        velto_diag::diag_log_input_remap(
            static_cast<int8_t>(guest_byte(memory, pads + 2)),
            static_cast<int8_t>(guest_byte(memory, pads + 3)), guest_u16(memory, pads),
            memory.read_u32(kStickScaleWord).value_or(0), guest_float(memory, kStickRemapX),
            guest_float(memory, kStickRemapY));
    }
}

void cont_init_log(uint8_t* rdram, GuestCpuContext* ctx) {
    ContPortLog& log = cont_port_log();
    const uint32_t queue = arg(ctx, 0), pattern = arg(ctx, 1), status = arg(ctx, 2);
    guestos::osContInit_recomp(rdram, ctx);
    // The service's result is in register 2 once it has returned, and is passed on to the game
    // untouched.
    log.after_init(rdram, queue, pattern, status, static_cast<int32_t>(ctx->gpr[2]));
}

void cont_set_channels_log(uint8_t* rdram, GuestCpuContext* ctx) {
    ContPortLog& log = cont_port_log();
    const uint32_t channels = arg(ctx, 0);
    guestos::osContSetCh_recomp(rdram, ctx);
    log.after_set_channels(channels, static_cast<int32_t>(ctx->gpr[2]));
}

} // namespace velto
