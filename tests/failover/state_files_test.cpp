/*
 * Checks the JSON files that carry the failover's memory from one launch to the next, and the
 * event log beside them. The preference is read from graphics.json first and startup.json second,
 * while attempt results and the last working API are recorded in startup.json. Damaged input reads
 * as empty and a failed write leaves the old file in place, so neither stops a launch. The tests
 * write raw text, call the functions and compare the resulting bytes or parsed JSON.
 */
#include <gtest/gtest.h>

#include "failover/failover_fixture.h"
#include "game/failover/state_files.h"

using namespace velto_failover;
using nlohmann::json;

class StateFiles : public FailoverFolder {};

TEST_F(StateFiles, PreferenceFollowsGraphicsThenStartupThenTheOlderOption) {
    struct Case {
        const char* graphics;
        const char* startup;
        const char* preference;
    };
    // A graphics_backend that is present decides alone: "opengles" or the number 2 gives "auto"
    // and does not fall through to startup.json. A startup preference that is not a string is
    // passed over for api_option, whose values match by exact case, so "Vulkan" counts and
    // "vulkan" does not.
    const Case cases[] = {
        {R"({"graphics_backend": "opengl"})", R"({"preference": "d3d11"})", "opengl"},
        // Stored option keys match as the settings store matches them: without regard to case.
        {R"({"graphics_backend": "Vulkan"})", "", "vulkan"},
        {R"({"graphics_backend": "OPENGL"})", "", "opengl"},
        {R"({"graphics_backend": "opengles"})", R"({"preference": "d3d11"})", "auto"},
        {R"({"graphics_backend": 2})", R"({"preference": "d3d11"})", "auto"},
        {"{}", R"({"preference": "d3d11"})", "d3d11"},
        {"{}", R"({"preference": "metal"})", "auto"},
        {R"({"api_option": "Vulkan"})", R"({"preference": 3})", "vulkan"},
        {R"({"api_option": "D3D12"})", "", "d3d12"},
        {R"({"api_option": "vulkan"})", "", "auto"},
        {"not json", "[1, 2]", "auto"},
        {"", "", "auto"},
    };
    for (const Case& c : cases) {
        // All cases share one folder, so both files are removed first. An empty text in the table
        // means that the file does not exist.
        std::filesystem::remove(folder / "graphics.json");
        std::filesystem::remove(folder / "startup.json");
        if (c.graphics[0] != '\0') {
            write("graphics.json", c.graphics);
        }
        if (c.startup[0] != '\0') {
            write("startup.json", c.startup);
        }
        EXPECT_EQ(read_graphics_preference(), c.preference) << c.graphics << " / " << c.startup;
    }
}

TEST_F(StateFiles, UnreadableDocumentsReadAsEmptyObjects) {
    // Valid JSON that is not an object, such as [] or 42, counts as unreadable too, and so does a
    // trailing comment.
    for (const char* text : {"", "{", "[]", "\"text\"", "42", "{\"a\": 1} // comment", "\xff\xfe"}) {
        write("startup.json", text);
        EXPECT_EQ(read_json_object_file(folder / "startup.json"), json::object()) << text;
    }
    EXPECT_EQ(read_json_object_file(folder / "missing.json"), json::object());
}

TEST_F(StateFiles, FailedListKeepsKnownStringsOnce) {
    // An entry is judged by the API before the "|". The repeat, the unknown "metal" and the number
    // 5 are dropped, and the order of the rest is kept.
    write("startup.json",
          R"({"failed_apis": ["vulkan|GPU A", "vulkan|GPU A", "metal", 5, "d3d12"], "x": 1})");
    EXPECT_EQ(read_failed_graphics_apis(), (NameList{"vulkan|GPU A", "d3d12"}));
    // The next record writes the cleaned list back and keeps foreign keys.
    record_graphics_attempt("d3d11", "", false);
    const json after = json::parse(read("startup.json"));
    EXPECT_EQ(after["failed_apis"], json({"vulkan|GPU A", "d3d12"}));
    EXPECT_EQ(after["x"], 1);
    EXPECT_EQ(after["version"], 1);
}

