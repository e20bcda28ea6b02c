// Preset library files: the text written is what Python's json module writes for the same document
// (four-space indent, sorted keys, UTF-8 as is), it reads back to the same library, and a file that
// cannot be read (missing, bad syntax, cut short, wrong types) names itself and changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "renderer/state_hub/presets.h"

namespace RO64::test {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so a test may change the library or the folder
// without affecting the next one.
class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("velto-preset-files-" + std::to_string(getpid()));
        fs::create_directories(folder);
        PresetDrawCall& call = library.drawCalls.presets["ground \xE2\x80\x94 grass"];
        // The top bit is set and the value needs more than the 53 bits of a double, so going
        // through a signed or floating type on the way would change it.
        call.key.tmemHashes[0] = 0xFEDCBA9876543210u;
        call.mask.attribute = DrawCallMask::Texture;
        call.materialPresetName = "lumi\xC3\xA8re";
        PresetMaterial& material = library.materials["lumi\xC3\xA8re"];
        // 0.03f has no short decimal form once widened to double, while 1e-7f and 3e38f need an
        // exponent, so the number formatting is compared in its awkward ranges too.
        material.material.roughnessFactor = 0.03f;
        material.material.depthDecalBias = 1e-7f;
        material.material.enabledAttributes = 1u << 4;
        material.lightScale = 3e38f;
        material.lightPresetName = "lamp";
        library.lights["lamp"].lights["bulb"].light.position = {1.5f, -2.25f, 1024.0f};
        // operator[] alone creates the entry, which gives a lights preset with no lights in it.
        library.lights["empty"];
    }
    // TearDown also runs after a failed ASSERT, so the folder does not outlive the test.
    void TearDown() override { fs::remove_all(folder); }

    static std::string readText(const fs::path& path) {
        // Binary mode keeps line endings as they are on disk, which the byte-for-byte comparison
        // needs.
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static void writeText(const fs::path& path, const std::string& text) {
        // The temporary stream is destroyed at the end of the statement, so the text is flushed
        // and the file closed before anyone reads it.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path folder;
    PresetLibrary library;
};

TEST_F(PresetFiles, WrittenAsPythonWritesTheDocumentAndReadBack) {
    const fs::path path = folder / "ro64-presets.json";
    std::string error;
    ASSERT_TRUE(writePresetFile(path, library, error)) << error;
    const std::string text = readText(path);

    // Python loads the file just written and dumps it again, so this comparison covers layout, key
    // order and number format. A wrong value would come back unchanged; the read-back further down
    // is what checks values.
    const std::string command = "/usr/bin/python3 -c 'import json, sys; d = json.load(open(sys.argv[1], "
                                "encoding=\"utf-8\")); sys.stdout.write(json.dumps(d, indent=4, "
                                "sort_keys=True, ensure_ascii=False) + \"\\n\")' " +
                                path.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string python;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        python.append(buffer, n);
    }
    // Checked before the texts are compared, so that a failing interpreter is reported as such and
    // not as a difference in formatting.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(text, python);

    // This library starts empty, so whatever it holds afterwards came from the file.
    PresetLibrary read;
    ASSERT_TRUE(readPresetFile(path, read, error)) << error;
    // Serialising again compares the whole library in one step, every preset and member that is
    // written included.
    EXPECT_EQ(presetFileText(read), text);
    EXPECT_EQ(read.materials.at("lumi\xC3\xA8re").lightScale, 3e38f);
    EXPECT_TRUE(read.lights.at("empty").lights.empty()); // an empty lights preset reads back
}

TEST_F(PresetFiles, AFileThatDoesNotReadNamesItselfAndChangesNothing) {
    const std::string good = presetFileText(library);
    // The name becomes the file name and labels failures; the stem is a part of the message that
    // the error must contain.
    struct Case {
        const char* name;
        std::string text; // none: the file is missing
        const char* stem;
    };
    const Case cases[] = {
        {"missing", "", "No such file or directory"},
        {"syntax", "{\"materials\": {\"m\" {}}}", "parse error"},
        {"truncated", good.substr(0, good.size() / 2), "parse error"},
        {"types", R"({"materials": {"m": {"description": {"roughnessFactor": "rough"}}}})",
         "\"materials\" preset \"m\": [json.exception.type_error.302] type must be number, but is string"},
        {"no description", R"({"materials": {"m": {"enabled": true}}})", "has no \"description\""},
        {"not an object", "[]", "not an object"},
        {"map not an object", R"({"lights": [1]})", "\"lights\" is not an object"},
    };
    for (const Case& c : cases) {
        const fs::path path = folder / (std::string(c.name) + ".json");
        // An empty text leaves the file uncreated, which is how the missing case gets its error.
        if (!c.text.empty()) {
            writeText(path, c.text);
        }
        // The target starts as a full copy, so a read that cleared it or merged some presets
        // before failing would show in the text compared below.
        PresetLibrary read = library;
        std::string error;
        EXPECT_FALSE(readPresetFile(path, read, error)) << c.name;
        EXPECT_NE(error.find(path.string()), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.stem), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(presetFileText(read), good) << c.name;
    }
}

TEST_F(PresetFiles, AFileThatCannotBeWrittenSaysSoAndKeepsTheOldOne) {
    // A regular file stands where the path needs a directory, so opening fails whatever
    // permissions the user running the test has.
    const fs::path blocker = folder / "file";
    writeText(blocker, "x");
    std::string error;
    EXPECT_FALSE(writePresetFile(blocker / "ro64-presets.json", library, error));
    EXPECT_NE(error.find("ro64-presets.json"), std::string::npos) << error;
    // The file in the way must still hold its one byte after the failed write.
    EXPECT_EQ(readText(blocker), "x");
}

} // namespace
} // namespace RO64::test
