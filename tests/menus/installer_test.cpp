// The mod installer on real archives: whole packages, texture packs, bundles with libraries, hostile
// entry names, size limits, leftovers of earlier installations, incompatible mods, and the commit
// and cancel phases. Archives are written by Python's zipfile (which also writes the hostile names).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "menus/mod_installer.h"
#include "mods/mod_api.h"
#include "runtime/app_folder.h"

namespace {

namespace fs = std::filesystem;
using recompui::ModInstallation;

// One file of an archive to build. An initializer with just a name and bytes leaves zeros at 0, so
// bytes is used; {"bomb.nrm", "", 8 << 20} ignores bytes and yields 8388608 zero bytes.
struct Entry {
    std::string name;
    std::string bytes;
    size_t zeros = 0; // when set, the entry holds this many zero bytes instead
};

// A file that can't be opened reads as an empty string, the same as an empty file, so questions of
// presence go through listing() instead.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Returns what the command writes to standard output. The exit status is dropped, and a pipe that
// can't be opened gives an empty string.
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        // Appending by count keeps zero bytes, which binary archive entries may contain.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xe9 held in a signed char would shift to a
    // negative index. 'm' (0x6d) becomes "6d".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The id and version are pasted in without JSON escaping, so they must not contain quotes or
// backslashes. The id also forms the display name: "big" gives "big Name".
std::string manifest(const std::string& id, const std::string& version = "1.0.0") {
    return R"({"game_id": "g", "id": ")" + id + R"(", "display_name": ")" + id + R"( Name", "version": ")" +
           version + R"(", "authors": [], "minimum_recomp_version": "0.1.0"})";
}

// Gives each test its own app folder with an empty mods folder. The members are public because the
// StageCase lambdas, which are not members, build their inputs through an InstallerTest&.
class InstallerTest : public ::testing::Test {
public:
    void SetUp() override {
        // The process id and test name keep runs in parallel processes apart. A parameterized
        // test's name contains a slash, so the path can be nested and needs create_directories.
        dir = fs::temp_directory_path() / ("velto-install-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "app" / "mods");
        fs::create_directories(dir / "in");
        // The app folder has to be set before the mods folder is asked for, so that mods points
        // into this test's tree.
        recomp::set_app_folder(dir / "app");
        mods = recomp::get_mods_folder();
    }
    void TearDown() override {
        // The limits outlive a fixture object, so the small ones set by the size test must not
        // reach later tests in the same process.
        recompui::set_mod_install_limits({});
        std::error_code ec;
        // FailedSwapPutsTheOriginalBack takes write permission from the mods folder; if it ended
        // early, remove_all could not empty the folder. The error code overload keeps a failure
        // here from throwing.
        fs::permissions(mods, fs::perms::owner_all, ec);
        fs::remove_all(dir);
    }
    // Writes a zip archive with the entries (deflated) and returns its path.
    fs::path zip(const fs::path& path, const std::vector<Entry>& entries) {
        // The archive path travels as a program argument and names and contents as hex, so
        // backslashes and binary bytes need no Python escaping.
        std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
        for (const Entry& e : entries) {
            // A run of zeros is written as a Python expression, so an 8 MiB entry adds a few
            // characters to the script, not 16 MiB of hex.
            std::string data =
                e.zeros ? "bytes(" + std::to_string(e.zeros) + ")" : "bytes.fromhex('" + hex(e.bytes) + "')";
            // Given a ZipInfo, writestr takes the compression from it, and that defaults to
            // stored, so ZIP_DEFLATED is passed again for each entry.
            script += "z.writestr(zipfile.ZipInfo(bytes.fromhex('" + hex(e.name) + "').decode()), " + data +
                      ", zipfile.ZIP_DEFLATED)\n";
        }
        script += "z.close()\n";
        fs::path py = dir / "make.py";
        // The unnamed stream closes at the end of this statement, so the script is complete on
        // disk before Python starts.
        std::ofstream(py) << script;
        // ASSERT_EQ can't be used in a function that returns a value, so a failed build is
        // recorded and the test goes on.
        EXPECT_EQ(std::system(("python3 '" + py.string() + "' '" + path.string() + "'").c_str()), 0);
        return path;
    }
    // A mod package's bytes: a zip holding "mod.json".
    std::string package(const std::string& id, const std::string& version = "1.0.0") {
        // The temporary archive lies outside both "in" and the mods folder and is deleted after
        // reading, so it never shows up in listing(). The id becomes part of a file name.
        fs::path p = zip(dir / ("pkg-" + id + ".tmp"), {{"mod.json", manifest(id, version)}});
        std::string bytes = read_file(p);
        fs::remove(p);
        return bytes;
    }
    // Every path below the mods folder, folders included, relative to it. Directory order is
    // unspecified, hence the sort. The iterator doesn't follow directory symlinks, so a linked
    // folder shows only its own name.
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(mods))
            names.push_back(e.path().lexically_relative(mods).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The names the mods will have once committed, without ".new". They are left unsorted, so
    // comparisons also check the order of pending_installs.
    std::vector<std::string> targets(const ModInstallation& inst) {
        std::vector<std::string> out;
        for (auto& p : inst.pending_installs)
            out.push_back(p.target_path.lexically_relative(mods).generic_string());
        return out;
    }

    fs::path dir, mods;
};

using Strings = std::vector<std::string>;

// Each case builds its inputs, runs the first phase and states errors, pending targets and what the
// mods folder holds afterwards.
struct StageCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // A function, because the cases are created before any fixture has run SetUp, when there is no
    // folder to write archives to.
    std::function<std::vector<fs::path>(InstallerTest&)> inputs;
    // Also a function, since some messages contain the full path of an input, which lies under the
    // test's temporary folder.
    std::function<Strings(InstallerTest&)> errors;
    // Final names in pending order, as targets() returns them.
    Strings pending;
    // Sorted names as listing() returns them, so staged copies appear with ".new".
    Strings folder;
};

