#include "game/diagnostics/trace_line.h"

#include <cstring>

namespace velto_diag {

void TraceLine::vadd(const char* format, va_list arguments) {
    if (full_) {
        return;
    }
    constexpr size_t kReserve = 5; // "...\n" and the terminator
    const size_t room = kCapacity - kReserve - size_;
    const int length = std::vsnprintf(text_ + size_, room + 1, format, arguments);
    if (length < 0) {
        return;
    }
    if (static_cast<size_t>(length) > room) {
        size_ += room;
        std::memcpy(text_ + size_, "...", 3);
        size_ += 3;
        full_ = true;
        return;
    }
    size_ += static_cast<size_t>(length);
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
    full_ = false;
}

} // namespace velto_diag
