// End to end: the test game on the program's controller callbacks, port 0's pad script played on a
// virtual controller. The game must see the scripted buttons and sticks in every row.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "tree_paths.h"
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> scene_values(const std::string& output, const std::string& scene) {
    std::istringstream lines(output);
    std::string line;
    std::vector<uint32_t> values;
    while (std::getline(lines, line)) {
        if (line.rfind("scene " + scene + ":", 0) != 0) {
            continue;
        }
        std::istringstream words(line.substr(line.find(", values") + 8));
        std::string word;
        while (words >> word) {
            values.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return values;
}

TEST(TestGamePad, GameSeesTheScriptedButtonsAndSticks) {
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("velto-input-testgame-" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    const std::string command = "XDG_DATA_HOME='" + data.string() + "' '" + RUNNER_PATH + "' --image '" +
                                TESTGAME_DIR + "/testgame.z64' --input real 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    pclose(pipe);
    std::filesystem::remove_all(data);

    const std::vector<uint32_t> values = scene_values(output, "controller");
    ASSERT_GE(values.size(), 6u) << output;
    // Port 0 holds the virtual controller; the other ports have no player (multiplayer mode).
    EXPECT_EQ(values[0], 0x1u);
    // SDL's axes end at +32767, so a stick pushed fully right reads 32767/32768 and the console's stick
    // conversion makes 81 of it where the script's exact 1.0 gives 82; full left and down are exact.
    EXPECT_EQ(values[1], 0x80005100u) << "A, full right";
    EXPECT_EQ(values[2], 0x40004545u) << "B, full diagonal";
    EXPECT_EQ(values[3], 0x00104545u) << "R (right trigger), diagonal";
    EXPECT_EQ(values[4], 0x00202900u) << "L, half right";
    EXPECT_EQ(values[5], 5u) << "every row but the full-right one exactly as the game expects it\n" << output;
    EXPECT_NE(output.find("Controller added: 0"), std::string::npos);
}

} // namespace
