// The program's name and id as the menus read them: errors while either is not set, the values once set.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/core/program.h"

namespace {

using namespace recompui::programconfig;

std::string error_of(const std::string& (*getter)()) {
    try {
        getter();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(ProgramIdentity, ReadingBeforeItIsSetFailsNamingTheSetter) {
    set_program_name("");
    set_program_id("");
    EXPECT_EQ(error_of(get_program_name),
              "Program name has not been set. Run recompui::programconfig::set_program_name(...) first.");
    EXPECT_EQ(error_of(get_program_id),
              "Program ID has not been set. Run recompui::programconfig::set_program_id(...) first.");
    EXPECT_THROW(recompui::message_box("an error before the name"), std::runtime_error);

    set_program_name("Pomki-Velto: Recompiled");
    set_program_id("VeltoRecompiled");
    EXPECT_EQ(get_program_name(), "Pomki-Velto: Recompiled");
    EXPECT_EQ(get_program_id(), "VeltoRecompiled");
    EXPECT_EQ(recompui::get_app_folder().filename(), "VeltoRecompiled");
    set_program_id(""); // emptied again: not set
    EXPECT_FALSE(error_of(get_program_id).empty());
}

} // namespace
