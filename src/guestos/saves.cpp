/*
 * Holds the cartridge save as a byte vector in host memory and stores it to disk from a background
 * thread. Guest reads and writes copy bytes under the save lock; a write then raises the dirty
 * count and signals the semaphore, and the writer thread turns a burst of signals into one file
 * write. init_saves must run first, because it sets the kind, path and image size that the other
 * functions check against. Where both locks are needed, the writer lock is taken before the save
 * lock.
 */
#include "guestos/saves.h"

#include <atomic>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "config/backup_files.h"
#include "guestos/report.h"
#include "guestos/run_state.h"
#include "guestos/threads.h"

namespace guestos {
namespace {

// Caps a batch: a game that keeps saving at intervals under 10 ms would otherwise never leave a
// quiet gap, and nothing would reach the disk.
constexpr int kMaxSignalsPerBatch = 129;
constexpr auto kBatchQuiet = std::chrono::milliseconds(10);

std::mutex g_save_mutex; // the save lock: image and path
std::vector<uint8_t> g_image;
std::filesystem::path g_folder_root; // application folder / "saves"
std::filesystem::path g_path;
// Atomic because the permission and probe functions read it without the save lock.
std::atomic<uint32_t> g_kind{0};

std::mutex g_writer_mutex; // held while a file is written, and by a switch
// Changes not yet written. Only zero or non-zero matters to the code that reads it.
std::atomic<uint64_t> g_dirty{0};
std::atomic<uint64_t> g_writes{0};
moodycamel::LightweightSemaphore g_write_sema;
std::thread g_writer;
std::atomic<bool> g_writer_running{false};
std::atomic<bool> g_writer_stop{false};

// The extension is appended to the name rather than replaced, so "slot.1" becomes "slot.1.bin". An
// empty sub-folder puts the file directly under the saves folder.
std::filesystem::path compose_path(const std::string& sub_folder, const std::string& name) {
    std::filesystem::path path = g_folder_root;
    if (!sub_folder.empty()) {
        path /= std::filesystem::path(sub_folder);
    }
    return path / std::filesystem::path(name + ".bin");
}

// Size of a file, or -1 when there is none to read.
std::intmax_t file_size_or_none(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::intmax_t>(size);
}

// Reads up to `image.size()` bytes of `path` into the image; false when it cannot be opened.
bool read_into(const std::filesystem::path& path, std::vector<uint8_t>& image) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return false;
    }
    // A file shorter than the image leaves the remaining bytes as they were, which is why callers
    // zero the image first. The result is still true in that case.
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return true;
}

// Moves a save file that is not a whole save out of the way, to "<file>.bad" (or "<file>.bad2" and on
// when that is taken), so that the game's writes cannot touch what it held. The name, or empty.
std::filesystem::path set_aside(const std::filesystem::path& path) {
    // Tries ".bad", then ".bad2" up to ".bad99". A name whose existence cannot be checked counts
    // as taken, while a failed rename ends the search with an empty result.
    for (int attempt = 1; attempt < 100; ++attempt) {
        std::filesystem::path aside = path;
        aside += attempt == 1 ? std::string(".bad") : ".bad" + std::to_string(attempt);
        std::error_code ec;
        if (std::filesystem::exists(aside, ec) || ec) {
            continue;
        }
        std::filesystem::rename(path, aside, ec);
        return ec ? std::filesystem::path() : aside;
    }
    return {};
}

// Loads the file at the current path into a zeroed image; caller holds the save lock.
void load_locked() {
    // Zeroed here as well as in load_save_file, because the early return below would otherwise
    // leave the previous file's bytes in the image.
    std::fill(g_image.begin(), g_image.end(), uint8_t{0});
    std::error_code ec;
    std::filesystem::create_directories(g_path.parent_path(), ec);
    if (ec) {
        detail::report("Failed to create the save folder " + g_path.parent_path().string() + ": " +
                       ec.message());
        return;
    }
    std::string message;
    load_save_file(g_path, g_image, message);
    if (!message.empty()) {
        detail::report(message);
    }
}

} // namespace

