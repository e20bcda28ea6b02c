// The bytes of one mod file for as long as a load works on them. The file is read, not mapped: a
// mapped file cut short by another program while a load reads it would end the process with SIGBUS,
// where a read just fails the load. The storage is kept from one file to the next, so a file no
// longer than one before costs neither fresh pages nor clearing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recomp::mods {

class ModFileView {
public:
    std::span<const uint8_t> bytes() const { return {storage_.data(), viewed_}; }

    // Empties the view and gives its storage to be resized and filled; `seal` then views what it
    // holds.
    std::vector<uint8_t>& storage() {
        viewed_ = 0;
        return storage_;
    }
    void seal() { viewed_ = storage_.size(); }
    // Empties the view; the storage is kept for the next file.
    void clear() { viewed_ = 0; }

private:
    std::vector<uint8_t> storage_;
    size_t viewed_ = 0;
};

} // namespace recomp::mods
