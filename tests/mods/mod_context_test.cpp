// The mod context: registries, opening, scanning, enabling, ordering and queries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <cstring>

#include "config/config.h"
#include "guestos/saves.h"
#include "mods/config_exports.h"
#include "mods/mod_config_storage.h"
#include "mods/mod_context.h"
#include "mods/mod_fixtures.h"
#include "mods/mod_order.h"
#include "runtime/app_folder.h"
#include "runtime/base_exports.h"
#include "runtime/console_memory.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"

namespace {

using namespace recomp::mods;
using namespace mods_test;
using recomp::Version;

// The callbacks get no argument that could carry a list, so they write to this global. SetUp
// empties it, and tests clear it again before the call they examine.
std::vector<std::string> g_calls; // what the recording callbacks saw, "+id", "-id" or "~"

void record_enabled(ModContext&, const ModHandle& mod) {
    g_calls.push_back("+" + mod.manifest.mod_id);
}
void record_disabled(ModContext&, const ModHandle& mod) {
    g_calls.push_back("-" + mod.manifest.mod_id);
}
// Reordering concerns the whole list, so no mod is passed and the mark stands alone.
void record_reordered(ModContext&) {
    g_calls.push_back("~");
}

// A context with the game "game" (index 0) and "other" (index 1), a toggleable recorded content type
// "pack.json" (id 2), and mods made as folders in a temporary mods folder.
class ContextTest : public testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        // The application folder is shared by the whole process, so each test points it at its own
        // temporary folder before anything reads it.
        recomp::set_app_folder(app.path());
        fs::create_directories(app / "mod_config");
        // The order of registration gives the indices that the tests use as numbers: 0 in
        // set_loaded_game(0), and {0, 1} for a mod that belongs to both games.
        context.register_game("game");
        context.register_game("other");
        // A new context already has two content types, ids 0 and 1, so this one gets 2. Its flag
        // makes it toggleable: mods with only this type can be switched while a game is loaded.
        pack_type = context.register_content_type(
            {"pack.json", true, &record_enabled, &record_disabled, &record_reordered});
    }

    // A folder mod; `extra` adds manifest keys; `files` adds files beside "mod.json".
    void add_mod(const std::string& id, const std::string& extra = "",
                 const std::vector<std::pair<std::string, std::string>>& files = {{"pack.json", "{}"}},
                 const std::string& game = "game") {
        // The folder is named after the id, so the scan, which goes by entry name, opens these
        // mods in the order of their ids whatever the order of the add_mod calls.
        write_file(mods / id / "mod.json", manifest_json(id, game, extra));
        for (const auto& [name, bytes] : files) {
            write_file(mods / id / name, bytes);
        }
    }

    // Scans the mods folder and keeps the printed lines in output, replacing those of an earlier
    // scan. Standard output is held back only during the call, so a test's own messages still
    // appear.
    std::vector<ModOpenFailure> scan() {
        testing::internal::CaptureStdout();
        auto failures = context.scan_mod_folder(mods);
        output = testing::internal::GetCapturedStdout();
        return failures;
    }

    // mod_order holds indices into the opened mods; this turns them into ids. The opened index of
    // a mod and its place in the order are different numbers, and tests use both.
    std::vector<std::string> order_ids() const {
        std::vector<std::string> ids;
        for (size_t index : context.mod_order()) {
            ids.push_back(context.get_mod_id(index));
        }
        return ids;
    }

    // The ids of the opened mods that are on, whether enabled themselves or through a mod that
    // requires them. A required mod that is not installed can be marked as auto-enabled, but it
    // has no opened index and so never shows up here.
    std::set<std::string> active() const {
        std::set<std::string> ids;
        for (size_t i = 0; i < context.num_opened_mods(); i++) {
            const std::string id = context.get_mod_id(i);
            if (context.is_mod_enabled(id) || context.is_mod_auto_enabled(id)) {
                ids.insert(id);
            }
        }
        return ids;
    }

    // The order of these members matters. mods is built from app, and destruction runs backwards,
    // so context goes first and can still write its files while the temporary folder exists.
    TempDir app;
    fs::path mods = app / "mods";
    ModContext context{std::chrono::hours(1)}; // writes only when destroyed
    ModContentTypeId pack_type = 0;
    std::string output;
};

TEST_F(ContextTest, Registries) {
    // A context without the fixture's registrations, so that the counts and ids below are those of
    // the built-in types alone.
    ModContext fresh;
    ASSERT_EQ(fresh.content_types().size(), 2u);
    EXPECT_EQ(fresh.content_types()[0].content_filename, "mod_syms.bin");
    EXPECT_EQ(fresh.content_types()[1].content_filename, "patch.bps");
    ASSERT_NE(fresh.find_container_type(".nrm"), nullptr);
    EXPECT_TRUE(fresh.find_container_type(".nrm")->requires_manifest);

    // Content types are not merged by file name: the same name twice gives two ids. The context
    // now has types 0 to 3.
    EXPECT_NE(fresh.register_content_type({"x"}), fresh.register_content_type({"x"}));
    // An extension that exists can't be registered again; the next line shows that the built-in
    // entry keeps its settings. Names are registered without the dot but looked up with it.
    EXPECT_FALSE(fresh.register_container_type("nrm", {}, false, true));
    EXPECT_TRUE(fresh.find_container_type(".nrm")->requires_manifest);
    EXPECT_FALSE(fresh.register_container_type("a.b", {}, false, false));
    EXPECT_FALSE(fresh.register_container_type("q", {5}, false, false)); // four types exist
    // Types 2 and 3 are the two "x" registrations above, so this list is valid, unlike the {5}
    // before it.
    EXPECT_TRUE(fresh.register_container_type("zip", {2, 3}, false, true));
    // The lookup is case-sensitive, which is why the folder scan skips "E.NRM".
    EXPECT_EQ(fresh.find_container_type(".NRM"), nullptr);

    context.register_incompatible_mod("m", 2, Version{1, 1, 0, {}});
    // Replaces the entry for "m" instead of adding a second one: the reason becomes 3. The version
    // -1.-1.-1 without a suffix stands for all versions, so 99.0.0 is caught although the earlier
    // bound was 1.1.0.
    context.register_incompatible_mod("m", 3, Version{-1, -1, -1, {}});
    EXPECT_EQ(context.get_incompatibility_reason("m"), 3);
    EXPECT_TRUE(context.is_mod_incompatible("m", Version{99, 0, 0, {}}));
}

