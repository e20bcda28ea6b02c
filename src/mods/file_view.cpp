#include "mods/file_view.h"

#include <sys/mman.h>

namespace recomp::mods {

ModFileView::~ModFileView() {
    clear();
}

std::span<const uint8_t> ModFileView::bytes() const {
    if (mapping_ != nullptr) {
        return {mapping_, mapped_size_};
    }
    return copy_;
}

bool ModFileView::map(int fd, size_t size) {
    clear();
    if (size == 0) {
        return true; // nothing to map: the view is empty
    }
    // The pages are entered at once: a load reads every byte, and one call costs less than a fault per
    // few pages.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    mapping_ = static_cast<const uint8_t*>(mapped);
    mapped_size_ = size;
    return true;
}

std::vector<uint8_t>& ModFileView::copy() {
    clear();
    return copy_;
}

void ModFileView::clear() {
    if (mapping_ != nullptr) {
        ::munmap(const_cast<uint8_t*>(mapping_), mapped_size_);
        mapping_ = nullptr;
        mapped_size_ = 0;
    }
    copy_.clear();
}

} // namespace recomp::mods
