/*
 * Pieces gather in a fixed buffer until write sends them to stderr with one fwrite and empties the
 * buffer for reuse. vadd formats straight into the free space, while append copies bytes that are
 * already formed, which is how dec, udec and hex add their digits. Once either has to cut a piece,
 * full_ makes later pieces do nothing until write.
 */
#include "game/diagnostics/trace_line.h"

#include <charconv>
#include <cstring>

namespace velto_diag {

namespace {
constexpr size_t kReserve = 5; // "...\n" and the terminator
}

void TraceLine::vadd(const char* format, va_list arguments) {
    if (full_) {
        return;
    }
    // Content stops at 4091 bytes. A cut sets size_ to 4091, the dots take it to 4094, and the
    // newline that write adds still fits at index 4094.
    const size_t room = kCapacity - kReserve - size_;
    const int length = std::vsnprintf(text_ + size_, room + 1, format, arguments);
    if (length < 0) {
        return;
    }
    if (static_cast<size_t>(length) > room) {
        size_ += room;
        std::memcpy(text_ + size_, "...", 4);
        size_ += 3;
        full_ = true;
        return;
    }
    size_ += static_cast<size_t>(length);
}

// As vadd cuts a piece that does not fit: what fits, then "...".
void TraceLine::append(const char* piece, size_t length) {
    if (full_) {
        return;
    }
    const size_t room = kCapacity - kReserve - size_;
    if (length > room) {
        std::memcpy(text_ + size_, piece, room);
        size_ += room;
        std::memcpy(text_ + size_, "...", 4);
        size_ += 3;
        full_ = true;
        return;
    }
    std::memcpy(text_ + size_, piece, length);
    size_ += length;
    text_[size_] = '\0';
}

TraceLine& TraceLine::dec(int32_t value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    append(digits, static_cast<size_t>(end - digits));
    return *this;
}

TraceLine& TraceLine::udec(uint32_t value) {
    // 4294967295 fills all ten bytes. to_chars adds no terminator, so the length must come from
    // its end pointer.
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    append(digits, static_cast<size_t>(end - digits));
    return *this;
}

TraceLine& TraceLine::hex(uint32_t value, int width) {
    static constexpr char kDigits[] = "0123456789abcdef";
    int count = 1;
    // Testing count < 8 first keeps the shift below 32, where it would be undefined. Zero still
    // gets one digit; 0x1a2 counts three and width 8 pads it to 000001a2.
    while (count < 8 && (value >> (4 * count)) != 0) {
        count++;
    }
    if (count < width) {
        count = width > 8 ? 8 : width;
    }
    char digits[8];
    for (int i = count - 1; i >= 0; i--) {
        digits[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    append(digits, static_cast<size_t>(count));
    return *this;
}

void TraceLine::write(bool flush) {
    if (size_ == 0 || text_[size_ - 1] != '\n') {
        text_[size_++] = '\n';
    }
    std::fwrite(text_, 1, size_, stderr);
    if (flush) {
        std::fflush(stderr);
    }
    size_ = 0;
    text_[0] = '\0';
    full_ = false;
}

} // namespace velto_diag