TEST_F(ContextTest, IncompatibilityTable) {
    // The version is the last incompatible one, itself included: 1.2.3 and below are refused,
    // 1.2.4 and 1.3.0 pass.
    context.register_incompatible_mod("bounded", 2, Version{1, 2, 3, {}});
    // A reason of 0 means compatible, even with the version that stands for all versions.
    context.register_incompatible_mod("harmless", 0, Version{-1, -1, -1, {}});
    context.register_incompatible_mod("suffixed", 1, Version{-1, -1, -1, "-x"});
    const std::vector<std::tuple<std::string, Version, bool>> cases = {
        {"bounded", {1, 2, 3, {}}, true},   {"bounded", {1, 2, 0, "-z"}, true},
        {"bounded", {1, 2, 4, {}}, false},  {"bounded", {1, 3, 0, {}}, false},
        {"harmless", {0, 0, 0, {}}, false}, {"unknown", {0, 0, 0, {}}, false},
        {"suffixed", {0, 0, 0, {}}, false}, // -1.-1.-1 with a suffix is an ordinary bound
    };
    for (const auto& [id, version, incompatible] : cases) {
        EXPECT_EQ(context.is_mod_incompatible(id, version), incompatible) << id << " " << version.to_string();
    }
}

TEST_F(ContextTest, ScanFixtureFolder) {
    // Zips may hold only "pack.json" content and need no manifest. One without that file, like
    // d.zip, is no mod at all and is skipped without a failure.
    context.register_container_type("zip", {pack_type}, false, true);
    ASSERT_TRUE(write_zip(mods / "a.nrm", {{"mod.json", manifest_json("a")}, {"pack.json", "{}"}}));
    add_mod("b");
    write_file(mods / "c.txt", "text");
    ASSERT_TRUE(write_zip(mods / "d.zip", {{"readme.txt", "x"}}));
    ASSERT_TRUE(write_zip(mods / "E.NRM", {{"mod.json", manifest_json("e")}}));
    ASSERT_TRUE(write_zip(mods / "f.nrm", {{"mod.json", manifest_json("b")}})); // duplicate id
    fs::create_directories(mods / "g");                                         // no manifest
    // The game "elsewhere" was never registered, so the package is read but then refused, with the
    // game as the parameter.
    ASSERT_TRUE(write_zip(mods / "h.nrm", {{"mod.json", manifest_json("h", "elsewhere")}}));
    // Without a manifest the content root is the folder that holds "pack.json". Two candidates, x
    // and y, leave no single root, while k.zip below has just "inner".
    ASSERT_TRUE(write_zip(mods / "i.zip", {{"x/pack.json", "{}"}, {"y/pack.json", "{}"}}));
    // The root "../up" would lie outside the package, so it is refused.
    ASSERT_TRUE(write_zip(mods / "j.zip", {{"../up/pack.json", "{}"}}));
    ASSERT_TRUE(write_zip(mods / "k.zip", {{"inner/pack.json", "{}"}}));

    const auto failures = scan();
    // Entries go in byte order of their names: capitals first.
    EXPECT_EQ(output, "Skipping non-mod E.NRM\n"
                      "Opening mod a\n"
                      "Opening mod b\n"
                      "Skipping non-mod c.txt\n"
                      "Skipping non-mod d.zip\n"
                      "Opening mod f\n"
                      "Opening mod g\n"
                      "Opening mod h\n"
                      "Opening mod i\n"
                      "Opening mod j\n"
                      "Opening mod k\n");
    std::vector<std::tuple<std::string, ModOpenError, std::string>> got;
    // Error codes are kept as plain integers in a failure, so they are cast back for the
    // comparison.
    for (const ModOpenFailure& f : failures) {
        got.emplace_back(f.path.filename().string(), static_cast<ModOpenError>(f.error_code), f.parameter);
    }
    const std::vector<std::tuple<std::string, ModOpenError, std::string>> expected = {
        {"f.nrm", ModOpenError::DuplicateModId, "b"},
        {"g", ModOpenError::NoManifest, ""},
        {"h.nrm", ModOpenError::OtherGame, "elsewhere"},
        {"i.zip", ModOpenError::SeveralContentRoots, "x, y"},
        {"j.zip", ModOpenError::ContentRootInvalid, "../up"},
    };
    EXPECT_EQ(got, expected);
    // Failed packages take no opened index, so k has index 2 after a and b, and the checks below
    // use that number.
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"a", "b", "k"}));
    // The zip without a manifest: defaults, every game, its root found.
    const auto k = context.get_details_for_mod("k");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->display_name, "k");
    EXPECT_EQ(k->authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(k->version, (Version{0, 0, 0, {}}));
    // Having no manifest, k names no game and is entered for both registered ones.
    EXPECT_EQ(context.opened_mod(2).game_indices, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(context.get_mod_content_root("k"), "inner");
    EXPECT_EQ(context.opened_mod(2).content_types, std::vector<ModContentTypeId>{pack_type});
    // The id of a package without a manifest is its file name without the extension.
    EXPECT_EQ(context.get_mod_id_from_filename("k.zip"), "k");
}

// Entries that are symbolic links are judged by what they point at: a linked package and a linked
// folder open, a dangling link and a link to something that is neither are skipped.
TEST_F(ContextTest, ScanFollowsSymbolicLinks) {
    const fs::path elsewhere = app / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_TRUE(write_zip(elsewhere / "p.nrm", {{"mod.json", manifest_json("p")}}));
    write_file(elsewhere / "q" / "mod.json", manifest_json("q"));
    // Opening a FIFO for reading waits for a writer, and there is none. A scan that tried to read
    // this entry would hang, so the kind of the target has to be checked first.
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
    fs::create_directories(mods);
    fs::create_symlink(elsewhere / "p.nrm", mods / "p.nrm");
    fs::create_directory_symlink(elsewhere / "q", mods / "q");
    // The extension is right but the target does not exist; the entry is skipped instead of being
    // reported as a missing mod.
    fs::create_symlink(elsewhere / "gone.nrm", mods / "r.nrm");
    fs::create_symlink(elsewhere / "fifo", mods / "s.nrm");
    const auto failures = scan();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(output, "Opening mod p\n"
                      "Opening mod q\n"
                      "Skipping non-mod r.nrm\n"
                      "Skipping non-mod s.nrm\n");
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"p", "q"}));
}

