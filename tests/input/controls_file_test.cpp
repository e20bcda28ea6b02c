// The controls file: round trips, the text against Python's json module, the old form, and damaged
// files that must neither throw nor take away what the player cannot rebind.
#include "input_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace recompinput::test {
namespace {

using G = GameInput;
using nlohmann::json;

// A missing file reads as an empty string, which some tests use to say that no file exists. Binary
// mode keeps the bytes as they are for exact comparisons.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The temporary stream is closed at the end of the statement, so the
// text is on disk before the next read or Python run.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a Python snippet with the file's path as sys.argv[1]; false when Python fails.
bool python(const std::string& code, const std::filesystem::path& path) {
    // The script lies beside the controls file, so it stays within the test's folder and is
    // overwritten by each run.
    const std::filesystem::path script = path.parent_path() / "script.py";
    write_file(script, "import json, sys\n" + code + "\n");
    // The quotes keep paths with spaces in one piece. An uncaught Python exception or sys.exit(1)
    // gives a nonzero status and therefore false.
    return std::system(("python3 '" + script.string() + "' '" + path.string() + "'").c_str()) == 0;
}

// Tests write or save a controls file, wipe the in-memory state with reload() and load again, so
// what they then read can only come from disk or from the defaults.
class ControlsFileTest : public InputTest {
protected:
    std::filesystem::path file() const { return folder / "controls.json"; }

    // A state with every kind of content: custom profiles with non-ASCII names, changed bindings, device
    // entries with and without serial, and player devices.
    void build_rich_state() {
        // The defaults come first: they create the two single-player profiles at indices 0 and 1,
        // so the first added profile gets index 2, which the round trip checks.
        load_defaults();
        set_single_player(false);
        const int custom = add_input_profile("my_pad", "Mando \xc3\xb1 \xe6\x8e\xa7\xe5\x88\xb6",
                                             InputDevice::Controller, true);
        reset_profile_to_defaults(custom, InputDevice::Controller);
        // In an axis binding the sign picks the half and the number is the axis index plus one: -6
        // is the negative half of axis 5.
        set_input_binding(custom, G::A, 1, {4, -6});
        add_input_profile("my_keys", "Teclas", InputDevice::Keyboard, true);
        set_input_binding(get_sp_keyboard_profile(), G::DEBUG, 0, {1, 23});
        DeviceIdentity pad{0, "S/N 42", 0x045E, 0x0B13, 0x0509, 0xBEEF};
        // The hash is made from the other members, so it can only be filled in once they are set.
        pad.hash = hash_device_identity(pad);
        DeviceIdentity other{0, "", 1, 2, 3, 4};
        other.hash = hash_device_identity(other);
        set_profile_for_device(pad, custom);
        // The first device shares the custom profile, while this one gets a profile of its own, so
        // both kinds of entry are saved.
        set_profile_for_device(other, ensure_device_profile(other));
        // Player 0 gets a device that is not plugged in, so only its identity is there to be
        // saved; player 1 gets the keyboard.
        players_from_json(
            json::array({json{{"controller", device_identity_to_json(pad)}, {"keyboard", false}},
                         json{{"controller", nullptr}, {"keyboard", true}}}));
    }

