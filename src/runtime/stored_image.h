// The player's cartridge image: selection, the stored ".z64" copy and its checks.
//
// `select_rom` reads the chosen file (at most kMaxImageFileSize bytes), pads it to whole words,
// brings it to console byte order, offers it to the game's conversion hook when the hash does not
// match, and on a match stores it as "<game id>.z64" in the application folder: written to a
// temporary file, flushed, read back and checked, then renamed over the old copy. Only then is the
// answer Accepted. A stored copy is deleted only after a complete read that does not match.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "runtime/game_registration.h"

namespace recomp {

inline constexpr uint64_t kMaxImageFileSize = 256ull * 1024 * 1024;

enum class ImageCheckResult : int {
    Accepted = 0,
    OpenFailed = 1,
    NotAnImage = 2,
    WrongGame = 3,
    NotSupported = 4, // reserved; select_rom does not produce it
    WrongVersion = 5,
    UnknownGame = 6,
    StoreFailed = 7, // the image matched but could not be stored in the application folder
};

// The launcher's text for a result (empty for Accepted).
std::string image_check_result_text(ImageCheckResult result);

ImageCheckResult select_rom(const std::filesystem::path& image_path, const std::string& game_id);

// "<game id>.z64" in the application folder.
std::filesystem::path stored_rom_path(const std::string& game_id);

// Replaces the file with `bytes` through a flushed temporary file that is read back and compared
// before the rename. False (old file untouched, temporary removed) on any failure.
bool write_stored_rom(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// True when the stored copy matches. A copy that was read completely and does not match is deleted
// (an error deleting it other than a missing file throws filesystem_error naming "remove"); a copy
// that cannot be read is kept.
bool check_stored_rom(const GameRegistration& registration);

// Loads the stored copy into the cartridge image when it matches (the previous image is released).
// Unknown id, unreadable or mismatching copy: false and the cartridge image is left as it was.
bool load_stored_rom(const std::string& game_id);

// What the launcher says when a stored copy was removed for no longer matching.
inline constexpr const char kStoredImageMismatch[] = "the stored game image no longer matches; load it again";
// That text for a game whose stored copy was removed in this run; empty otherwise.
std::string stored_rom_problem(const std::string& game_id);

// Runs check_stored_rom for every registered game; valid ids join the valid-image set for good.
void check_all_stored_roms();
bool is_rom_valid(const std::string& game_id);

} // namespace recomp
