// A generator of synthetic section tables shaped like the generated code's: a boot row, the
// console library, the game's main code and relocatable overlays all linked at 0x80800000, with
// function entries and relocations. Functions are distinct fake pointers (never called) unless a
// test installs real ones.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/function_map.h"
#include "runtime/overlays.h"

namespace velto_test {

using recomp::SectionEntry;
using recomp::SectionFunctionEntry;
using recomp::SectionRelocEntry;

struct SectionShape {
    uint32_t rom;
    uint32_t ram;
    uint32_t size;
    uint64_t index;
    std::vector<uint32_t> function_offsets;
    uint32_t num_relocs = 0;
};

inline GuestFunction* fake_function(size_t row, size_t entry) {
    return reinterpret_cast<GuestFunction*>(static_cast<uintptr_t>(((row + 1) << 20) | ((entry + 1) << 4)));
}

// A real function a test installs in the game's place, where a fake pointer would not do.
inline void host_replacement(uint8_t*, GuestCpuContext*) {}

class SyntheticSections {
public:
    explicit SyntheticSections(std::vector<SectionShape> shapes, size_t num_indices)
        : shapes_(std::move(shapes)), num_indices_(num_indices) {
        functions_.resize(shapes_.size());
        relocs_.resize(shapes_.size());
        for (size_t r = 0; r < shapes_.size(); ++r) {
            const SectionShape& s = shapes_[r];
            for (size_t i = 0; i < s.function_offsets.size(); ++i) {
                functions_[r].push_back({fake_function(r, i), s.function_offsets[i], 0x20});
            }
            for (uint32_t i = 0; i < s.num_relocs; ++i) {
                const uint16_t target = i % 3 == 2 ? 0xFFFE : static_cast<uint16_t>(i % num_indices_);
                relocs_[r].push_back({i * 8, i * 4, target, i % 2 == 0 ? 5u : 6u});
            }
            rows_.push_back({s.rom, s.ram, s.size, functions_[r].data(), functions_[r].size(),
                             relocs_[r].empty() ? nullptr : relocs_[r].data(), relocs_[r].size(), s.index});
        }
        for (uint32_t r = 3; r < rows_.size(); ++r) {
            overlay_order_.push_back(r);
        }
    }

    // Registers the table and runs the game-start reset.
    void install() const {
        recomp::register_sections(rows_.data(), rows_.size(), num_indices_, overlay_order_.data(),
                                  overlay_order_.size());
        recomp::init_overlays();
    }

    const SectionEntry& row(size_t r) const { return rows_[r]; }
    size_t num_rows() const { return rows_.size(); }
    size_t num_indices() const { return num_indices_; }
    std::vector<SectionFunctionEntry>& functions(size_t r) { return functions_[r]; }

private:
    std::vector<SectionShape> shapes_;
    size_t num_indices_;
    std::vector<std::vector<SectionFunctionEntry>> functions_;
    std::vector<std::vector<SectionRelocEntry>> relocs_;
    std::vector<SectionEntry> rows_;
    std::vector<uint32_t> overlay_order_;
};

// Takes every loaded section out again, so the next table starts clean. Call it while the table
// that was installed is still alive (its rows point into it).
inline void unload_everything() {
    recomp::unload_overlays(0, 0xFFFFFFFF);
}

// Boot (image 0x1000 at 0x80000400), library, main code, then `overlays` rows of `overlay_size`
// bytes, consecutive in the image and all linked at 0x80800000, with section indices spread out
// so that some indices have no row.
inline SyntheticSections make_small_table(size_t overlays = 4, uint32_t overlay_size = 0x100) {
    std::vector<SectionShape> shapes;
    shapes.push_back({0x1000, 0x80000400, 0x100, 0, {0x0, 0x50, 0x100}, 2}); // 0x100 lies at the end
    shapes.push_back({0x1100, 0x80012030, 0x200, 1, {0x0, 0x40, 0x80}, 0});
    shapes.push_back({0x1300, 0x800815C0, 0x400, 2, {0x0, 0x100, 0x200, 0x3F0}, 5});
    uint32_t rom = 0x1700;
    for (size_t k = 0; k < overlays; ++k) {
        shapes.push_back({rom, 0x80800000, overlay_size, 10 + 3 * k, {0x0, overlay_size / 2}, 1});
        rom += overlay_size;
    }
    return SyntheticSections(std::move(shapes), 10 + 3 * overlays);
}

// The program's own proportions: 854 rows and 20,898 functions.
inline SyntheticSections make_full_size_table() {
    constexpr size_t kRows = 854;
    constexpr size_t kFunctions = 20898;
    std::vector<SectionShape> shapes;
    uint32_t rom = 0x1000;
    for (size_t r = 0; r < kRows; ++r) {
        const size_t count = kFunctions / kRows + (r < kFunctions % kRows ? 1 : 0);
        const uint32_t size = static_cast<uint32_t>(count * 0x180);
        const uint32_t ram = r == 0 ? 0x80000400 : r == 1 ? 0x80012030 : r == 2 ? 0x800815C0 : 0x80800000;
        SectionShape shape{rom, ram, size, r * 4, {}, 0};
        for (size_t i = 0; i < count; ++i) {
            shape.function_offsets.push_back(static_cast<uint32_t>(i * 0x180));
        }
        shapes.push_back(std::move(shape));
        rom += size;
    }
    return SyntheticSections(std::move(shapes), kRows * 4);
}

} // namespace velto_test
