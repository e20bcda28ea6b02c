// The renderer's file dialogs against a fake zenity first in PATH: what each kind of dialog asks zenity
// for (filters included, made safe for its one-argument syntax), the chosen path, cancel, zenity missing
// with and without the typed-path fallback, and the open flag while a dialog runs.
#include "renderer/app/file_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace RO64 {
namespace {

namespace fs = std::filesystem;

class RendererFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ro64-dialog-" + std::to_string(getpid()));
        fs::create_directories(dir);
        savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        FileDialog::setTypedPathFallback({});
        fs::remove_all(dir);
    }
    // A zenity that records its arguments one per line, waits `delay`, answers `answer` and ends with
    // `status`.
    void fakeZenity(const std::string& answer, int status, const char* delay = "0") {
        std::ofstream(dir / "answer", std::ios::binary) << answer;
        const fs::path script = dir / "zenity";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     (dir / "argv").string() + "\"\nsleep " + delay + "\ncat \"" +
                                     (dir / "answer").string() + "\"\nexit " + std::to_string(status) + "\n";
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
    }
    void noZenity() { setenv("PATH", (dir / "empty").c_str(), 1); }
    std::string arguments() {
        std::ifstream in(dir / "argv");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    std::string savedPath;
};

TEST_F(RendererFileDialog, EachKindAsksZenityForWhatItNeeds) {
    const std::vector<FileDialogFilter> filters = {
        {"Texture packs", "rtz,zip"},
        {"Odd | name f\xC3\xBCr", "r t|z;"}, // '|' would end zenity's name, and the pattern's junk goes
        {"Nothing usable", "*.;"},           // a filter without any extension left is not offered
    };
    const std::string offered = "--file-filter=Texture packs | *.rtz *.zip\n"
                                "--file-filter=Odd  name f\xC3\xBCr | *.rtz\n";
    struct Case {
        const char* what;
        std::function<fs::path()> open;
        std::string expectedArguments;
    };
    const Case cases[] = {
        {"open a file", [&] { return FileDialog::openFile(filters); }, "--file-selection\n" + offered},
        {"save a file", [&] { return FileDialog::saveFile(filters); },
         "--file-selection\n--save\n--confirm-overwrite\n" + offered},
        {"pick a folder", [] { return FileDialog::openFolder(); }, "--file-selection\n--directory\n"},
        {"no filters", [] { return FileDialog::openFile({}); }, "--file-selection\n"},
    };
    const std::string chosen = "/tmp/my packs/$(x); pack.rtz";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeZenity(chosen + "\n", 0);
        EXPECT_EQ(c.open().string(), chosen);
        EXPECT_EQ(arguments(), c.expectedArguments);
        EXPECT_FALSE(FileDialog::isOpen);
    }
}

TEST_F(RendererFileDialog, CancelAndMissingZenityAnswerEmptyUnlessAPathIsTyped) {
    fakeZenity("", 1);
    EXPECT_TRUE(FileDialog::openFile({{"Packs", "rtz"}}).empty());

    noZenity();
    EXPECT_TRUE(FileDialog::openFolder().empty());
    FileDialog::Kind asked = FileDialog::Kind::OpenFile;
    size_t filtersOffered = 0;
    FileDialog::setTypedPathFallback([&](FileDialog::Kind kind, const std::vector<FileDialogFilter>& f) {
        asked = kind;
        filtersOffered = f.size();
        return fs::path("/typed/out.rtz");
    });
    EXPECT_EQ(FileDialog::saveFile({{"Packs", "rtz"}}), fs::path("/typed/out.rtz"));
    EXPECT_EQ(asked, FileDialog::Kind::SaveFile);
    EXPECT_EQ(filtersOffered, 1u);
    // A cancelled dialog is not a missing one: nothing is typed then.
    fakeZenity("", 1);
    asked = FileDialog::Kind::OpenFolder;
    EXPECT_TRUE(FileDialog::openFile({}).empty());
    EXPECT_EQ(asked, FileDialog::Kind::OpenFolder);
}

TEST_F(RendererFileDialog, OpenFlagIsRaisedExactlyWhileTheDialogRuns) {
    fakeZenity("/tmp/x.rtz\n", 0, "0.5");
    EXPECT_FALSE(FileDialog::isOpen);
    std::thread dialog([] { EXPECT_EQ(FileDialog::openFile({}), fs::path("/tmp/x.rtz")); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        seen = FileDialog::isOpen;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    dialog.join();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(FileDialog::isOpen);
}

TEST(Utf16ToUtf8, PairsJoinAndLoneSurrogatesBecomeReplacements) {
    EXPECT_EQ(utf16ToUtf8(u"f\u00FCr \U0001F600"), "f\xC3\xBCr \xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), "a\xEF\xBF\xBD"
                                                                                           "b\xEF\xBF\xBD");
}

} // namespace
} // namespace RO64