void load_save_file(const std::filesystem::path& path, std::vector<uint8_t>& image, std::string& message) {
    std::fill(image.begin(), image.end(), uint8_t{0});
    const auto whole = static_cast<std::intmax_t>(image.size());
    const std::intmax_t size = file_size_or_none(path);
    const std::filesystem::path backup = recomp::backup_path_of(path);
    // A missing file has size -1 and takes this branch too; there the open fails and the backup is
    // tried. If neither can be read, the image stays zeroed, as for a new game.
    if (size == whole || size < 0 || image.empty()) {
        if (!read_into(path, image)) {
            read_into(backup, image); // no readable file: its backup, when there is one
        }
        return;
    }
    // With a 512-byte save, a 300-byte file next to a 512-byte backup gives true and the backup is
    // loaded. A 600-byte file gives false whatever the backup holds, and its first 512 bytes are
    // loaded.
    const bool backup_whole = size < whole && file_size_or_none(backup) == whole;
    if (!backup_whole) {
        // Must come before set_aside, which renames the file so that nothing is left to read at
        // this path.
        read_into(path, image);
    }
    const std::filesystem::path aside = set_aside(path);
    if (backup_whole) {
        read_into(backup, image);
    }
    const std::string kept = aside.empty()
                                 ? "it could not be moved aside (" + path.string() + " will be rewritten)"
                                 : "the file was kept as " + aside.string();
    const std::string sizes = std::to_string(size) + " bytes, a save has " + std::to_string(whole);
    if (size > whole) {
        message = "The save file " + path.string() + " is longer than a save (" + sizes +
                  "); its first bytes were loaded and " + kept + ".";
    } else if (backup_whole) {
        message = "The save file " + path.string() + " is shorter than a save (" + sizes +
                  "); its backup was loaded instead and " + kept + ".";
    } else {
        message = "The save file " + path.string() + " is shorter than a save (" + sizes +
                  ") and has no whole backup; what it holds was loaded and " + kept + ".";
    }
}

namespace {

// Writes the image to the current path; caller holds the writer lock.
void write_save_file() {
    std::string bytes;
    std::filesystem::path path;
    {
        std::lock_guard lock(g_save_mutex);
        bytes.assign(g_image.begin(), g_image.end());
        path = g_path;
    }
    std::error_code cause;
    if (!recomp::write_file_with_backup(path, bytes, std::ios::binary, cause)) {
        const bool permission = cause == std::errc::permission_denied ||
                                cause == std::errc::operation_not_permitted ||
                                cause == std::errc::read_only_file_system;
        detail::report("Failed to write to the save file " + path.string() + ": " + cause.message() + "." +
                       (permission
                            ? " Check your file permissions and whether the save folder has been moved "
                              "to Dropbox or similar, as this can cause issues."
                            : ""));
        g_dirty.fetch_add(1); // still unsaved: the next batch tries again
        return;
    }
    g_writes.fetch_add(1);
}

void flush_if_dirty() {
    // The writer lock covers both the exchange and the write, so a switch of the save file cannot
    // fall between them.
    std::lock_guard lock(g_writer_mutex);
    if (g_dirty.exchange(0) > 0) {
        write_save_file();
    }
}

void save_writer_thread() {
    name_host_thread("Save Writer");
    for (;;) {
        int taken = 0;
        // Each wait lasts up to 10 ms and the first one that times out ends the batch. Three
        // EEPROM writes 2 ms apart give taken = 3 and a single file write about 10 ms after the
        // last. With no signals taken stays 0, so this wait also paces the check for a stop.
        while (
            taken < kMaxSignalsPerBatch &&
            g_write_sema.wait(std::chrono::duration_cast<std::chrono::microseconds>(kBatchQuiet).count())) {
            ++taken;
        }
        if (taken > 0) {
            std::lock_guard lock(g_writer_mutex);
            // Cleared before the image is copied: a change that arrives during the write raises
            // the count again and is not mistaken for one already stored.
            g_dirty.store(0);
            write_save_file();
        }
        if (g_writer_stop.load() || exit_requested()) {
            flush_if_dirty(); // the last changes reach the disk
            return;
        }
    }
}

bool in_range(uint32_t offset, uint32_t length, const char* what) {
    // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF8 with length 16
    // would give 8 and pass. Callers hold the save lock, since the image size is read here.
    if (uint64_t{offset} + length <= g_image.size()) {
        return true;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s out of range: offset %u, length %u, save image of %zu bytes", what,
                  offset, length, g_image.size());
    detail::report(text);
    return false;
}

uint32_t arg(const GuestCpuContext* ctx, int reg) {
    return static_cast<uint32_t>(ctx->gpr[reg]);
}

// Shared body of the four EEPROM services. a1 holds the block number, a2 the guest buffer and, in
// the long form, a3 the byte count; the short form moves one 8-byte block. A save kind without
// EEPROM ends the process, whereas a bad range only returns -1.
void eeprom_service(uint8_t* rdram, GuestCpuContext* ctx, bool write, bool long_form, const char* name) {
    if (!eeprom_allowed()) {
        detail::report("Attempted to use EEPROM saving with other save type");
        GUESTOS_FATAL(name, 1);
    }
    // Blocks are 8 bytes: block 63 gives offset 504 and ends exactly at the 512 bytes of the 4K
    // kind, while block 64 gives 512 and is refused there. The mask limits the offset to 255 * 8 =
    // 2040, the last block of the 16K kind.
    uint32_t offset = (arg(ctx, 5) & 0xFF) * 8;
    uint32_t length = long_form ? arg(ctx, 7) : 8;
    bool done = write ? save_write(rdram, arg(ctx, 6), offset, length)
                      : save_read(rdram, arg(ctx, 6), offset, length);
    ctx->gpr[2] = done ? 0 : recomp::sign_extend32(0xFFFFFFFFu);
}

} // namespace