// Packages are read side by side, yet mods are added in name order: of equal ids the first name wins
// wherever the reading finished first, and the failures and lines come in name order too.
TEST_F(ContextTest, LargeScanKeepsNameOrder) {
    for (int i = 0; i < 40; i++) {
        // Padded to two digits, so byte order and number order agree: "00" to "39". The id uses
        // only the last digit, which gives each of m0 to m9 four entries. Even entries are
        // packages and odd ones folders, so both kinds take part in the ordering.
        const std::string name = numbered(i < 10 ? "0" : "", i);
        const std::string id = numbered("m", i % 10);
        if (i % 2 == 0) {
            ASSERT_TRUE(write_zip(mods / (name + ".nrm"), {{"mod.json", manifest_json(id)}}));
        } else {
            write_file(mods / name / "mod.json", manifest_json(id));
        }
    }
    const auto failures = scan();
    // 40 entries with 10 different ids leave 30 duplicates. Failure f belongs to entry f + 10,
    // whose id ends in f % 10: failure 13 is entry 23 with the id "m3".
    ASSERT_EQ(failures.size(), 30u);
    for (size_t f = 0; f < failures.size(); f++) {
        EXPECT_EQ(failures[f].error_code, static_cast<int>(ModOpenError::DuplicateModId)) << f;
        EXPECT_EQ(failures[f].parameter, numbered("m", f % 10)) << f;
    }
    ASSERT_EQ(context.num_opened_mods(), 10u);
    for (size_t i = 0; i < 10; i++) {
        EXPECT_EQ(context.opened_mod(i).manifest.mod_id, numbered("m", i));
        // The winner for each id is its first entry, "00" to "09". stem() drops ".nrm" from
        // packages and leaves the folder names as they are.
        EXPECT_EQ(context.opened_mod(i).manifest.mod_root_path.stem(), numbered("0", i));
    }
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 40);
    // The first two lines without the last line break: 15 characters for the first and 14 for the
    // second.
    EXPECT_EQ(output.substr(0, 29), "Opening mod 00\nOpening mod 01");
}

// A rescan closes the previous scan's archives on the threads that open the new ones: what it opened is
// what the folder holds now, read from the new archives.
TEST_F(ContextTest, RescanReadsTheNewArchivesWhileClosingTheOld) {
    const auto write_mods = [&](size_t count, const std::string& thumbnail) {
        for (size_t i = 0; i < count; i++) {
            // The assertion returns only from this lambda; the test itself goes on to its next
            // line.
            ASSERT_TRUE(write_zip(mods / (numbered("z", i) + ".nrm"),
                                  {{"mod.json", manifest_json(numbered("m", i))}, {"thumb.png", thumbnail}}));
        }
    };
    write_mods(24, "old");
    ASSERT_TRUE(scan().empty());
    ASSERT_EQ(context.num_opened_mods(), 24u);
    // Half of the packages disappear and the other half are rewritten under the same names. Mods
    // left over from the first scan would show up in the count of 12.
    for (size_t i = 12; i < 24; i++) {
        fs::remove(mods / (numbered("z", i) + ".nrm"));
    }
    // The new thumbnail differs from the old one in length as well as content, so neither old
    // bytes nor old sizes could pass the check below.
    write_mods(12, "newer");
    ASSERT_TRUE(scan().empty());
    ASSERT_EQ(context.num_opened_mods(), 12u);
    for (size_t i = 0; i < 12; i++) {
        const auto thumbnail = context.get_mod_thumbnail(numbered("m", i));
        EXPECT_EQ(std::string(thumbnail.begin(), thumbnail.end()), "newer") << i;
    }
    EXPECT_TRUE(context.get_mod_thumbnail(numbered("m", 12)).empty());
}

TEST_F(ContextTest, OpeningDetails) {
    // Content types in registration order, thumbnail preference, invalid manifests leave no id behind.
    ASSERT_TRUE(write_zip(mods / "a.nrm", {{"mod.json", manifest_json("a")},
                                           {"patch.bps", "p"},
                                           {"mod_syms.bin", "s"},
                                           {"thumb.png", "png"},
                                           {"thumb.dds", "dds"}}));
    ASSERT_TRUE(write_zip(mods / "b.nrm", {{"mod.json", "{not json"}}));
    // This package claims the id "b" that the broken b.nrm would have had by its name. It opens,
    // because an unparsable manifest yields no id to reserve.
    ASSERT_TRUE(write_zip(mods / "c.nrm", {{"mod.json", manifest_json("b")}, {"thumb.png", "png"}}));
    const auto failures = scan();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].error_code, static_cast<int>(ModOpenError::ManifestUnparsable));
    // Registration order decides: 0 is "mod_syms.bin" and 1 is "patch.bps", whichever the package
    // lists first.
    EXPECT_EQ(context.opened_mod(0).content_types, (std::vector<ModContentTypeId>{0, 1}));
    EXPECT_FALSE(context.opened_mod(0).runtime_toggleable);
    // begin and end come from two separate calls, so this relies on get_mod_thumbnail giving a
    // view of stored bytes; with a copy per call the two iterators would not belong together.
    EXPECT_EQ(std::string(context.get_mod_thumbnail("a").begin(), context.get_mod_thumbnail("a").end()),
              "dds");
    EXPECT_EQ(context.get_mod_thumbnail("b").size(), 3u);
    EXPECT_TRUE(context.get_mod_thumbnail("nobody").empty());

    std::string param;
    bool not_a_mod = false;
    EXPECT_EQ(context.open_mod_from_path(mods / "nothing.nrm", param, {}, true, false, not_a_mod),
              ModOpenError::ModMissing);
    const std::string bytes = read_file(mods / "a.nrm");
    // The bytes are those of a.nrm, which the scan has opened, so the id "a" is taken. The
    // duplicate check covers mods from memory as well.
    EXPECT_EQ(context.open_mod_from_memory(bytes.data(), bytes.size(), param, {}, true),
              ModOpenError::DuplicateModId);
    EXPECT_EQ(context.open_mod_from_memory("junk", 4, param, {}, true), ModOpenError::NotAZip);
}

