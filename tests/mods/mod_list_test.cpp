// "mods.json": reading with its fallbacks, writing byte-identical to Python's json module.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mods/mod_fixtures.h"
#include "mods/mod_list.h"

namespace {

using namespace recomp::mods;
using namespace mods_test;

// Checks how the mod list is read from and written to disk, each test in its own temporary folder.
// The reading cases form a table: a row gives the text of the main file and its backup, and the
// values expected afterwards. The writing tests compare the file byte for byte with what Python
// makes of the same data, so python3 must be on the path, and then check the backup and a write
// that fails.
struct ReadCase {
    const char* name;
    const char* file; // null: absent
    const char* backup;
    bool result;
    std::vector<std::string> enabled; // sorted
    std::vector<std::string> order;
    std::string game_mode;
};

class ReadModList : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadModList, Fallbacks) {
    const ReadCase& c = GetParam();
    TempDir dir;
    if (c.file != nullptr) {
        write_file(dir / "mods.json", c.file);
    }
    if (c.backup != nullptr) {
        write_file(dir / "mods.json.bak", c.backup);
    }
    // A value no file contains, so a row expecting "before" shows that the reader left the mode
    // alone, while "" shows that it was cleared.
    std::string game_mode = "before";
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    EXPECT_EQ(read_mod_list(dir / "mods.json", game_mode, enabled, order), c.result);
    // The set has no fixed order, so a sorted copy is compared; the mod order is compared as it
    // was read.
    std::vector<std::string> sorted(enabled.begin(), enabled.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.enabled);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(game_mode, c.game_mode);
}

const char* kGood = R"({"enabled_mods": ["b", "a"], "mod_order": ["b", "a", "c"], "latest_game_mode": "gm"})";

// The backup is used when the main file is missing or does not parse, which includes comments and
// numbers out of range. Valid JSON of the wrong shape still counts as read: "[1, 2]" gives true
// and changes nothing, although a good backup is there. One wrong element empties the whole list,
// so ["a", 1] does not keep "a". Row names become test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadModList,
    testing::Values(
        ReadCase{"absent", nullptr, nullptr, false, {}, {}, "before"},
        ReadCase{"good", kGood, nullptr, true, {"a", "b"}, {"b", "a", "c"}, "gm"},
        ReadCase{
            "cut_short_uses_backup", R"({"enabled_mods": [)", kGood, true, {"a", "b"}, {"b", "a", "c"}, "gm"},
        ReadCase{"missing_uses_backup", nullptr, kGood, true, {"a", "b"}, {"b", "a", "c"}, "gm"},
        ReadCase{"comment_uses_backup", R"({/* x */})", kGood, true, {"a", "b"}, {"b", "a", "c"}, "gm"},
        ReadCase{
            "huge_number_uses_backup", R"({"x": 1e999})", kGood, true, {"a", "b"}, {"b", "a", "c"}, "gm"},
        ReadCase{"both_bad", "{", "[", false, {}, {}, "before"},
        ReadCase{"array_no_backup", "[1, 2]", kGood, true, {}, {}, "before"},
        ReadCase{
            "trailing_text", R"({"mod_order": ["z"]} trailing junk)", nullptr, true, {}, {"z"}, "before"},
        ReadCase{"enabled_number", R"({"enabled_mods": ["a", 1]})", nullptr, true, {}, {}, "before"},
        ReadCase{"order_number", R"({"mod_order": ["a", 1]})", nullptr, true, {}, {}, "before"},
        ReadCase{"mode_number", R"({"latest_game_mode": 3})", nullptr, true, {}, {}, ""},
        ReadCase{"empty_file", "", kGood, true, {"a", "b"}, {"b", "a", "c"}, "gm"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReadStringList, KeepsListOnNonArray) {
    std::vector<std::string> list = {"keep"};
    EXPECT_FALSE(read_string_list(nlohmann::json(5), list));
    EXPECT_EQ(list, std::vector<std::string>{"keep"});
    EXPECT_TRUE(read_string_list(nlohmann::json::array(), list));
    EXPECT_TRUE(list.empty());
}

// Loads the file just written and dumps it again, so a match proves layout, key order and
// escaping. Lists keep the order of the input file, since sort_keys sorts object keys only; the
// unordered set may therefore be written in any order. The paths stand in single quotes and must
// not contain one. On failure the returned text cannot equal a JSON file, so the comparison fails.
std::string python_dump(const fs::path& in, const fs::path& out) {
    const std::string command =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
        "open(sys.argv[2], 'w', encoding='utf-8', newline='').write(json.dumps(d, "
        "indent=4, sort_keys=True, ensure_ascii=False))\" '" +
        in.string() + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return "python failed";
    }
    return read_file(out);
}

TEST(WriteModList, ByteIdenticalToPython) {
    TempDir dir;
    const std::vector<std::unordered_set<std::string>> enabled_sets = {
        {}, {"a", "b"}, {"\xc3\xa9t\xc3\xa9", "quote\"back\\slash", "ctl\x01\ttab\n", "\xe2\x80\xa8sep"}};
    const std::vector<std::vector<std::string>> orders = {{}, {"b", "a", "c"}, {"\xf0\x9f\x8e\xae", "\x7f"}};
    for (size_t i = 0; i < enabled_sets.size(); i++) {
        const fs::path path = dir / ("mods" + std::to_string(i) + ".json");
        // The mode is split into two literals because d and e are hex digits and would otherwise
        // be read as part of the \xb6 escape.
        ASSERT_TRUE(write_mod_list(path,
                                   i == 2 ? "m\xc3\xb6"
                                            "de"
                                          : "",
                                   enabled_sets[i], orders[i]));
        EXPECT_EQ(read_file(path), python_dump(path, dir / "python.json")) << i;
    }
    // Rewriting keeps the previous file as the backup.
    const fs::path path = dir / "mods1.json";
    const std::string first = read_file(path);
    ASSERT_TRUE(write_mod_list(path, "x", {}, {}));
    EXPECT_EQ(read_file(dir / "mods1.json.bak"), first);
    EXPECT_EQ(read_file(path), "{\n    \"enabled_mods\": [],\n    \"latest_game_mode\": \"x\",\n"
                               "    \"mod_order\": []\n}");
}

// The temporary file has to be opened before the backup or the list is touched. If the old list
// were moved to the backup first, "older" would be lost here even though nothing new was written.
TEST(WriteModList, FailedTempOpenKeepsFiles) {
    TempDir dir;
    const fs::path path = dir / "mods.json";
    write_file(path, "old");
    write_file(dir / "mods.json.bak", "older");
    fs::create_directories(dir / "mods.json.temp"); // a folder in the way of the temporary file
    EXPECT_FALSE(write_mod_list(path, "", {"a"}, {"a"}));
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(read_file(dir / "mods.json.bak"), "older");
}

} // namespace
