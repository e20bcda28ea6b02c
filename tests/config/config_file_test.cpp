// Configuration files: layout (checked against Python's json module), loading with the backup fallback,
// malformed and hostile content, and writes that fail part-way.
#include "config/backup_files.h"
#include "config/config.h"
#include "config/config_location.h"
#include "config/json_files.h"
#include "runtime/app_folder.h"

#include "config/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using recomp::config::Config;
using recomp::config::ConfigOption;
using recomp::config::ConfigOptionType;
using recomp::config::ConfigValueVariant;
using recomp::config::OptionChangeContext;
using velto_test::read_text;
using velto_test::TempFolder;
using velto_test::Tmpfs;
using velto_test::write_text;

// The values run against both the list order and the usual meaning: "Off" is 1 and "On" is 0. Code
// that confuses a choice's position, value or truth with one another gives a wrong result in the
// tests below.
const recomp::config::EnumValues kSwitch{{1, "Off", "Off"}, {0, "On", "On"}};

// A page with one option of each kind and encoding.
void add_sample_options(Config& config) {
    // The order of these calls fixes the option indexes: mode 0, whole 1, fine 2, flag 3, name 4.
    // The round-trip test depends on it, and many tests depend on the defaults: mode 1 ("Off"),
    // whole 3, fine 0.5, flag false and name "Pomki".
    config.add_enum_option("mode", "Mode", "", kSwitch, 1);
    // The range is -100 to 100 with a default of 3, and the value is written to JSON as an
    // integer; fine below keeps its fraction.
    config.add_number_option("whole", "Whole", "", -100, 100, 1, 0, false, 3);
    config.add_number_option("fine", "Fine", "", 0, 10, 0.1, 1, false, 0.5);
    config.add_bool_option("flag", "Flag", "", false);
    config.add_option(ConfigOption{"name", "Name", "", false, ConfigOptionType::String,
                                   recomp::config::ConfigOptionStringData{"Pomki"}});
}

// Points the app folder, from which pages derive their file paths, at a scratch folder for the
// length of one test. The setting lives outside the fixture, so the destructor clears it for
// whatever runs next, including after tests that point it at a mounted disk.
class ConfigFile : public ::testing::Test {
protected:
    // folder is declared last but is already built when this body runs, and it still exists while
    // the destructor's body runs.
    ConfigFile() { recomp::set_app_folder(folder.path()); }
    ~ConfigFile() override { recomp::set_app_folder({}); }

    // Gives a page with its defaults in memory and nothing on disk. Calling it again after a save
    // gives a second page that can learn the saved values only from the file.
    Config make_page() {
        Config config{"General", "general", false};
        add_sample_options(config);
        return config;
    }
    std::filesystem::path page_file() const { return folder / "general.json"; }

    // Loads the page while capturing what it reports.
    std::string load_reporting(Config& config, bool* result = nullptr) {
        ::testing::internal::CaptureStderr();
        // GoogleTest allows one stderr capture at a time, so a caller must not have one open
        // already. The result pointer is optional because some tests look only at the report.
        bool loaded = config.load();
        if (result != nullptr) {
            *result = loaded;
        }
        return ::testing::internal::GetCapturedStderr();
    }

    TempFolder folder;
};

TEST_F(ConfigFile, FirstStartWritesTheDefaultsWithoutABackup) {
    Config config = make_page();
    int saves = 0;
    int loads = 0;
    config.save_callback = [&] { saves++; };
    config.load_callback = [&] { loads++; };
    // On a first start there are no stored values to announce, so neither this callback nor
    // load_callback may run; the save callback runs once, for the defaults being written.
    config.add_option_change_callback("mode",
                                      [](auto, auto, auto) { FAIL() << "no Load callback on this path"; });
    EXPECT_TRUE(config.load());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(loads, 0);
    // Compares parsed documents, so this test does not depend on layout. The enum is stored by its
    // key: the default value 1 appears as "Off".
    EXPECT_EQ(
        nlohmann::json::parse(read_text(page_file())),
        (nlohmann::json{{"mode", "Off"}, {"whole", 3}, {"fine", 0.5}, {"flag", false}, {"name", "Pomki"}}));
    EXPECT_FALSE(std::filesystem::exists(recomp::backup_path_of(page_file())));
    EXPECT_FALSE(std::filesystem::exists(recomp::temp_path_of(page_file())));
}