TEST_F(ContextTest, OtherGameStillReservesTheId) {
    // The folder names put this mod first. It is refused for its game, but its id had been read
    // and stays reserved, so the second folder is a duplicate although no mod with that id is
    // open.
    add_mod("a_first", "", {}, "elsewhere");
    write_file(mods / "b_second" / "mod.json", manifest_json("a_first"));
    const auto failures = scan();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].error_code, static_cast<int>(ModOpenError::OtherGame));
    EXPECT_EQ(failures[1].error_code, static_cast<int>(ModOpenError::DuplicateModId));
}

TEST(ModOrder, RebuildTable) {
    struct Case {
        std::vector<std::string> opened, stored, order;
    };
    // Opened mods that the stored list does not name come first, in opened order; the named ones
    // follow in stored order. {"C", "A"} over A, B, C gives B, C, A. Of a repeated name the last
    // place counts, so X, Y, X gives Y, X. Names that are not opened are dropped.
    const std::vector<Case> cases = {
        {{"A", "B", "C"}, {}, {"A", "B", "C"}},         {{"A", "B", "C"}, {"C", "A"}, {"B", "C", "A"}},
        {{"A", "B", "C"}, {"B", "A"}, {"C", "B", "A"}}, {{"X", "Y"}, {"X", "Y", "X"}, {"Y", "X"}},
        {{"A", "B"}, {"gone", "B"}, {"A", "B"}},        {{}, {"A"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> order;
        std::vector<int64_t> positions;
        std::vector<bool> listed;
        rebuild_mod_order(c.opened, c.stored, order, positions, listed);
        std::vector<std::string> ids;
        for (size_t index : order) {
            ids.push_back(c.opened[index]);
        }
        EXPECT_EQ(ids, c.order);
        for (size_t p = 0; p < order.size(); p++) {
            // positions is the inverse of order: indexed by opened mod, it gives that mod's place.
            EXPECT_EQ(positions[order[p]], static_cast<int64_t>(p));
        }
    }
}

TEST(ModOrder, HookedFunctionsSortBySectionThenAddress) {
    // Addresses compare as unsigned numbers: 0x80000000 must follow 1 and 2, where a signed
    // comparison would put it first. Two entries share section 2 and address 0, and the check
    // looks only at those two fields, so it does not fix which of the two comes first.
    std::vector<HookedFunction> list = {
        {2, 1, false, 0},           {1, 3, false, 1},           {2, 0, true, 2},
        {0x80000000u, 0, false, 3}, {2, 0x80000000u, false, 4}, {2, 0, false, 5}};
    sort_hooked_functions(list);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& h : list) {
        got.emplace_back(h.section_rom, h.function_vram);
    }
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {1, 3}, {2, 0}, {2, 0}, {2, 1}, {2, 0x80000000u}, {0x80000000u, 0}}));
}

TEST_F(ContextTest, LoadModsConfigAppliesStoredOrderAndEnabledSet) {
    add_mod("A", R"("enabled_by_default": false)");
    add_mod("B");
    add_mod("C");
    add_mod("D", R"("enabled_by_default": false)");
    write_file(app / "mods.json",
               R"({"enabled_mods": ["D"], "mod_order": ["B", "A"], "latest_game_mode": "gm"})");
    context.set_mods_config_path(app / "mods.json");
    // The scan has to come before load_mods_config, which applies the stored names to the mods
    // that are open.
    scan();
    context.load_mods_config();
    // The file lists B and A, so the unlisted C and D go in front in the order they were opened.
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"C", "D", "B", "A"}));
    // find_mod_index gives the place in the order, not the opened index: A was opened first, yet
    // its place is 3.
    EXPECT_EQ(context.find_mod_index("A"), 3);
    EXPECT_EQ(context.find_mod_index("zz"), -1);
    // C is new and enabled by default; B is listed but not enabled; D is enabled by the file.
    EXPECT_EQ(active(), (std::set<std::string>{"C", "D"}));
    EXPECT_EQ(context.get_latest_game_mode(), "gm");
    // An empty game name selects the mods of all games, while a name that was never registered
    // selects none.
    EXPECT_EQ(context.get_all_mod_details("").size(), 4u);
    EXPECT_EQ(context.get_all_mod_details("unregistered").size(), 0u);
    // The details follow the mod order, so C comes before A although A was opened first.
    EXPECT_EQ(context.get_all_mod_details("game").front().mod_id, "C");
}

