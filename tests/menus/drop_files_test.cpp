// Installing dropped mod files through the real installer on real archives: the mods tab in front of
// every other menu, one notice for every problem (and nothing installed), new mods installed at once
// with a rescan, and the question before an installed mod is overwritten, whose cancel leaves the mods
// folder as it was and whose confirm closes the open mods and commits.
#include <map>

#include "menus/drop_files.h"
#include "menus/menus_fixture.h"
#include "menus/mod_menu.h"

namespace {

using namespace recompui;
namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>; // file name -> contents

// The prompt's text as the reader sees it: markup line breaks and entities turned back.
std::string plain(std::string rml) {
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"<br/>", "\n"}, {"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}})
        for (size_t at = rml.find(from); at != std::string::npos; at = rml.find(from, at + to.size()))
            rml.replace(at, from.size(), to);
    return rml;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class DropFilesTest : public menus_test::MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        fs::create_directories(recomp::get_mods_folder());
        fs::create_directories(dir / "in");
        ModQueries q = mods.queries();
        // The mod that was loaded from a file of the mods folder, by file name.
        q.get_mod_id_from_filename = [this](const fs::path& name) {
            auto found = loaded_from.find(name.string());
            return found == loaded_from.end() ? std::string() : found->second;
        };
        q.get_details_for_mod = [this](const std::string& id) -> std::optional<recomp::mods::ModDetails> {
            if (FakeMod* m = mods.find(id))
                return m->details;
            return std::nullopt;
        };
        q.close_mods = [this] { ++mods_closed; };
        set_mod_queries(q);
        update_game_mod_id(menus_test::kModGameId);
        build_settings();
    }
    using FakeMod = menus_test::FakeMods::Mod;

