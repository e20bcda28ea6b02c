// Patches of the game image in the published BPS format ("patch.bps" in a mod).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recomp::mods {

enum BpsResult : int {
    kBpsApplied = 0,
    kBpsMalformed = 1,
    kBpsWrongSourceSize = 2,
};

// Applies `patch` to `source`. `out` is written only on success. The footer's checksums are not
// verified, and the header's target size only sizes the reservation (capped, since it comes from the
// file): a patch whose actions produce another length is still applied.
int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                    std::vector<uint8_t>& out);

} // namespace recomp::mods