// The enable closure, with callbacks only for mods whose activity changes.
TEST_F(ContextTest, EnableClosure) {
    add_mod("A", R"("dependencies": ["B", "opt_only"], "optional_dependencies": ["O"])");
    add_mod("B", R"("dependencies": ["C:1.0.0"])");
    add_mod("C");
    add_mod("O");
    add_mod("X", R"("dependencies": ["missing"])");
    scan();
    context.enable_mod("A", true, false);
    // B is required by A and C by B, so both follow. "opt_only" is missing from the set because
    // active() lists opened mods only.
    EXPECT_EQ(active(), (std::set<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(context.is_mod_auto_enabled("opt_only")); // missing required mods are entered too
    EXPECT_FALSE(context.is_mod_auto_enabled("O"));
    EXPECT_TRUE(g_calls.empty()); // nothing is loaded: no callbacks
    context.enable_mod("A", false, false);
    // Disabling A also ends the automatic state of B and C, as no other enabled mod requires them.
    EXPECT_EQ(active(), std::set<std::string>{});

    context.register_incompatible_mod("B", 2, Version{-1, -1, -1, {}});
    // The incompatibility registered for B applies to later calls: the walk stops at B and so
    // never reaches C.
    context.enable_mod("A", true, false);
    EXPECT_EQ(active(), std::set<std::string>{"A"}); // B refused at its required version, C unwalked
    context.enable_mod("B", true, false);            // B itself is incompatible: nothing changes
    EXPECT_FALSE(context.is_mod_enabled("B"));
}

TEST_F(ContextTest, CallbacksOnlyOnActivityChanges) {
    add_mod("A", R"("dependencies": ["B"])");
    add_mod("B");
    add_mod("S", "", {{"pack.json", "{}"}, {"mod_syms.bin", "x"}}); // not toggleable
    add_mod("Z", "", {{"pack.json", "{}"}}, "other");
    scan();
    // From here on changes of activity reach the callbacks; without a loaded game enable_mod only
    // updates the sets.
    context.set_loaded_game(0);

    struct Step {
        std::string id;
        bool enable;
        std::vector<std::string> calls;
    };
    // The steps run on one context, and each builds on the state that the ones before it left. The
    // fifth enables B itself, so the sixth reports just "+A" and the seventh just "-A". Inserting
    // or moving a step changes what the later ones expect.
    const std::vector<Step> steps = {
        {"A", true, {"+A", "+B"}},
        {"B", true, {}},  // B was auto-enabled: already active
        {"B", false, {}}, // stays auto-enabled through A
        {"A", false, {"-A", "-B"}},
        {"B", true, {"+B"}},
        {"A", true, {"+A"}},  // B already active (enabled)
        {"A", false, {"-A"}}, // B stays active (enabled)
        {"S", true, {}},      // not toggleable while loaded
        {"Z", true, {}},      // another game's mod
        {"nobody", true, {}},
    };
    for (const Step& step : steps) {
        g_calls.clear();
        context.enable_mod(step.id, step.enable, false);
        EXPECT_EQ(g_calls, step.calls) << (step.enable ? "enable " : "disable ") << step.id;
    }
    // The refused step left no trace: S was not entered as enabled for later either.
    EXPECT_FALSE(context.is_mod_enabled("S"));
}

TEST_F(ContextTest, SetModIndexTable) {
    for (const char* id : {"A", "B", "C", "D"}) {
        add_mod(id);
    }
    add_mod("X", "", {{"pack.json", "{}"}}, "other");
    struct Case {
        std::string game;
        std::vector<std::string> start; // stored order applied first
        std::string mod;
        uint64_t target;
        std::vector<std::string> result;
    };
    // The target counts only mods of the named game, or all mods for an empty name. In C, D, A, X,
    // B the mods of "game" are C, D, A, B. Moving B to 2 puts it in A's place, giving C, D, B, A,
    // X; A already stands at 2 and stays. A target at or past the last mod, such as 9, moves the
    // mod to the end of the whole list, behind X.
    const std::vector<Case> cases = {
        {"game", {"A", "B", "C", "D", "X"}, "A", 2, {"B", "C", "A", "D", "X"}},
        {"game", {"A", "B", "C", "D", "X"}, "D", 1, {"A", "D", "B", "C", "X"}},
        {"game", {"A", "B", "C", "D", "X"}, "B", 1, {"A", "B", "C", "D", "X"}},
        {"game", {"A", "B", "C", "D", "X"}, "A", 9, {"B", "C", "D", "X", "A"}},
        {"game", {"C", "D", "A", "X", "B"}, "A", 3, {"C", "D", "X", "B", "A"}},
        {"game", {"C", "D", "A", "X", "B"}, "B", 2, {"C", "D", "B", "A", "X"}},
        {"game", {"C", "D", "A", "X", "B"}, "A", 2, {"C", "D", "A", "X", "B"}},
        {"", {"A", "B", "C", "D", "X"}, "X", 0, {"X", "A", "B", "C", "D"}},
    };
    context.set_mods_config_path(app / "mods.json");
    for (const Case& c : cases) {
        // Builds {"mod_order": ["A", "B", ...]} by hand; the first name is added without the
        // comma.
        std::string stored = R"({"mod_order": [)";
        for (size_t i = 0; i < c.start.size(); i++) {
            stored += (i ? ", \"" : "\"") + c.start[i] + "\"";
        }
        write_file(app / "mods.json", stored + "]}");
        // Scanning and loading again for each case brings back its starting order, so no case
        // inherits the move of the one before. The assertion that follows stops the test if the
        // start was not applied.
        scan();
        context.load_mods_config();
        ASSERT_EQ(order_ids(), c.start);
        g_calls.clear();
        context.set_mod_index(c.game, c.mod, c.target);
        EXPECT_EQ(order_ids(), c.result) << c.mod << " to " << c.target;
        EXPECT_EQ(g_calls, std::vector<std::string>{"~"}); // called whether or not it moved
        for (size_t p = 0; p < c.result.size(); p++) {
            // The stored places have to be updated together with the list, also for the mods that
            // only shifted.
            EXPECT_EQ(context.find_mod_index(c.result[p]), static_cast<int64_t>(p));
        }
    }
    g_calls.clear();
    context.set_mod_index("game", "nobody", 0);
    // An id that isn't open returns early, before the reorder callback, unlike a move that changes
    // nothing.
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ContextTest, DependencyStatusAndLoading) {
    add_mod("asker", R"("dependencies": ["low:1.2.0", "beta:1.2.0"], "optional_dependencies": ["opt"])");
    add_mod("low", R"("version": "1.1.9")");
    add_mod("beta", R"("version": "1.2.0-beta")");
    add_mod("opt");
    add_mod("needs_new", R"("minimum_recomp_version": "0.2.0")");
    scan();
    // needs_new asks for 0.2.0, so 0.1.9 is too old for it. The fixture sets no version, so it has
    // to be set here before load_mod.
    context.set_program_version(Version{0, 1, 9, {}});
    context.set_loaded_game(0);
    for (size_t i = 0; i < 3; i++) { // asker, beta, low (opened in name order)
        context.add_loaded_mod(i);
    }
    // The mod is loaded, but 1.1.9 is below the required 1.2.0.
    EXPECT_EQ(context.is_dependency_met(0, "low"), DependencyStatus::VersionTooOld);
    // The suffix does not count against it: 1.2.0-beta meets a requirement of 1.2.0.
    EXPECT_EQ(context.is_dependency_met(0, "beta"), DependencyStatus::Met);
    // Optional dependencies count as declared, so the answer is NotLoaded and not NotDeclared,
    // although opt is open.
    EXPECT_EQ(context.is_dependency_met(0, "opt"), DependencyStatus::NotLoaded);
    EXPECT_EQ(context.is_dependency_met(0, "unlisted"), DependencyStatus::NotDeclared);

    g_calls.clear();
    std::string param;
    // Index 3 is needs_new in name order: asker, beta, low, needs_new, opt. The version check
    // comes before the content callbacks, so the refused mod is never announced, and the parameter
    // holds the version it needs.
    EXPECT_EQ(context.load_mod(3, param), ModLoadError::NeedsNewerRuntime);
    EXPECT_EQ(param, "0.2.0");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(context.load_mod(2, param), ModLoadError::Good);
    // add_loaded_mod above only listed the mods; it is load_mod that runs the callback for the
    // mod's content type.
    EXPECT_EQ(g_calls, std::vector<std::string>{"+low"});
}

TEST_F(ContextTest, CustomGamemodeCount) {
    add_mod("auto_gm", R"("custom_gamemode": true)");
    add_mod("off_gm", R"("custom_gamemode": true)");
    add_mod("root", R"("dependencies": ["auto_gm"])");
    scan();
    context.enable_mod("root", true, false);
    // With false only active mods count. auto_gm was enabled through root and counts; off_gm is
    // added when the flag is true.
    EXPECT_EQ(context.count_custom_gamemode_mods("game", false), 1u);
    EXPECT_EQ(context.count_custom_gamemode_mods("game", true), 2u);
    EXPECT_EQ(context.count_custom_gamemode_mods("unregistered", true), 0u);
}

TEST_F(ContextTest, ConfigurationValuesBothWays) {
    const std::string schema = R"("config_schema": {"options": [
        {"id": "e", "name": "E", "type": "Enum", "options": ["Low", "High"]},
        {"id": "n0", "name": "N0", "type": "Number", "max": 10},
        {"id": "n1", "name": "N1", "type": "Number", "precision": 1, "max": 10},
        {"id": "s", "name": "S", "type": "String", "default": "dflt"},
        {"id": "b", "name": "B", "type": "Bool"}]})";
    add_mod("m", schema);
    // "high" is found as "High" without regard to case, the number 5 under "s" has the wrong type
    // and gives way to the default, and "extra" names no option.
    write_file(app / "mod_config" / "m.json", R"({"mod_id": "m", "storage": {"e": "high", "n0": 1000,
        "n1": 2.9, "s": 5, "b": true, "extra": 1}})");
    scan();
    EXPECT_EQ(std::get<uint32_t>(context.get_mod_config_value(0, "e")), 1u);
    EXPECT_EQ(std::get<double>(context.get_mod_config_value(0, "n0")), 1000.0); // not clamped
    EXPECT_EQ(std::get<std::string>(context.get_mod_config_value(0, "s")), "dflt");
    EXPECT_TRUE(std::get<bool>(context.get_mod_config_value_by_id("m", "b")));
    // Only one mod is open, so index 1 is out of range. An unknown mod gives an empty value, not
    // an error.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context.get_mod_config_value(1, "e")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context.get_mod_config_value_by_id("zz", "e")));

    recomp::config::Config* config = context.get_mod_config("m");
    ASSERT_NE(config, nullptr);
    config->set_option_value("n0", 2.9);
    const nlohmann::json written = config->make_mod_config_json();
    // n0 has no precision, so it is written as a whole number with the fraction cut off, not
    // rounded: 2.9 becomes 2. n1 has a precision of 1 and keeps 2.9.
    EXPECT_EQ(written["storage"]["n0"], 2);
    EXPECT_TRUE(written["storage"]["n0"].is_number_integer());
    EXPECT_EQ(written["storage"]["n1"], 2.9);
    // Written as the schema spells it, not as the stored file did.
    EXPECT_EQ(written["storage"]["e"], "High");
    EXPECT_FALSE(written["storage"].contains("extra"));
    EXPECT_EQ(written["mod_id"], "m");

    // Files of another mod, or without an object "storage", are ignored whole.
    for (const std::string text : {R"({"mod_id": "M", "storage": {"b": true}})", R"({"mod_id": "m"})",
                                   R"({"mod_id": "m", "storage": []})", R"({"mod_id": 1, "storage": {}})"}) {
        write_file(app / "mod_config" / "m.json", text);
        recomp::config::Config fresh;
        fresh.add_bool_option("b", "B", "", false);
        fresh.set_id("m");
        EXPECT_FALSE(recomp::mods::parse_mod_config_storage("m", fresh)) << text;
        EXPECT_FALSE(std::get<bool>(fresh.get_option_value("b"))) << text;
    }
}

