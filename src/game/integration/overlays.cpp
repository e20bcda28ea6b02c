/*
 * Runs the game's overlay system on the host: it loads, relocates and unloads overlay records in
 * guest memory, and carries out the calls the game makes through two-word stubs. A dispatched call
 * decodes its stub, looks for a live frame on the host thread's call stack and then among its
 * resident overlays, and loads and relocates a new record only when neither has one. It then
 * enters the overlay's functions into the function map, runs the entry, and puts the calling
 * overlay's functions back. The list of loaded records lives in guest memory and is common to the
 * threads, while frames are kept per host thread, so a frame is checked against the list before
 * reuse. The entry table has to be set before the first dispatch.
 */
#include "game/integration/overlays.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "game/diagnostics/diagnostics.h"
#include "game/diagnostics/overlay_call.h"
#include "game/integration/image_conversion.h"
#include "game/integration/movement_trace.h"
#include "game/integration/overlay_call_trace.h"
#include "runtime/cartridge.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "runtime/overlays.h"

namespace velto {

namespace {

// The game's overlay bookkeeping in guest memory.
constexpr uint32_t kTableOffsetWord = 0x80126730;
constexpr uint32_t kLoadedCount = 0x80117C60;
constexpr uint32_t kWordAfterCount = 0x80117C64;
// Guest pointers to the loaded records, packed without gaps. From here to kForceModeWord are 0x580
// bytes, room for 352 words.
constexpr uint32_t kLoadedList = 0x80126738;
constexpr uint32_t kForceModeWord = 0x80126CB8;
constexpr uint32_t kCompactionWord = 0x80126CBC;
// A table offset ovl_load does not use as it stands: finding it, or zero, it writes
// kFlatOverlayTable in its place.
constexpr uint32_t kUnconvertedTable = 0x1E899B0;
// Added to an offset in the flat image to form the address do_rom_read is given.
constexpr uint32_t kCartridgeWindow = 0x10000000;

// The game routines the loader calls around its own work.
constexpr uint32_t kAllocate = 0x8001ACEC;
constexpr uint32_t kBeforeCopy = 0x8001B3B0;
constexpr uint32_t kAfterCopy = 0x80082380;
constexpr uint32_t kBeforeUnload = 0x80082428;
constexpr uint32_t kFree = 0x8001B084;
constexpr uint32_t kFlushData = 0x8002E660;
constexpr uint32_t kFlushCode = 0x80030AB0;

// Record fields.
constexpr uint32_t kCodeUnits = 0x00, kZeroUnits = 0x06, kEntryCount = 0x08, kReloc16Count = 0x0A,
                   kReloc32Count = 0x0C, kNameLength = 0x0E, kFlags = 0x0F, kNumber = 0x2C,
                   kEntryIndex = 0x2E, kListPosition = 0x30, kCodeAddress = 0x34, kEntries = 0x38;
constexpr uint8_t kFlagUnloadArgument = 0x01, kFlagStaysLoaded = 0x04, kFlagModeOne = 0x08,
                  kFlagCompressed = 0x80;

// Stubs live in the main code segment, which the flat image holds at this offset.
constexpr uint32_t kMainSegmentAddress = 0x800815C0;
// Example: a stub at 0x800815CC is 0xC bytes into the segment, so its words are read at 0x1E5AEBC.
constexpr uint32_t kMainSegmentImage = 0x1E5AEB0;
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT0 = 8;

// Indexed by overlay number; row 0 is never used. The span does not own the rows, so they must
// outlive every dispatch.
std::span<const OverlayEntryRow> g_entry_table;
std::atomic<OverlayHooksRegistrar> g_hooks{nullptr};
std::atomic<OverlayCallRunner> g_runner{nullptr};

uint32_t reg(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}

// Sign-extends as the MIPS CPU does for 32-bit results: 0x80126730 is stored as
// 0xFFFFFFFF80126730.
void set_reg(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Puts the halfword together from two bytes, high byte first, so the address needs no alignment. A
// byte that cannot be read counts as zero.
uint16_t read16(const recomp::GuestMemory& m, uint32_t address) {
    return static_cast<uint16_t>((m.read_u8(address).value_or(0) << 8) | m.read_u8(address + 1).value_or(0));
}

void write16(const recomp::GuestMemory& m, uint32_t address, uint16_t value) {
    m.write_u8(address, static_cast<uint8_t>(value >> 8));
    m.write_u8(address + 1, static_cast<uint8_t>(value));
}

uint32_t read32(const recomp::GuestMemory& m, uint32_t address) {
    return m.read_u32(address).value_or(0);
}

// Does no bounds check: callers compare the image's size with the offset first.
uint32_t image_be32(std::span<const uint8_t> image, uint64_t at) {
    return (uint32_t{image[at]} << 24) | (uint32_t{image[at + 1]} << 16) | (uint32_t{image[at + 2]} << 8) |
           image[at + 3];
}

// Calls a game routine with two arguments on the caller's register record; answers v0.
uint32_t call_game(uint8_t* rdram, GuestCpuContext* ctx, uint32_t address, uint32_t a0, uint32_t a1) {
    // The old a0 and a1 are lost here and the routine may change further registers. Callers
    // therefore read their own arguments before their first call_game, and the dispatcher restores
    // the whole context afterwards.
    set_reg(ctx, kA0, a0);
    set_reg(ctx, kA1, a1);
    get_function(address)(rdram, ctx);
    return reg(ctx, kV0);
}

// Answers null for a number without usable code; the loader and unloader then fall back on the
// sizes in the record's own header.
const OverlayEntryRow* entry_row(uint32_t number) {
    if (number == 0 || number >= g_entry_table.size()) {
        return nullptr;
    }
    const OverlayEntryRow& row = g_entry_table[number];
    return row.entries != nullptr && row.code_size != 0 ? &row : nullptr;
}

uint32_t record_code_offset(const recomp::GuestMemory& m, uint32_t record) {
    return overlay_code_offset_in_record(
        read16(m, record + kEntryCount), m.read_u8(record + kNameLength).value_or(0),
        read16(m, record + kReloc16Count), read16(m, record + kReloc32Count));
}

bool overlay_log_on() {
    // The environment is read once, at the first call; later changes to the variable have no
    // effect.
    static const bool on = velto_diag::value_is_on(std::getenv("VELTO_DIAG_OVERLAY_LOG"));
    return on;
}

void register_hooks(uint32_t code_rom, uint32_t code_address, uint32_t code_size) {
    if (OverlayHooksRegistrar hooks = g_hooks.load()) {
        hooks(code_rom, code_address, code_size);
    }
}

// ---- dispatcher state, per host thread

struct OverlayCallFrame {
    // The frame's number is also compared with the one stored in the record, which tells a reused
    // record address from the original overlay.
    uint32_t number = 0;
    uint32_t code_rom = 0;
    // The size from the entry table, used for the function map. header_code_size comes from the
    // loaded record and is only tested for zero.
    uint32_t code_size = 0;
    uint64_t record = 0;
    uint32_t code_address = 0;
    uint32_t header_code_size = 0;
    bool loaded = false;
};

// The stack holds the overlay calls in progress on this host thread, innermost last. The resident
// array, indexed by overlay number, holds records that stay loaded between calls.
struct ThreadOverlays {
    std::vector<OverlayCallFrame> stack;
    std::array<OverlayCallFrame, kOverlayCount> resident{};
};

ThreadOverlays& thread_overlays() {
    thread_local std::unique_ptr<ThreadOverlays> state = std::make_unique<ThreadOverlays>();
    return *state;
}

// A frame's record is usable only while the game's list still holds it where the record says and the
// record still carries the frame's overlay: an unload on another thread or a reset of the overlay
// system leaves stale frames behind.
bool still_listed(const recomp::GuestMemory& m, const OverlayCallFrame& frame) {
    const uint32_t record = static_cast<uint32_t>(frame.record);
    if (record == 0 || !frame.loaded) {
        return false;
    }
    const uint32_t count = read32(m, kLoadedCount);
    // Read as signed, so a stored 0xFFFF becomes -1 and is refused. The range test has to come
    // before the list read, which uses the position as an index.
    const int16_t position = static_cast<int16_t>(read16(m, record + kListPosition));
    return position >= 0 && static_cast<uint32_t>(position) < count &&
           read32(m, kLoadedList + 4u * static_cast<uint32_t>(position)) == record &&
           read16(m, record + kNumber) == frame.number;
}

// What this thread entered into the function map last. Every overlay call re-enters its overlay's
// functions (another thread may have put a different overlay at the shared base since), but when the
// map has not changed at all since this thread entered the same range, the entries are still there:
// skipping the rewrite keeps a call into a resident overlay independent of the overlay's size.
struct RegisteredRange {
    uint32_t code_rom = 0;
    uint32_t code_size = 0;
    uint32_t second_address = 0; // 0 when only the shared base was entered
    uint64_t generation = ~uint64_t{0};
    bool operator==(const RegisteredRange&) const = default;
};

// Enters the overlay's functions at the shared base and, for a loaded record when asked, also at
// the address its code was relocated to, so that calls through either address find them.
void register_overlay_frame(const OverlayCallFrame& frame, bool also_at_code_address) {
    thread_local RegisteredRange last;
    const bool second =
        also_at_code_address && frame.loaded && frame.code_address != 0 && frame.header_code_size != 0;
    // The generation is part of the comparison: a change to the map by anyone, even for another
    // range, forces the entries to be written again.
    const RegisteredRange wanted{frame.code_rom, frame.code_size, second ? frame.code_address : 0,
                                 recomp::function_map_generation()};
    if (wanted == last) {
        return;
    }
    recomp::load_overlays(frame.code_rom, kOverlayBase, frame.code_size);
    register_hooks(frame.code_rom, kOverlayBase, frame.code_size);
    if (second) {
        recomp::load_overlays(frame.code_rom, frame.code_address, frame.code_size);
        register_hooks(frame.code_rom, frame.code_address, frame.code_size);
    }
    last = wanted;
    // Taken again because the loads above may themselves advance the generation; with the value
    // read before them, the next call would never match and would repeat the work.
    last.generation = recomp::function_map_generation();
}

// Where a stub's words lie in the flat image: in the code section linked at the stub's address (looked
// for below the overlay area, where no two sections share addresses), else where the main code segment
// puts them. The game's stubs live in its main segment, whose section says the same; a game whose
// stubs lie elsewhere (the test game's) is read where its own table puts them. UINT64_MAX: nowhere.
uint64_t stub_image_offset(uint32_t stub_address) {
    const std::span<const recomp::SectionEntry> rows = recomp::section_rows();
    const auto holds = [stub_address](const recomp::SectionEntry& row) {
        // A stub is two words, so all 8 bytes must lie in the section. The sums are 64-bit so that
        // a range near the top of the address space cannot wrap.
        return row.ram < kOverlayBase && stub_address >= row.ram &&
               uint64_t{stub_address} + 8 <= uint64_t{row.ram} + row.size;
    };
    // Dispatches come from few sections: the last one found is tried first.
    thread_local size_t last = 0;
    // The remembered row is tested again in full, so an index left from an earlier table can only
    // cost a new search.
    if (last < rows.size() && holds(rows[last])) {
        return uint64_t{rows[last].rom} + (stub_address - rows[last].ram);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (holds(rows[r])) {
            last = r;
            return uint64_t{rows[r].rom} + (stub_address - rows[r].ram);
        }
    }
    // Below the segment the subtraction would give an offset unrelated to the stub. The upper end
    // is left to the caller, which compares the offset with the image's size.
    if (stub_address < kMainSegmentAddress) {
        return UINT64_MAX;
    }
    return uint64_t{stub_address} - kMainSegmentAddress + kMainSegmentImage;
}

std::atomic<int32_t>& dispatch_log_budget() {
    // One budget for the whole process. Only the dispatch line spends it; the return line just
    // tests it, so after the 128th dispatch neither is printed.
    static std::atomic<int32_t> budget(velto_diag::is_on(velto_diag::Switch::Diag) ? 128 : 0);
    return budget;
}

} // namespace

void set_overlay_entry_table(std::span<const OverlayEntryRow> rows) {
    g_entry_table = rows;
}

std::span<const OverlayEntryRow> overlay_entry_table() {
    return g_entry_table;
}

void set_overlay_hooks_registrar(OverlayHooksRegistrar registrar) {
    g_hooks.store(registrar);
}

// A null runner makes the dispatcher call the entry directly.
void set_overlay_call_runner(OverlayCallRunner runner) {
    g_runner.store(runner);
}

// Adds up what precedes the code: the 0x38-byte header, entries, name, 16-bit relocations and
// 32-bit relocations, with the code on a 16-byte boundary. With 2 entries, a name length of 5, 3
// short relocations and 1 long one: 69 rounds to 72, plus 6 rounds to 80, plus 4 rounds to 96.
uint32_t overlay_code_offset_in_record(uint16_t entries, uint8_t name_length, uint16_t reloc16,
                                       uint16_t reloc32) {
    auto align4 = [](uint32_t v) { return (v + 3) & ~3u; };
    const uint32_t names = align4(kEntries + 4u * entries + name_length);
    const uint32_t relocs = align4(names + 2u * reloc16) & 0x1FFFFC;
    return ((relocs + 4u * reloc32 + 15) & ~15u) & 0x3FFFF0;
}

// The low half is a signed immediate, so the high half must take up its carry. With hi 0x8010, lo
// 0x7FF0 and h 0x20, the address 0x80107FF0 moves to 0x80108010. The sum 0xFFF0 + 0x20 carries,
// giving 0x8011, which the new low half 0x8010, now negative, brings back down to that address.
uint16_t relocated_high_half(uint16_t hi, uint16_t lo, uint32_t h) {
    return static_cast<uint16_t>(hi + (((uint32_t{lo} ^ 0x8000u) + h) >> 16));
}

void overlay_system_init(uint8_t* rdram, GuestCpuContext*) {
    const recomp::GuestMemory m(rdram);
    m.write_u32(kTableOffsetWord, kFlatOverlayTable);
    // A zero count is enough to empty the list. Frames that threads still hold then fail
    // still_listed, as no position is below zero entries.
    m.write_u32(kLoadedCount, 0);
    m.write_u32(kWordAfterCount, 0);
    m.write_u32(kForceModeWord, 0);
    std::printf("[velto] func_800815CC: D_80126730=0x%08x\n", kFlatOverlayTable);
    std::fflush(stdout);
}

void ovl_load(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory m(rdram);
    const int32_t number = static_cast<int32_t>(reg(ctx, kA0));
    const uint32_t force = reg(ctx, kA2);
    // Set first, so that the early returns below answer 0, the sign of failure the dispatcher
    // tests.
    set_reg(ctx, kV0, 0);
    uint32_t table = read32(m, kTableOffsetWord);
    if (table == 0 || table == kUnconvertedTable) {
        table = kFlatOverlayTable;
        m.write_u32(kTableOffsetWord, table);
    }
    if (number <= 0) {
        return;
    }
    const std::span<const uint8_t> image = recomp::get_rom();
    // Overlay n lies between table words n-1 and n, both offsets from the table's start. Overlay 1
    // thus needs the first 8 bytes of the table.
    if (image.size() < uint64_t{table} + 4ull * static_cast<uint32_t>(number) + 4) {
        std::printf("[velto] ovl_load: table OOB index=%d base=0x%x\n", number, table);
        return;
    }
    const uint32_t first = image_be32(image, uint64_t{table} + 4ull * static_cast<uint32_t>(number - 1));
    const uint32_t second = image_be32(image, uint64_t{table} + 4ull * static_cast<uint32_t>(number));
    // Equal offsets mark a number without a package; it fails without a message.
    if (second <= first) {
        return;
    }
    const uint64_t record_rom = uint64_t{table} + first;
    // The flags byte at 0x0F is the last header byte read from the image, hence at least 16 bytes.
    if (record_rom + 16 > image.size() || image.size() < uint64_t{table} + second) {
        std::printf("[velto] ovl_load: pkg OOB idx=%d\n", number);
        return;
    }
    const uint8_t flags = image[record_rom + kFlags];
    if ((flags & kFlagCompressed) != 0) {
        std::printf("[velto] ovl_load: idx=%d is compressed; decompressed.us.z64 required\n", number);
        return;
    }
    const uint32_t length = second - first;
    const int16_t zero_units =
        static_cast<int16_t>((image[record_rom + kZeroUnits] << 8) | image[record_rom + kZeroUnits + 1]);
    // The extra 16-byte units only enlarge the allocation: 3 units add 48 bytes. The copy below
    // still moves just the package's own length.
    const uint32_t size = length + (zero_units > 0 ? 16u * static_cast<uint32_t>(zero_units) : 0u);
    // The argument, the record's flag or the game's force word can each turn the allocation mode
    // to 1.
    const uint32_t mode =
        (force != 0 || (flags & kFlagModeOne) != 0) ? 1 : (read32(m, kForceModeWord) != 0 ? 1 : 0);
    // The list ends where the force word begins: one more entry would overwrite it.
    const uint32_t count = read32(m, kLoadedCount);
    if (count >= kLoadedListCapacity) {
        std::printf("[velto] ovl_load: list full\n");
        return;
    }
    const uint32_t record = call_game(rdram, ctx, kAllocate, size, mode);
    if (record == 0) {
        std::printf("[velto] ovl_load: alloc failed idx=%d size=%d\n", number, static_cast<int32_t>(size));
        set_reg(ctx, kV0, 0);
        return;
    }
    call_game(rdram, ctx, kBeforeCopy, record, 0);
    recomp::do_rom_read(rdram, record, static_cast<uint32_t>(kCartridgeWindow + record_rom), length);
    call_game(rdram, ctx, kAfterCopy, 0, record);

    // Read again rather than taken from the earlier count, because game routines have run in
    // between.
    const uint32_t position = read32(m, kLoadedCount);
    m.write_u32(kLoadedList + 4 * position, record);
    // The record carries its own place in the list. Unloading and still_listed depend on this, so
    // the two must change together.
    write16(m, record + kListPosition, static_cast<uint16_t>(position));
    m.write_u32(kLoadedCount, position + 1);

    const uint32_t code_offset = record_code_offset(m, record);
    const uint32_t code_units_size = 16u * read16(m, record + kCodeUnits);
    // Code that would reach past the copied package is not entered into the function map, yet the
    // record is still listed and returned.
    if (code_units_size != 0 && uint64_t{code_offset} + code_units_size <= length) {
        uint32_t code_rom = static_cast<uint32_t>(record_rom + code_offset);
        uint32_t code_size = code_units_size;
        // The table's row wins over the header, so the map is entered with the same range the
        // dispatcher uses.
        if (const OverlayEntryRow* row = entry_row(static_cast<uint32_t>(number))) {
            code_rom = row->code_rom;
            code_size = row->code_size;
        }
        recomp::load_overlays(code_rom, record + code_offset, code_size);
        register_hooks(code_rom, record + code_offset, code_size);
        if (overlay_log_on()) {
            std::printf("[velto] ovl_load: idx=%d pkg=0x%x +0x%x -> ram=0x%x text=0x%x map=0x%x\n", number,
                        static_cast<uint32_t>(record_rom), code_offset, record, record + code_offset,
                        code_size);
            std::fflush(stdout);
        }
    }
    set_reg(ctx, kV0, record);
}

// Answers 1 when the record was taken out and freed, and 0 when it was left alone: a null record,
// one flagged to stay loaded, or one the list does not hold.
void ovl_unload(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory m(rdram);
    const uint32_t record = reg(ctx, kA0);
    set_reg(ctx, kV0, 0);
    if (record == 0) {
        return;
    }
    const uint8_t flags = m.read_u8(record + kFlags).value_or(0);
    if ((flags & kFlagStaysLoaded) != 0) {
        return;
    }
    const uint32_t count = read32(m, kLoadedCount);
    const int16_t position = static_cast<int16_t>(read16(m, record + kListPosition));
    // A record the list does not hold where it says is never taken out: moving the last entry into that
    // place would drop another overlay from the list.
    if (count == 0 || position < 0 || static_cast<uint32_t>(position) >= count ||
        read32(m, kLoadedList + 4u * static_cast<uint32_t>(position)) != record) {
        std::printf("[velto] ovl_unload: invalid list state ptr=0x%x index=%d count=%d\n", record, position,
                    static_cast<int32_t>(count));
        return;
    }
    const bool pass_flag = (flags & kFlagUnloadArgument) != 0 && read16(m, record + kZeroUnits) != 0;
    // Runs while the record is still listed and its functions are still in the map.
    call_game(rdram, ctx, kBeforeUnload, record, pass_flag ? 1 : 0);

    // Number, address and size are read now, because the record's memory is given back further
    // down.
    const uint32_t number = read16(m, record + kNumber);
    const uint32_t code_address = read32(m, record + kCodeAddress);
    uint32_t size = 16u * read16(m, record + kCodeUnits);
    if (const OverlayEntryRow* row = entry_row(number)) {
        size = row->code_size;
    }
    // Keeps the removal from reaching into the shared base, where another overlay's functions may
    // be entered. Code starting 0x100 bytes below the base with size 0x180 is cut to 0x100.
    if (code_address < kOverlayBase && uint64_t{code_address} + size > kOverlayBase) {
        size = kOverlayBase - code_address;
    }
    if (code_address != 0 && size != 0) {
        recomp::unload_overlays(code_address, size);
    }
    if (overlay_log_on()) {
        std::printf("[velto] ovl_unload: idx=%u ptr=0x%x text=0x%x size=0x%x\n", number, record, code_address,
                    size);
        std::fflush(stdout);
    }
    // The last entry fills the gap and is told its new position: taking A out of A, B, C leaves C,
    // B. When the record is itself the last, it is written over itself and then cleared, so the
    // clearing must come second.
    const uint32_t last = count - 1;
    const uint32_t moved = read32(m, kLoadedList + 4 * last);
    m.write_u32(kLoadedList + 4u * static_cast<uint32_t>(position), moved);
    write16(m, moved + kListPosition, static_cast<uint16_t>(position));
    m.write_u32(kLoadedList + 4 * last, 0);
    m.write_u32(kLoadedCount, last);

    // Freed only after the list update, which may still write to this very record's header.
    call_game(rdram, ctx, kFree, record, 0);
    // The allocator can hand the same address out again, so this thread's resident slot must not
    // keep it. Other threads notice through still_listed.
    clear_thread_local_entries(record);
    set_reg(ctx, kV0, 1);
}

void defragment_overlays(uint8_t* rdram, GuestCpuContext*) {
    // Clears the word and moves no record, so the code addresses held in frames and in the
    // function map stay valid.
    recomp::GuestMemory(rdram).write_u32(kCompactionWord, 0);
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::printf("[velto] defragment_overlays: host-safe no-op (native mappings stay fixed)\n");
        std::fflush(stdout);
    }
}

// Turns a freshly copied record into one that runs at its base. It adds to values in place, so it
// must run exactly once per load; a second pass would shift everything again.
void ovl_relocate(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory m(rdram);
    const uint32_t record = reg(ctx, kA0);
    if (record == 0) {
        return;
    }
    const uint32_t code = record + record_code_offset(m, record);
    // With a1 zero, as the dispatcher passes it, the code is relocated to where it already lies in
    // the record.
    const uint32_t base = reg(ctx, kA1) != 0 ? reg(ctx, kA1) : code;
    const uint16_t entries = read16(m, record + kEntryCount);
    for (uint32_t i = 0; i < entries; i++) {
        m.write_u32(record + kEntries + 4 * i, read32(m, record + kEntries + 4 * i) + base);
    }
    m.write_u32(record + kCodeAddress, read32(m, record + kCodeAddress) + base);

    const uint32_t code_size = 16u * read16(m, record + kCodeUnits);
    // Rounds the absolute address, whereas overlay_code_offset_in_record rounds offsets; the two
    // agree as long as the record starts on a 4-byte boundary.
    const uint32_t relocs16 =
        (record + kEntries + 4u * entries + m.read_u8(record + kNameLength).value_or(0) + 3) & ~3u;
    const int16_t count16 = static_cast<int16_t>(read16(m, record + kReloc16Count));
    const int16_t count32 = static_cast<int16_t>(read16(m, record + kReloc32Count));
    const uint32_t n16 = count16 > 0 ? static_cast<uint32_t>(count16) : 0;
    const uint32_t n32 = count32 > 0 ? static_cast<uint32_t>(count32) : 0;
    const uint32_t relocs32 = (relocs16 + 2 * n16 + 3) & ~3u;

    // The flat image's entries are already unmasked; a record still masked shows it by pointing outside
    // its code until the mask is taken off.
    const uint16_t mask =
        default_unscrambler().relocation_mask(recomp::get_rom(), read16(m, record + kNumber));
    // The mask is used only if every entry fits the code with it and at least one does not without
    // it. When both readings fit, the entries are taken as they are, and with no short entries no
    // mask is applied.
    bool masked_fit = n16 > 0, plain_fit = true;
    for (uint32_t i = 0; i < n16; i++) {
        const uint16_t entry = read16(m, relocs16 + 2 * i);
        masked_fit = masked_fit && (uint32_t{static_cast<uint16_t>(entry ^ mask)} & ~3u) + 4 <= code_size;
        plain_fit = plain_fit && (uint32_t{entry} & ~3u) + 4 <= code_size;
    }
    const uint16_t applied_mask = (masked_fit && !plain_fit) ? mask : 0;

    // The code is linked for the shared base, so this is the distance it moved. It wraps modulo
    // 2^32, which also serves moves to lower addresses.
    const uint32_t h = base - kOverlayBase;
    uint32_t pending_hi = 0;
    // The low two bits of an entry are the kind, the rest the offset of the word: 0x47 patches the
    // word at 0x44 as kind 3.
    auto apply = [&](uint32_t entry) {
        const uint32_t offset = entry & ~3u;
        if (uint64_t{offset} + 4 > code_size) {
            return; // outside the code: nothing of this record to change
        }
        const uint32_t at = code + offset;
        const uint32_t word = read32(m, at);
        switch (entry & 3) {
        case 0:
            m.write_u32(at, word + h);
            break;
        case 1:
            // A jump holds its target in words in the low 26 bits, so a move by 0x1000 adds 0x400
            // while the opcode bits stay.
            m.write_u32(at, (word & 0xFC000000u) | ((word + (h >> 2)) & 0x03FFFFFFu));
            break;
        case 2:
            // The high half cannot be finished yet: whether it takes a carry depends on the low
            // half that follows.
            pending_hi = at;
            break;
        default: {
            // The old low half is kept because the high half's carry is worked out from it, not
            // from the value just written.
            const uint16_t lo = static_cast<uint16_t>(word);
            m.write_u32(at, (word & 0xFFFF0000u) | static_cast<uint16_t>(lo + h));
            if (pending_hi != 0) {
                const uint32_t hi_word = read32(m, pending_hi);
                m.write_u32(pending_hi, (hi_word & 0xFFFF0000u) |
                                            relocated_high_half(static_cast<uint16_t>(hi_word), lo, h));
                // One high half is patched once; further low halves without a new high entry
                // change only themselves.
                pending_hi = 0;
            }
            break;
        }
        }
    };
    // List order matters here, since each high half is completed by the next low half after it.
    for (uint32_t i = 0; i < n16; i++) {
        apply(static_cast<uint16_t>(read16(m, relocs16 + 2 * i) ^ applied_mask));
    }
    for (uint32_t i = 0; i < n32; i++) {
        apply(read32(m, relocs32 + 4 * i));
    }
    // Both routines are given the patched range, so they come after the last write to the code.
    call_game(rdram, ctx, kFlushData, base, code_size);
    call_game(rdram, ctx, kFlushCode, base, code_size);
}

// Pairs the guest addresses of the game's routines with the host functions that stand in for them.
std::span<const AddressedFunction> overlay_replacements() {
    static constexpr AddressedFunction kReplacements[] = {
        {0x800815CC, overlay_system_init}, {0x80081798, ovl_load},     {0x800819E4, ovl_unload},
        {0x80081BEC, defragment_overlays}, {0x80082088, ovl_relocate},
    };
    return kReplacements;
}

void clear_thread_local_entries(uint32_t record) {
    for (OverlayCallFrame& slot : thread_overlays().resident) {
        if (slot.record == record) {
            slot = {};
        }
    }
}

// Forgets the frames without unloading anything in guest memory. It must not run inside a dispatch
// on the same thread, which still pops its own frame at the end.
void reset_thread_overlay_state() {
    ThreadOverlays& state = thread_overlays();
    state.stack.clear();
    state.resident.fill({});
}

void recomp_syscall_handler(uint8_t* rdram, GuestCpuContext* ctx, uint32_t stub_address) {
    const std::span<const uint8_t> image = recomp::get_rom();
    const uint64_t stub_image = stub_image_offset(stub_address);
    if (stub_image == UINT64_MAX || stub_image + 8 > image.size()) {
        std::fprintf(stderr, "[velto] recomp_syscall_handler: cannot read stub at vram=0x%08x\n",
                     stub_address);
        return;
    }
    const uint32_t w0 = image_be32(image, stub_image), w1 = image_be32(image, stub_image + 4);
    const uint32_t opcode = w1 >> 26;
    // The first word must be a SYSCALL, and the second an ADDI or XORI from register zero into t0
    // with an immediate that is a multiple of 4. Example: 0x0000014C and 0x20080008 name overlay
    // 5, entry 2.
    if ((w0 & 0xFC00003Fu) != 0x0000000Cu || (opcode != 8 && opcode != 14) ||
        (w1 & 0x03FF0003u) != 0x00080000u) {
        std::fprintf(stderr, "[velto] recomp_syscall_handler: bad stub vram=0x%08x words=%08x %08x\n",
                     stub_address, w0, w1);
        return;
    }
    const uint16_t immediate = static_cast<uint16_t>(w1);
    // Leaves t0 as the skipped instruction would have: ADDI extends the sign of its immediate,
    // XORI does not.
    ctx->gpr[kT0] = opcode == 8 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(immediate)))
                                : uint64_t{immediate};
    const uint32_t number = w0 >> 6;
    const uint32_t index = immediate / 4u;
    // This check also guards the resident array, which is indexed by the number below.
    if (number < 1 || number >= kOverlayCount) {
        std::fprintf(stderr, "[velto] recomp_syscall_handler: overlay index %u out of range (vram=0x%08x)\n",
                     number, stub_address);
        return;
    }
    const OverlayEntryRow* row = number < g_entry_table.size() ? &g_entry_table[number] : nullptr;
    if (row == nullptr || row->entries == nullptr || row->code_size == 0 || row->entry_count == 0) {
        std::fprintf(stderr, "[velto] recomp_syscall_handler: empty/unknown overlay %u (vram=0x%08x)\n",
                     number, stub_address);
        return;
    }
    if (index >= row->entry_count) {
        std::fprintf(stderr, "[velto] recomp_syscall_handler: entry %u >= %u for overlay %u (vram=0x%08x)\n",
                     index, row->entry_count, number, stub_address);
        return;
    }
    GuestFunction* entry = row->entries[index];
    if (entry == nullptr) {
        std::fprintf(stderr, "[velto] recomp_syscall_handler: null entrypoint ovl=%u ep=%u\n", number, index);
        std::fflush(stderr);
        return;
    }
    if (dispatch_log_budget().load() > 0) {
        dispatch_log_budget().fetch_sub(1);
        std::fprintf(stderr, "[velto] syscall dispatch ovl=%u ep=%u rom=0x%08x size=0x%x vram=0x%08x\n",
                     number, index, row->code_rom, row->code_size, stub_address);
        std::fflush(stderr);
    }

    const recomp::GuestMemory m(rdram);
    ThreadOverlays& state = thread_overlays();
    OverlayCallFrame frame;
    bool found = false;
    // Searched from the innermost call outwards, so a nested call into an overlay already running
    // uses its loaded copy instead of loading another.
    for (auto it = state.stack.rbegin(); it != state.stack.rend() && !found; ++it) {
        if (it->number == number && still_listed(m, *it)) {
            frame = *it;
            found = true;
        }
    }
    if (!found && state.resident[number].record != 0) {
        if (still_listed(m, state.resident[number])) {
            frame = state.resident[number];
            found = true;
        } else {
            // Emptying the stale slot lets the copy loaded below take it over after the call.
            state.resident[number] = {};
        }
    }
    bool loaded_here = false;
    if (found) {
        register_overlay_frame(frame, true);
    } else {
        frame = {number, row->code_rom, row->code_size, 0, 0, 0, false};
        register_overlay_frame(frame, false);
        // The loader's calls run on a copy of the caller's registers, so the entry gets its arguments.
        const GuestCpuContext saved = *ctx;
        set_reg(ctx, kA0, number);
        set_reg(ctx, kA1, 0);
        set_reg(ctx, kA2, 0);
        ovl_load(rdram, ctx);
        const uint32_t record = reg(ctx, kV0);
        if (record == 0) {
            *ctx = saved;
            std::fprintf(stderr, "[velto] recomp_syscall_handler: failed to load overlay %u ep=%u\n", number,
                         index);
            std::fflush(stderr);
            return;
        }
        // Written before relocation, which looks up the mask by this number; still_listed and
        // ovl_unload read it later as well.
        write16(m, record + kNumber, static_cast<uint16_t>(number));
        write16(m, record + kEntryIndex, static_cast<uint16_t>(index));
        set_reg(ctx, kA0, record);
        set_reg(ctx, kA1, 0);
        ovl_relocate(rdram, ctx);
        *ctx = saved;
        frame.record = record;
        // Read only after ovl_relocate, since until then the field lacks the base and is no usable
        // address.
        frame.code_address = read32(m, record + kCodeAddress);
        frame.header_code_size = 16u * read16(m, record + kCodeUnits);
        frame.loaded = true;
        if ((m.read_u8(record + kFlags).value_or(0) & kFlagStaysLoaded) != 0) {
            state.resident[number] = frame;
        }
        loaded_here = true;
    }

    // Pushed before the entry runs, so nested dispatches can find this copy and restore its
    // functions when they return.
    state.stack.push_back(frame);
    const int64_t entered_ns = trace_overlay_enter(rdram, ctx, number, index);
    trace_movement(rdram, "enter", number, index);
    velto_diag::diag_overlay_call_before(rdram, ctx, number, index);
    if (OverlayCallRunner runner = g_runner.load()) {
        runner(rdram, ctx, entry);
    } else {
        entry(rdram, ctx);
    }
    velto_diag::diag_overlay_call_after(rdram, ctx, number, index);
    trace_overlay_leave(rdram, ctx, number, index, entered_ns);
    trace_movement(rdram, "leave", number, index);

    if (loaded_here) {
        const uint32_t record = static_cast<uint32_t>(frame.record);
        // The first copy loaded by this thread stays resident, so the next call skips the load. If
        // the slot was filled meanwhile, this copy is surplus and is unloaded, unless its flag
        // says it stays.
        if (state.resident[number].record == 0) {
            state.resident[number] = frame;
        } else if ((m.read_u8(record + kFlags).value_or(0) & kFlagStaysLoaded) == 0) {
            // The registers now hold the entry's results for the caller, and the unloader
            // overwrites v0 and the argument registers.
            const GuestCpuContext results = *ctx;
            set_reg(ctx, kA0, record);
            set_reg(ctx, kA1, 1);
            ovl_unload(rdram, ctx);
            *ctx = results;
        }
    }
    state.stack.pop_back();
    // The call may have put another overlay at the shared base, so the calling overlay's functions
    // are entered again before control goes back to it.
    if (!state.stack.empty()) {
        register_overlay_frame(state.stack.back(), true);
    }
    if (dispatch_log_budget().load() > 0) {
        std::fprintf(stderr, "[velto] syscall return ovl=%u ep=%u\n", number, index);
        std::fflush(stderr);
    }
    trace_overlay_after_call(rdram, ctx, number, index);
}

} // namespace velto
