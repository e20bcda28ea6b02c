// The replacement database: reading defaults and odd values, rule resolution, the written text
// (equal to what Python's json module writes) and the save that never leaves a pack without one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "renderer/packs/pack_test_support.h"
#include "renderer/packs/replacement_database.h"

namespace RO64::test {
namespace {

// Databases are read from JSON text with parse, which reports a failed read as a test failure, and
// are then queried, changed, written with toText or saved to a folder. Reading normalises what it
// takes in: old keys, backslashes and configuration versions come out in the current form.
// Expectations on the written text therefore differ from the input on purpose. The save test runs
// its steps in order on one scratch folder, each building on the files left by the step before.
ReplacementDatabase parse(const std::string& text) {
    ReplacementDatabase database;
    std::string error;
    EXPECT_TRUE(readReplacementDatabase(text, database, error)) << error;
    return database;
}

TEST(ReplacementDatabaseTest, ReadingFillsDefaultsByVersion) {
    struct Case {
        const char* text;
        ReplacementOperation operation;
        ReplacementShift shift;
        uint32_t hashVersion;
    };
    // An absent configuration gives the current defaults, while one without a version is treated
    // as old: shift None and hash version 1. Version 3.9 counts as 3 and so gets shift Half.
    // Numbers and booleans are accepted as a hash version, with 4.7 cut to 4. An operation that is
    // present but not recognised, such as "STREAM" in capitals or null, becomes Preload, whereas a
    // missing one becomes Stream.
    const Case cases[] = {
        {R"({})", ReplacementOperation::Stream, ReplacementShift::Half, 5},
        {R"({"configuration": {}})", ReplacementOperation::Stream, ReplacementShift::None, 1},
        {R"({"configuration": {"configurationVersion": 2}})", ReplacementOperation::Stream,
         ReplacementShift::None, 1},
        {R"({"configuration": {"configurationVersion": 3.9}})", ReplacementOperation::Stream,
         ReplacementShift::Half, 1},
        {R"({"configuration": {"defaultOperation": "STREAM", "defaultShift": 1, "hashVersion": true}})",
         ReplacementOperation::Preload, ReplacementShift::None, 1},
        {R"({"configuration": {"defaultOperation": null, "hashVersion": 4.7, "unknown": [1]}})",
         ReplacementOperation::Preload, ReplacementShift::None, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ReplacementDatabase database = parse(c.text);
        EXPECT_EQ(database.config.defaultOperation, c.operation);
        EXPECT_EQ(database.config.defaultShift, c.shift);
        EXPECT_EQ(database.config.hashVersion, c.hashVersion);
        // Whatever version was read, the database in memory is in the current one.
        EXPECT_EQ(database.config.configurationVersion, 3u);
    }
}

TEST(ReplacementDatabaseTest, WrongTypesFailTheWholeFile) {
    // Unlike an unknown word for an operation, a value of the wrong JSON type is an error. The
    // string "5" fails as a hash version although true and 4.7 pass.
    const char* texts[] = {
        "[]",
        "{",
        R"({"textures": {}})",
        R"({"textures": [1]})",
        R"({"textures": [{"path": 3}]})",
        R"({"configuration": {"hashVersion": "5"}})",
        R"({"extraFiles": [null]})",
        R"({"operationFilters": [{"wildcard": []}]})",
        R"({"textures": [{"hashes": {"ro64": 1}}]})",
    };
    for (const char* text : texts) {
        ReplacementDatabase database;
        std::string error;
        EXPECT_FALSE(readReplacementDatabase(text, database, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ReplacementDatabaseTest, EntriesLookupsAndRules) {
    ReplacementDatabase database = parse(R"({
        "textures": [
            {"path": "a", "hashes": {"ro64v1": "00000000000000aa"}},
            {"path": "first", "hashes": {"ro64": "00000000000000bb"}},
            {"path": "second", "hashes": {"ro64": "00000000000000BB", "ro64v1": "1"}},
            {"path": "nohash"}
        ],
        "operationFilters": [{"wildcard": "*", "operation": "stall"}, {"wildcard": "ui\\*", "operation": "preload"}],
        "shiftFilters": [{"wildcard": "a?c"}]
    })");
    // With no "ro64" hash, the older "ro64v1" key identifies the texture.
    EXPECT_EQ(database.getReplacement(0xaa).path, "a");
    // Hashes are compared as numbers, so "bb" and "BB" are the same key and the later entry wins.
    // The earlier one stays in the list, which is why the size below is still 4.
    EXPECT_EQ(database.getReplacement(0xbb).path, "second");
    // The entry without hashes must not be found under 0, the value that an empty hash string
    // converts to.
    EXPECT_EQ(database.getReplacement(0).path, "");
    EXPECT_EQ(database.textures.size(), 4u);

    // Both rules match this path and the last match wins, so a general rule belongs before its
    // exceptions. The pattern was given as ui\* and matches because reading turns the backslash
    // into a slash.
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Auto),
              ReplacementOperation::Preload);
    EXPECT_EQ(database.resolveOperation("b.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    // Rules apply only to Auto; an operation set on the texture itself stands.
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Stream),
              ReplacementOperation::Stream);
    std::swap(database.operationFilters[0], database.operationFilters[1]);
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    EXPECT_EQ(database.resolveShift("abc", ReplacementShift::Auto), ReplacementShift::Half);
    database.config.defaultShift = ReplacementShift::None;
    // The "?" needs exactly one character, so "ac" matches no rule and gets the default just
    // changed.
    EXPECT_EQ(database.resolveShift("ac", ReplacementShift::Auto), ReplacementShift::None);

    ReplacementTexture replaced;
    replaced.path = "third";
    replaced.hashes.ro64 = "00000000000000bb";
    // The return value is the index of the entry. Hash bb is already indexed to entry 2, which is
    // replaced in place; the unknown cc below is appended as entry 4.
    EXPECT_EQ(database.addReplacement(replaced), 2u);
    replaced.hashes.ro64 = "00000000000000cc";
    EXPECT_EQ(database.addReplacement(replaced), 4u);
    EXPECT_EQ(database.getReplacement(0xcc).path, "third");
}

TEST(ReplacementDatabaseTest, WildcardsAndNameHelpers) {
    struct Case {
        const char* path;
        const char* pattern;
        bool matches;
    };
    // Matching is case sensitive, "*" may match nothing and also crosses slashes. For "abcbd" with
    // "a*bd" the first "b" is a false start: the matcher must go back and let "*" take "bc".
    const Case cases[] = {
        {"a.png", "*.png", true}, {"a.PNG", "*.png", false}, {"abc", "a?c", true},
        {"ac", "a?c", false},     {"", "**", true},          {"", "", true},
        {"", "?", false},         {"x", "", false},          {"ui/a/b.png", "ui/*", true},
        {"aXbXc", "a*b*c", true}, {"abcbd", "a*bd", true},   {"ab", "a*b*c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesWildcard(c.path, c.pattern), c.matches) << c.path << " ~ " << c.pattern;
    }
    // Here case does not matter, and only the last extension counts, so "a.dds.bak" is left whole.
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("Tex/A.PNG"), "Tex/A");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("a.dds.bak"), "a.dds.bak");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension(".dds"), "");
    EXPECT_EQ(ReplacementDatabase::stringToHash(""), 0u);
    // Leading space, a 0x prefix and trailing text are tolerated. The 17 digits of the next value
    // overflow 64 bits and give the largest value instead of wrapping.
    EXPECT_EQ(ReplacementDatabase::stringToHash(" 0x1F zz"), 0x1fu);
    EXPECT_EQ(ReplacementDatabase::stringToHash("1ffffffffffffffff"), ~uint64_t(0));
    EXPECT_EQ(ReplacementDatabase::hashToString(31), "000000000000001f");
}

// The text must be byte for byte what json.dumps(indent=4, sort_keys=True, ensure_ascii=False)
// plus a newline gives for the same value.
TEST(ReplacementDatabaseTest, WrittenTextEqualsPythonsJsonDump) {
    // The strings cover each kind of escape: quotes, backslash, tab, control characters below
    // 0x20, and 0x7f and U+2028, which Python leaves as they are.
    ReplacementDatabase database = parse(R"({
        "configuration": {"configurationVersion": 1, "autoPath": "rice", "defaultOperation": "auto"},
        "textures": [
            {"path": "tex/grün \"quoted\" \\ tab\t", "hashes": {"ro64v1": "00000000000000aa"}, "shift": "half"},
            {"path": "", "hashes": {"rice": "1a2b3c4d#0#2"}, "operation": "preload", "shift": "auto"},
            {"path": "ctl\u0001\u001f\u007f\u2028"}
        ],
        "shiftFilters": [{"wildcard": "ui\\*.png", "shift": "none"}],
        "extraFiles": ["notes.txt", "日本"]
    })");
    std::string text = database.toText();
    ScratchFolder scratch;
    writeFile(scratch / "ours.json", text);
    // Python loads our own text and dumps it again, so any difference lies in formatting, key
    // order or escaping. If python3 cannot run, the output is empty and the comparison fails.
    std::string python =
        output("python3 -c 'import json,sys; v=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
               "sys.stdout.buffer.write((json.dumps(v, indent=4, sort_keys=True, "
               "ensure_ascii=False) + \"\\n\").encode())' " +
               quoted(scratch / "ours.json"));
    EXPECT_EQ(text, python);

