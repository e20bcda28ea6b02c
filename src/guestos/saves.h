// The cartridge's save memory and the save writer.
//
// The save image lives in host memory for the whole run (byte i is the byte the game sees at save
// offset i) and is guarded by the save lock. Every change releases the write semaphore; the writer thread
// gathers a burst of changes (until 10 ms pass without one, or 129 have been counted) and writes the whole
// image once, through a temporary file that replaces "saves/<id>.bin" and keeps the previous file as
// ".bak". A failed write is reported and replaces nothing; the image stays as it is for the next attempt.
//
// Offsets and lengths are checked against the image: an out-of-range request is reported and not done.
// Switching the save file (mods) writes pending changes to the old file and loads the new one into a
// zeroed image under the writer lock, so it never waits for the writer thread, running or not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest_context.h"

namespace guestos {

enum class SaveKind : uint32_t { NoSave = 0, Eeprom4K = 1, Eeprom16K = 2, Sram = 3, Flash = 4, AnySave = 5 };

size_t save_size(uint32_t kind);
bool eeprom_allowed();
bool save_window_allowed();
uint32_t eeprom_probe_result();

// Sets the save kind and file for the started game, loads the file and starts the writer.
void init_saves(const std::filesystem::path& app_folder, const std::string& game_id, uint32_t save_kind);
// Stops the writer after its last batch (which writes whatever changed) and joins it.
void join_save_writer();
bool save_writer_running();

// Copies between guest memory and the image under the save lock; false (reported) when the range does
// not fit in the image.
bool save_write(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t length);
bool save_read(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t length);

// A save-file name or mod sub-folder that stays inside the "saves" folder: no separators, no "." or
// "..", not absolute, no NUL or control characters. The name must not be empty; the sub-folder may be.
bool is_safe_save_component(std::string_view text, bool allow_empty);

// Fills `image` (its size is the save's) from the save file at `path`: the file when it is a whole
// save, else its backup when the file is missing. A file of another size is never left to be
// rewritten: a shorter one gives way to a whole backup, a longer one has its first bytes loaded, and
// either is moved to "<path>.bad" first, with `message` saying so (empty otherwise).
void load_save_file(const std::filesystem::path& path, std::vector<uint8_t>& image, std::string& message);

// Number of completed file writes since start (for tests and diagnostics).
uint64_t save_file_writes();

// The EEPROM services the replacements map to (v0 = 0 when done, -1 when refused).
void osEepromWrite_recomp(uint8_t* rdram, GuestCpuContext* ctx);
void osEepromLongWrite_recomp(uint8_t* rdram, GuestCpuContext* ctx);
void osEepromRead_recomp(uint8_t* rdram, GuestCpuContext* ctx);
void osEepromLongRead_recomp(uint8_t* rdram, GuestCpuContext* ctx);
void guest_eeprom_probe(uint8_t* rdram, GuestCpuContext* ctx);

void reset_saves();

} // namespace guestos

namespace recomp {

// Switches to "saves/<sub_folder>/<name>.bin" and loads it. False (reported, nothing changed) for a
// name or sub-folder that would leave the saves folder.
bool change_save_file(const std::string& sub_folder, const std::string& name);
std::filesystem::path get_save_file_path();

} // namespace recomp
