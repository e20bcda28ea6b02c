/*
 * Checks how a file is replaced through a temporary file while one earlier version stays as its
 * backup, and how readers choose between the two copies. The fixture tests make real writes in a
 * scratch folder, then look at the file, its backup and its temporary file separately. Two of them
 * mount a small tmpfs so that a write fails for lack of space or on a read-only mount, and skip
 * where mounting is refused. The parameterized suite covers the JSON reader, which also falls back
 * when the file opens but its text does not parse.
 */
#include "config/backup_files.h"
#include "config/json_files.h"

#include "config/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velto_test::read_text;
using velto_test::TempFolder;
using velto_test::Tmpfs;
using velto_test::write_text;

class BackupFiles : public ::testing::Test {
protected:
    TempFolder folder;
    // Built from folder, so it must stay declared after it: members are initialised in declaration
    // order.
    std::filesystem::path file = folder / "save.bin";
};

TEST_F(BackupFiles, EachWriteKeepsThePreviousFileAsBackup) {
    ASSERT_TRUE(recomp::write_file_with_backup(file, "first"));
    EXPECT_EQ(read_text(file), "first");
    EXPECT_FALSE(std::filesystem::exists(recomp::backup_path_of(file)))
        << "a first write has nothing to back up";

    // Three writes show that a single generation is kept: "third" is the file, "second" the
    // backup, and "first" is gone.
    ASSERT_TRUE(recomp::write_file_with_backup(file, "second"));
    ASSERT_TRUE(recomp::write_file_with_backup(file, "third"));
    EXPECT_EQ(read_text(file), "third");
    EXPECT_EQ(read_text(recomp::backup_path_of(file)), "second");
    EXPECT_FALSE(std::filesystem::exists(recomp::temp_path_of(file)));
    EXPECT_FALSE(std::filesystem::exists(folder / "save.bin.bak.temp"));
}

TEST_F(BackupFiles, TheStreamHelpersWriteThroughTheTemporaryFile) {
    write_text(file, "old");
    {
        // The inner block closes the stream before the checks, so buffered bytes have reached the
        // temporary file when it is read.
        std::ofstream out = recomp::open_temp_output(file, std::ios::binary);
        ASSERT_TRUE(out.good());
        // The length is explicit because the text starts with a zero byte, where a plain C string
        // would end: two control bytes and six letters make 8.
        out << std::string("\0\1binary", 8);
    }
    EXPECT_EQ(read_text(recomp::temp_path_of(file)), std::string("\0\1binary", 8));
    EXPECT_EQ(read_text(file), "old") << "nothing replaces the file before it is finalized";
    ASSERT_TRUE(recomp::finalize_temp_output(file));
    EXPECT_EQ(read_text(file), std::string("\0\1binary", 8));
    EXPECT_EQ(read_text(recomp::backup_path_of(file)), "old");

    // Reads the backup directly, although the main file exists and could be opened.
    std::ifstream in = recomp::open_backup_input(file, std::ios::binary);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
}

TEST_F(BackupFiles, InputFallsBackToTheBackupOnlyWhenTheFileCannotBeOpened) {
    write_text(recomp::backup_path_of(file), "backup");
    std::string text;
    recomp::open_input_with_backup(file) >> text;
    EXPECT_EQ(text, "backup");

    write_text(file, "main");
    // Extraction replaces what text held, and the backup still exists, so "main" shows that the
    // main file takes precedence.
    recomp::open_input_with_backup(file) >> text;
    EXPECT_EQ(text, "main");
}

// If finalizing moved the file into the backup before it noticed that there was no temporary file,
// both final comparisons would fail.
TEST_F(BackupFiles, FinalizeWithoutATemporaryFileChangesNothing) {
    write_text(file, "main");
    write_text(recomp::backup_path_of(file), "backup");
    EXPECT_FALSE(recomp::finalize_temp_output(file));
    EXPECT_EQ(read_text(file), "main");
    EXPECT_EQ(read_text(recomp::backup_path_of(file)), "backup");
}

TEST_F(BackupFiles, ALeftoverTemporaryFileFromAKilledWriterIsHarmless) {
    ASSERT_TRUE(recomp::write_file_with_backup(file, "good"));
    write_text(recomp::temp_path_of(file), "half-writ"); // the writer died before finalizing
    std::string text;
    recomp::open_input_with_backup(file) >> text;
    EXPECT_EQ(text, "good");
    // The next write must replace the leftover text, and the backup must take the last finished
    // file, not the half-written one.
    ASSERT_TRUE(recomp::write_file_with_backup(file, "next"));
    EXPECT_EQ(read_text(file), "next");
    EXPECT_EQ(read_text(recomp::backup_path_of(file)), "good");
}

