/*
 * Loads ranges of a synthetic image into guest memory and checks which sections become active,
 * which functions can be found and what unloading leaves behind. The section list, function map
 * and base addresses are global, so each test installs its own table, looks only at sections added
 * since then and unloads everything at the end. Tests run inside a temporary directory because the
 * unload log is written to the current one. Ranges are half-open throughout.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/function_map.h"
#include "runtime/overlays.h"
#include "synthetic_sections.h"

namespace {

namespace fs = std::filesystem;
using velto_test::fake_function;
using velto_test::host_replacement;

// Rows: 0 boot (0x1000, 0x100 bytes), 1 library (0x1100, 0x200), 2 main (0x1300, 0x400),
// 3.. overlays of 0x100 bytes from image offset 0x1700, all linked at 0x80800000.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("velto-overlay-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        table_.install();
        // Sections already listed at this point are not this test's; loaded() skips that many from
        // the front.
        base_ = recomp::loaded_sections().size();
    }
    // Unloading comes first, while the temporary directory is still current. The old directory is
    // restored before the temporary one is deleted, so the process is not left in a removed
    // directory.
    void TearDown() override {
        velto_test::unload_everything();
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    std::vector<recomp::LoadedSection> loaded() const {
        auto all = recomp::loaded_sections();
        return {all.begin() + static_cast<std::ptrdiff_t>(base_), all.end()};
    }
    // Gives an empty string when no log was written.
    std::string unload_log() const {
        std::ifstream in(dir_ / "overlay-unload.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    velto_test::SyntheticSections table_ = velto_test::make_small_table(4, 0x100);
    fs::path old_cwd_, dir_;
    size_t base_ = 0;
};

TEST_F(OverlayTest, BootRangeEntersEverySectionThatEndsInside) {
    // 0x100000 bytes from image offset 0x1000 cover every row of the small table.
    recomp::load_overlays(0x1000, 0x80000400, 0x100000);
    const auto list = loaded();
    ASSERT_EQ(list.size(), table_.num_rows());
    EXPECT_EQ(list[0], (recomp::LoadedSection{0x80000400, 0}));
    // Main keeps its distance from the start of the range: 0x1300 - 0x1000 = 0x300.
    EXPECT_EQ(list[2], (recomp::LoadedSection{0x80000400 + 0x300, 2}));
    EXPECT_EQ(get_function(0x80000450), fake_function(0, 1));
}

TEST_F(OverlayTest, RangeCutsOffASectionThatEndsPastIt) {
    // Image bytes [0x1000, 0x1300): boot and library end inside, main (0x1300..0x1700) does not.
    recomp::load_overlays(0x1000, 0x80000400, 0x300);
    EXPECT_EQ(loaded().size(), 2u);
}

TEST_F(OverlayTest, RangeInsideOneSectionEntersNothing) {
    // [0x1320, 0x1360) lies wholly within main, so no section starts or ends in it.
    recomp::load_overlays(0x1320, 0x80100000, 0x40);
    EXPECT_TRUE(loaded().empty());
}

TEST_F(OverlayTest, OverlayLoadsAtTheRequestedPlace) {
    recomp::load_overlays(0x1800, 0x80400000, 0x100); // row 4
    ASSERT_EQ(loaded().size(), 1u);
    EXPECT_EQ(get_function(0x80400080), fake_function(4, 1));
    // The address array is indexed by the row's own index field, not by its position in the table.
    EXPECT_EQ(recomp::base_section_addresses[table_.row(4).index], 0x80400000u);
}

TEST_F(OverlayTest, ExactUnloadRemovesFunctionsAndOverridesAndResetsTheSlot) {
    recomp::load_overlays(0x1800, 0x80400000, 0x100);
    recomp::override_function(0x80400040, host_replacement);
    recomp::unload_overlays(0x80400000, 0x100);
    EXPECT_TRUE(loaded().empty());
    EXPECT_EQ(recomp::find_function(0x80400000), nullptr);
    EXPECT_EQ(recomp::find_function(0x80400080), nullptr);
    EXPECT_EQ(recomp::find_function(0x80400040), host_replacement); // not a function entry of the row
    // Back to the link address, as before loading.
    EXPECT_EQ(recomp::base_section_addresses[table_.row(4).index], 0x80800000u);

    recomp::load_overlays(0x1800, 0x80400000, 0x100);
    recomp::override_function(0x80400080, host_replacement);
    recomp::unload_overlays(0x80400000, 0x100);
    EXPECT_EQ(recomp::find_function(0x80400080), nullptr); // the replacement went with the section
}

TEST_F(OverlayTest, PartialUnloadKeepsTheSectionAndReportsIt) {
    recomp::load_overlays(0x1800, 0x80400000, 0x100);
    ::testing::internal::CaptureStderr();
    // Covers only the first half of the section. It is kept whole, and the same event goes to
    // stderr and to the log file in different wording.
    recomp::unload_overlays(0x80400000, 0x80);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Partially unloaded section, kept\n  rom: 0x00001800 size: 0x00000100 loaded_addr: 0x80400000\n"
              "  unloaded_ram: 0x80400000 unloaded_size : 0x00000080\n");
    EXPECT_EQ(unload_log(),
              "partial unload: rom 0x00001800 size 0x00000100 loaded 0x80400000 unloaded 0x80400000 "
              "size 0x00000080\n");
    EXPECT_EQ(loaded().size(), 1u);
    EXPECT_EQ(get_function(0x80400080), fake_function(4, 1));
}

TEST_F(OverlayTest, UnloadAcrossTwoAdjacentSectionsRemovesBoth) {
    recomp::load_overlays(0x1700, 0x80400000, 0x300); // rows 3, 4, 5 side by side
    ASSERT_EQ(loaded().size(), 3u);
    // The range ends at 0x80400200, exactly where row 5 starts, so row 5 stays loaded.
    recomp::unload_overlays(0x80400000, 0x200);
    const auto list = loaded();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].row, 5);
    EXPECT_EQ(recomp::find_function(0x80400100), nullptr);
    // Row 5 was loaded 0x200 bytes into the range, since 0x1900 - 0x1700 = 0x200.
    EXPECT_EQ(recomp::find_function(0x80400200), fake_function(5, 0));
}

TEST_F(OverlayTest, RangeTouchingNothingChangesNothing) {
    recomp::load_overlays(0x1800, 0x80400000, 0x100);
    recomp::unload_overlays(0x80400100, 0x100);    // starts where the section ends
    recomp::unload_overlays(0x80300000, 0x100000); // ends where it starts
    EXPECT_EQ(loaded().size(), 1u);
    // No log file means that neither range was taken for a partial unload; the section count alone
    // would not show that, as a partly unloaded section is kept too.
    EXPECT_FALSE(fs::exists(dir_ / "overlay-unload.log"));
}

} // namespace