    void reload() {
        // Forgets everything held in memory, as if the program had just started. The host is
        // registered again afterwards because the loading code works with it.
        reset_input_state_for_tests();
        set_input_host(&host);
    }
};

TEST_F(ControlsFileTest, MissingFileGivesTheDefaults) {
    // False means the defaults are in use, not that the state is unusable: both single-player
    // profiles exist with their bindings.
    EXPECT_FALSE(load_controls(file()));
    EXPECT_EQ(get_profile_count(), 2u);
    EXPECT_EQ(find_input_profile("keyboard_sp"), 0);
    EXPECT_EQ(find_input_profile("controller_sp"), 1);
    EXPECT_EQ(get_input_binding(0, G::A, 0), (InputField{1, 44}));
    EXPECT_EQ(get_input_binding(1, G::C_UP, 1), (InputField{3, 8}));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ControlsFileTest, SaveAndLoadKeepEverything) {
    build_rich_state();
    ASSERT_TRUE(save_controls(file()));
    // Kept as bytes, so that the save after loading can be compared with it character by
    // character.
    const std::string first = read_file(file());
    const auto profiles_before = get_profile_count();

    reload();
    EXPECT_TRUE(load_controls(file()));
    EXPECT_TRUE(load_faults().empty());
    EXPECT_EQ(get_profile_count(), profiles_before);
    const int custom = find_input_profile("my_pad");
    EXPECT_EQ(custom, 2);
    EXPECT_EQ(get_profile_name(custom), "Mando \xc3\xb1 \xe6\x8e\xa7\xe5\x88\xb6");
    // Only profiles marked custom are listed, so the single-player controller profile and the one
    // made for the second device do not appear.
    EXPECT_EQ(get_profiles_of_kind(InputDevice::Controller), std::vector{custom});
    EXPECT_EQ(get_input_binding(custom, G::A, 1), (InputField{4, -6}));
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::DEBUG, 0), (InputField{1, 23}));
    const auto entries = get_device_profiles();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].identity.serial, "S/N 42");
    EXPECT_EQ(entries[0].identity.crc16, 0xBEEFu);
    EXPECT_EQ(entries[0].profile, custom);
    EXPECT_EQ(get_profile_name(entries[1].profile), "Controller");
    // The pad is not connected, so the slot is recognised by its saved identity, whose hash must
    // match that of the device entry.
    const PlayerSlot first_player = get_player_slot(0, false);
    ASSERT_TRUE(first_player.device.has_value());
    EXPECT_EQ(first_player.device->vendor, 0x045Eu);
    EXPECT_EQ(first_player.device->hash, entries[0].identity.hash);
    EXPECT_TRUE(get_player_slot(1, false).keyboard);
    EXPECT_EQ(get_keyboard_player(), 1);

    // Saving what was loaded must give the same text. A difference here means that a value was
    // lost, added or reordered on the way.
    ASSERT_TRUE(save_controls(file()));
    EXPECT_EQ(read_file(file()), first);
    const json doc = json::parse(first);
    for (const json& profile : doc["profiles"]) {
        // Every profile is written out in full, 25 inputs with two slots each, including the
        // unbound ones.
        EXPECT_EQ(profile["mappings"].size(), 25u);
        for (const auto& [name, slots] : profile["mappings"].items()) {
            EXPECT_EQ(slots.size(), 2u) << name;
        }
    }
}

// The saved form is that of json.dumps with four-space indentation, sorted members and unescaped
// UTF-8, without a newline at the end. The comparison is by bytes, so a change in spacing or order
// fails too.
TEST_F(ControlsFileTest, TextIsWhatPythonWrites) {
    build_rich_state();
    ASSERT_TRUE(save_controls(file()));
    ASSERT_TRUE(python("doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                       "text = json.dumps(doc, indent=4, sort_keys=True, ensure_ascii=False)\n"
                       "sys.exit(0 if text.encode('utf-8') == open(sys.argv[1], 'rb').read() else 1)",
                       file()));
}