TEST_F(BackupFiles, AFullDiskMidWriteKeepsTheFileAndItsBackup) {
    // With 4 KiB pages, three 3000-byte files (main, backup and temporary) fit in 16 KiB, while
    // the 64 KiB text below cannot.
    Tmpfs disk{folder / "disk", "size=16k"};
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    const std::filesystem::path small = folder / "disk" / "save.bin";
    ASSERT_TRUE(recomp::write_file_with_backup(small, std::string(3000, 'a')));
    ASSERT_TRUE(recomp::write_file_with_backup(small, std::string(3000, 'b')));

    // The old backup must survive too, so the files may not be rotated until the new text is
    // completely written.
    EXPECT_FALSE(recomp::write_file_with_backup(small, std::string(64 * 1024, 'c')));
    EXPECT_EQ(read_text(small), std::string(3000, 'b'));
    EXPECT_EQ(read_text(recomp::backup_path_of(small)), std::string(3000, 'a'));
    EXPECT_FALSE(std::filesystem::exists(recomp::temp_path_of(small))) << "the partial text is removed";

    // The space comes back, and so do writes.
    ASSERT_TRUE(recomp::write_file_with_backup(small, std::string(3000, 'd')));
    // The backup is 'b', the last text that was written successfully; the failed 'c' left no trace
    // in the sequence.
    EXPECT_EQ(read_text(recomp::backup_path_of(small)), std::string(3000, 'b'));
}

TEST_F(BackupFiles, AReadOnlyFolderRefusesTheWriteAndKeepsTheFiles) {
    Tmpfs disk{folder / "ro", "size=64k"};
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    const std::filesystem::path locked = folder / "ro" / "controls.json";
    ASSERT_TRUE(recomp::save_json_with_backup(locked, {{"a", 1}}));
    ASSERT_TRUE(recomp::save_json_with_backup(locked, {{"a", 2}}));
    // Made read-only after two saves, so that both the file and its backup exist when the third
    // save is refused.
    ASSERT_TRUE(disk.make_read_only());

    EXPECT_FALSE(recomp::save_json_with_backup(locked, {{"a", 3}}));
    nlohmann::json document;
    ASSERT_TRUE(recomp::read_json_with_backup(locked, document));
    EXPECT_EQ(document, (nlohmann::json{{"a", 2}}));
    EXPECT_EQ(read_text(recomp::backup_path_of(locked)), recomp::json_text({{"a", 1}}));
}

// One row of the reader table; expected_a is checked only when readable is true, so the unreadable
// rows carry a filler 0.
struct JsonReadCase {
    const char* name;
    const char* main;   // nullptr: no main file
    const char* backup; // nullptr: no backup file
    bool readable;
    int expected_a;
};

class JsonReadWithBackup : public ::testing::TestWithParam<JsonReadCase> {};

TEST_P(JsonReadWithBackup, FallsBackWhenTheFileCannotBeOpenedOrParsed) {
    const JsonReadCase& c = GetParam();
    // Each case gets its own folder, so a file from one row cannot serve as the fallback of
    // another.
    TempFolder folder;
    const std::filesystem::path file = folder / "mods.json";
    if (c.main != nullptr) {
        write_text(file, c.main);
    }
    if (c.backup != nullptr) {
        write_text(recomp::backup_path_of(file), c.backup);
    }
    nlohmann::json document;
    ASSERT_EQ(recomp::read_json_with_backup(file, document), c.readable);
    if (c.readable) {
        EXPECT_EQ(document.at("a"), c.expected_a);
    }
}

// The main file holds 1 and the backup 2, so the value read tells which was used. A comment makes
// the main text unparsable, while text after a complete value is ignored. The row names become
// test names, which is why they use only letters and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReadWithBackup,
    ::testing::Values(JsonReadCase{"good_main", R"({"a": 1})", R"({"a": 2})", true, 1},
                      JsonReadCase{"missing_main", nullptr, R"({"a": 2})", true, 2},
                      JsonReadCase{"truncated_main", R"({"a": 1, "b": [tr)", R"({"a": 2})", true, 2},
                      JsonReadCase{"empty_main", "", R"({"a": 2})", true, 2},
                      JsonReadCase{"comment_refused", "// note\n{\"a\": 1}", R"({"a": 2})", true, 2},
                      JsonReadCase{"trailing_text_ignored", R"({"a": 1} garbage)", nullptr, true, 1},
                      JsonReadCase{"both_broken", "{", "[", false, 0},
                      JsonReadCase{"neither_present", nullptr, nullptr, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