    // A mod package: a zip archive holding its manifest.
    fs::path package(const std::string& file, const std::string& id, const std::string& name,
                     const std::string& version) {
        const fs::path path = dir / "in" / file;
        const std::string manifest = R"({"game_id": ")" + std::string(menus_test::kModGameId) +
                                     R"(", "id": ")" + id + R"(", "display_name": ")" + name +
                                     R"(", "version": ")" + version +
                                     R"(", "authors": [], "minimum_recomp_version": "0.0.0"})";
        const std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                   "z.writestr('mod.json', bytes.fromhex('" +
                                   hex(manifest) + "'))\nz.close()\n";
        std::ofstream(dir / "make.py") << script;
        EXPECT_EQ(
            std::system(("python3 '" + (dir / "make.py").string() + "' '" + path.string() + "'").c_str()), 0);
        return path;
    }
    // An installed mod: its file in the mods folder and what the mod system knows of it.
    void installed(const std::string& file, const std::string& id, const std::string& name,
                   recomp::Version version) {
        std::ofstream(recomp::get_mods_folder() / file) << "installed " << id;
        mods.add(id, name, false, true);
        mods.find(id)->details.version = version;
        loaded_from[file] = id;
    }
    static Folder folder() {
        Folder f;
        for (const auto& entry : fs::directory_iterator(recomp::get_mods_folder())) {
            std::ifstream in(entry.path(), std::ios::binary);
            f[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return f;
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Presses a prompt button as the pump delivers the click: inside the prompt's context.
    void press(Button* b) { click(get_prompt_context(), b); }
    // The mods page's queued work (the rescan an install asks for runs at its next update).
    void settle() { update(config::get_config_modal_context(), 2); }

    std::map<std::string, std::string> loaded_from;
    int mods_closed = 0;
};

TEST_F(DropFilesTest, NothingHappensOnceTheGameRuns) {
    recomp::start_game(menus_test::kGameId, "");
    drop_files({package("a.nrm", "a", "A", "1.0.0")});
    EXPECT_FALSE(is_context_shown(config::get_config_modal_context()));
    EXPECT_FALSE(is_prompt_open());
    EXPECT_TRUE(folder().empty());
}

TEST_F(DropFilesTest, OpenMenusGiveWayToTheModsTab) {
    ContextId other = create_context();
    show_context(other);
    drop_files({package("a.nrm", "a", "A", "1.0.0")});
    EXPECT_FALSE(is_context_shown(other));
    EXPECT_TRUE(is_context_shown(config::get_config_modal_context()));
    EXPECT_EQ(config::get_config_modal()->get_current_tab(), 4);
}

TEST_F(DropFilesTest, AnyProblemInstallsNothingAndListsEveryProblem) {
    installed("a.nrm", "a", "A", {0, 9, 0, {}});
    const Folder before = folder();
    std::ofstream(dir / "in" / "bad1.nrm") << "not a zip";
    std::ofstream(dir / "in" / "bad2.zip") << "not a zip either";
    drop_files({package("a.nrm", "a", "A", "1.0.0"), dir / "in" / "bad1.nrm",
                package("b.nrm", "b", "B", "1.0.0"), dir / "in" / "bad2.zip"});
    EXPECT_EQ(folder(), before) << "the good files' staged copies are removed again";
    ASSERT_TRUE(is_prompt_open());
    const auto [header, body] = get_prompt_text();
    EXPECT_EQ(header, "Error Installing Mods");
    EXPECT_EQ(plain(body), "bad1.nrm is not a valid zip or mod.\nbad2.zip is not a valid zip or mod.");
    EXPECT_EQ(get_prompt_confirm_button()->get_display(), Display::None) << "a notice: one button";
    EXPECT_EQ(get_prompt_context().get_autofocus_element(), get_prompt_cancel_button());
    settle();
    EXPECT_EQ(mods.scans, 0);
}

TEST_F(DropFilesTest, NewModsInstallAtOnceAndRescan) {
    const fs::path dropped = package("a.nrm", "a", "A", "1.0.0");
    drop_files({dropped});
    EXPECT_EQ(folder(), (Folder{{"a.nrm", contents(dropped)}}));
    EXPECT_FALSE(is_prompt_open()) << "the wait notice is closed and no question is asked";
    settle();
    EXPECT_EQ(mods.scans, 1);
}

TEST_F(DropFilesTest, OverwriteQuestionNamesBothSidesAndFocusesCancel) {
    installed("same.nrm", "same", "Same", {1, 0, 0, {}});
    installed("other.nrm", "old", "Old", {2, 0, 0, "-beta"});
    std::ofstream(recomp::get_mods_folder() / "stray.nrm") << "from nowhere";
    const Folder before = folder();
    drop_files({package("same.nrm", "same", "Same", "1.1.0"), package("other.nrm", "new", "New", "1.0.0"),
                package("stray.nrm", "stray", "Stray", "3.0.0"),
                package("fresh.nrm", "fresh", "Fresh", "1.0.0")});
    ASSERT_TRUE(is_prompt_open());
    const auto [header, body] = get_prompt_text();
    EXPECT_EQ(header, "Overwrite Mods?");
    // One line per overwrite, in drop order; the new mod is not listed.
    EXPECT_EQ(plain(body),
              "Same (1.0.0 -> 1.1.0)\nOld (2.0.0-beta) -> New (1.0.0)\n? (0.0.0) -> Stray (3.0.0)");
    EXPECT_EQ(get_prompt_context().get_autofocus_element(), get_prompt_cancel_button()) << "the safe choice";
    press(get_prompt_cancel_button());
    EXPECT_EQ(folder(), before) << "nothing staged is left, nothing replaced";
    EXPECT_EQ(mods_closed, 0);
    settle();
    EXPECT_EQ(mods.scans, 0);
}

TEST_F(DropFilesTest, ConfirmClosesModsThenCommitsAndRescans) {
    installed("same.nrm", "same", "Same", {1, 0, 0, {}});
    const fs::path dropped = package("same.nrm", "same", "Same", "1.1.0");
    drop_files({dropped});
    ASSERT_TRUE(is_prompt_open());
    press(get_prompt_confirm_button());
    EXPECT_EQ(mods_closed, 1);
    EXPECT_EQ(folder(), (Folder{{"same.nrm", contents(dropped)}}));
    EXPECT_FALSE(is_prompt_open());
    settle();
    EXPECT_EQ(mods.scans, 1);
}

} // namespace