class StageTest : public InstallerTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageTest, StagesWhatItShould) {
    const StageCase& c = GetParam();
    std::vector<fs::path> inputs = c.inputs(*this);
    ModInstallation inst;
    // A leftover message is planted to show that the call clears the list, even in the "empty"
    // case, where there is nothing to install.
    inst.errors = {"stale"};
    recompui::start_mod_installation(inputs, inst);
    EXPECT_EQ(inst.errors, c.errors(*this));
    EXPECT_EQ(targets(inst), c.pending);
    EXPECT_EQ(listing(), c.folder);
    // This is where the entry "../x.nrm" of hostile_names_are_passed_over would land if its name
    // were followed; the next check covers the target of the symlinked "sub" folder.
    EXPECT_FALSE(fs::exists(dir / "app" / "x.nrm.new")) << "nothing outside the mods folder";
    EXPECT_FALSE(fs::exists(dir / "outside" / "m.nrm.new"));
}

Strings none(InstallerTest&) {
    return {};
}

// Expected when a .dll or .so is itself among the inputs. The same kinds of file inside a bundle
// don't cause this refusal.
const char* kDllRefusal =
    "The provided mod(s) must be installed without extracting the ZIP file(s). Please install "
    "the mod ZIP file(s) directly.";

INSTANTIATE_TEST_SUITE_P(
    Cases, StageTest,
    ::testing::Values(
        StageCase{"empty", [](InstallerTest&) { return std::vector<fs::path>{}; }, none, {}, {}},
        StageCase{"library_in_list",
                  [](InstallerTest& t) {
                      // b.dll is never created, so the refusal can't depend on its contents. It
                      // covers the whole list: the good a.nrm is not staged either.
                      return std::vector<fs::path>{t.zip(t.dir / "in/a.nrm", {{"mod.json", manifest("a")}}),
                                                   t.dir / "in/b.dll"};
                  },
                  [](InstallerTest&) { return Strings{kDllRefusal}; },
                  {},
                  {}},
        StageCase{"shared_library_in_list",
                  [](InstallerTest& t) { return std::vector<fs::path>{t.dir / "in/b.so"}; },
                  [](InstallerTest&) { return Strings{kDllRefusal}; },
                  {},
                  {}},
        StageCase{
            "package_whole",
            [](InstallerTest& t) {
                return std::vector<fs::path>{t.zip(t.dir / "in/Foo.nrm", {{"mod.json", manifest("foo")}})};
            },
            none,
            {"Foo.nrm"},
            {"Foo.nrm.new"}},
        StageCase{"upper_case_zip_is_a_bundle",
                  [](InstallerTest& t) {
                      // The same contents install as a texture pack from Foo.zip below; with the
                      // extension in capitals the archive is searched for mods inside it instead.
                      return std::vector<fs::path>{t.zip(t.dir / "in/Pack.ZIP", {{"ro64.json", "{}"}})};
                  },
                  [](InstallerTest&) { return Strings{"No mods found in Pack.ZIP."}; },
                  {},
                  {}},
        StageCase{"texture_pack_zip",
                  [](InstallerTest& t) {
                      return std::vector<fs::path>{t.zip(t.dir / "in/Foo.zip", {{"ro64.json", "{}"}})};
                  },
                  none,
                  {"Foo.zip"},
                  {"Foo.zip.new"}},
        StageCase{
            "audio_pack_without_manifest",
            [](InstallerTest& t) {
                // Unlike ro64.json, audio.json alone does not make a pack. This message carries
                // the full path, where most others give the file name.
                return std::vector<fs::path>{t.zip(t.dir / "in/Aud.zip", {{"audio.json", "{}"}})};
            },
            [](InstallerTest& t) { return Strings{(t.dir / "in/Aud.zip").string() + " is not a mod."}; },
            {},
            {}},
        StageCase{"pack_under_one_folder",
                  [](InstallerTest& t) {
                      return std::vector<fs::path>{
                          t.zip(t.dir / "in/Deep.zip",
                                {{"pack/ro64.json", "{}"}, {"pack/mod.json", manifest("deep")}})};
                  },
                  none,
                  {"Deep.zip"},
                  {"Deep.zip.new"}},
        StageCase{
            "several_pack_folders",
            [](InstallerTest& t) {
                return std::vector<fs::path>{
                    t.zip(t.dir / "in/Two.zip", {{"a/ro64.json", "{}"}, {"b/ro64.json", "{}"}})};
            },
            [](InstallerTest&) { return Strings{"Two.zip: Multiple texture pack roots found [a] [b]"}; },
            {},
            {}},
        StageCase{
            "broken_manifest_is_not_a_mod",
            [](InstallerTest& t) {
                // ro64.json alone would be enough for a pack, but a mod.json that is present and
                // can't be parsed still rejects the archive.
                return std::vector<fs::path>{
                    t.zip(t.dir / "in/Bad.rtz", {{"mod.json", "{not json"}, {"ro64.json", "{}"}})};
            },
            [](InstallerTest& t) { return Strings{(t.dir / "in/Bad.rtz").string() + " is not a mod."}; },
            {},
            {}},
        StageCase{"bundle_with_library",
                  [](InstallerTest& t) {
                      // The library is staged next to the mods but gets no pending entry of its
                      // own, and readme.txt is left out altogether.
                      return std::vector<fs::path>{t.zip(t.dir / "in/B.zip", {{"a.nrm", t.package("a")},
                                                                              {"a.dll", "lib"},
                                                                              {"b.nrm", t.package("b")},
                                                                              {"readme.txt", "hi"}})};
                  },
                  none,
                  {"a.nrm", "b.nrm"},
                  {"a.dll.new", "a.nrm.new", "b.nrm.new"}},
        StageCase{"bundle_with_only_a_library",
                  [](InstallerTest& t) {
                      return std::vector<fs::path>{t.zip(t.dir / "in/L.zip", {{"x.dll", "lib"}})};
                  },
                  [](InstallerTest&) { return Strings{"No mods found in L.zip."}; },
                  {},
                  {}},
        StageCase{"bundle_pack_and_library",
                  [](InstallerTest& t) {
                      // The capitals in RO64.JSON show that the marker file is matched without
                      // regard to case. The p.so beside the pack leaves no staged copy.
                      fs::path inner = t.zip(t.dir / "inner.rtz", {{"RO64.JSON", "{}"}});
                      return std::vector<fs::path>{
                          t.zip(t.dir / "in/P.zip", {{"p.rtz", read_file(inner)}, {"p.so", "lib"}})};
                  },
                  none,
                  {"p.rtz"},
                  {"p.rtz.new"}},
        StageCase{"bundle_with_invalid_package",
                  [](InstallerTest& t) {
                      // The message names both the entry and its bundle, and the extracted copy is
                      // gone afterwards.
                      return std::vector<fs::path>{t.zip(t.dir / "in/I.zip", {{"bad.nrm", "not a zip"}})};
                  },
                  [](InstallerTest&) { return Strings{"Invalid mod (bad.nrm) in I.zip."}; },
                  {},
                  {}},
        StageCase{
            "entry_in_missing_folder",
            [](InstallerTest& t) {
                // The installer does not create "sub" itself, so writing the entry fails. The next
                // case uses the same archive with the folder in place.
                return std::vector<fs::path>{t.zip(t.dir / "in/S.zip", {{"sub/m.nrm", t.package("m")}})};
            },
            [](InstallerTest&) { return Strings{"Unable to write to mod directory."}; },
            {},
            {}},
        StageCase{
            "entry_in_existing_folder",
            [](InstallerTest& t) {
                fs::create_directories(t.mods / "sub");
                return std::vector<fs::path>{t.zip(t.dir / "in/S.zip", {{"sub/m.nrm", t.package("m")}})};
            },
            none,
            {"sub/m.nrm"},
            {"sub", "sub/m.nrm.new"}},
        StageCase{"hostile_names_are_passed_over",
                  [](InstallerTest& t) {
                      // Each entry holds a valid package, so the name alone decides: a parent
                      // step, an absolute path, a backslash and a leading "./". They are skipped
                      // without a write error.
                      return std::vector<fs::path>{t.zip(t.dir / "in/H.zip", {{"../x.nrm", t.package("x")},
                                                                              {"/abs.nrm", t.package("y")},
                                                                              {"a\\b.nrm", t.package("z")},
                                                                              {"./c.nrm", t.package("c")}})};
                  },
                  [](InstallerTest&) { return Strings{"No mods found in H.zip."}; },
                  {},
                  {}},
        StageCase{
            "symlinked_folder_is_passed_over",
            [](InstallerTest& t) {
                // By name the entry stays within the mods folder, but "sub" leads out of it. The
                // expected folder listing holds just the link.
                fs::create_directories(t.dir / "outside");
                fs::create_directory_symlink(t.dir / "outside", t.mods / "sub");
                return std::vector<fs::path>{t.zip(t.dir / "in/S.zip", {{"sub/m.nrm", t.package("m")}})};
            },
            [](InstallerTest&) { return Strings{"No mods found in S.zip."}; },
            {},
            {"sub"}},
        StageCase{
            "not_archives",
            [](InstallerTest& t) {
                std::ofstream(t.dir / "in/garbage.nrm") << "garbage";
                // A zip keeps its directory of entries at the end, so the first half of a good
                // archive can't be opened.
                std::string whole = read_file(t.zip(t.dir / "full.zip", {{"a.nrm", std::string(5000, 'a')}}));
                std::ofstream(t.dir / "in/cut.zip", std::ios::binary) << whole.substr(0, whole.size() / 2);
                return std::vector<fs::path>{t.dir / "in/garbage.nrm", t.dir / "in/missing.nrm",
                                             t.dir / "in/cut.zip", t.dir / "in"};
            },
            [](InstallerTest&) {
                return Strings{"garbage.nrm is not a valid zip or mod.",
                               "missing.nrm is not a valid zip or mod.", "cut.zip is not a valid zip or mod.",
                               "in is not a valid zip or mod."};
            },
            {},
            {}},
        StageCase{
            "same_target_twice",
            [](InstallerTest& t) {
                // Two files of one name need two folders. All three inputs aim at Foo.nrm: the
                // first keeps the target, and the second file and the bundle's entry each add an
                // error.
                fs::create_directories(t.dir / "in/x");
                return std::vector<fs::path>{t.zip(t.dir / "in/Foo.nrm", {{"mod.json", manifest("one")}}),
                                             t.zip(t.dir / "in/x/Foo.nrm", {{"mod.json", manifest("two")}}),
                                             t.zip(t.dir / "in/B.zip", {{"Foo.nrm", t.package("three")}})};
            },
            [](InstallerTest&) {
                return Strings{"Foo.nrm is included more than once.", "Foo.nrm is included more than once."};
            },
            {"Foo.nrm"},
            {"Foo.nrm.new"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallerTest, StagedBytesEqualTheArchiveEntry) {
    std::string body;
    // Each step moves five letters on, since 31 % 26 is 5: a, f, k, p and so on, repeating after
    // 26 bytes.
    for (int i = 0; i < 300000; ++i)
        body += char('a' + (i * 31) % 26);
    fs::path bundle = zip(dir / "in/Big.zip", {{"big.nrm", package("big")}, {"big.dll", body}});
    ModInstallation inst;
    recompui::start_mod_installation({bundle}, inst);
    ASSERT_TRUE(inst.errors.empty());
    // The unzip program serves as an independent reader of the same archive, so it must be
    // installed where the tests run.
    EXPECT_EQ(read_file(mods / "big.dll.new"), run("unzip -p '" + bundle.string() + "' big.dll"));
    EXPECT_EQ(read_file(mods / "big.nrm.new"), run("unzip -p '" + bundle.string() + "' big.nrm"));
    ASSERT_EQ(inst.pending_installs.size(), 1u);
    const auto& p = inst.pending_installs[0];
    EXPECT_EQ(p.mod_id, "big");
    EXPECT_EQ(p.display_name, "big Name");
    EXPECT_EQ(p.version.to_string(), "1.0.0");
    // Extra files are recorded under their final names, although on disk the library is still
    // big.dll.new at this point.
    EXPECT_EQ(p.extra_files, std::vector<fs::path>{mods / "big.dll"});
}

TEST_F(InstallerTest, SizeLimitsStopExtractionAndRemoveTheStagedCopy) {
    // The first limit applies to a single file, the second to the whole installation. The 8 MiB
    // entry exceeds 1 MiB while staying far below 1 GiB, so the first one must stop it.
    recompui::set_mod_install_limits({1 << 20, 1 << 30});
    fs::path bomb = zip(dir / "in/Bomb.zip", {{"bomb.nrm", "", 8 << 20}});
    ModInstallation inst;
    recompui::start_mod_installation({bomb}, inst);
    EXPECT_EQ(inst.errors, (Strings{"Failed to install Bomb.zip to mod directory."}));
    EXPECT_EQ(listing(), Strings{});

    // Now the total is 900 KiB. b.dll takes 600 KiB and passes, leaving at most 300 KiB, so c.dll
    // fails although its 600 KiB is under the 1 MiB file limit.
    recompui::set_mod_install_limits({1 << 20, 900 << 10});
    fs::path two = zip(dir / "in/Two.zip",
                       {{"a.nrm", package("a")}, {"b.dll", "", 600 << 10}, {"c.dll", "", 600 << 10}});
    recompui::start_mod_installation({two}, inst);
    EXPECT_EQ(inst.errors, (Strings{"Failed to install Two.zip to mod directory."}));
    // Only the copy being written at the moment of failure is removed; those finished earlier stay
    // staged.
    EXPECT_EQ(listing(), (Strings{"a.nrm.new", "b.dll.new"})) << "the installation's total ran out at c.dll";
}

TEST_F(InstallerTest, LeftoverStagedCopyBlocksWholeStagingButNotExtraction) {
    fs::path foo = zip(dir / "in/Foo.nrm", {{"mod.json", manifest("foo")}});
    std::ofstream(mods / "Foo.nrm.new") << "left over";
    ModInstallation inst;
    recompui::start_mod_installation({foo}, inst);
    EXPECT_EQ(inst.errors, (Strings{"Unable to install Foo.nrm to mod directory."}));
    // The entry holds the very bytes of foo, so the last check proves that extraction replaced
    // "left over" completely.
    recompui::start_mod_installation({zip(dir / "in/B.zip", {{"Foo.nrm", read_file(foo)}})}, inst);
    EXPECT_TRUE(inst.errors.empty());
    EXPECT_EQ(read_file(mods / "Foo.nrm.new"), read_file(foo));
}

TEST_F(InstallerTest, IncompatibleVersionsAreIgnored) {
    // TearDown does not undo this registration, so the id is one that no other test here uses.
    recomp::mods::register_incompatible_mod("installer_old", 3, recomp::Version{1, 5, 0, {}});
    ModInstallation inst;
    recompui::start_mod_installation(
        {zip(dir / "in/Old.nrm", {{"mod.json", manifest("installer_old", "1.2.0")}}),
         zip(dir / "in/New.nrm", {{"mod.json", manifest("installer_old", "2.0.0")}})},
        inst);
    EXPECT_EQ(
        inst.errors,
        (Strings{
            "Ignoring Old.nrm for installation. This mod is known to cause issues. Please uninstall it"}));
    // Both archives share the id and differ in version: 1.2.0 is below the registered 1.5.0 and is
    // ignored, 2.0.0 is above it and still gets staged.
    EXPECT_EQ(targets(inst), Strings{"New.nrm"});
}

TEST_F(InstallerTest, FinishSwapsInPlaceAndCancelRemovesStagedCopies) {
    std::ofstream(mods / "Foo.nrm") << "old";
    fs::path foo = zip(dir / "in/Foo.nrm", {{"mod.json", manifest("foo")}});
    fs::path bundle = zip(dir / "in/B.zip", {{"a.nrm", package("a")}, {"a.dll", "lib"}});
    ModInstallation inst;
    recompui::start_mod_installation({foo, bundle}, inst);
    ASSERT_TRUE(inst.errors.empty());
    // Pending entries follow the input order, so index 0 is Foo.nrm, which exists already, and
    // index 1 is a.nrm from the bundle.
    EXPECT_TRUE(inst.pending_installs[0].replaces_existing);
    EXPECT_FALSE(inst.pending_installs[1].replaces_existing);

    std::vector<std::string> errors{"stale"};
    recompui::finish_pending_mod_installs(inst, errors);
    EXPECT_TRUE(errors.empty());
    // The exact listing also shows that the library was renamed along with its mod and that no
    // ".new" or backup file remains.
    EXPECT_EQ(listing(), (Strings{"Foo.nrm", "a.dll", "a.nrm"}));
    EXPECT_EQ(read_file(mods / "Foo.nrm"), read_file(foo));
    recompui::cancel_pending_mod_installs(inst, errors);
    EXPECT_EQ(listing(), (Strings{"Foo.nrm", "a.dll", "a.nrm"})) << "cancel after finish deletes nothing";

    // A fresh staging over the installed Foo.nrm: cancelling has to remove Foo.nrm.new and leave
    // the installed file alone.
    recompui::start_mod_installation({foo}, inst);
    recompui::cancel_pending_mod_installs(inst, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(listing(), (Strings{"Foo.nrm", "a.dll", "a.nrm"}));
}

TEST_F(InstallerTest, FailedSwapPutsTheOriginalBack) {
    std::ofstream(mods / "Foo.nrm") << "old";
    ModInstallation inst;
    recompui::start_mod_installation({zip(dir / "in/Foo.nrm", {{"mod.json", manifest("foo")}})}, inst);
    fs::remove(mods / "Foo.nrm.new"); // the staged copy vanished before the swap
    std::vector<std::string> errors;
    recompui::finish_pending_mod_installs(inst, errors);
    EXPECT_EQ(errors, (Strings{"Unable to rename Foo.nrm."}));
    EXPECT_EQ(read_file(mods / "Foo.nrm"), "old");
    // The original is back under its own name, with no backup copy beside it.
    EXPECT_EQ(listing(), Strings{"Foo.nrm"});

    if (::geteuid() != 0) { // a read-only folder stops nobody running as root
        recompui::start_mod_installation({dir / "in/Foo.nrm"}, inst);
        // Staging has to come first, as it needs write access. Without that access renames in the
        // folder fail, while the execute bit keeps its files reachable.
        fs::permissions(mods, fs::perms::owner_read | fs::perms::owner_exec);
        recompui::finish_pending_mod_installs(inst, errors);
        fs::permissions(mods, fs::perms::owner_all);
        // The list already held this same message from the first attempt; finding it once shows
        // that finishing starts with a cleared list.
        EXPECT_EQ(errors, (Strings{"Unable to rename Foo.nrm."}));
        EXPECT_EQ(read_file(mods / "Foo.nrm"), "old");
    }
}

} // namespace
