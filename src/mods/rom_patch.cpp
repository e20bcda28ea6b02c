#include "mods/rom_patch.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace recomp::mods {

namespace {

// A patch may announce any target size; reserving more than the image sizes the loader accepts would let
// a small file take gigabytes before its first action is read.
constexpr uint64_t kMaxReservation = 256ull << 20;
// No patched image may grow past this: a target copy's length is limited only by its number's 64 bits.
constexpr uint64_t kMaxTargetSize = 1ull << 30;
constexpr size_t kFooterSize = 12;

class PatchReader {
public:
    PatchReader(std::span<const uint8_t> patch, size_t position) : patch_(patch), position_(position) {}

    // The format's variable-length number: 7 bits a byte, least significant group first, a set top bit
    // ends it, and each continuation adds one to the next group. Anything that cannot fit 64 bits, or
    // that does not end inside the patch, is malformed.
    std::optional<uint64_t> number() {
        uint64_t value = 0;
        uint64_t shift = 1;
        for (int bytes = 0; bytes < 10; ++bytes) {
            if (position_ >= patch_.size()) {
                return std::nullopt;
            }
            const uint8_t byte = patch_[position_++];
            const uint64_t group = byte & 0x7F;
            if (group != 0 && shift > (UINT64_MAX - value) / group) {
                return std::nullopt;
            }
            value += group * shift;
            if (byte & 0x80) {
                return value;
            }
            if (shift > (UINT64_MAX >> 7) || value + (shift << 7) < value) {
                return std::nullopt;
            }
            shift <<= 7;
            value += shift;
        }
        return std::nullopt;
    }

    size_t position() const { return position_; }
    void skip(size_t count) { position_ += count; }

private:
    std::span<const uint8_t> patch_;
    size_t position_;
};

// Adds a signed offset (sign in bit 0, magnitude above) to a relative offset; nullopt when the result
// would leave 0..2^63.
std::optional<uint64_t> moved(uint64_t base, uint64_t encoded) {
    const uint64_t magnitude = encoded >> 1;
    if (encoded & 1) {
        return magnitude <= base ? std::optional<uint64_t>(base - magnitude) : std::nullopt;
    }
    return magnitude <= (INT64_MAX - base) ? std::optional<uint64_t>(base + magnitude) : std::nullopt;
}

} // namespace

int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                    std::vector<uint8_t>& out) {
    if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) {
        return kBpsMalformed;
    }
    PatchReader reader(patch, 4);
    const std::optional<uint64_t> source_size = reader.number();
    const std::optional<uint64_t> target_size = source_size ? reader.number() : std::nullopt;
    const std::optional<uint64_t> metadata_size = target_size ? reader.number() : std::nullopt;
    if (!metadata_size || *metadata_size >= patch.size() - reader.position()) {
        return kBpsMalformed; // the metadata must leave at least one byte after it
    }
    reader.skip(static_cast<size_t>(*metadata_size));
    if (*source_size != source.size()) {
        return kBpsWrongSourceSize;
    }
    if (patch.size() < kFooterSize) {
        return kBpsMalformed;
    }
    const size_t actions_end = patch.size() - kFooterSize;

    std::vector<uint8_t> target;
    target.reserve(static_cast<size_t>(std::min(*target_size, kMaxReservation)));
    uint64_t source_offset = 0, target_offset = 0;
    while (reader.position() < actions_end) {
        const std::optional<uint64_t> action = reader.number();
        if (!action) {
            return kBpsMalformed;
        }
        const uint64_t length = (*action >> 2) + 1;
        if (length > kMaxTargetSize - target.size()) {
            return kBpsMalformed;
        }
        switch (*action & 3) {
        case 0: // source read
            if (length > source.size() || target.size() > source.size() - length) {
                return kBpsMalformed;
            }
            target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(target.size()),
                          source.begin() + static_cast<std::ptrdiff_t>(target.size() + length));
            break;
        case 1: // target read
            if (length > patch.size() - reader.position()) {
                return kBpsMalformed;
            }
            target.insert(target.end(), patch.begin() + static_cast<std::ptrdiff_t>(reader.position()),
                          patch.begin() + static_cast<std::ptrdiff_t>(reader.position() + length));
            reader.skip(static_cast<size_t>(length));
            break;
        case 2: { // source copy
            const std::optional<uint64_t> encoded = reader.number();
            const std::optional<uint64_t> from = encoded ? moved(source_offset, *encoded) : std::nullopt;
            if (!from || *from > source.size() || length > source.size() - *from) {
                return kBpsMalformed;
            }
            target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(*from),
                          source.begin() + static_cast<std::ptrdiff_t>(*from + length));
            source_offset = *from + length;
            break;
        }
        default: { // target copy, byte by byte: it may repeat what it has just written
            const std::optional<uint64_t> encoded = reader.number();
            const std::optional<uint64_t> from = encoded ? moved(target_offset, *encoded) : std::nullopt;
            if (!from || *from >= target.size()) {
                return kBpsMalformed;
            }
            uint64_t at = *from;
            for (uint64_t i = 0; i < length; ++i) {
                target.push_back(target[static_cast<size_t>(at++)]);
            }
            target_offset = at;
            break;
        }
        }
    }
    if (reader.position() != actions_end) {
        return kBpsMalformed;
    }
    out = std::move(target);
    return kBpsApplied;
}

} // namespace recomp::mods
