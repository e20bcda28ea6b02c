// The language hook at game start and the check when the option changes, against temporary working and
// application folders and a recording host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "game/language/asset_table.h"
#include "game/language/glyph_tables.h"
#include "game/language/ia_sprite.h"
#include "game/language/language_hook.h"
#include "image_fixture.h"
#include "pack_writer.h"
#include "runtime/cartridge.h"

namespace {

using namespace velto::language;
using namespace language_test;
namespace fs = std::filesystem;

// A converted-USA-sized image whose table holds the assets a language start needs.
struct UsaImage {
    // Kept uncompressed next to the image, because a bundle states the size and CRC of this font.
    std::vector<uint8_t> font0 = UsaAssets().font0;
    std::vector<uint8_t> image;

    UsaImage() {
        image = make_image(UsaAssets().compressed_assets());
        // Pads with zeros to the exact size that packs name as their base size. A shorter image
        // would fail that comparison before the rest of the hook was reached.
        image.resize(kUsaImageSize, 0);
    }
};

// Relative paths land in the fixture's work folder, which is the current directory during a test.
// The stream is a temporary, so the file is closed when the statement ends and the hook can read
// it at once.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class LanguageHook : public ::testing::Test {
public: // the case tables below reach the folders and file makers
    // Built on first use and then shared by the tests of this process, as the image is about 35
    // MB. Tests hand it to set_rom and never change it.
    static const UsaImage& usa() {
        static const UsaImage image;
        return image;
    }

    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders. Anything left under the same name by an earlier run is removed first.
        root_ = fs::temp_directory_path() / ("velto-lang-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "app");
        // Must be saved before the directory changes, as TearDown returns to it.
        previous_cwd_ = fs::current_path();
        fs::current_path(root_ / "work");
        // A value inherited from the shell would put the hook in test mode, where the option no
        // longer picks the file.
        unsetenv("VELTO_TEST_LANGUAGE_PACK");
        recomp::set_rom(usa().image);
        LanguageHost host;
        // The callbacks read the fixture's fields when they are called, so a test can set option_
        // or prompt_open_ after SetUp and the hook sees the new value.
        host.language_option = [this] { return option_; };
        host.app_folder = [this] { return root_ / "app"; };
        host.report_error = [this](const std::string& text) { reports_.push_back(text); };
        host.is_prompt_open = [this] { return prompt_open_; };
        host.open_info_prompt = [this](const std::string& header, const std::string& text) {
            prompts_.push_back(header + "|" + text);
        };
        // Setting the option runs the change handler again, nested inside the call that is
        // restoring it. The restored value therefore goes through the same check. It must pass, or
        // a second entry would appear in restored_.
        host.set_language_option = [this](uint32_t value) {
            restored_.push_back(value);
            on_language_option_changed(value, option_, recomp::config::OptionChangeContext::Permanent);
        };
        host.usa_image_crc32 = crc32_of(usa().image);
        set_language_host(std::move(host));
    }
    void TearDown() override {
        // Leaves the work folder before it is deleted. Otherwise the process would stand in a
        // removed directory and the next SetUp could not read its current path.
        fs::current_path(previous_cwd_);
        fs::remove_all(root_);
        unsetenv("VELTO_TEST_LANGUAGE_PACK");
        // Glyph tables outlive a test, so one that applied a language would leave latin_active set
        // for the next.
        reset_glyph_tables();
    }