TEST_F(ControlsFileTest, PythonFilesInOtherFormsLoadTheSame) {
    build_rich_state();
    ASSERT_TRUE(save_controls(file()));
    const std::string reference = read_file(file());
    const char* rewrites[] = {
        // members in reverse order, two-space indentation, non-ASCII escaped
        "def rev(v):\n"
        "    if isinstance(v, dict): return {k: rev(v[k]) for k in sorted(v, reverse=True)}\n"
        "    if isinstance(v, list): return [rev(x) for x in v]\n"
        "    return v\n"
        "doc = rev(json.load(open(sys.argv[1], encoding='utf-8')))\n"
        "open(sys.argv[1], 'w', encoding='utf-8').write(json.dumps(doc, indent=2))",
        // one line, no spaces, raw UTF-8
        "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "open(sys.argv[1], 'w', encoding='utf-8').write(json.dumps(doc, separators=(',', ':'), "
        "ensure_ascii=False))",
    };
    for (const char* rewrite : rewrites) {
        // The rewrite of the previous round has replaced the file, so each round starts from the
        // reference again.
        write_file(file(), reference);
        ASSERT_TRUE(python(rewrite, file()));
        // Makes sure that the rewrite really changed the text; otherwise the round would prove
        // nothing about other forms.
        ASSERT_NE(read_file(file()), reference);
        reload();
        EXPECT_TRUE(load_controls(file()));
        EXPECT_TRUE(load_faults().empty());
        ASSERT_TRUE(save_controls(file()));
        // However the file was laid out, a save brings it back to the one canonical form.
        EXPECT_EQ(read_file(file()), reference) << rewrite;
    }
}

TEST_F(ControlsFileTest, OldFormFillsWhatIsMissingWithDefaults) {
    // The old form has no version and no profiles list; the keyboard bindings stand directly under
    // a top-level member.
    write_file(file(), R"({"keyboard": {"A": [{"input_type": 1, "input_id": 4}]},
                          "players": [{"controller": null, "keyboard": true}]})");
    EXPECT_TRUE(load_controls(file()));
    const int keys = get_sp_keyboard_profile();
    EXPECT_EQ(get_input_binding(keys, G::A, 0), (InputField{1, 4}));
    EXPECT_EQ(get_input_binding(keys, G::A, 1), InputField{});
    // START is missing from the keyboard member and the controller member is missing altogether,
    // so both take their defaults, input by input and for the whole profile.
    EXPECT_EQ(get_input_binding(keys, G::START, 0), (InputField{1, 40}));
    EXPECT_EQ(get_input_binding(get_sp_controller_profile(), G::A, 0), (InputField{3, 0}));
    EXPECT_EQ(get_keyboard_player(), 0);
}

TEST_F(ControlsFileTest, CurrentFormEdgeCases) {
    // Mixes valid entries with odd ones to fix which are accepted: "Gamepad" and the number 1 both
    // count as a controller, while entries without a device, key or name are dropped.
    write_file(file(), R"({"version": 3, "profiles": [
        {"key": "keyboard_sp", "name": "Mine", "device": "Keyboard",
         "mappings": {"A": [{"input_type": 1, "input_id": 9}], "B": [], "Z": null, "L": {}}},
        {"key": "pad", "name": "Pad", "device": "Gamepad", "custom": true},
        {"key": "pad2", "name": "Pad 2", "device": 1},
        {"key": "nodevice", "name": "No device"},
        {"key": "", "name": "Empty key", "device": "Keyboard"},
        {"key": "noname", "name": "", "device": "Keyboard"}],
      "controllers": [{"guid": {"serial": "", "vendor": 1, "product": 2, "version": 3, "crc16": 4},
                       "profile": "gone"}],
      "players": [{"keyboard": true}, {"keyboard": true}, {}, {}, {"keyboard": true}]})");
    EXPECT_TRUE(load_controls(file()));
    const int keys = get_sp_keyboard_profile();
    // The built-in profile keeps its own name; "Mine" from the file is ignored, though its
    // bindings are taken.
    EXPECT_EQ(get_profile_name(keys), "Keyboard (SP)");
    EXPECT_EQ(get_input_binding(keys, G::A, 0), (InputField{1, 9}));
    EXPECT_EQ(get_input_binding(keys, G::A, 1), InputField{}) << "a new profile's slot 1 stays unbound";
    EXPECT_EQ(get_input_binding(keys, G::B, 0), InputField{}) << "an empty list changes nothing";
    // Null unbinds an input on purpose, unlike a missing member, which means the default.
    EXPECT_EQ(get_input_binding(keys, G::Z, 0), InputField{});
    EXPECT_EQ(get_input_binding(keys, G::START, 0), (InputField{1, 40}))
        << "a missing member takes the default";
    // The second pad is absent from this list because its entry does not say custom; it still
    // exists, as the next check shows.
    EXPECT_EQ(get_profiles_of_kind(InputDevice::Controller), std::vector{find_input_profile("pad")});
    EXPECT_GE(find_input_profile("pad2"), 0);
    EXPECT_EQ(get_input_binding(find_input_profile("pad2"), G::A, 0), (InputField{3, 0}));
    EXPECT_EQ(find_input_profile("nodevice"), -1);
    EXPECT_EQ(find_input_profile("noname"), -1);
    // The entry with an empty key adds nothing. Player 1 loses the keyboard to player 2, so no
    // keyboard profile is made for player 1.
    EXPECT_EQ(get_profile_count(), 5u)
        << "the two single-player profiles, pad, pad2, and player 2's keyboard";
    EXPECT_GE(find_input_profile("mp_player_2_keyboard"), 0);
    // The one device entry points to a profile that does not exist, so it is dropped rather than
    // kept without a profile.
    EXPECT_TRUE(get_device_profiles().empty());
    EXPECT_EQ(get_keyboard_player(), 1) << "the later player keeps the keyboard; the fifth is ignored";
    // Not listed in the file: the controller profile keeps its defaults rather than losing every binding.
    EXPECT_EQ(get_input_binding(get_sp_controller_profile(), G::TOGGLE_MENU, 0), (InputField{3, 4}));
}

