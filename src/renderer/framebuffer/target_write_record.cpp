#include "renderer/framebuffer/target_write_record.h"

namespace RO64 {

void TargetWriteRecord::record(const RenderTargetKey& key, const FixedPointRect& bounds) {
    Write& write = writes[key.address];
    if (!(write.key == key)) {
        write = Write{key, FixedPointRect()};
    }
    write.bounds.merge(bounds);
}

const TargetWriteRecord::Write* TargetWriteRecord::otherForm(const RenderTargetKey& key) const {
    const auto it = writes.find(key.address);
    if (it == writes.end()) {
        return nullptr;
    }
    const Write& write = it->second;
    // Depth words are 16 bits: only a 16-bit colour image of the same width lays them out the same.
    const bool forms =
        write.key.usage != key.usage && write.key.width == key.width && write.key.siz == 2 && key.siz == 2;
    return forms ? &write : nullptr;
}

} // namespace RO64
