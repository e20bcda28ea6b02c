// The bytes of one mod file for as long as a load works on them: the file itself mapped read-only where
// its handle can map it (a loose file), else a copy in storage the view keeps for the next file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recomp::mods {

class ModFileView {
public:
    ModFileView() = default;
    ~ModFileView();
    ModFileView(const ModFileView&) = delete;
    ModFileView& operator=(const ModFileView&) = delete;

    std::span<const uint8_t> bytes() const;

    // Views the first `size` bytes of the open file `fd` through a read-only private mapping; the
    // descriptor may be closed afterwards. False, with the view empty, when the file cannot be mapped.
    bool map(int fd, size_t size);
    // Drops any mapping and views the copy, whose storage (kept from earlier files) the caller fills.
    std::vector<uint8_t>& copy();
    // Empties the view; a mapping is released, the copy's storage kept.
    void clear();

private:
    const uint8_t* mapping_ = nullptr;
    size_t mapped_size_ = 0;
    std::vector<uint8_t> copy_;
};

} // namespace recomp::mods