TEST_F(ControlsFileTest, PlayersThatAreNotAListLeaveEverySlotEmpty) {
    // Player 0 holds the keyboard before the load, so the -1 below shows that the load emptied the
    // slot, not that it was empty from the start.
    players_from_json(json::array({json{{"keyboard", true}}}));
    EXPECT_EQ(get_keyboard_player(), 0);
    write_file(file(),
               R"({"version": 3, "profiles": [], "controllers": [], "players": {"0": {"keyboard": true}}})");
    EXPECT_TRUE(load_controls(file()));
    EXPECT_EQ(get_keyboard_player(), -1);
}

// Damaged files: the load returns, what was read stays, the menu keys that cannot be cleared stay bound.
TEST_F(ControlsFileTest, DamagedFilesLoseNothing) {
    // Where a case also has bad entries, this profile stands after them, so finding it shows that
    // reading went on past them.
    const std::string good_profile =
        R"({"key": "pad", "name": "Pad", "device": "Controller", "custom": true, "mappings": {"A": [{"input_type": 3, "input_id": 1}]}})";
    const std::string identity = R"({"serial": "", "vendor": 1, "product": 2, "version": 3, "crc16": 4})";
    // Each case is one file text and the state that must follow from it.
    const struct {
        const char* name;
        std::string text;
        // False when the root is not an object or when one of the lists that must be there is
        // missing or has the wrong type. Bad entries inside a good list are skipped and the load
        // still returns true.
        bool result;
        // what must hold afterwards
        InputField pad_a;      // binding A/0 of "pad" ({} when it must not exist)
        InputField keyboard_a; // binding A/0 of the single-player keyboard profile
        // The players are read even when the profiles list is unusable. Only a real true counts:
        // the player with "keyboard": 1 does not get it, so the next player does and the value is
        // 1.
        int keyboard_player;   // restored player with the keyboard
        // A vendor of 1e20 does not fit, so that entry is dropped and only the second of the two
        // in that case is counted.
        size_t devices;        // device entries read
    } cases[] = {
        {"no profiles list", R"({"version": 3, "players": [{"keyboard": true}]})", false, {}, {1, 44}, 0, 0},
        {"profiles not a list",
         R"({"version": 3, "profiles": 5, "players": [{"keyboard": true}]})",
         false,
         {},
         {1, 44},
         0,
         0},
        {"controllers bad",
         R"({"version": 3, "profiles": [)" + good_profile +
             R"(], "controllers": "x", "players": [{}, {"keyboard": true}]})",
         false,
         {3, 1},
         {1, 44},
         1,
         0},
        {"wrong-typed profile members",
         R"({"version": 3, "profiles": [{"key": 5, "name": "x", "device": "Keyboard"},
            {"key": "k", "name": "x", "device": "Keyboard", "custom": "yes"}, 7, null, )" +
             good_profile + R"(],
            "controllers": []})",
         true,
         {3, 1},
         {1, 44},
         -1,
         0},
        {"wrong-typed bindings",
         R"({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "K", "device": "Keyboard",
            "mappings": {"A": [{"input_type": "1", "input_id": 4}, 5], "B": 7, "Z": [{"input_type": 1}]}}, )" +
             good_profile + R"(], "controllers": []})",
         true,
         {3, 1},
         {},
         -1,
         0},
        {"huge and fractional numbers",
         R"({"version": 3, "profiles": [{"key": "pad", "name": "Pad", "device": "Controller",
            "mappings": {"A": [{"input_type": 3.9, "input_id": 1.7}, {"input_type": 1e300, "input_id": 1}],
                         "B": [{"input_type": 3, "input_id": 99999999999}, {"input_type": -1, "input_id": 0}]}}],
            "controllers": [{"guid": {"serial": "", "vendor": 1e20, "product": 2, "version": 3, "crc16": 4}, "profile": "pad"},
                            {"guid": )" +
             identity + R"(, "profile": "pad"}],
            "players": [{"controller": {"serial": 5}, "keyboard": 1}, {"keyboard": true}]})",
         true,
         {3, 1},
         {1, 44},
         1,
         1},
        // Not a settings object at all: unreadable, so kept aside and the defaults used.
        {"root not an object", R"([1, 2, 3])", false, {}, {1, 44}, -1, 0},
        {"a number", R"(42)", false, {}, {1, 44}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is wiped before every case, so a profile read from one text cannot satisfy the
        // checks of the next.
        reload();
        write_file(file(), c.text);
        bool result = false;
        EXPECT_NO_THROW(result = load_controls(file()));
        EXPECT_EQ(result, c.result);
        // The single-player profiles keep indices 0 and 1 whatever the file lists, which is why
        // the checks below may use the numbers directly.
        EXPECT_EQ(get_sp_keyboard_profile(), 0);
        EXPECT_EQ(get_sp_controller_profile(), 1);
        const int pad = find_input_profile("pad");
        // A missing pad is compared as an unbound input, so one column covers both "no such
        // profile" and its binding.
        EXPECT_EQ(pad >= 0 ? get_input_binding(pad, G::A, 0) : InputField{}, c.pad_a);
        EXPECT_EQ(get_input_binding(0, G::A, 0), c.keyboard_a);
        // Without these two inputs the player could not open the menus or confirm in them, and so
        // could not repair the bindings.
        for (int sp : {0, 1}) {
            EXPECT_NE(get_input_binding(sp, G::TOGGLE_MENU, 0), InputField{}) << sp;
            EXPECT_NE(get_input_binding(sp, G::ACCEPT_MENU, 0), InputField{}) << sp;
        }
        EXPECT_EQ(get_keyboard_player(), c.keyboard_player);
        EXPECT_EQ(get_device_profiles().size(), c.devices);
        // Saved under another name, to show that whatever was read can be written again. Only the
        // absence of an exception counts.
        EXPECT_NO_THROW(save_controls(folder / "resaved.json"));
    }
}