    // What the text says, read back.
    nlohmann::json value = nlohmann::json::parse(text);
    EXPECT_EQ(value["configuration"]["configurationVersion"], 3);
    // The old "ro64v1" hash is written under "ro64", and "rice" is written even when empty.
    EXPECT_EQ(value["textures"][0]["hashes"], (nlohmann::json{{"rice", ""}, {"ro64", "00000000000000aa"}}));
    // An operation or shift of Auto is left out of the text, whether it was missing from the input
    // or given as "auto".
    EXPECT_FALSE(value["textures"][0].contains("operation"));
    EXPECT_EQ(value["textures"][0]["shift"], "half");
    EXPECT_EQ(value["textures"][1]["path"], "");
    EXPECT_FALSE(value["textures"][1].contains("shift"));
    EXPECT_EQ(value["shiftFilters"][0]["wildcard"], "ui/*.png");

    ReplacementDatabase invalid;
    // A lone 0xff byte is not valid UTF-8, so callers of toText must expect the JSON library to
    // throw.
    invalid.extraFiles.push_back("\xff");
    EXPECT_THROW(invalid.toText(), nlohmann::json::exception);
}

TEST(ReplacementDatabaseTest, SavingKeepsThePreviousVersionAndNeverLeavesNone) {
    ScratchFolder scratch;
    ReplacementDatabase first, second;
    first.extraFiles = {"first"};
    second.extraFiles = {"second"};
    const std::filesystem::path current = scratch / "ro64.json", previous = scratch / "ro64.json.old";

    ASSERT_TRUE(saveReplacementDatabaseFile(scratch.path(), first));
    EXPECT_EQ(readFile(current), first.toText());
    EXPECT_FALSE(std::filesystem::exists(previous));
    // The inode is noted before the second save, to recognise the same file under its new name; a
    // copy would have a different one.
    struct stat firstStatus {};
    ::stat(current.c_str(), &firstStatus);

    ASSERT_TRUE(saveReplacementDatabaseFile(scratch.path(), second));
    EXPECT_EQ(readFile(current), second.toText());
    EXPECT_EQ(readFile(previous), first.toText());
    struct stat oldStatus {};
    ::stat(previous.c_str(), &oldStatus);
    EXPECT_EQ(oldStatus.st_ino, firstStatus.st_ino) << "the previous version is kept as a hard link";
    EXPECT_FALSE(std::filesystem::exists(scratch / "ro64.json.new"));
    EXPECT_EQ(readFile(current).find('\r'), std::string::npos);

    // A folder where the new file cannot be written keeps its database as it was.
    std::filesystem::create_directory(scratch / "ro64.json.new");
    // The folder now standing at the temporary name makes the open fail even for root, whom
    // permission bits would not stop.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveReplacementDatabaseFile(scratch.path(), first));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("open of"), std::string::npos);
    EXPECT_EQ(readFile(current), second.toText());

    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveReplacementDatabaseFile(scratch / "missing-folder", first));
    testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace RO64::test
