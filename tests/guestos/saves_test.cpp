// Saves: EEPROM services, loading with backups, the batching writer, failed writes, bounds and the
// switch of save files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/test_files.h"
#include "console_fixture.h"
#include "guestos/run_state.h"
#include "guestos/saves.h"

namespace {

namespace fs = std::filesystem;
using guestos_test::ConsoleFixture;
using guestos_test::ErrorCapture;

// Runs the save system against real files in a temporary folder. init_saves loads a save file into
// an in-memory image, the EEPROM services read and change that image, and a writer thread gathers
// changes into file writes. Tests wait for the writer by comparing save_file_writes with a value
// taken before the change. The image, the writer and the current path outlive a test, so they are
// reset before the folder is deleted. Data passes between the tests and the services through guest
// memory at kBuffer.
constexpr uint32_t kBuffer = 0x80100000;

// A missing file gives an empty vector, just like an empty file, so check the size before indexing
// the result.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folder because tests place files before init_saves has run. The stream closes
// on return, so the bytes are in the file for the next step.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Saves : public ConsoleFixture {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("guestos-saves-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The save state still refers to this folder, so it is reset before the folder goes.
        guestos::reset_saves();
        fs::remove_all(folder);
    }

    fs::path save_path(const std::string& name = "game") const { return folder / "saves" / (name + ".bin"); }

    // Calls an EEPROM service as the replacement would be called; returns v0.
    int64_t eeprom(GuestFunction* service, uint32_t block, uint32_t length = 8) {
        GuestCpuContext ctx{};
        // The block, the guest address and the length go into gpr[5] to gpr[7], while gpr[4] stays
        // 0.
        ctx.gpr[5] = block;
        ctx.gpr[6] = recomp::sign_extend32(kBuffer);
        ctx.gpr[7] = length;
        service(rdram, &ctx);
        // Signed, so that a refused request compares equal to -1.
        return static_cast<int64_t>(ctx.gpr[2]);
    }

    // Waits until the writer has finished `count` file writes since `before`.
    bool wait_for_writes(uint64_t before, uint64_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The value in before must be read ahead of the change. Read afterwards, it could already
        // include the write, and the loop would then run to its deadline.
        while (guestos::save_file_writes() - before < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Reads the counter once more, so a write that finishes right at the deadline still
        // counts.
        return guestos::save_file_writes() - before >= count;
    }

    fs::path folder;
};

TEST_F(Saves, BlockWriteReachesImageAndFile) {
    guestos::init_saves(folder, "game", 1);
    for (uint32_t i = 0; i < 8; ++i) {
        set_byte(kBuffer + i, static_cast<uint8_t>(0xA0 + i));
    }
    uint64_t before = guestos::save_file_writes();
    EXPECT_EQ(eeprom(guestos::osEepromWrite_recomp, 0x103), 0); // only the low byte names the block
    ASSERT_TRUE(wait_for_writes(before, 1));
    std::vector<uint8_t> file = read_file(save_path());
    ASSERT_EQ(file.size(), 512u);
    for (uint32_t i = 0; i < 512; ++i) {
        // Block 0x103 is cut to 3, and blocks are eight bytes long, so the data lands in bytes 24
        // to 31. The rest is zero because there was no save file to load.
        EXPECT_EQ(file[i], i >= 24 && i < 32 ? 0xA0 + (i - 24) : 0) << i;
    }
}

TEST_F(Saves, LongReadOfTheLastBlock) {
    std::vector<uint8_t> content(2048);
    for (size_t i = 0; i < content.size(); ++i) {
        // Each byte holds the number of its block, so block 255, at bytes 2040 to 2047, reads as
        // 255.
        content[i] = static_cast<uint8_t>(i / 8);
    }
    write_file(save_path(), content);
    guestos::init_saves(folder, "game", 2);
    EXPECT_EQ(eeprom(guestos::osEepromLongRead_recomp, 255, 8), 0);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(byte(kBuffer + i), 255);
    }
}

struct LoadCase {
    const char* name;
    bool file;
    bool backup;
    size_t file_size;
};