TEST_F(ControlsFileTest, FaultListNamesWhatWasSkipped) {
    write_file(file(),
               R"({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "K", "device": "Keyboard",
        "mappings": {"A": [{"input_type": "1", "input_id": 4}], "B": 7}}, 3], "controllers": [1]})");
    load_controls(file());
    // Messages come in reading order with indices from 0. A bad binding is named by its input and
    // slot, a bad profile or device by its place in its list.
    const std::vector<std::string> expected = {
        "mappings.A[0]: not a binding; skipped",
        "mappings.B: neither a list of bindings nor null; skipped",
        "profiles[1]: not a profile; skipped",
        "controllers[0]: not a device entry; skipped",
    };
    EXPECT_EQ(load_faults(), expected);
}

TEST_F(ControlsFileTest, FractionsAreTruncated) {
    // Conversion cuts toward zero: 4.99 gives 4 and -3.7 gives -3, where rounding down would give
    // -4. A boolean also passes as a number, so true becomes 1.
    write_file(file(), R"({"version": 3, "profiles": [{"key": "pad", "name": "Pad", "device": "Controller",
        "mappings": {"A": [{"input_type": 4.99, "input_id": -3.7}, {"input_type": 1, "input_id": true}]}}],
        "controllers": []})");
    EXPECT_TRUE(load_controls(file()));
    const int pad = find_input_profile("pad");
    EXPECT_EQ(get_input_binding(pad, G::A, 0), (InputField{4, -3}));
    EXPECT_EQ(get_input_binding(pad, G::A, 1), (InputField{1, 1}));
}

