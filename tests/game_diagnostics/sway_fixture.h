// What the tests of the secondary-sway node reports share: a console memory of 16 MiB, a folder of the
// test's own for the report's two files, the model registry the report asks and the report itself.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "game/diagnostics/sway_model.h"
#include "game_diagnostics/csv_rows.h"
#include "support/program_run.h"

namespace diag_test {

template <typename Report> class SwayReportTest : public ::testing::Test {
protected:
    // `kind` names the folder; `second_file` is the report's other file beside its tuple rows.
    SwayReportTest(const char* kind, const char* second_file)
        : folder_(std::filesystem::temp_directory_path() /
                  ("velto-sway-" + std::string(kind) + "-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          report_{lock_, registry_, (folder_ / Report::kTupleName).string(),
                  (folder_ / second_file).string()} {
        memory_.assign(16u << 20, 0);
        std::filesystem::create_directories(folder_);
    }
    ~SwayReportTest() override { std::filesystem::remove_all(folder_); }

    void word(uint32_t address, uint32_t value) { std::memcpy(&memory_[address & 0x1FFFFFFF], &value, 4); }
    typename Report::Counts counts() {
        std::lock_guard guard(lock_);
        return report_.counts_locked();
    }
    std::vector<std::vector<std::string>> rows(const char* name) {
        report_.close_files();
        return csv_rows(velto_test::readFile(folder_ / name));
    }

    std::filesystem::path folder_;
    std::vector<uint8_t> memory_;
    std::mutex lock_;
    velto_diag::SwayModelReport registry_{lock_, "", "", ""};
    Report report_;
};

} // namespace diag_test
