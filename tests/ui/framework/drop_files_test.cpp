// Dropping mod files: a stub installer that really writes ".new" copies into a temporary mods folder,
// so rollbacks can be checked to leave the folder exactly as it was, and commits to put files in place.
#include <fstream>
#include <map>

#include "ui/framework/framework_fixture.h"
#include "ui/widgets/drop_files.h"
#include "ui/widgets/prompt.h"

namespace {

using namespace recompui;
namespace fs = std::filesystem;

using Folder = std::map<std::string, std::string>; // file name -> contents

// The prompt's text as the reader sees it: markup line breaks and entities turned back.
std::string plain(std::string rml) {
    // The ampersand entity is turned back last, so "&amp;lt;" ends as the text "&lt;" and not as
    // "<". Each search resumes behind the replacement, so text just put in is not matched again.
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"<br/>", "\n"}, {"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}})
        for (size_t at = rml.find(from); at != std::string::npos; at = rml.find(from, at + to.size()))
            rml.replace(at, from.size(), to);
    return rml;
}

// The installer and menu service callbacks set up here capture the fixture and record into its
// fields. A test sets the inputs (game_started, known, finish_errors), drops files, then reads the
// counters and the folder.
class DropFilesTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        init_prompts();
        // The process id keeps test processes running side by side out of each other's folders,
        // and the removal below clears what an earlier process with the same id may have left.
        root = fs::path(::testing::TempDir()) / ("drop-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "mods");
        fs::create_directories(root / "in");
        MenuServices s;
        s.is_game_started = [this] { return game_started; };
        s.open_config_modal = [this] { ++config_opened; };
        set_menu_services(s);

        ModInstaller i;
        // Each dropped file "<name>" goes to mods/<name>; its first line is "<display name> <version>";
        // a file whose name starts with "bad" is a problem.
        i.start = [this](const std::vector<fs::path>& paths, PendingInstallation& pending) {
            ++starts;
            for (const fs::path& p : paths) {
                // rfind with position 0 is a prefix test: "bad1.zip" matches, "notbad.zip" does
                // not. The loop goes on after a problem, so later good files are still copied.
                if (p.filename().string().rfind("bad", 0) == 0) {
                    pending.errors.push_back(p.filename().string() + " is not a mod");
                    continue;
                }
                PendingModInstall install;
                std::ifstream in(p);
                std::string version;
                in >> install.display_name >> version;
                // Parts that sscanf cannot read keep these defaults: "1.1.0" gives 1, 1, 0, while
                // an empty version stays 1.0.0.
                install.version = {1, 0, 0, ""};
                std::sscanf(version.c_str(), "%u.%u.%u", &install.version.major, &install.version.minor,
                            &install.version.patch);
                install.target = root / "mods" / p.filename();
                // finish relies on this flag to decide whether an old file must be moved aside
                // first.
                install.target_exists = fs::exists(install.target);
                // += works on a temporary path and adds no separator, so "a.nrm" gives "a.nrm.new"
                // beside it and install.target itself stays unchanged.
                fs::copy_file(p, fs::path(install.target) += ".new");
                pending.installs.push_back(install);
            }
            // Problems with the good files too: the copies written so far are the rollback's job.
        };
        // Only the ".new" copies are removed, since start has not touched the targets. Emptying
        // pending afterwards leaves nothing for a later call to act on.
        i.cancel = [](PendingInstallation& pending, std::vector<std::string>&) {
            for (const PendingModInstall& install : pending.installs)
                fs::remove(fs::path(install.target) += ".new");
            pending = {};
        };
        i.finish = [this](PendingInstallation& pending, std::vector<std::string>& errors) {
            for (const PendingModInstall& install : pending.installs) {
                // The old file has to move first, because the next rename would replace it:
                // "same.nrm" becomes "same.nrm.old", then "same.nrm.new" becomes "same.nrm".
                if (install.target_exists)
                    fs::rename(install.target, fs::path(install.target) += ".old");
                fs::rename(fs::path(install.target) += ".new", install.target);
            }
            // The messages are handed over although the files have been moved, so a test can see a
            // commit that both installs and reports.
            errors = finish_errors;
            pending = {};
        };
        // A file name missing from known yields nullopt, which the overwrite question shows as "?
        // (0.0.0)".
        i.installed_mod_for_file = [this](const std::string& name) -> std::optional<InstalledMod> {
            auto found = known.find(name);
            if (found == known.end())
                return std::nullopt;
            return found->second;
        };
        i.close_mods = [this] { ++mods_closed; };
        i.set_config_tab = [this](const std::string& tab) { tabs.push_back(tab); };
        // The bool adds 1 or 0, so only updates that ask for a rescan are counted.
        i.update_mod_list = [this](bool rescan) { rescans += rescan; };
        set_mod_installer(i);
    }
    void TearDown() override {
        // The callbacks hold a pointer to this fixture, so the installer is replaced before the
        // fixture goes away.
        set_mod_installer({});
        fs::remove_all(root);
        FrameworkTest::TearDown();
    }
    fs::path file(const std::string& name, const std::string& contents) {
        const fs::path p = root / "in" / name;
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before the path is returned.
        std::ofstream(p) << contents;
        return p;
    }
    void install_existing(const std::string& name, const std::string& contents) {
        std::ofstream(root / "mods" / name) << contents;
    }
    // Leftover ".new" and ".old" files appear in the snapshot too, and the map sorts by name, so
    // two snapshots compare equal whatever order the directory is read in.
    Folder mods() {
        Folder f;
        for (const auto& entry : fs::directory_iterator(root / "mods")) {
            std::ifstream in(entry.path());
            f[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return f;
    }
    void press(Button* b) {
        ContextId ctx = get_prompt_context();
        ctx.open();
        b->handle_event(Event::click(0, 0));
        try_close_current_context();
    }

    fs::path root;
    bool game_started = false;
    int config_opened = 0, starts = 0, mods_closed = 0, rescans = 0;
    std::vector<std::string> tabs;
    std::vector<std::string> finish_errors;
    std::map<std::string, InstalledMod> known;
};

TEST_F(DropFilesTest, NothingHappensOnceTheGameRuns) {
    game_started = true;
    // The file is a good one, so only game_started can be what holds the installer back.
    drop_files({file("a.nrm", "A 1.0.0")});
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(config_opened, 0);
    EXPECT_FALSE(is_prompt_open());
}

TEST_F(DropFilesTest, AnyProblemInstallsNothingAndListsEveryProblem) {
    install_existing("a.nrm", "A 0.9.0");
    const Folder before = mods();
    // Good and bad files alternate: copies of a.nrm and b.nrm exist when start returns its two
    // errors, and both must go while the installed a.nrm 0.9.0 stays.
    drop_files(
        {file("a.nrm", "A 1.0.0"), file("bad1.zip", ""), file("b.nrm", "B 1.0.0"), file("bad2.zip", "")});
    EXPECT_EQ(mods(), before) << "the good files' copies are removed again";
    EXPECT_EQ(tabs, (std::vector<std::string>{"mods"}));
    EXPECT_EQ(config_opened, 1);
    const auto [header, body] = get_prompt_text();
    EXPECT_EQ(header, "Error Installing Mods");
    EXPECT_EQ(plain(body), "bad1.zip is not a mod\nbad2.zip is not a mod");
    EXPECT_EQ(rescans, 0);
}

TEST_F(DropFilesTest, NewModsInstallAtOnceAndRescan) {
    drop_files({file("a.nrm", "A 1.0.0")});
    EXPECT_EQ(mods(), (Folder{{"a.nrm", "A 1.0.0"}}));
    EXPECT_EQ(rescans, 1);
    EXPECT_FALSE(is_prompt_open()) << "the wait notice is closed and no question is asked";
}

TEST_F(DropFilesTest, OverwriteQuestionNamesBothSidesAndCancelLeavesTheFolderAsItWas) {
    install_existing("same.nrm", "Same 1.0.0");
    install_existing("other.nrm", "Old 2.0.0");
    install_existing("stray.nrm", "unknown");
    known["same.nrm"] = {"Same", {1, 0, 0, ""}};
    known["other.nrm"] = {"Old", {2, 0, 0, "-beta"}};
    const Folder before = mods();
    // The three overwrites cover an equal display name (shown once), a changed name with a lower
    // version, and an unknown installed file. fresh.nrm overwrites nothing, but its copy must
    // vanish on cancel as well.
    drop_files({file("same.nrm", "Same 1.1.0"), file("other.nrm", "New 1.0.0"),
                file("stray.nrm", "Stray 3.0.0"), file("fresh.nrm", "Fresh 1.0.0")});
    const auto [header, body] = get_prompt_text();
    EXPECT_EQ(header, "Overwrite Mods?");
    // One line per overwrite, in drop order; the new mod is not listed.
    EXPECT_EQ(plain(body),
              "Same (1.0.0 -> 1.1.0)\nOld (2.0.0-beta) -> New (1.0.0)\n? (0.0.0) -> Stray (3.0.0)");
    // Focus starts on cancel, so accepting without moving it changes nothing.
    EXPECT_EQ(get_prompt_context().get_autofocus_element(), get_prompt_cancel_button());
    press(get_prompt_cancel_button());
    EXPECT_EQ(mods(), before);
    EXPECT_EQ(rescans, 0);
    EXPECT_EQ(mods_closed, 0);
}

TEST_F(DropFilesTest, ConfirmClosesModsCommitsAndShowsWhatTheCommitCouldNotDo) {
    install_existing("same.nrm", "Same 1.0.0");
    known["same.nrm"] = {"Same", {1, 0, 0, ""}};
    finish_errors = {"could not replace same.nrm.old"};
    drop_files({file("same.nrm", "Same 1.1.0")});
    press(get_prompt_confirm_button());
    EXPECT_EQ(mods_closed, 1);
    // The old contents survive under ".old", and no ".new" file is left.
    EXPECT_EQ(mods(), (Folder{{"same.nrm", "Same 1.1.0"}, {"same.nrm.old", "Same 1.0.0"}}));
    EXPECT_EQ(rescans, 1);
    const auto [header, body] = get_prompt_text();
    EXPECT_EQ(header, "Error Installing Mods");
    EXPECT_EQ(body, "could not replace same.nrm.old");
}

} // namespace