// The scan lists the configuration folder once: a mod finds its stored file, or only the file's backup,
// and one with neither keeps its defaults.
TEST_F(ContextTest, ScanFindsStoredConfigurations) {
    const std::string schema = R"("config_schema": {"options": [{"id": "b", "name": "B", "type": "Bool"}]})";
    // The text stops inside the value of "mod_id"; each use adds the id, the closing quote and the
    // brace.
    const std::string stored = R"({"storage": {"b": true}, "mod_id": ")";
    for (const std::string id : {"filed", "backed", "none"}) {
        add_mod(id, schema);
    }
    write_file(app / "mod_config" / "filed.json", stored + "filed\"}");
    write_file(app / "mod_config" / "backed.json.bak", stored + "backed\"}");
    // A temporary file is not read, even with a matching id and valid content, so "none" keeps its
    // default.
    write_file(app / "mod_config" / "none.json.temp", stored + "none\"}");
    scan();
    EXPECT_TRUE(std::get<bool>(context.get_mod_config_value_by_id("filed", "b")));
    EXPECT_TRUE(std::get<bool>(context.get_mod_config_value_by_id("backed", "b")));
    EXPECT_FALSE(std::get<bool>(context.get_mod_config_value_by_id("none", "b")));

    // Without the folder the next scan must fall back to defaults: neither the old list of files
    // nor the values read earlier may survive, and a missing folder is no error.
    fs::remove_all(app / "mod_config");
    scan();
    EXPECT_FALSE(std::get<bool>(context.get_mod_config_value_by_id("filed", "b")));
}

