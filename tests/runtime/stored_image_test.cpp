/*
 * Drives ROM selection, storing, startup checks and loading with small generated images, and
 * compares the results with outside tools (xxhsum, objcopy, dd) where it can. Each test gets its
 * own temporary folder with an app folder inside, while registered games, the set of valid ids and
 * the loaded ROM live as long as the process. Because the images come from seeded generators, the
 * hash registered by the first test still fits the good image of the later ones. The conversion
 * hook reports back through two globals, as it has no access to the fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "runtime/app_folder.h"
#include "runtime/cartridge.h"
#include "runtime/rom_image.h"
#include "runtime/stored_image.h"

namespace fs = std::filesystem;
using recomp::ImageCheckResult;

namespace {

std::vector<uint8_t> read_file(const fs::path& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // vector, so comparing with a non-empty image also catches a missing file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string run(const std::string& command) {
    std::string output;
    // Collects the command's standard output alone; if the pipe cannot be opened the result is an
    // empty string.
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        // A line longer than 255 characters arrives in several pieces, which simply join up again
        // in the output.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

// XXH3-64 of a file according to the reference tool.
uint64_t xxhsum_h3(const fs::path& path) {
    const std::string line = run("xxhsum -H3 '" + path.string() + "'");
    // The hash follows the last "= " of the line. Searching from the end keeps a path that happens
    // to contain the same two characters from being taken for the separator.
    const size_t eq = line.rfind("= ");
    EXPECT_NE(eq, std::string::npos) << line;
    return std::stoull(line.substr(eq + 2), nullptr, 16);
}

// A small cartridge image in console byte order with the header name at 0x20.
std::vector<uint8_t> make_image(size_t size, const std::string& name, uint32_t seed) {
    std::vector<uint8_t> image(size);
    // The standard fixes the output of mt19937 for a given seed, so the same size, name and seed
    // give the same image in each test and in the conversion hook.
    std::mt19937 rng(seed);
    for (auto& b : image) {
        b = static_cast<uint8_t>(rng());
    }
    // The mark and the name go in after the random fill so that they overwrite it. Neither copy
    // checks the size: an 11-character name at 0x20 needs an image of at least 0x2B bytes.
    const uint8_t mark[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(mark, mark + 4, image.begin());
    std::copy(name.begin(), name.end(), image.begin() + 0x20);
    return image;
}

constexpr char kName[] = "VELTO TESTG"; // 11 characters like the game's
// What the converting registration's hook saw: the room of the image it was handed, and whether its
// storage moved while it converted.
size_t g_room_seen = 0;
// Starts as true, and the room as 0, so that a hook that never ran fails the expectations instead
// of passing them.
bool g_moved = true;

class StoredImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs running side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("velto-rom-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "app");
        // The app folder is a process-wide setting, so it is set anew here; one test points it at
        // an impossible place and relies on the next SetUp to undo that.
        recomp::set_app_folder(dir_ / "app");
        good_ = make_image(0x10000, kName, 1);
        write_file(dir_ / "good.z64", good_);
        // The order matters: the tool hashes the file just written, and register_once puts this
        // hash into the registrations.
        hash_ = xxhsum_h3(dir_ / "good.z64");
        register_once();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Game ids stay registered for the whole process; each id is registered once with this image's
    // hash, which is the same in every test (fixed seed).
    void register_once() {
        static bool done = false;
        if (done) {
            return;
        }
        done = true;
        recomp::GameRegistration game;
        game.rom_hash = hash_;
        game.internal_name = kName;
        game.display_name = "Velto Test";
        game.game_id = "velto.test";
        recomp::register_game(game);

        recomp::GameRegistration nameless = game;
        nameless.game_id = "velto.nameless";
        // With no name to compare, a foreign image cannot be told apart as another game and comes
        // out as WrongVersion instead of WrongGame.
        nameless.internal_name.clear();
        recomp::register_game(nameless);

        // Converts an "unconverted" image (marked by 0x55 at 0x40) into the good one.
        recomp::GameRegistration converting = game;
        converting.game_id = "velto.convert";
        // The image comes with the room the registration asks for, so converting in place moves nothing.
        converting.converted_image_capacity = 0x18000;
        converting.convert_image = [](std::vector<uint8_t>& image) {
            g_room_seen = image.capacity();
            // The size is tested first, so the marker byte is not read from an image too short to
            // hold it. Images without one of the two markers are declined by returning false.
            if (image.size() != 0x8000 || (image[0x40] != 0x55 && image[0x40] != 0x66)) {
                return false;
            }
            const uint8_t* before = image.data();
            const std::vector<uint8_t> converted =
                image[0x40] == 0x55 ? make_image(0x10000, kName, 1)
                                    : make_image(0x10000, kName, 2); // the right name, the wrong bytes
            // Assigning a copy reuses the storage already there, since 0x10000 bytes fit into the
            // reserved 0x18000. Moving the new vector in would replace the storage and change
            // data().
            image.assign(converted.begin(), converted.end());
            g_moved = image.data() != before;
            return true;
        };
        recomp::register_game(converting);

        recomp::GameRegistration skipping = converting;
        skipping.game_id = "velto.skip";
        // The hook is copied along with everything else, so a different result for the same file
        // can come from this flag alone.
        skipping.skip_conversion = true;
        recomp::register_game(skipping);

        // Same id as the first registration but another name and a hash that fits no test image.
        // The call still answers true, and the first entry has to survive, or the good image would
        // stop being accepted.
        recomp::GameRegistration duplicate = game;
        duplicate.display_name = "Second registration";
        duplicate.rom_hash = 1;
        EXPECT_TRUE(recomp::register_game(duplicate));
    }

    // Where the runtime is expected to keep the copy: the game id plus ".z64", directly in the app
    // folder, whatever the extension of the selected file.
    fs::path stored(const std::string& id = "velto.test") const { return dir_ / "app" / (id + ".z64"); }

    fs::path dir_;
    std::vector<uint8_t> good_;
    uint64_t hash_ = 0;
};

TEST_F(StoredImageTest, HashAgreesWithTheReferenceTool) {
    EXPECT_EQ(recomp::image_hash(good_), hash_);
    EXPECT_EQ(recomp::find_game("velto.test")->display_name, "Velto Test"); // first registration stays
}

TEST_F(StoredImageTest, EveryByteOrderIsAcceptedAndStoredInConsoleOrder) {
    const fs::path z64 = dir_ / "good.z64";
    const fs::path n64 = dir_ / "good.n64";
    const fs::path v64 = dir_ / "good.v64";
    // Reversing each group of four turns the leading 80 37 12 40 into 40 12 37 80; the swab below
    // swaps pairs and gives 37 80 40 12.
    ASSERT_EQ(std::system(("objcopy -I binary -O binary --reverse-bytes=4 '" + z64.string() + "' '" +
                           n64.string() + "'")
                              .c_str()),
              0);
    ASSERT_EQ(
        std::system(("dd status=none conv=swab if='" + z64.string() + "' of='" + v64.string() + "'").c_str()),
        0);
    for (const fs::path& file : {z64, n64, v64}) {
        SCOPED_TRACE(file.filename().string());
        // Removes the copy from the round before, so the checks below see what this file produced.
        fs::remove(stored());
        EXPECT_EQ(recomp::select_rom(file, "velto.test"), ImageCheckResult::Accepted);
        EXPECT_EQ(xxhsum_h3(stored()), hash_);
        EXPECT_EQ(read_file(stored()), good_);
        // A finished store must leave none of its temporary files, whose names begin with the
        // stored name plus ".tmp".
        for (const auto& entry : fs::directory_iterator(stored().parent_path())) {
            EXPECT_EQ(entry.path().filename().string().find(stored().filename().string() + ".tmp"),
                      std::string::npos)
                << "left behind: " << entry.path();
        }
    }
    EXPECT_EQ(recomp::detect_byte_order(read_file(n64)), recomp::ImageByteOrder::WordsReversed);
    EXPECT_EQ(recomp::detect_byte_order(read_file(v64)), recomp::ImageByteOrder::HalfwordsSwapped);
}

TEST_F(StoredImageTest, OddSizedImagesArePaddedBeforeHashAndStore) {
    // The registered image ends in zeros: dropping the last two bytes gives the same padded image.
    std::vector<uint8_t> padded = make_image(0x1000, kName, 9);
    padded[0xFFE] = padded[0xFFF] = 0;
    write_file(dir_ / "padded.z64", padded);
    recomp::GameRegistration game;
    // The registered hash is that of the full 0x1000 bytes. The file selected below has 0xFFE, two
    // short of a multiple of four, so it matches only once two zero bytes are added, and the
    // stored size shows that the padding is kept.
    game.rom_hash = xxhsum_h3(dir_ / "padded.z64");
    game.internal_name = kName;
    game.display_name = "Padded";
    game.game_id = "velto.padded";
    recomp::register_game(game);
    padded.resize(0xFFE);
    write_file(dir_ / "short.z64", padded);
    EXPECT_EQ(recomp::select_rom(dir_ / "short.z64", "velto.padded"), ImageCheckResult::Accepted);
    EXPECT_EQ(fs::file_size(stored("velto.padded")), 0x1000u);
}

struct BadInput {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* game;
    ImageCheckResult expected;
};

TEST_F(StoredImageTest, BadInputsGetTheirResultAndStoreNothing) {
    std::vector<uint8_t> wrong_game = make_image(0x10000, "OTHER GAME!", 3);
    std::vector<uint8_t> wrong_version = make_image(0x10000, kName, 4);
    // The name starts at 0x20, so 0x24 bytes hold just "VELT". A matching beginning is not enough,
    // and the comparison must cope with a header that ends early.
    std::vector<uint8_t> header_only(good_.begin(), good_.begin() + 0x24); // name cut short
    // The rows show the order of the verdicts: a file must be readable, then start with a known
    // mark, then carry the game's name, and last match the hash. Four bytes suffice for the mark,
    // so such a stub gets as far as the name, or as far as the hash when there is no name to
    // compare.
    const BadInput cases[] = {
        {"empty file", {}, "velto.test", ImageCheckResult::OpenFailed},
        {"three bytes", {0x80, 0x37, 0x12}, "velto.test", ImageCheckResult::NotAnImage},
        {"four bytes with a mark", {0x80, 0x37, 0x12, 0x40}, "velto.test", ImageCheckResult::WrongGame},
        {"four swapped bytes with a mark",
         {0x37, 0x80, 0x40, 0x12},
         "velto.test",
         ImageCheckResult::WrongGame},
        {"header cut inside the name", header_only, "velto.test", ImageCheckResult::WrongGame},
        {"near-mark", {0x80, 0x37, 0x12, 0x41, 0, 0, 0, 0}, "velto.test", ImageCheckResult::NotAnImage},
        {"wrong game", wrong_game, "velto.test", ImageCheckResult::WrongGame},
        {"right name, other bytes", wrong_version, "velto.test", ImageCheckResult::WrongVersion},
        {"no name to compare", wrong_game, "velto.nameless", ImageCheckResult::WrongVersion},
        {"four bytes, no name to compare",
         {0x80, 0x37, 0x12, 0x40},
         "velto.nameless",
         ImageCheckResult::WrongVersion},
        {"unknown game id", good_, "velto.unknown", ImageCheckResult::UnknownGame},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.label);
        write_file(dir_ / "input.bin", c.bytes);
        ::testing::internal::CaptureStderr();
        // The captured stderr is thrown away; capturing just keeps the expected messages out of
        // the test log.
        EXPECT_EQ(recomp::select_rom(dir_ / "input.bin", c.game), c.expected);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fs::exists(stored(c.game)));
        EXPECT_FALSE(recomp::image_check_result_text(c.expected).empty());
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(recomp::select_rom(dir_ / "missing.z64", "velto.test"), ImageCheckResult::OpenFailed);
    EXPECT_EQ(recomp::select_rom(dir_, "velto.test"), ImageCheckResult::OpenFailed); // a folder
    ::testing::internal::GetCapturedStderr();
}

TEST_F(StoredImageTest, OversizedFileIsRefusedWithoutReadingIt) {
    const fs::path huge = dir_ / "huge.z64";
    write_file(huge, good_);
    // The file still begins with a valid image, so its size is the reason for the refusal. It ends
    // four bytes past the limit.
    fs::resize_file(huge, recomp::kMaxImageFileSize + 4); // sparse: nothing is really written
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(recomp::select_rom(huge, "velto.test"), ImageCheckResult::OpenFailed);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("larger than 256 MiB"), std::string::npos);
}

TEST_F(StoredImageTest, ConversionHookDecidesOnlyWhenItsOutputMatches) {
    std::vector<uint8_t> unconverted = make_image(0x8000, kName, 5);
    // Set by hand because the random fill could put another value here, and the hook picks its
    // output by this byte.
    unconverted[0x40] = 0x55;
    write_file(dir_ / "raw.z64", unconverted);
    EXPECT_EQ(recomp::select_rom(dir_ / "raw.z64", "velto.convert"), ImageCheckResult::Accepted);
    EXPECT_EQ(read_file(stored("velto.convert")), good_);
    // The same file with conversion switched off is the right game in the wrong version.
    EXPECT_EQ(recomp::select_rom(dir_ / "raw.z64", "velto.skip"), ImageCheckResult::WrongVersion);

    EXPECT_GE(g_room_seen, 0x18000u);
    EXPECT_FALSE(g_moved);

    // A conversion that yields the wrong bytes leaves the player's image to decide, even though the
    // converted header carries the game's name.
    std::vector<uint8_t> bad_convert = make_image(0x8000, "OTHER GAME!", 6);
    bad_convert[0x40] = 0x66;
    // The hook answers 0x66 with the right name over wrong bytes. Judged by that output the result
    // would be WrongVersion; WrongGame shows that the header of the selected file decided.
    write_file(dir_ / "bad.z64", bad_convert);
    // Clears the copy accepted earlier in this test, which would otherwise make the last check
    // fail.
    fs::remove(stored("velto.convert"));
    EXPECT_EQ(recomp::select_rom(dir_ / "bad.z64", "velto.convert"), ImageCheckResult::WrongGame);
    EXPECT_FALSE(fs::exists(stored("velto.convert")));
}

TEST_F(StoredImageTest, UnwritableAppFolderIsNeverAccepted) {
    write_file(dir_ / "plainfile", {1});
    recomp::set_app_folder(dir_ / "plainfile" / "app"); // a folder cannot exist under a file
    ::testing::internal::CaptureStderr();
    // The image itself is the accepted one, so the verdict can come from the store step alone.
    EXPECT_EQ(recomp::select_rom(dir_ / "good.z64", "velto.test"), ImageCheckResult::StoreFailed);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[velto]"), std::string::npos);
}

TEST_F(StoredImageTest, FailedStoreKeepsThePreviousCopy) {
    write_file(stored(), good_);
    // the temporary file cannot be created
    fs::create_directory(stored().string() + ".tmp." + std::to_string(::getpid()) + "." +
                         std::to_string(::gettid()));
    ::testing::internal::CaptureStderr();
    // Has to run on this thread: the directory that blocks the temporary name carries this
    // thread's id.
    EXPECT_FALSE(recomp::write_stored_rom(stored(), std::vector<uint8_t>(16, 0xEE)));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(stored()), good_);
}

// Two stores into one path at once (two programs starting together) both succeed, and what is stored
// is one of the two images whole, never a mix or a truncated copy.
TEST_F(StoredImageTest, StoresAtOnceLeaveOneWholeImage) {
    // Each image is 1 MiB of a single value, so a mixture of the two writers cannot equal either
    // of them.
    const std::vector<uint8_t> first(1 << 20, 0x11);
    const std::vector<uint8_t> second(1 << 20, 0x22);
    for (int round = 0; round < 20; round++) {
        bool stored_first = false;
        bool stored_second = false;
        std::thread other([&] { stored_second = recomp::write_stored_rom(stored(), second); });
        stored_first = recomp::write_stored_rom(stored(), first);
        // Joining before the assertions makes it sound to read stored_second, and a failed ASSERT
        // returns from the test, which would terminate the program if the thread were still
        // joinable.
        other.join();
        ASSERT_TRUE(stored_first) << "round " << round;
        ASSERT_TRUE(stored_second) << "round " << round;
        const std::vector<uint8_t> now = read_file(stored());
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST_F(StoredImageTest, StartupCheckDeletesOnlyACompleteMismatch) {
    const recomp::GameRegistration& game = *recomp::find_game("velto.test");
    EXPECT_FALSE(recomp::check_stored_rom(game)); // missing: nothing to do
    write_file(stored(), good_);
    EXPECT_TRUE(recomp::check_stored_rom(game));
    recomp::check_all_stored_roms();
    EXPECT_TRUE(recomp::is_rom_valid("velto.test"));

    write_file(stored(), make_image(0x10000, kName, 8));
    // A readable copy with the wrong hash is removed, unlike the directory further down, which
    // cannot be read as a file and is kept with a message.
    EXPECT_FALSE(recomp::check_stored_rom(game));
    EXPECT_FALSE(fs::exists(stored()));
    recomp::check_all_stored_roms();
    EXPECT_TRUE(recomp::is_rom_valid("velto.test")); // the set only grows

    fs::create_directory(stored()); // present but unreadable as a file
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(recomp::check_stored_rom(game));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("kept"), std::string::npos);
    EXPECT_TRUE(fs::exists(stored()));
}

TEST_F(StoredImageTest, GameStartLoadReplacesTheImageOnlyOnAMatch) {
    // A four-byte placeholder: as long as the size stays 4, a failed load has not touched the
    // current ROM.
    recomp::set_rom({1, 2, 3, 4});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(recomp::load_stored_rom("velto.test")); // no stored copy
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(recomp::get_rom().size(), 4u);
    EXPECT_FALSE(recomp::load_stored_rom("velto.unknown"));

    write_file(stored(), make_image(0x10000, kName, 8));
    EXPECT_FALSE(recomp::load_stored_rom("velto.test"));
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_EQ(recomp::get_rom().size(), 4u);

    write_file(stored(), good_);
    EXPECT_TRUE(recomp::load_stored_rom("velto.test"));
    // The form of std::equal with four iterators compares the lengths too, so a longer or shorter
    // ROM would not pass.
    EXPECT_TRUE(std::equal(good_.begin(), good_.end(), recomp::get_rom().begin(), recomp::get_rom().end()));
}

TEST(GameRegistration, EmptyDisplayNameIsFatal) {
    recomp::GameRegistration game;
    game.game_id = "velto.noname";
    // Registration ends the child process, so this entry does not stay behind for other tests. The
    // pattern stops after the function name, leaving the file and line open.
    EXPECT_EXIT(recomp::register_game(game), ::testing::ExitedWithCode(1),
                "Game display name was not set.\nExiting with exit status '1'. Function register_game");
}

TEST(GameRegistration, SaveTypeIsStoredForTheSaveServices) {
    recomp::set_save_type(3);
    EXPECT_EQ(recomp::get_save_type(), 3u);
    // The save type is global to the process, so it is put back to 0 afterwards.
    recomp::set_save_type(0);
}

} // namespace
