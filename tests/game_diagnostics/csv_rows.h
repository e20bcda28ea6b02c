// The rows of a diagnostic CSV text after its header line, split at the commas.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace diag_test {

inline std::vector<std::vector<std::string>> csv_rows(const std::string& text,
                                                      std::string* header = nullptr) {
    std::vector<std::vector<std::string>> all;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (header != nullptr) {
        *header = line;
    }
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cell_in(line);
        for (std::string cell; std::getline(cell_in, cell, ',');) {
            cells.push_back(cell);
        }
        all.push_back(cells);
    }
    return all;
}

} // namespace diag_test