TEST_F(ConfigFile, RoundTripCallsEveryLoadCallbackInIndexOrder) {
    {
        // All five values differ from their defaults, so a load that silently kept a default would
        // be caught. The block discards this page before the second one reads the file.
        Config config = make_page();
        config.set_option_value("mode", 0u);
        config.set_option_value("whole", -7.0);
        config.set_option_value("fine", 2.5);
        config.set_option_value("flag", true);
        config.set_option_value("name", std::string("Pomki-Velto ✓"));
        ASSERT_TRUE(config.save());
    }
    Config config = make_page();
    std::vector<std::string> seen;
    // Registered as name, mode, fine but expected as mode, fine, name: the calls follow option
    // indexes 0, 2 and 4, not the order of registration.
    for (const char* id : {"name", "mode", "fine"}) {
        config.add_option_change_callback(
            id, [&seen, id](ConfigValueVariant n, ConfigValueVariant o, OptionChangeContext c) {
                // During a load the new and old arguments are equal, so a callback cannot use
                // their difference to detect a loaded value; the context tells it instead.
                EXPECT_EQ(n, o);
                EXPECT_EQ(c, OptionChangeContext::Load);
                seen.push_back(id);
            });
    }
    int loads = 0;
    config.load_callback = [&] { loads++; };
    ASSERT_TRUE(config.load());
    EXPECT_EQ(seen, (std::vector<std::string>{"mode", "fine", "name"}));
    // load_callback runs once for the whole document, not once per option.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(config.get_option_value("mode"), ConfigValueVariant{0u});
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{-7.0});
    EXPECT_EQ(config.get_option_value("fine"), ConfigValueVariant{2.5});
    EXPECT_EQ(config.get_option_value("flag"), ConfigValueVariant{true});
    EXPECT_EQ(config.get_option_value("name"), ConfigValueVariant{std::string("Pomki-Velto ✓")});
}

TEST_F(ConfigFile, LoadingWithConfirmationFillsBothSidesAndEmptiesTheQueue) {
    write_text(folder / "graphics.json", R"({"res": "Original", "ds": "2x"})");
    // The last argument makes changes wait for confirmation, so the page keeps a temporary value
    // beside the confirmed one. A load has to set both, or the page would open with changes
    // pending.
    Config config{"Graphics", "graphics", true};
    config.add_enum_option("res", "", "", {{0, "Original"}, {2, "Auto"}}, 2);
    config.add_enum_option("ds", "", "", {{0, "Off"}, {2, "2x"}}, 0);
    // ds is disabled while res is 0. The default of res is 2, so the dependency can take effect
    // only through the loaded "Original". ds still takes its own stored value, 2, although it is
    // disabled.
    config.add_disable_dependency("ds", "res", {0u});
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("res"), ConfigValueVariant{0u});
    EXPECT_EQ(config.get_temp_option_value("ds"), ConfigValueVariant{2u});
    EXPECT_TRUE(config.is_option_disabled(1)) << "a loaded value disables its dependent";
    EXPECT_TRUE(config.update_queue.empty());
    EXPECT_FALSE(config.has_pending_changes());
}

// The files must be exactly what Python's json module writes for the same document.
std::string python_dump(const nlohmann::json& document, const std::filesystem::path& scratch) {
    write_text(scratch / "in.json", document.dump());
    const std::string command =
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
        "sys.stdout.write(json.dumps(d, indent=4, sort_keys=True, ensure_ascii=False))' " +
        (scratch / "in.json").string() + " > " + (scratch / "out.json").string();
    // Returns a marker instead of reading an output file that may be empty or partial, so a
    // missing python3 shows up by name in the failed comparison.
    if (std::system(command.c_str()) != 0) {
        return "<python3 failed>";
    }
    return read_text(scratch / "out.json");
}

