// Where two screenshots of one size differ: the bounding box of the differing pixels and their count.
#pragma once

#include <algorithm>
#include <cstdint>

#include "support/screenshot.h"

namespace velto_test {

struct Box {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    uint64_t count = 0;
};

inline Box difference(const Screenshot& a, const Screenshot& b) {
    Box box;
    for (uint32_t y = 0; y < a.height; y++) {
        for (uint32_t x = 0; x < a.width; x++) {
            if (!(a.at(x, y) == b.at(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
                box.count++;
            }
        }
    }
    return box;
}

} // namespace velto_test