    // Runs the start hook and returns what it wrote to stderr. GoogleTest allows one stderr
    // capture at a time, so do not call this while a test has its own capture open.
    std::string run_hook() {
        ::testing::internal::CaptureStderr();
        apply_language_pack();
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<uint8_t> bundle(const std::string& tag = "fr") const {
        BundleSpec spec;
        spec.tag = tag;
        // Size and CRC come from the font that is really in the image, so the bundle matches the
        // image it is applied to.
        spec.font0_size = static_cast<uint32_t>(usa().font0.size());
        spec.font0_crc = crc32_of(usa().font0);
        spec.texts = {{4000, 1, {1, 2, 'e', 'x'}}};
        if (tag == "ja") {
            // The bundle parser accepts ja only with version 3 and the Japanese maps.
            spec.version = 3;
            spec.charset = japanese_maps();
        }
        return spec.bytes();
    }
    // Makes a pack that replaces asset 100. Passing another base_size gives one that is well
    // formed but meant for a different image.
    std::vector<uint8_t> pack(const std::string& tag, uint32_t base_size = kUsaImageSize) const {
        PackSpec spec;
        spec.tag_field = PackSpec::tag_of(tag);
        spec.base_size = base_size;
        spec.entries = {{100, compressed(bytes_of("replacement"))}};
        return spec.bytes();
    }

    // What the host callbacks return and record. option_ is the selected language: 0 is English, 1
    // pt-BR, 2 French, 3 German and 6 Japanese. reports_ collects start errors, prompts_ holds
    // "header|text" and restored_ the options the hook set back.
    fs::path root_, previous_cwd_;
    uint32_t option_ = 0;
    bool prompt_open_ = false;
    std::vector<std::string> reports_, prompts_;
    std::vector<uint32_t> restored_;
};

TEST_F(LanguageHook, EnglishTouchesNothing) {
    EXPECT_EQ(run_hook(), "");
    EXPECT_EQ(recomp::get_rom().size(), kUsaImageSize);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(LanguageHook, BundleWinsOverThePackAndRebuildsTheImage) {
    option_ = 2; // French
    write_file("assets/languages/fr.vlpb", bundle());
    write_file(root_ / "app/languages/fr.vlp", pack("fr"));
    const std::string printed = run_hook();
    // Both files are valid, so the words "from bundle" show which one was taken. The pack's single
    // entry would have given a count of 1.
    EXPECT_NE(printed.find("[velto-lang] applied 2 assets (fr) from bundle image 35098224 -> "),
              std::string::npos)
        << printed;
    EXPECT_GT(recomp::get_rom().size(), kUsaImageSize);
    EXPECT_TRUE(glyph_tables().latin_active);
    std::span<const uint8_t> text;
    std::vector<uint8_t> raw;
    std::string error;
    ASSERT_TRUE(find_asset(recomp::get_rom(), 4000, text, error));
    ASSERT_TRUE(inflate_asset(text, raw, error));
    // The bundle text 1, 2, 'e', 'x' comes back with 0x81 inserted after the 1 and three bytes in
    // front. From the fourth byte on it reads as a group of one record: type 0x81, length 2, "ex".
    EXPECT_EQ(raw, (std::vector<uint8_t>{0x01, 0x03, 0x00, 1, 0x81, 2, 'e', 'x'}));
}

TEST_F(LanguageHook, FailuresKeepEnglishAndSayWhy) {
    struct Case {
        const char* name;
        uint32_t option;
        std::function<void(LanguageHook&)> files;
        std::string line; // the start of the "[velto-lang] message: path" line
    };
    // In the first row a valid pack is present, yet the message names the .vlpb file, so the pack
    // was not used. The second row has a readable pack whose tag is not that of the selected
    // option.
    const Case cases[] = {
        {"pt-BR never falls back to a pack", 1,
         [](LanguageHook& t) { write_file(t.root_ / "app/languages/pt-BR.vlp", t.pack("pt-BR")); },
         "[velto-lang] cannot read pack: assets/languages/pt-BR.vlpb\n"},
        {"German pack tagged French", 3,
         [](LanguageHook& t) { write_file(t.root_ / "app/languages/de.vlp", t.pack("fr")); },
         "[velto-lang] language tag mismatch: "},
        {"pack for another image size", 3,
         [](LanguageHook& t) { write_file(t.root_ / "app/languages/de.vlp", t.pack("de", 1234)); },
         "[velto-lang] base image size mismatch: "},
        {"damaged bundle", 2,
         [](LanguageHook& t) {
             auto b = t.bundle();
             b.pop_back();
             write_file("assets/languages/fr.vlpb", b);
         },
         "[velto-lang] invalid or truncated language bundle: assets/languages/fr.vlpb\n"},
    };
    for (const Case& c : cases) {
        // Each case starts without language files and with the USA image, so a leftover from the
        // case before cannot decide the result.
        fs::remove_all(root_ / "app/languages");
        fs::remove_all(root_ / "work/assets");
        reports_.clear();
        recomp::set_rom(usa().image);
        option_ = c.option;
        c.files(*this);
        const std::string printed = run_hook();
        // Finding the text at position 0 means the output starts with it. Two of the expected
        // lines stop before the path, which contains the process id.
        EXPECT_EQ(printed.rfind(c.line, 0), 0u) << c.name << ": " << printed;
        EXPECT_EQ(recomp::get_rom().size(), kUsaImageSize) << c.name;
        EXPECT_FALSE(glyph_tables().latin_active) << c.name;
        // Ends the test here if there is no report, because reports_[0] below would read past the
        // end.
        ASSERT_EQ(reports_.size(), 1u) << c.name;
        EXPECT_NE(
            reports_[0].find("). The game starts in English. Restore the assets/languages files supplied "
                             "with the game."),
            std::string::npos)
            << c.name;
    }
}

// With neither file present, the message names the pack in the application folder, not the bundle
// that is also missing. The reason in brackets is the one from the log line, without its prefix.
TEST_F(LanguageHook, PlayerMessageForAMissingFrenchFile) {
    option_ = 2;
    run_hook();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0],
              "Language pack missing or invalid: " + (root_ / "app/languages/fr.vlp").string() +
                  " (cannot read pack). The game starts in English. Restore the assets/languages "
                  "files supplied with the game.");
}