TEST_F(ConfigFile, WrittenTextMatchesPythonJsonDumps) {
    TempFolder scratch;
    Config page = make_page();
    page.set_option_value("fine", 9.25);
    // Mixes characters that JSON must escape (backslash and tab) with accented, typographic and
    // Japanese ones that must stay as they are.
    page.set_option_value("name", std::string("Português “quoted” \\ tab\t ünï 日本"));
    ASSERT_TRUE(page.save());
    EXPECT_EQ(read_text(page_file()), python_dump(page.make_json(), scratch.path()));

    recomp::config::set_recomp_version_text("0.1.8");
    // Saving does not create this folder; SaveCallbackRunsEvenWhenTheFolderIsMissing shows the
    // save failing without it.
    std::filesystem::create_directories(folder / "mod_config");
    // A default-constructed Config that gets its id afterwards is stored as a mod's file, under
    // mod_config and with id and version members beside its values.
    Config mod;
    mod.set_id("author_mod");
    mod.set_mod_version("2.0.1-beta");
    add_sample_options(mod);
    ASSERT_TRUE(mod.save());
    const std::string text = read_text(folder / "mod_config" / "author_mod.json");
    EXPECT_EQ(text, python_dump(mod.make_json(), scratch.path()));
    EXPECT_EQ(nlohmann::json::parse(text).at("recomp_version"), "0.1.8");
    EXPECT_EQ(nlohmann::json::parse(text).at("mod_version"), "2.0.1-beta");
    EXPECT_EQ(nlohmann::json::parse(text).at("mod_id"), "author_mod");
    EXPECT_EQ(text.back(), '}') << "no line break after the last brace";
}

TEST_F(ConfigFile, EncodingByKind) {
    Config config = make_page();
    struct Case {
        const char* id;
        ConfigValueVariant value;
        nlohmann::json stored; // null: left out
    };
    // Whole numbers are cut toward zero, so -2.9 gives -2 and not -3, and are then limited to the
    // 32-bit range. The option's own range is not applied here: 1e12 becomes INT32_MAX, not 100.
    // The enum value 5 matches no choice, so its key is left out rather than written as a number.
    for (const Case& c : {Case{"whole", 2.9, 2}, Case{"whole", -2.9, -2}, Case{"whole", 1e12, INT32_MAX},
                          Case{"whole", -1e12, INT32_MIN}, Case{"fine", 2.9, 2.9}, Case{"mode", 0u, "On"},
                          Case{"mode", 5u, nullptr}}) {
        config.set_option_value(c.id, c.value);
        const nlohmann::json values = config.make_values_json();
        if (c.stored.is_null()) {
            EXPECT_FALSE(values.contains(c.id)) << c.id;
        } else {
            EXPECT_EQ(values.at(c.id), c.stored) << c.id;
            // The JSON library treats 2 and 2.0 as equal, so the number's kind needs a check of
            // its own.
            EXPECT_EQ(values.at(c.id).is_number_integer(), c.stored.is_number_integer()) << c.id;
        }
    }
    // A custom writer replaces the built-in encoding. fine still holds 2.9 from the loop, so 29.0
    // is written.
    config.set_value_json_writer("fine",
                                 [](const ConfigValueVariant& v) { return std::get<double>(v) * 10; });
    EXPECT_EQ(config.make_values_json().at("fine"), 29.0);
}

TEST_F(ConfigFile, KeysLoadIgnoringCaseAndAreWrittenCanonically) {
    // Lower-case "on" must still find the choice "On", which is value 0. The default is 1, so a
    // failed match would show.
    write_text(page_file(), R"({"mode": "on", "stale_key": 1})");
    Config config = make_page();
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("mode"), ConfigValueVariant{0u});
    // Saving builds the document from the page's options instead of editing the old text, which
    // restores the spelling "On" and drops the stale key.
    ASSERT_TRUE(config.save());
    const auto written = nlohmann::json::parse(read_text(page_file()));
    EXPECT_EQ(written.at("mode"), "On");
    EXPECT_FALSE(written.contains("stale_key")) << "keys that name no option are dropped";
}