// Mod ids that could name paths never lead to a write outside the application folder.
TEST_F(ContextTest, NothingIsWrittenOutsideTheFolder) {
    TempDir outer;
    // The application folder lies one level down, so that a path climbing out of it with ".."
    // lands in outer, where listing() can see it.
    recomp::set_app_folder(outer / "app");
    fs::path inner_mods = outer / "app" / "mods";
    fs::create_directories(outer / "app" / "mod_config");
    write_file(outer / "sibling.txt", "keep");
    // Records what lies directly in outer, with the content of files, so a new entry and a change
    // to sibling.txt both show. Folders are marked only as "dir", which leaves the application
    // folder free to change inside.
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(outer.path())) {
            names.insert(entry.path().filename().string() + ":" +
                         (entry.is_regular_file() ? read_file(entry.path()) : "dir"));
        }
        return names;
    };
    const std::vector<std::pair<std::string, std::string>> unsafe = {
        {"m0", "../x"}, {"m1", "/abs"}, {"m2", "a/b"}, {"m3", ".."}, {"m4", "."}};
    for (const auto& [folder, id] : unsafe) {
        write_file(inner_mods / folder / "mod.json", manifest_json(id));
    }
    const auto before = listing();
    {
        // A short delay, so writes may also start while the loop runs. The block ends the context
        // before the second listing, as its last writes happen on destruction.
        ModContext local{std::chrono::milliseconds(20)};
        local.register_game("game");
        local.set_mods_config_path(outer / "app" / "mods.json");
        testing::internal::CaptureStdout();
        local.scan_mod_folder(inner_mods);
        testing::internal::GetCapturedStdout();
        local.load_mods_config();
        for (size_t i = 0; i < local.num_opened_mods(); i++) {
            local.enable_mod(local.get_mod_id(i), true, true);
            local.set_mod_index("game", local.get_mod_id(i), 0);
            // Asks for the mod's own configuration to be saved. The file name comes from the id,
            // so this is the request that has to cope with an id such as "../x".
            local.queue_save_request(ModConfigQueueSaveMod{local.get_mod_id(i)});
        }
        // Such ids don't keep a mod from opening; the care is taken where files are written.
        EXPECT_EQ(local.num_opened_mods(), 5u);
    } // the destructor flushes
    EXPECT_EQ(listing(), before);
    // Proves that saving did take place, so the unchanged listing isn't merely the result of
    // nothing having been written.
    EXPECT_TRUE(fs::exists(outer / "app" / "mods.json"));
    // The temporary folder set above goes away with this test, so the shared setting is put back.
    recomp::set_app_folder(app.path());
}

} // namespace

namespace {

// Mod code's view of the context through the ten exports, with console memory and a guest heap.
class ConfigExportsTest : public ContextTest {
protected:
    void SetUp() override {
        // The base part comes first: it sets the application folder and registers the games that
        // the scan and the saves below need.
        ContextTest::SetUp();
        ASSERT_TRUE(console.valid());
        // The heap starts above kText and above the words at 0x80200000 that a test uses for
        // results, so blocks from the exports don't overlap them.
        recomp::init_heap(console.rdram(), 0x80400000);
        // The exports get a pointer and no copy, so they see later changes to the context and must
        // not be called after it is gone.
        register_mod_config_exports(&context);
        // The folder "dep" sorts before "m", so the scan gives dep index 0 and m index 1, whatever
        // the order of these calls.
        add_mod("m", R"("version": "1.2.3-beta", "dependencies": ["dep:1.2.0"],
            "config_schema": {"options": [
            {"id": "e", "name": "E", "type": "Enum", "options": ["Low", "High"], "default": "High"},
            {"id": "n", "name": "N", "type": "Number", "min": -10, "max": 10, "default": -2.7},
            {"id": "big", "name": "Big", "type": "Number", "max": 1e12, "default": 1e12},
            {"id": "b", "name": "B", "type": "Bool", "default": true},
            {"id": "s15", "name": "S", "type": "String", "default": "fifteen_chars__"},
            {"id": "s16", "name": "S", "type": "String", "default": "sixteen_chars___"}]})");
        add_mod("dep", R"("version": "1.10.0")");
        scan();
        context.set_loaded_game(0);
        context.add_loaded_mod(0); // dep
        context.add_loaded_mod(1); // m
        guestos::init_saves(app.path(), "game", static_cast<uint32_t>(guestos::SaveKind::Eeprom4K));
    }
    void TearDown() override {
        // The save writer has to finish before the state it works with is reset, and before the
        // temporary folder is removed after TearDown.
        guestos::join_save_writer();
        guestos::reset_saves();
    }