size_t save_size(uint32_t kind) {
    switch (static_cast<SaveKind>(kind)) {
    case SaveKind::Eeprom4K:
        return 512;
    case SaveKind::Eeprom16K:
        return 2048;
    case SaveKind::Sram:
        return 32768;
    case SaveKind::Flash:
    case SaveKind::AnySave:
        return 131072;
    // NoSave and unknown kinds get an empty image, so a request for one or more bytes fails the
    // range check.
    default:
        return 0;
    }
}

bool eeprom_allowed() {
    uint32_t k = g_kind.load();
    return k == 1 || k == 2 || k == 5;
}

bool save_window_allowed() {
    uint32_t k = g_kind.load();
    return k == 3 || k == 5;
}

uint32_t eeprom_probe_result() {
    switch (g_kind.load()) {
    case 1:
        return 1;
    case 2:
    // AnySave answers like the 16K kind; its image is large enough for every block number that
    // eeprom_service can form.
    case 5:
        return 2;
    default:
        return 0;
    }
}

bool is_safe_save_component(std::string_view text, bool allow_empty) {
    if (text.empty()) {
        return allow_empty;
    }
    if (text == "." || text == "..") {
        return false;
    }
    for (char c : text) {
        // As a signed char, a byte above 0x7F would be negative and fail the control-character
        // test; the cast lets UTF-8 names through.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

void init_saves(const std::filesystem::path& app_folder, const std::string& game_id, uint32_t save_kind) {
    // An earlier writer must be joined first: assigning to a std::thread that is still joinable
    // terminates the program, and the old writer could store the new game's image.
    join_save_writer();
    {
        std::lock_guard lock(g_save_mutex);
        g_kind.store(save_kind > 5 ? 0 : save_kind);
        g_folder_root = app_folder / "saves";
        g_path = compose_path("", game_id);
        g_image.assign(save_size(g_kind.load()), 0);
        load_locked();
    }
    g_dirty.store(0);
    // Drops signals left from an earlier run, which would otherwise cause a write without any
    // change.
    while (g_write_sema.tryWait()) {
    }
    // Must be cleared before the thread starts, or the new writer would leave after its first
    // pass.
    g_writer_stop.store(false);
    g_writer_running.store(true);
    g_writer = std::thread(save_writer_thread);
}

void join_save_writer() {
    // Makes repeated calls harmless: once joined, or if never started, there is nothing to wait
    // for.
    if (!g_writer.joinable()) {
        return;
    }
    // The flag is set before the signal so that a writer woken by it sees the stop. The signal
    // counts toward a batch like any other, so the image may be written once more even when
    // unchanged.
    g_writer_stop.store(true);
    g_write_sema.signal(); // ends the current quiet wait early
    g_writer.join();
    g_writer_running.store(false);
}

bool save_writer_running() {
    return g_writer_running.load();
}

bool save_write(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t length) {
    {
        std::lock_guard lock(g_save_mutex);
        if (!in_range(offset, length, "Save write")) {
            return false;
        }
        for (uint32_t i = 0; i < length; ++i) {
            g_image[offset + i] = recomp::load_u8(rdram, recomp::sign_extend32(guest_address + i));
        }
    }
    // Comes after the image has changed. A writer that clears the count too early for this change
    // still finds the signal and writes again.
    g_dirty.fetch_add(1);
    g_write_sema.signal();
    return true;
}

bool save_read(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t length) {
    std::lock_guard lock(g_save_mutex);
    if (!in_range(offset, length, "Save read")) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        recomp::store_u8(rdram, recomp::sign_extend32(guest_address + i), g_image[offset + i]);
    }
    return true;
}

uint64_t save_file_writes() {
    return g_writes.load();
}

void osEepromWrite_recomp(uint8_t* rdram, GuestCpuContext* ctx) {
    eeprom_service(rdram, ctx, true, false, "osEepromWrite_recomp");
}
void osEepromLongWrite_recomp(uint8_t* rdram, GuestCpuContext* ctx) {
    eeprom_service(rdram, ctx, true, true, "osEepromLongWrite_recomp");
}
void osEepromRead_recomp(uint8_t* rdram, GuestCpuContext* ctx) {
    eeprom_service(rdram, ctx, false, false, "osEepromRead_recomp");
}
void osEepromLongRead_recomp(uint8_t* rdram, GuestCpuContext* ctx) {
    eeprom_service(rdram, ctx, false, true, "osEepromLongRead_recomp");
}
void guest_eeprom_probe(uint8_t*, GuestCpuContext* ctx) {
    ctx->gpr[2] = eeprom_probe_result();
}

void reset_saves() {
    // The writer has to finish before the image is cleared; its last batch would otherwise replace
    // the save file with an empty one.
    join_save_writer();
    std::lock_guard lock(g_save_mutex);
    g_image.clear();
    g_kind.store(0);
    g_path.clear();
    g_dirty.store(0);
}

} // namespace guestos

namespace recomp {

bool change_save_file(const std::string& sub_folder, const std::string& name) {
    using namespace guestos;
    // Both parts are checked before any state is touched, so a refusal leaves the current file and
    // image in place.
    if (!is_safe_save_component(sub_folder, true) || !is_safe_save_component(name, false)) {
        detail::report("Refused save file name \"" + sub_folder + "\" / \"" + name +
                       "\": it must stay inside the saves folder");
        return false;
    }
    // Pending changes belong to the old file; the writer lock keeps the writer out while we switch.
    std::lock_guard writer_lock(g_writer_mutex);
    // Writes on the calling thread instead of signalling the writer, so the old file is handled
    // before the path changes.
    if (g_dirty.exchange(0) > 0) {
        write_save_file();
    }
    std::lock_guard lock(g_save_mutex);
    g_path = compose_path(sub_folder, name);
    // The image keeps its size, because the save kind belongs to the game and does not change with
    // the file.
    load_locked();
    return true;
}

std::filesystem::path get_save_file_path() {
    std::lock_guard lock(guestos::g_save_mutex);
    return guestos::g_path;
}

} // namespace recomp