TEST_F(ConfigFile, ADamagedFileFallsBackToItsBackup) {
    struct Case {
        const char* name;
        const char* main;
    };
    // The first two texts do not parse. The other four are valid JSON but not objects, and must
    // count as damaged in the same way, without an exception.
    for (Case c : {Case{"truncated", R"({"whole": 5, "fla)"}, Case{"empty", ""}, Case{"array", "[1, 2]"},
                   Case{"number", "42"}, Case{"string", "\"general\""}, Case{"null", "null"}}) {
        write_text(page_file(), c.main);
        write_text(recomp::backup_path_of(page_file()), R"({"whole": 9})");
        Config config = make_page();
        ASSERT_NO_THROW(config.load()) << c.name;
        // 9 can come only from the backup, since the default is 3 and the truncated text holds 5.
        EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{9.0}) << c.name;
        EXPECT_EQ(read_text(page_file()), c.main)
            << c.name << ": the damaged file stays until the next write";
    }
}

TEST_F(ConfigFile, ADamagedFileWithoutAUsableBackupKeepsTheDefaultsAndSaysSo) {
    for (const char* main : {R"({"whole": 5,)", "[]", "true"}) {
        write_text(page_file(), main);
        // The backup parses but is not an object, so neither copy is usable. Both files are
        // written again on each pass because the load below changes them.
        write_text(recomp::backup_path_of(page_file()), "[\"not an object\"]");
        Config config = make_page();
        bool loaded = false;
        const std::string report = load_reporting(config, &loaded);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{3.0}) << main;
        EXPECT_NE(report.find("using the defaults"), std::string::npos) << report;
        // Unlike a load rescued by the backup, this one saves at once. The save moves the damaged
        // main text into the backup's place, overwriting the unusable backup, so the user's text
        // can still be recovered by hand.
        EXPECT_EQ(nlohmann::json::parse(read_text(page_file())).at("whole"), 3) << "the defaults are written";
        EXPECT_EQ(read_text(recomp::backup_path_of(page_file())), main)
            << "the damaged text is kept as backup";
    }
}

TEST_F(ConfigFile, AFileThatHoldsAValueFollowedByTextLoadsTheValue) {
    // No backup exists here, so 42 must come from the main file: parsing stops after the first
    // complete value.
    write_text(page_file(), R"({"whole": 42} trailing words)");
    Config config = make_page();
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{42.0});
}

TEST_F(ConfigFile, MembersOfTheWrongKindKeepTheirDefaultsAndAreReported) {
    // Each member is a near miss that must not be converted: 0 is a valid value for mode but not a
    // key, and 1 is not a boolean. For whole, converting "3" would also give the default 3, so the
    // search of the report is what proves the refusal.
    write_text(page_file(), R"({"mode": 0, "whole": "3", "fine": true, "flag": 1, "name": ["x"]})");
    Config config = make_page();
    bool loaded = false;
    const std::string report = load_reporting(config, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(config.get_option_value("mode"), ConfigValueVariant{1u});
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{3.0});
    EXPECT_EQ(config.get_option_value("fine"), ConfigValueVariant{0.5});
    EXPECT_EQ(config.get_option_value("flag"), ConfigValueVariant{false});
    EXPECT_EQ(config.get_option_value("name"), ConfigValueVariant{std::string("Pomki")});
    for (const char* id : {"\"mode\"", "\"whole\"", "\"fine\"", "\"flag\"", "\"name\""}) {
        EXPECT_NE(report.find(id), std::string::npos) << id << " in: " << report;
    }
}