TEST_F(ControlsFileTest, BrokenFileFallsBackToTheBackup) {
    load_defaults();
    set_input_binding(get_sp_keyboard_profile(), G::A, 0, {1, 5});
    // The first save has no earlier file to keep. The second one moves that text into the backup,
    // so both files hold the changed binding.
    ASSERT_TRUE(save_controls(file()));
    ASSERT_TRUE(save_controls(file())); // the first copy becomes the backup
    // A text cut off in the middle, one that is not JSON, and an empty file must all be treated as
    // unreadable.
    for (const char* damaged : {"{\"version\": 3, \"profi", "not json at all", ""}) {
        write_file(file(), damaged);
        reload();
        // A load from the backup counts as a success, so the result alone does not tell which of
        // the two files was used.
        EXPECT_TRUE(load_controls(file())) << damaged;
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), (InputField{1, 5})) << damaged;
    }
    // A bad backup as well: the defaults, and the load says so.
    write_file(folder / "controls.json.bak", "[[[");
    reload();
    EXPECT_FALSE(load_controls(file()));
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), (InputField{1, 44}));
    EXPECT_EQ(read_file(file()), "") << "a load writes nothing";
}

// An unreadable file is set aside and nothing is written until the player changes a binding, so the
// menus' saves (opening and closing the controls tab) cannot turn the file and its backup into
// defaults; the load says so once, for the player.
TEST_F(ControlsFileTest, AnUnreadableFileIsKeptAsideAndNothingIsWrittenUntilABindingChanges) {
    load_defaults();
    set_input_binding(get_sp_keyboard_profile(), G::A, 0, {1, 5});
    ASSERT_TRUE(save_controls(file()));
    // A complete, readable text. The cases cut it in half for the damaged file and use it whole as
    // the backup.
    const std::string bindings = read_file(file());
    const std::filesystem::path backup = folder / "controls.json.bak";
    const std::filesystem::path aside = folder / "controls.json.bad";
    const struct {
        const char* name;
        bool backup; // a readable backup beside the damaged file
        InputField keyboard_a;
        const char* in_use;
    } cases[] = {
        {"with a backup", true, {1, 5}, "the bindings of its backup are in use"},
        {"alone", false, {1, 44}, "the default bindings are in use"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = bindings.substr(0, bindings.size() / 2);
        write_file(file(), damaged);
        // Files left by the previous round would decide this one. Removing a file that does not
        // exist is not an error.
        std::filesystem::remove(backup);
        std::filesystem::remove(aside);
        if (c.backup) {
            write_file(backup, bindings);
        }
        reload();
        load_controls(file());
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), c.keyboard_a);
        const std::string problem = load_controls_problem();
        // The message must name both paths, so the player knows which file failed and where its
        // content went.
        EXPECT_NE(problem.find("The controls file " + file().string() +
                               " could not be read; it was kept as " + aside.string()),
                  std::string::npos)
            << problem;
        EXPECT_NE(problem.find(c.in_use), std::string::npos) << problem;
        // The copy set aside holds exactly the damaged bytes, so they can still be repaired by
        // hand.
        EXPECT_EQ(read_file(aside), damaged);

        // What the controls tab does when it opens and closes: nothing reaches the disk.
        save_controls_if_loaded();
        save_controls(file());
        // The damaged file was moved, not copied, so its old place stays empty as long as saves
        // are held back.
        EXPECT_FALSE(std::filesystem::exists(file()));
        // An empty string here means that there is no backup at all, so the held-back saves did
        // not create one either.
        EXPECT_EQ(read_file(backup), c.backup ? bindings : "");
        EXPECT_EQ(read_file(aside), damaged);

        // A changed binding is the player's word: it is written, and the next load is clean.
        set_input_binding(get_sp_keyboard_profile(), G::B, 0, {1, 6});
        ASSERT_TRUE(save_controls(file()));
        reload();
        EXPECT_TRUE(load_controls(file()));
        EXPECT_EQ(load_controls_problem(), "");
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), c.keyboard_a);
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::B, 0), (InputField{1, 6}));
    }
}

TEST_F(ControlsFileTest, FailedSaveSaysWhichFile) {
    load_defaults();
    // The parent folder does not exist and a save does not create it, which makes the write fail
    // without needing special permissions.
    const std::filesystem::path nowhere = folder / "missing-folder" / "controls.json";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_controls(nowhere));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Could not save the controls file " + nowhere.string() + "\n");
    // The path of the last save is where the next automatic save goes.
    ::testing::internal::CaptureStderr();
    // The failed save still set the path, so the automatic one tries the same place and prints the
    // same line.
    save_controls_if_loaded();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), err);
}

} // namespace
} // namespace recompinput::test
