#include "runtime/stored_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "runtime/app_folder.h"
#include "runtime/cartridge.h"
#include "runtime/rom_image.h"

namespace fs = std::filesystem;

namespace recomp {

namespace {

enum class ReadStatus { Ok, Missing, Failed, TooLarge };

// Reads a whole file of at most kMaxImageFileSize bytes into `out`, which gets room for at least
// `room` bytes (capped likewise). A file that grows past the cap while being read counts as too large
// too.
ReadStatus read_whole_file(const fs::path& path, std::vector<uint8_t>& out, uint64_t room = 0) {
    out.clear();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return ec ? ReadStatus::Failed : ReadStatus::Missing;
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return ReadStatus::Failed;
    }
    if (size > kMaxImageFileSize) {
        return ReadStatus::TooLarge;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return ReadStatus::Failed;
    }
    out.reserve(static_cast<size_t>(std::max<uintmax_t>(size, std::min<uint64_t>(room, kMaxImageFileSize))));
    out.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < out.size()) {
        const size_t n = std::fread(out.data() + got, 1, out.size() - got, file);
        if (n == 0) {
            break;
        }
        got += n;
    }
    const bool failed = std::ferror(file) != 0 || got != out.size();
    const bool grew = !failed && std::fgetc(file) != EOF;
    std::fclose(file);
    if (failed) {
        out.clear();
        return ReadStatus::Failed;
    }
    if (grew) {
        out.clear();
        return ReadStatus::TooLarge;
    }
    return ReadStatus::Ok;
}

const char* describe(ReadStatus status) {
    switch (status) {
    case ReadStatus::Ok:
        return "read";
    case ReadStatus::Missing:
        return "missing";
    case ReadStatus::Failed:
        return "unreadable";
    case ReadStatus::TooLarge:
        return "larger than 256 MiB";
    }
    return "unreadable";
}

std::mutex g_valid_mutex;
std::set<std::string> g_valid_images;
std::map<std::string, std::string> g_stored_problems; // game id -> what the player is told

// Deletes a stored copy that was read completely and does not match, and says so: on the standard
// error stream now, on the launcher through `stored_rom_problem`.
void remove_mismatching_copy(const std::string& game_id, const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("remove", path, ec);
    }
    std::fprintf(stderr, "[velto] %s: %s (the copy was removed)\n", path.c_str(), kStoredImageMismatch);
    std::lock_guard lock(g_valid_mutex);
    g_stored_problems[game_id] = kStoredImageMismatch;
}

} // namespace

std::string image_check_result_text(ImageCheckResult result) {
    switch (result) {
    case ImageCheckResult::Accepted:
        return "";
    case ImageCheckResult::OpenFailed:
        return "Failed to open ROM file.";
    case ImageCheckResult::NotAnImage:
        return "This is not a valid ROM file.";
    case ImageCheckResult::WrongGame:
        return "This ROM is not the correct game.";
    case ImageCheckResult::NotSupported:
        return "This game isn't supported yet.";
    case ImageCheckResult::WrongVersion:
        return "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 "
               "version of "
               "the game.";
    case ImageCheckResult::UnknownGame:
        return "An unknown error has occurred.";
    case ImageCheckResult::StoreFailed:
        return "The ROM is correct, but it could not be saved in the application folder.";
    }
    return "An unknown error has occurred.";
}

fs::path stored_rom_path(const std::string& game_id) {
    return get_app_folder() / fs::path(std::u8string(game_id.begin(), game_id.end()) + u8".z64");
}

bool write_stored_rom(const fs::path& path, std::span<const uint8_t> bytes) {
    // A temporary file of this thread alone: two programs storing at once (a player's velto and a
    // test run, two benchmark runners) wrote one shared ".tmp" file, truncated each other's copy before
    // its check and renamed the other's half-written bytes into place.
    fs::path temp = path;
    temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
    }
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "[velto] cannot write the stored image %s: %s\n", temp.c_str(),
                     std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    std::vector<uint8_t> back;
    ok = ok && read_whole_file(temp, back) == ReadStatus::Ok && back.size() == bytes.size() &&
         std::memcmp(back.data(), bytes.data(), bytes.size()) == 0;
    if (ok) {
        fs::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) {
        std::fprintf(stderr, "[velto] storing the image as %s failed\n", path.c_str());
        fs::remove(temp, ec);
    }
    return ok;
}