TEST_F(StateFiles, AttemptRecordTransitions) {
    // The last argument says whether the attempt failed: true adds the key to the list, false
    // takes it out. Repeating a failure does not add a second entry.
    record_graphics_attempt("d3d11", "GPU A", true);
    record_graphics_attempt("d3d11", "GPU A", true);
    EXPECT_EQ(json::parse(read("startup.json"))["failed_apis"], json({"d3d11|GPU A"}));
    record_graphics_attempt("vulkan", "", true);
    EXPECT_EQ(read_failed_graphics_apis(), (NameList{"d3d11|GPU A", "vulkan"}));
    record_graphics_attempt("d3d11", "GPU A", true); // moves to the end again
    EXPECT_EQ(read_failed_graphics_apis(), (NameList{"vulkan", "d3d11|GPU A"}));
    record_graphics_attempt("vulkan", "", false);
    record_graphics_attempt("d3d11", "GPU A", false);
    // When the last entry goes, the key itself is removed instead of staying behind as an empty
    // array.
    EXPECT_FALSE(json::parse(read("startup.json")).contains("failed_apis"));

    // An unchanged document is not written again.
    const auto stamp = std::filesystem::last_write_time(folder / "startup.json");
    // Moved back an hour so that a rewrite would show even where file times are coarse.
    std::filesystem::last_write_time(folder / "startup.json", stamp - std::chrono::hours(1));
    record_graphics_attempt("opengl", "", false);
    EXPECT_EQ(std::filesystem::last_write_time(folder / "startup.json"), stamp - std::chrono::hours(1));

    // A failure of the API that came up last forgets it; another API's failure does not.
    record_ready_api("vulkan");
    record_graphics_attempt("d3d11", "", true);
    EXPECT_EQ(json::parse(read("startup.json"))["last_successful_api"], "vulkan");
    // Only the API is compared here: a failure on GPU A clears the entry although
    // record_ready_api() was given no device.
    record_graphics_attempt("vulkan", "GPU A", true);
    EXPECT_FALSE(json::parse(read("startup.json")).contains("last_successful_api"));
}

TEST_F(StateFiles, FileFormatAndFailedWrites) {
    write("graphics.json", R"({"graphics_backend": "opengl"})");
    record_ready_api("opengl");
    // The whole text is compared, which fixes the sorted keys, the two-space indent and the final
    // newline. The preference was copied over from graphics.json.
    EXPECT_EQ(
        read("startup.json"),
        "{\n  \"last_successful_api\": \"opengl\",\n  \"preference\": \"opengl\",\n  \"version\": 1\n}\n");
    // A device name that is not valid UTF-8 cannot be stored: the old file stays, nothing throws.
    const std::string before = read("startup.json");
    EXPECT_NO_THROW(record_graphics_attempt("vulkan", "GPU \xff", true));
    EXPECT_EQ(read("startup.json"), before);
    // "\xc3" begins a two-byte UTF-8 character that never ends. The write reports false and leaves
    // no partial file behind.
    EXPECT_FALSE(write_json_file_atomically(folder / "x.json", json{{"name", "\xc3"}}));
    EXPECT_FALSE(std::filesystem::exists(folder / "x.json"));
    // A folder in the way of the file: the write fails and says so.
    std::filesystem::create_directories(folder / "blocked.json" / "inner");
    EXPECT_FALSE(write_json_file_atomically(folder / "blocked.json", json::object()));
    // Parent folders that do not exist yet are created.
    EXPECT_TRUE(write_json_file_atomically(folder / "new" / "deep" / "s.json", json{{"a", 1}}));
}

TEST_F(StateFiles, LogLinesAreCompactSortedAndNeverFail) {
    const std::filesystem::path log = folder / "log.jsonl";
    append_graphics_log_event("exit", {{"code", 3}}); // no log set: nothing happens
    // The variable is looked up at each call, so setting it between two calls takes effect at
    // once. The event before this line was dropped, and the file starts with the next one.
    setenv("VELTO_GRAPHICS_LOG", log.c_str(), 1);
    append_graphics_log_event("exit", {{"code", 3}});
    append_graphics_log_event("attempt", {{"api", "vulkan"}, {"gpu", "GPU \xff"}});
    append_graphics_log_event("startup", {{"preference", "auto"}, {"available", "vulkan"}, {"gpus", {"Ä"}}});
    // The log's folder does not exist, so the event is lost without an exception.
    setenv("VELTO_GRAPHICS_LOG", (folder / "no" / "such" / "folder" / "log").c_str(), 1);
    EXPECT_NO_THROW(append_graphics_log_event("exit", {{"code", 1}}));
    unsetenv("VELTO_GRAPHICS_LOG");

    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    // rfind() with position 0 tests for a prefix. The comparison stops at the pid, because that
    // value and the time after it differ from run to run.
    EXPECT_EQ(line.rfind("{\"code\":3,\"event\":\"exit\",\"pid\":", 0), 0u) << line;
    EXPECT_NE(line.find(",\"time_ms\":"), std::string::npos);
    std::getline(in, line);
    // Unlike the state files, the log accepts invalid UTF-8: the byte \xff is replaced by U+FFFD,
    // which is EF BF BD in UTF-8, and the line is still written.
    EXPECT_NE(line.find("\"gpu\":\"GPU \xef\xbf\xbd\""), std::string::npos) << line;
    std::getline(in, line);
    EXPECT_NE(line.find("\"gpus\":[\"Ä\"]"), std::string::npos) << line;
}