TEST_F(ConfigFile, UnknownChoiceKeysAndOutOfRangeNumbersAreMendedAndReported) {
    // The unknown key falls back to the default 1, while numbers go to the nearest limit: 1e300
    // becomes 100 and -4 becomes 0. Loading thus applies the option's range, which
    // set_option_value does not.
    write_text(page_file(), R"({"mode": "Sideways", "whole": 1e300, "fine": -4})");
    Config config = make_page();
    const std::string report = load_reporting(config);
    EXPECT_EQ(config.get_option_value("mode"), ConfigValueVariant{1u});
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{100.0});
    EXPECT_EQ(config.get_option_value("fine"), ConfigValueVariant{0.0});
    EXPECT_NE(report.find("Sideways"), std::string::npos) << report;
    EXPECT_NE(report.find("\"whole\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"fine\""), std::string::npos) << report;
    ASSERT_TRUE(config.save());
    EXPECT_EQ(nlohmann::json::parse(read_text(page_file())).at("whole"), 100);
}

TEST_F(ConfigFile, AReaderThatThrowsLeavesTheDefault) {
    write_text(page_file(), R"({"whole": "text", "fine": 4})");
    Config config = make_page();
    // Like the downsampling reader of the graphics page: the JSON library's conversion throws on a string.
    config.set_value_json_reader("whole",
                                 [](const nlohmann::json& e) { return ConfigValueVariant{e.get<double>()}; });
    // fine comes after whole in index order, so reading 4 / 2 = 2 shows that the exception stops
    // one option and not the rest of the load.
    config.set_value_json_reader(
        "fine", [](const nlohmann::json& e) { return ConfigValueVariant{e.get<double>() / 2}; });
    const std::string report = load_reporting(config);
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{3.0});
    EXPECT_EQ(config.get_option_value("fine"), ConfigValueVariant{2.0});
    EXPECT_NE(report.find("\"whole\""), std::string::npos) << report;
}

TEST_F(ConfigFile, ARefusedDocumentChangesNothing) {
    write_text(page_file(), R"({"whole": 50})");
    Config config = make_page();
    // 7 differs from both the file's 50 and the default 3, so the last check rules out a partial
    // load as well as a reset to defaults.
    config.set_option_value("whole", 7.0);
    // The predicate sees the parsed document before any value is applied; returning false makes
    // load return false.
    EXPECT_FALSE(config.load([](nlohmann::json& document) { return document.contains("mod_id"); }));
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{7.0});
}

// Adds the folder for mod files. The base constructor runs first, so the scratch folder is already
// the app folder when this one is created.
class ModConfigFile : public ConfigFile {
protected:
    ModConfigFile() { std::filesystem::create_directories(folder / "mod_config"); }
    Config make_mod(const std::string& id) {
        Config mod;
        mod.set_id(id);
        mod.set_mod_version("1.0.0");
        add_sample_options(mod);
        return mod;
    }
};

TEST_F(ModConfigFile, ValuesLiveUnderStorageAndAMissingFileWritesNothing) {
    Config mod = make_mod("author_mod");
    ASSERT_TRUE(mod.load());
    // A page writes its defaults when its file is missing; a mod loads successfully but leaves the
    // disk untouched.
    EXPECT_FALSE(std::filesystem::exists(folder / "mod_config" / "author_mod.json"));

    write_text(folder / "mod_config" / "author_mod.json",
               R"({"mod_id": "author_mod", "storage": {"whole": 12, "mode": "On"}})");
    ASSERT_TRUE(mod.load());
    EXPECT_EQ(mod.get_option_value("whole"), ConfigValueVariant{12.0});
    EXPECT_EQ(mod.get_option_value("mode"), ConfigValueVariant{0u});

    write_text(folder / "mod_config" / "author_mod.json", R"({"mod_id": "author_mod"})");
    // Needs a new Config, because mod still holds 12 from the load above and could not show that
    // absent storage leaves the default 3.
    Config fresh = make_mod("author_mod");
    ASSERT_TRUE(fresh.load());
    EXPECT_EQ(fresh.get_option_value("whole"), ConfigValueVariant{3.0}) << "absent storage counts as empty";
}