class SaveLoading : public Saves, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SaveLoading, FillsTheImageFromFileOrBackupAndZeroesTheRest) {
    const LoadCase& c = GetParam();
    std::vector<uint8_t> content(c.file_size, 0x5A);
    if (c.file) {
        write_file(save_path(), content);
    }
    if (c.backup) {
        // The backup carries the full file name plus ".bak". In OnlyBackup it is the sole source
        // of the image.
        write_file(fs::path(save_path().string() + ".bak"), content);
    }
    guestos::init_saves(folder, "game", 1);
    EXPECT_EQ(eeprom(guestos::osEepromLongRead_recomp, 0, 512), 0);
    for (uint32_t i = 0; i < 512; ++i) {
        // In ShortFile, bytes 0 to 99 come from the file and bytes 100 to 511 must be zero.
        bool from_file = (c.file || c.backup) && i < c.file_size;
        ASSERT_EQ(byte(kBuffer + i), from_file ? 0x5A : 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveLoading,
                         ::testing::Values(LoadCase{"Nothing", false, false, 0},
                                           LoadCase{"OnlyBackup", false, true, 512},
                                           LoadCase{"ShortFile", true, false, 100},
                                           LoadCase{"FullFile", true, false, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// A save file of another size than the save is never read in part and then rewritten: a shorter one
// gives way to a whole backup, a longer one is loaded in part; either is kept aside as ".bad" before
// the game writes, with one message, and the backup survives the writes that follow.
struct DamagedCase {
    const char* name;
    size_t file_size;
    size_t backup_size; // 0: no backup
    uint8_t loaded;     // what the image then holds at offset 0
    const char* message;
};

class DamagedSave : public Saves, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSave, IsKeptAsideAndTheWritesThatFollowKeepTheBackup) {
    const DamagedCase& c = GetParam();
    // Set up before init_saves, because the message is raised while the save is loaded.
    ErrorCapture errors;
    // The two fill values tell which source was loaded: 0x11 is the file and 0x22 the backup.
    const std::vector<uint8_t> file(c.file_size, 0x11);
    const std::vector<uint8_t> backup(c.backup_size, 0x22);
    write_file(save_path(), file);
    if (c.backup_size != 0) {
        write_file(save_path().string() + ".bak", backup);
    }
    guestos::init_saves(folder, "game", 1);
    EXPECT_EQ(eeprom(guestos::osEepromLongRead_recomp, 0, 512), 0);
    EXPECT_EQ(byte(kBuffer), c.loaded);
    // Only a short file without a whole backup leaves a zeroed tail: with 100 bytes loaded, offset
    // 511 is 0. In the other rows a single fill value covers the whole image.
    EXPECT_EQ(byte(kBuffer + 511), c.file_size < 512 && c.loaded == 0x11 ? 0 : c.loaded);
    EXPECT_EQ(read_file(save_path().string() + ".bad"), file) << "the damaged file is kept whole";
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_TRUE(errors.saw(c.message));
    EXPECT_TRUE(errors.saw(save_path().string() + ".bad"));

    // Two writes: the progress the image was loaded with reaches the file, and the backup holds it too.
    for (uint32_t block = 1; block <= 2; ++block) {
        set_byte(kBuffer, uint8_t(0x30 + block));
        const uint64_t before = guestos::save_file_writes();
        eeprom(guestos::osEepromWrite_recomp, block);
        // Waiting inside the loop keeps the two changes from sharing a batch. The second write
        // then replaces a file that was itself just written, the step at which the backup could
        // lose the loaded progress.
        ASSERT_TRUE(wait_for_writes(before, 1));
    }
    const std::vector<uint8_t> written = read_file(save_path());
    ASSERT_EQ(written.size(), 512u);
    // Blocks 1 and 2 start at bytes 8 and 16, so byte 0 still shows what was loaded, and byte 16
    // holds 0x30 + 2.
    EXPECT_EQ(written[0], c.loaded);
    EXPECT_EQ(written[16], 0x32);
    const std::vector<uint8_t> kept = read_file(save_path().string() + ".bak");
    // The backup is now full size even in ShortWithShortBackup, where it started with 300 bytes.
    ASSERT_EQ(kept.size(), 512u);
    EXPECT_EQ(kept[0], c.loaded) << "the backup lost the progress";
    EXPECT_EQ(read_file(save_path().string() + ".bad"), file);
    EXPECT_EQ(errors.count(), 1u);
}

// One missing byte is enough for a file to count as damaged. A backup of 300 bytes is not whole
// either, so that row keeps the 100 bytes of the file. A longer file is loaded from its start even
// when a whole backup exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSave,
    ::testing::Values(DamagedCase{"EmptyWithBackup", 0, 512, 0x22, "its backup was loaded instead"},
                      DamagedCase{"OneByteShortWithBackup", 511, 512, 0x22, "its backup was loaded instead"},
                      DamagedCase{"ShortWithShortBackup", 100, 300, 0x11, "has no whole backup"},
                      DamagedCase{"Longer", 600, 512, 0x11, "its first bytes were loaded"},
                      DamagedCase{"ThreeTimesLonger", 1536, 0, 0x11, "its first bytes were loaded"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Saves, TwoHundredBlockWritesBecomeTwoFileWrites) {
    guestos::init_saves(folder, "game", 1);
    uint64_t before = guestos::save_file_writes();
    // A batch also ends when the writer hears of no change for its quiet time (10 ms). On a loaded
    // machine this loop can be held up that long between two writes: each such pause may add a write.
    uint32_t pauses = 0;
    auto previous_call = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 200; ++i) {
        const auto call = std::chrono::steady_clock::now();
        set_byte(kBuffer, static_cast<uint8_t>(i));
        eeprom(guestos::osEepromWrite_recomp, i % 64);
        // From the start of the previous call to the end of this one bounds the time between their
        // signals to the writer.
        pauses += std::chrono::steady_clock::now() - previous_call > std::chrono::milliseconds(1) ? 1 : 0;
        previous_call = call;
    }
    // 200 changes do not fit into one batch of 129, so at least two writes must come, for instance
    // 129 and 71.
    ASSERT_TRUE(wait_for_writes(before, 2));
    // Waits well past the quiet time, so that a surplus write would be in the count checked next.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(guestos::save_file_writes() - before, 2u + pauses) // batches of at most 129 changes
        << pauses << " pauses of the writing loop";
    EXPECT_EQ(read_file(save_path())[7 * 8], 199); // the last write to block 7 (199 % 64 == 7)
}

struct RangeCase {
    const char* name;
    uint32_t kind;
    GuestFunction* service;
    uint32_t block;
    uint32_t length;
};

class EepromRange : public Saves, public ::testing::WithParamInterface<RangeCase> {};

// A refused request has to return -1, report an error and leave both guest memory and the file
// alone. The loop below marks the buffer so that a read which went ahead would show.
TEST_P(EepromRange, OutOfRangeRequestIsReportedAndNotExecuted) {
    const RangeCase& c = GetParam();
    ErrorCapture errors;
    guestos::init_saves(folder, "game", c.kind);
    for (uint32_t i = 0; i < 64; ++i) {
        set_byte(kBuffer + i, 0xEE);
    }
    uint64_t before = guestos::save_file_writes();
    EXPECT_EQ(eeprom(c.service, c.block, c.length), -1);
    EXPECT_TRUE(errors.saw("out of range"));
    EXPECT_EQ(byte(kBuffer), 0xEE) << "a refused read wrote guest memory";
    // The writer runs on its own thread, so an unwanted write would not show at once. 30 ms is
    // longer than its quiet time of 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(guestos::save_file_writes(), before) << "a refused write reached the disk";
}

// Kind 1 holds 512 bytes, or blocks 0 to 63, so block 64 is the first one outside. The long
// requests start inside and run over the end: 63 * 8 + 16 = 520 is more than 512, and 255 * 8 + 16
// = 2056 is more than 2048.
INSTANTIATE_TEST_SUITE_P(
    Cases, EepromRange,
    ::testing::Values(RangeCase{"BlockPastA4KImage", 1, guestos::osEepromWrite_recomp, 64, 8},
                      RangeCase{"LongWritePastTheEnd", 1, guestos::osEepromLongWrite_recomp, 63, 16},
                      RangeCase{"HugeLongRead", 2, guestos::osEepromLongRead_recomp, 0, 0xFFFFFFFF},
                      RangeCase{"LongReadPast16KImage", 2, guestos::osEepromLongRead_recomp, 255, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveKinds, ProbeAndPermissionsFollowTheKind) {
    struct Row {
        uint32_t kind;
        size_t size;
        bool eeprom;
        bool window;
        uint32_t probe;
    };
    // Kinds 1 and 2 allow EEPROM only, kind 3 the save window only, and kind 5 both. Kind 4 has a
    // size but allows neither. The unknown kind 9 must behave like kind 0, with no save at all.
    const Row rows[] = {{0, 0, false, false, 0},    {1, 512, true, false, 1},     {2, 2048, true, false, 2},
                        {3, 32768, false, true, 0}, {4, 131072, false, false, 0}, {5, 131072, true, true, 2},
                        {9, 0, false, false, 0}};
    fs::path folder = fs::temp_directory_path() / ("guestos-kinds-" + std::to_string(::getpid()));
    for (const Row& r : rows) {
        guestos::init_saves(folder, "k", r.kind);
        // Kind 9 is not passed on to save_size; its row checks how init_saves and the three
        // queries treat it.
        EXPECT_EQ(guestos::save_size(r.kind > 5 ? 0 : r.kind), r.size) << r.kind;
        EXPECT_EQ(guestos::eeprom_allowed(), r.eeprom) << r.kind;
        EXPECT_EQ(guestos::save_window_allowed(), r.window) << r.kind;
        EXPECT_EQ(guestos::eeprom_probe_result(), r.probe) << r.kind;
    }
    // There is no fixture here to clean up, so the test does it in the same order: state first,
    // then folder.
    guestos::reset_saves();
    fs::remove_all(folder);
}

TEST_F(Saves, EepromWithAFlashSaveEndsTheProgram) {
    // This style runs the test again in a fresh process. A plain fork would copy just the calling
    // thread, which is unreliable in a program that also has a writer thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Kind 4 has a save but no EEPROM. Unlike an out-of-range block, which returns -1, this call
    // ends the process with code 1, and the message is looked for in its error output.
    EXPECT_EXIT(
        {
            guestos::init_saves(folder, "game", 4);
            // The dying process made this folder in SetUp and never reaches TearDown; the call ends it
            // before touching any file.
            fs::remove_all(folder);
            eeprom(guestos::osEepromWrite_recomp, 0);
        },
        ::testing::ExitedWithCode(1), "Attempted to use EEPROM saving with other save type");
}

TEST_F(Saves, FailedWriteKeepsFileBackupAndImage) {
    ErrorCapture errors;
    write_file(save_path(), std::vector<uint8_t>(512, 0x11));
    write_file(fs::path(save_path().string() + ".bak"), std::vector<uint8_t>(512, 0x22));
    guestos::init_saves(folder, "game", 1);
    // A folder where the temporary file must go makes every write fail (as a full disk would).
    fs::path temp = save_path().string() + ".temp";
    fs::create_directories(temp);
    set_byte(kBuffer, 0x77);
    eeprom(guestos::osEepromWrite_recomp, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The write happens on another thread, so the test polls for its error message rather than
    // expecting it right after the call.
    while (!errors.saw("Failed to write to the save file") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(errors.saw("Failed to write to the save file")) << "no failed write said in 30 s";
    // The file and its backup keep their own fill values, which shows that the failed write did
    // not move the file over the backup.
    EXPECT_EQ(read_file(save_path()), std::vector<uint8_t>(512, 0x11));
    EXPECT_EQ(read_file(save_path().string() + ".bak"), std::vector<uint8_t>(512, 0x22));
    EXPECT_EQ(eeprom(guestos::osEepromRead_recomp, 0), 0);
    EXPECT_EQ(byte(kBuffer), 0x77) << "the in-memory image lost the change";

    // Once the obstacle is gone the next change writes everything, the earlier change included.
    fs::remove_all(temp);
    uint64_t before = guestos::save_file_writes();
    set_byte(kBuffer, 0x77);
    eeprom(guestos::osEepromWrite_recomp, 1);
    ASSERT_TRUE(wait_for_writes(before, 1));
    std::vector<uint8_t> file = read_file(save_path());
    // Byte 0 belongs to the change whose write failed and byte 8 to block 1, changed just now.
    // Both are there because a write carries the whole image and not just the latest block.
    EXPECT_EQ(file[0], 0x77);
    EXPECT_EQ(file[8], 0x77);
}

TEST_F(Saves, AFullDiskIsNamedAsTheCauseAndLeavesNoTemporaryFile) {
    // A file system of 16 KiB can really be filled, so the error comes from the system itself.
    // Mounting needs rights that the test may lack, in which case it is skipped.
    velto_test::Tmpfs disk{folder / "saves", "size=16k"};
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    ErrorCapture errors;
    write_file(save_path(), std::vector<uint8_t>(512, 0x11));
    // The save is created and loaded while there is still room; the disk is filled afterwards.
    guestos::init_saves(folder, "game", 1);
    {
        std::ofstream filler(folder / "saves" / "filler", std::ios::binary);
        const std::vector<char> page(4096, 'x');
        // The flush hands each page to the file system at once, so the loop ends at the first page
        // that finds no room.
        while (filler.write(page.data(), std::streamsize(page.size())) && filler.flush()) {
        }
    }
    set_byte(kBuffer, 0x77);
    eeprom(guestos::osEepromWrite_recomp, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!errors.saw("Failed to write to the save file") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(errors.saw("Failed to write to the save file " + save_path().string() +
                           ": No space left on device."));
    EXPECT_FALSE(errors.saw("Dropbox")) << "a full disk is not a permission problem";
    // A partly written temporary file would go on taking up space on a disk that has none left.
    EXPECT_FALSE(fs::exists(save_path().string() + ".temp"));
    EXPECT_EQ(read_file(save_path()), std::vector<uint8_t>(512, 0x11));
    // Joins the writer while the disk is still full, so that its thread cannot write once the
    // filler is gone.
    guestos::join_save_writer();
    fs::remove(folder / "saves" / "filler");
}

TEST_F(Saves, SwitchLoadsTheNewFileIntoAZeroedImage) {
    write_file(save_path(), std::vector<uint8_t>(512, 0x33));
    // Ten bytes leave most of the image uncovered, so leftovers of the first save would show as
    // 0x33 from byte 10 on.
    write_file(folder / "saves" / "extra" / "second.bin", std::vector<uint8_t>(10, 0x44));
    guestos::init_saves(folder, "game", 1);
    ASSERT_TRUE(recomp::change_save_file("extra", "second"));
    EXPECT_EQ(recomp::get_save_file_path(), folder / "saves" / "extra" / "second.bin");
    eeprom(guestos::osEepromLongRead_recomp, 0, 512);
    for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(byte(kBuffer + i), i < 10 ? 0x44 : 0) << "byte " << i << " survived from the previous save";
    }
}

TEST_F(Saves, SwitchWritesPendingChangesToTheOldFileFirst) {
    guestos::init_saves(folder, "game", 1);
    set_byte(kBuffer, 0x99);
    eeprom(guestos::osEepromWrite_recomp, 2);
    ASSERT_TRUE(recomp::change_save_file("", "other"));
    // The file is read without a wait, so the switch must have finished the write before it
    // returned. Block 2 starts at byte 16.
    EXPECT_EQ(read_file(save_path())[16], 0x99);
}

TEST_F(Saves, SwitchNeverWaitsForAWriterThatIsNotRunning) {
    // Before the writer starts (no game yet) and after it ended: both switch at once.
    auto timed_switch = [](const std::string& name) {
        auto start = std::chrono::steady_clock::now();
        bool ok = recomp::change_save_file("", name);
        return std::make_pair(ok, std::chrono::steady_clock::now() - start);
    };
    // Runs ahead of init_saves, so in this test no writer has been started yet.
    auto [ok_before, took_before] = timed_switch("a");
    EXPECT_TRUE(ok_before);
    // Two seconds leave room for a slow machine but still expose a switch that waits for an answer
    // from a missing writer.
    EXPECT_LT(took_before, std::chrono::seconds(2));
    guestos::init_saves(folder, "game", 1);
    guestos::join_save_writer();
    auto [ok_after, took_after] = timed_switch("b");
    EXPECT_TRUE(ok_after);
    EXPECT_LT(took_after, std::chrono::seconds(2));
    EXPECT_EQ(recomp::get_save_file_path(), folder / "saves" / "b.bin");
}

TEST_F(Saves, NamesThatWouldLeaveTheSavesFolderAreRefused) {
    ErrorCapture errors;
    guestos::init_saves(folder, "game", 1);
    // Each pair is a subfolder and a file name, and one bad part is enough for a refusal. Refused
    // are dot names, slashes, backslashes, colons, control characters and an empty file name,
    // though an empty subfolder is allowed. The string with a zero byte is built with its length
    // of 5, since it would otherwise end at "nul".
    const std::pair<std::string, std::string> bad[] = {
        {"..", "x"},
        {"", ".."},
        {"a/b", "x"},
        {"", "../escape"},
        {"", "/etc/passwd"},
        {"mod\\x", "y"},
        {"", std::string("nul\0x", 5)},
        {"", "line\nbreak"},
        {"", ""},
        {".", "x"},
        {"", "c:evil"},
    };
    for (const auto& [sub, name] : bad) {
        EXPECT_FALSE(recomp::change_save_file(sub, name)) << sub << " / " << name;
    }
    // A refused switch leaves the current save file in place.
    EXPECT_EQ(recomp::get_save_file_path(), save_path());
    EXPECT_TRUE(errors.saw("must stay inside the saves folder"));
    // A dash and a space are allowed, so the check does not turn away ordinary names.
    EXPECT_TRUE(recomp::change_save_file("my-mod", "slot 1"));
}

} // namespace