TEST_F(LanguageHook, JapaneseBundleFallsBackToTheApplicationFolder) {
    option_ = 6;
    write_file(root_ / "app/languages/ja.vlpb", bundle("ja"));
    const std::string printed = run_hook();
    // The bundle is found; with no font deltas its fonts are missing, which the report names.
    EXPECT_EQ(printed, "[velto-lang] missing or invalid Japanese font: " +
                           (root_ / "app/languages/ja.vlpb").string() + "\n");
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find("Restore the Japanese language file (ja.vlpb)."), std::string::npos);
}

// The variable names the file directly, so the German option does not matter and the tag xx-Test
// is not compared with it. The second run fails and is still only printed: reports_ stays empty,
// where a normal start would add an entry.
TEST_F(LanguageHook, TestModeAppliesAnyTagAndOnlyPrints) {
    write_file(root_ / "any.vlp", pack("xx-Test"));
    setenv("VELTO_TEST_LANGUAGE_PACK", (root_ / "any.vlp").c_str(), 1);
    option_ = 3;
    EXPECT_NE(run_hook().find("applied 1 assets (xx-Test) from pack"), std::string::npos);
    EXPECT_GT(recomp::get_rom().size(), kUsaImageSize);

    // The first run replaced the image with a larger one, so the second must begin again from the
    // USA image.
    recomp::set_rom(usa().image);
    setenv("VELTO_TEST_LANGUAGE_PACK", (root_ / "missing.vlp").c_str(), 1);
    EXPECT_EQ(run_hook(), "[velto-lang] cannot read pack: " + (root_ / "missing.vlp").string() + "\n");
    EXPECT_TRUE(reports_.empty());
}

TEST_F(LanguageHook, OptionChangeRestoresAndExplains) {
    using Context = recomp::config::OptionChangeContext;
    // English and loads need no file.
    ::testing::internal::CaptureStderr();
    // The arguments are the new value, the previous value and the context. The second call names
    // French with no files present and still stays silent, because a load is not checked.
    on_language_option_changed(uint32_t{0}, uint32_t{2}, Context::Permanent);
    on_language_option_changed(uint32_t{2}, uint32_t{0}, Context::Load);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(prompts_.empty());

    // French missing: back to German, whose pack is valid.
    write_file(root_ / "app/languages/de.vlp", pack("de"));
    // The nested call made by set_language_option passes option_ as the previous value, so it has
    // to agree with the German setting used here.
    option_ = 3;
    ::testing::internal::CaptureStderr();
    on_language_option_changed(uint32_t{2}, uint32_t{3}, Context::Permanent);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[velto-lang] selected language files missing or invalid\n");
    EXPECT_EQ(restored_, std::vector<uint32_t>{3});
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0],
              "Language files unavailable|Restore the assets/languages files supplied with the game, "
              "then select the language again. Only the USA ROM is required. The previous language has "
              "been restored.");

    // Japanese missing and the previous language's files too: English.
    restored_.clear(), prompts_.clear();
    ::testing::internal::CaptureStderr();
    // Neither option 6 nor option 4 has files here, so the previous language cannot be restored
    // and the hook falls back to 0. The Temporary context is checked just like Permanent.
    on_language_option_changed(uint32_t{6}, uint32_t{4}, Context::Temporary);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(restored_, std::vector<uint32_t>{0});
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_NE(prompts_[0].find("Restore the Japanese language file (ja.vlpb) in the game's language folder"),
              std::string::npos);

    // A German pack for another image size is refused; an open prompt skips every check.
    write_file(root_ / "app/languages/de.vlp", pack("de", 1234));
    EXPECT_FALSE(validate_language_files(3));
    prompt_open_ = true;
    restored_.clear();
    // The German pack is still the refused one from above. An empty restored_ therefore shows that
    // the check was skipped, not that it passed.
    on_language_option_changed(uint32_t{3}, uint32_t{0}, Context::Permanent);
    EXPECT_TRUE(restored_.empty());
}

TEST_F(LanguageHook, OptionCheckNeverThrows) {
    // A language folder that cannot be searched (permission denied) counts as invalid files.
    if (::geteuid() == 0) {
        // root reads everything: make the path unreadable another way, a file where a folder should be.
        fs::remove_all(root_ / "app");
        write_file(root_ / "app", {1});
    } else {
        fs::permissions(root_ / "app", fs::perms::none);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(
        on_language_option_changed(uint32_t{3}, uint32_t{0}, recomp::config::OptionChangeContext::Permanent));
    ::testing::internal::GetCapturedStderr();
    // The previous option was English, which needs no files, so it can be restored although the
    // folder is unreadable.
    EXPECT_EQ(restored_, std::vector<uint32_t>{0});
    // Gives access back so that TearDown can delete the folder. The checks above use EXPECT and
    // not ASSERT, so a failure still reaches this line.
    fs::permissions(root_ / "app", fs::perms::owner_all);
}

} // namespace