    // Calls an export as mod m (opened index 1) with the text in a0.
    GuestCpuContext call(const char* name, const std::string& text = "", uint64_t mod = 1) {
        // Starts with all registers zero, so a result register that an export leaves alone reads
        // as 0.
        GuestCpuContext ctx{};
        const recomp::GuestMemory memory(console.rdram());
        // Runs one step past the text to write the closing zero, which also cuts off any longer
        // text from an earlier call.
        for (size_t i = 0; i <= text.size(); ++i) {
            memory.write_u8(kText + static_cast<uint32_t>(i),
                            i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        }
        // Register 4 is a0. A 32-bit address is held sign-extended in a 64-bit register, so
        // 0x80100000 becomes 0xFFFFFFFF80100000.
        ctx.gpr[4] = 0xFFFFFFFF00000000ull | kText;
        // Exports that depend on the calling mod take its opened index as a third argument and
        // live in a table of their own; the others are looked up as plain exports.
        if (auto* indexed = recomp::find_indexed_base_export(name)) {
            indexed(console.rdram(), &ctx, mod);
        } else if (auto* plain = recomp::find_base_export(name)) {
            plain(console.rdram(), &ctx);
        } else {
            ADD_FAILURE() << name << " is not exported";
        }
        return ctx;
    }
    std::string guest_text(uint64_t address) {
        // The cast drops the sign extension again. An address that can't be read gives "?", which
        // none of the expected texts equal.
        return recomp::GuestMemory(console.rdram()).read_string(static_cast<uint32_t>(address)).value_or("?");
    }

    static constexpr uint32_t kText = 0x80100000;
    recomp::ConsoleMemory console;
};

TEST_F(ConfigExportsTest, NumbersFollowTheirConversions) {
    struct Case {
        const char* id;
        uint64_t u32;
        double number;
    };
    // The u32 column is the whole 64-bit register, sign-extended from 32 bits. -2.7 is cut to -2,
    // which reads 0xFFFFFFFFFFFFFFFE. 1e12 does not fit and gives 0x80000000 with the upper half
    // set. An enum gives its index, so "High" is 1. Strings and unknown ids give 0 in both
    // columns.
    const Case cases[] = {
        {"e", 1, 1.0},
        {"n", 0xFFFFFFFFFFFFFFFEull, -2.7},
        {"big", 0xFFFFFFFF80000000ull, 1e12},
        {"b", 1, 1.0},
        {"s15", 0, 0.0},
        {"unknown", 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("recomp_get_config_u32", c.id).gpr[2], c.u32) << c.id;
        double number;
        const GuestCpuContext result = call("recomp_get_config_double", c.id);
        // The double comes back as bits in floating-point register 0, so it is copied byte for
        // byte and not converted.
        std::memcpy(&number, &result.fpr[0], sizeof(number));
        EXPECT_EQ(number, c.number) << c.id;
    }
    EXPECT_EQ(call("recomp_get_config_u32", "e", 99).gpr[2], 0u) << "no such mod";
}

TEST_F(ConfigExportsTest, StringsAndPathsAreGuestHeapBlocks) {
    // With the closing zero the two texts take 16 and 17 bytes, so the block must be sized to the
    // text and its zero.
    for (const char* id : {"s15", "s16"}) {
        const uint64_t address = call("recomp_get_config_string", id).gpr[2];
        // The upper half is all ones for a sign-extended console address, so a null result fails
        // here, before anything is read or freed.
        ASSERT_EQ(address >> 32, 0xFFFFFFFFu) << id;
        EXPECT_EQ(guest_text(address), std::get<std::string>(context.get_mod_config_value(1, id)));
        GuestCpuContext free_ctx{};
        free_ctx.gpr[4] = address;
        recomp::find_base_export("recomp_free_config_string")(console.rdram(), &free_ctx);
    }
    EXPECT_EQ(call("recomp_get_config_string", "e").gpr[2], 0u) << "an enum is a number";
    GuestCpuContext nothing{};
    recomp::find_base_export("recomp_free_config_string")(console.rdram(), &nothing); // 0: nothing to free
    // The path is made absolute before it is handed to the mod, so it does not depend on the
    // current folder.
    EXPECT_EQ(guest_text(call("recomp_get_mod_file_path").gpr[2]),
              fs::absolute(context.get_mod_path(1)).string());
    EXPECT_EQ(guest_text(call("recomp_get_mod_folder_path").gpr[2]), fs::absolute(mods).string());
}

TEST_F(ConfigExportsTest, VersionDependenciesAndSaveFile) {
    GuestCpuContext ctx{};
    // a0, a1 and a2 hold the addresses of three words for the major, minor and patch numbers. The
    // export is called directly here because call() would put the address of its text into a0.
    ctx.gpr[4] = 0xFFFFFFFF80200000ull, ctx.gpr[5] = 0xFFFFFFFF80200004ull,
    ctx.gpr[6] = 0xFFFFFFFF80200008ull;
    recomp::find_indexed_base_export("recomp_get_mod_version")(console.rdram(), &ctx, 1);
    const recomp::GuestMemory memory(console.rdram());
    // The suffix "-beta" has no place in the three words. A word that can't be read gives 0, which
    // matches none of the expected numbers.
    EXPECT_EQ(memory.read_u32(0x80200000).value_or(0), 1u);
    EXPECT_EQ(memory.read_u32(0x80200004).value_or(0), 2u);
    EXPECT_EQ(memory.read_u32(0x80200008).value_or(0), 3u);
    // 0 means met. Version parts compare as numbers, so 10 is above 2, where a comparison as text
    // would refuse 1.10.0.
    EXPECT_EQ(call("recomp_is_dependency_met", "dep").gpr[2], 0u) << "1.10.0 meets 1.2.0";
    EXPECT_EQ(call("recomp_is_dependency_met", "m").gpr[2], 1u) << "loaded, but not declared";
    call("recomp_change_save_file", "slot2");
    // The path is built from the id of the calling mod and the given name, with ".bin" added, so
    // mods don't share save files.
    EXPECT_EQ(recomp::get_save_file_path(), app / "saves" / "m" / "slot2.bin");
    EXPECT_EQ(guest_text(call("recomp_get_save_file_path").gpr[2]),
              (app / "saves" / "m" / "slot2.bin").string());
    // A name that leads out of the mod's folder changes nothing: the file chosen before stays in
    // use.
    call("recomp_change_save_file", "../escape");
    EXPECT_EQ(recomp::get_save_file_path(), app / "saves" / "m" / "slot2.bin") << "refused";
}

} // namespace
