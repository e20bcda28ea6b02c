#include "recompiler/live/unwind_info.h"

#include <cstring>
#include <utility>
#include <vector>

// The process's unwinder (libgcc): takes a frame section, read until its zero terminator.
extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace Recompiler::Live {

namespace {

// DWARF numbers of the x86-64 registers the frames save.
constexpr uint8_t kRbx = 3, kRbp = 6, kRsp = 7, kR12 = 12, kR13 = 13, kR14 = 14, kR15 = 15;
constexpr uint8_t kReturnAddress = 16;

constexpr uint8_t kDefCfa = 0x0c, kDefCfaOffset = 0x0e, kOffset = 0x80, kNop = 0x00;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Pads a record to 8 bytes with no-op instructions and writes its length field.
void close_record(std::vector<uint8_t>& out, size_t start) {
    while ((out.size() - start) % 8 != 0) {
        out.push_back(kNop);
    }
    const uint32_t length = static_cast<uint32_t>(out.size() - start - 4);
    std::memcpy(out.data() + start, &length, 4);
}

// Common record: code alignment 1, data alignment -8, absolute 8-byte addresses; at entry the
// frame address is rsp + 8 and the return address sits just below it.
size_t append_common(std::vector<uint8_t>& out) {
    const size_t start = out.size();
    put32(out, 0);                             // length, filled in by close_record
    put32(out, 0);                             // common-record id
    out.push_back(1);                          // version
    out.insert(out.end(), {'z', 'R', '\0'});   // augmentation: pointer encoding follows
    out.push_back(1);                          // code alignment
    out.push_back(0x78);                       // data alignment -8 (signed LEB128)
    out.push_back(kReturnAddress);             // return-address column
    out.push_back(1);                          // augmentation data length
    out.push_back(0x00);                       // addresses: absolute, 8 bytes
    out.insert(out.end(), {kDefCfa, kRsp, 8}); // frame address = rsp + 8
    out.push_back(static_cast<uint8_t>(kOffset | kReturnAddress));
    out.push_back(1); // return address at frame address - 8
    close_record(out, start);
    return start;
}

// One function: its body's frame address and the places of the saved registers, in push order
// (rbx first) below the return address.
void append_function(std::vector<uint8_t>& out, size_t common, const UnwindRange& range) {
    const size_t start = out.size();
    put32(out, 0);
    put32(out, static_cast<uint32_t>(out.size() - common)); // distance back to the common record
    put64(out, reinterpret_cast<uint64_t>(range.begin));
    put64(out, range.size);
    out.push_back(0); // no augmentation data
    static constexpr uint8_t kFull[] = {kRbx, kRbp, kR12, kR13, kR14, kR15};
    const size_t saved = range.light_frame ? 2 : 6;
    // Return address, the pushed registers and the one 8-byte local slot.
    const uint8_t frame_size = static_cast<uint8_t>(8 * (saved + 2));
    out.insert(out.end(), {kDefCfaOffset, frame_size});
    for (size_t i = 0; i < saved; ++i) {
        out.push_back(static_cast<uint8_t>(kOffset | kFull[i]));
        out.push_back(static_cast<uint8_t>(i + 2)); // frame address - 8 * (i + 2)
    }
    close_record(out, start);
}

} // namespace

UnwindRegistration::UnwindRegistration(std::span<const UnwindRange> ranges) {
    if (ranges.empty()) {
        return;
    }
    std::vector<uint8_t> out;
    const size_t common = append_common(out);
    for (const UnwindRange& range : ranges) {
        if (range.size != 0) {
            append_function(out, common, range);
        }
    }
    put32(out, 0); // terminator
    size_ = out.size();
    records_ = std::make_unique<uint8_t[]>(size_);
    std::memcpy(records_.get(), out.data(), size_);
    __register_frame(records_.get());
}

UnwindRegistration::~UnwindRegistration() {
    release();
}

UnwindRegistration::UnwindRegistration(UnwindRegistration&& other) noexcept
    : records_(std::move(other.records_)), size_(std::exchange(other.size_, 0)) {}

UnwindRegistration& UnwindRegistration::operator=(UnwindRegistration&& other) noexcept {
    if (this != &other) {
        release();
        records_ = std::move(other.records_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void UnwindRegistration::release() {
    if (records_ != nullptr) {
        __deregister_frame(records_.get());
        records_.reset();
        size_ = 0;
    }
}

} // namespace Recompiler::Live