TEST_F(ModConfigFile, IdsThatWouldLeaveTheModConfigFolderNameNoFile) {
    // A decoy placed where "../escape" would lead from mod_config. Its 99 would appear in the
    // loaded value if the id were followed, and would be overwritten by the 5 saved below.
    write_text(folder / "escape.json", R"({"mod_id": "../escape", "storage": {"whole": 99}})");
    // Covers a parent step, a subfolder, the backslash form, an empty id and an absolute path.
    // Each gives an empty file path: load then succeeds with the defaults, while save fails and
    // the reason is reported.
    for (const char* id : {"../escape", "sub/dir", "..\\escape", "", "/tmp/absolute"}) {
        Config mod = make_mod(id);
        EXPECT_TRUE(mod.get_file_path().empty()) << id;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(mod.load()) << id;
        EXPECT_EQ(mod.get_option_value("whole"), ConfigValueVariant{3.0}) << id;
        mod.set_option_value("whole", 5.0);
        EXPECT_FALSE(mod.save()) << id;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot name a file"), std::string::npos);
    }
    EXPECT_EQ(nlohmann::json::parse(read_text(folder / "escape.json")).at("storage").at("whole"), 99);
    EXPECT_FALSE(std::filesystem::exists(folder / "sub"));
    std::vector<std::filesystem::path> written;
    // Walks the whole scratch tree, so a file created under an unexpected name is found too; the
    // decoy must be the only one.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (entry.is_regular_file()) {
            written.push_back(entry.path());
        }
    }
    EXPECT_EQ(written, std::vector<std::filesystem::path>{folder / "escape.json"});
}

TEST_F(ModConfigFile, SaveCallbackRunsEvenWhenTheFolderIsMissing) {
    // This form of remove deletes only an empty folder, which holds here because nothing has been
    // saved yet.
    std::filesystem::remove(folder / "mod_config");
    Config mod = make_mod("author_mod");
    int saves = 0;
    mod.save_callback = [&] { saves++; };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mod.save());
    testing::internal::GetCapturedStderr();
    // The callback runs even though save returned false, so it must not be taken as proof that the
    // file was written.
    EXPECT_EQ(saves, 1);
}

TEST_F(ConfigFile, AFullDiskKeepsThePreviousFileAndBackupReadable) {
    Tmpfs disk{folder / "disk", "size=16k"};
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    // From here page_file() no longer names the page's file, so the checks below build the path on
    // the mounted disk themselves.
    recomp::set_app_folder(folder / "disk");
    Config config = make_page();
    config.set_option_value("name", std::string("first"));
    ASSERT_TRUE(config.save());
    config.set_option_value("name", std::string("second"));
    ASSERT_TRUE(config.save());

    config.set_option_value("name", std::string(64 * 1024, 'x')); // larger than the disk
    testing::internal::CaptureStderr();
    // The failed save must leave both generations as they were: "second" in the file and "first"
    // in the backup.
    EXPECT_FALSE(config.save());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be written"), std::string::npos);

    const std::filesystem::path file = folder / "disk" / "general.json";
    EXPECT_EQ(nlohmann::json::parse(read_text(file)).at("name"), "second");
    EXPECT_EQ(nlohmann::json::parse(read_text(recomp::backup_path_of(file))).at("name"), "first");
    // config still holds the oversized name in memory, so a new page is needed to show what a
    // restart would read.
    Config reread = make_page();
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.get_option_value("name"), ConfigValueVariant{std::string("second")});
}

TEST_F(ConfigFile, AReadOnlyFolderStillLoadsAndReportsTheFailedWrite) {
    Tmpfs disk{folder / "ro", "size=64k"};
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    // Written before the mount becomes read-only, and with 8 instead of the default 3, so that the
    // load is seen to read it.
    write_text(folder / "ro" / "general.json", R"({"whole": 8})");
    ASSERT_TRUE(disk.make_read_only());
    recomp::set_app_folder(folder / "ro");

    Config config = make_page();
    // Loading a usable file must not depend on being able to write; the refusal appears only at
    // the explicit save, and the file still holds 8.
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant{8.0});
    config.set_option_value("whole", 9.0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.save());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be written"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(read_text(folder / "ro" / "general.json")).at("whole"), 8);
}

} // namespace