ImageCheckResult select_rom(const fs::path& image_path, const std::string& game_id) {
    const GameRegistration* game = find_game(game_id);
    if (game == nullptr) {
        return ImageCheckResult::UnknownGame;
    }
    std::vector<uint8_t> image;
    const ReadStatus status = read_whole_file(image_path, image, game->converted_image_capacity);
    if (status != ReadStatus::Ok || image.empty()) {
        std::fprintf(stderr, "[velto] image file %s is %s\n", image_path.c_str(),
                     status == ReadStatus::Ok ? "empty" : describe(status));
        return ImageCheckResult::OpenFailed;
    }
    pad_to_word(image);
    const std::optional<uint64_t> hash = normalize_and_hash(image);
    if (!hash) {
        return ImageCheckResult::NotAnImage;
    }
    bool matches = *hash == game->rom_hash;
    // A refusal's text depends on the header name of the player's image, which a conversion that
    // produced the wrong bytes may have replaced: it is judged first.
    const std::string& name = game->internal_name;
    constexpr size_t kNameOffset = 0x20;
    const bool name_matches = !name.empty() && image.size() >= kNameOffset + name.size() &&
                              std::memcmp(image.data() + kNameOffset, name.data(), name.size()) == 0;
    if (!matches && game->convert_image && !game->skip_conversion && game->convert_image(image)) {
        matches = rom_hash_matches(image, game->rom_hash);
    }
    if (matches) {
        if (!write_stored_rom(stored_rom_path(game_id), image)) {
            return ImageCheckResult::StoreFailed;
        }
        std::lock_guard lock(g_valid_mutex);
        g_stored_problems.erase(game_id);
        return ImageCheckResult::Accepted;
    }
    // A game without a name cannot be told from another one; an image too short to hold the name is
    // another game, never a read past its end.
    if (name.empty()) {
        return ImageCheckResult::WrongVersion;
    }
    return name_matches ? ImageCheckResult::WrongVersion : ImageCheckResult::WrongGame;
}

bool check_stored_rom(const GameRegistration& registration) {
    const fs::path path = stored_rom_path(registration.game_id);
    std::vector<uint8_t> bytes;
    const ReadStatus status = read_whole_file(path, bytes);
    if (status == ReadStatus::Missing) {
        return false;
    }
    if (status != ReadStatus::Ok) {
        std::fprintf(stderr, "[velto] stored image %s is %s; kept\n", path.c_str(), describe(status));
        return false;
    }
    if (rom_hash_matches(bytes, registration.rom_hash)) {
        return true;
    }
    remove_mismatching_copy(registration.game_id, path);
    return false;
}

bool load_stored_rom(const std::string& game_id) {
    const GameRegistration* game = find_game(game_id);
    if (game == nullptr) {
        return false;
    }
    const fs::path path = stored_rom_path(game_id);
    std::vector<uint8_t> bytes;
    const ReadStatus status = read_whole_file(path, bytes);
    if (status != ReadStatus::Ok) {
        std::fprintf(stderr, "[velto] stored image %s is %s\n", path.c_str(), describe(status));
        return false;
    }
    if (!rom_hash_matches(bytes, game->rom_hash)) {
        remove_mismatching_copy(game_id, path);
        return false;
    }
    set_rom(std::move(bytes));
    return true;
}

void check_all_stored_roms() {
    for (const std::string& id : registered_game_ids()) {
        const GameRegistration* game = find_game(id);
        if (game != nullptr && check_stored_rom(*game)) {
            std::lock_guard lock(g_valid_mutex);
            g_valid_images.insert(id);
        }
    }
}

std::string stored_rom_problem(const std::string& game_id) {
    std::lock_guard lock(g_valid_mutex);
    auto found = g_stored_problems.find(game_id);
    return found == g_stored_problems.end() ? std::string() : found->second;
}

bool is_rom_valid(const std::string& game_id) {
    std::lock_guard lock(g_valid_mutex);
    return g_valid_images.count(game_id) != 0;
}

} // namespace recomp
