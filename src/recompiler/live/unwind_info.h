// Call-frame information for emitted code.
//
// A guest thread that the game destroys, or that the runtime shuts down, is unwound by a C++
// exception thrown in a runtime service, and that exception has to pass through every emitted
// function still on the thread's stack. The unwinder finds a frame's size and saved registers in
// call-frame records, so each finished block registers one record per function with the process's
// unwinder and removes them again before the code is freed.
//
// Every emitted function has one of two fixed frames (see emitter.h). Unwinding only ever starts at
// a return address inside a function body, after the prologue, so each record describes the body's
// frame from the function's first byte: prologue and epilogue hold no calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Recompiler::Live {

struct UnwindRange {
    const uint8_t* begin = nullptr; // executable address of the function's first byte
    size_t size = 0;
    bool light_frame = false; // only rbx and rbp saved
};

class UnwindRegistration {
public:
    UnwindRegistration() = default;
    // Builds and registers the records of `ranges`; an empty list registers nothing.
    explicit UnwindRegistration(std::span<const UnwindRange> ranges);
    ~UnwindRegistration();
    UnwindRegistration(UnwindRegistration&& other) noexcept;
    UnwindRegistration& operator=(UnwindRegistration&& other) noexcept;
    UnwindRegistration(const UnwindRegistration&) = delete;
    UnwindRegistration& operator=(const UnwindRegistration&) = delete;

    bool registered() const { return records_ != nullptr; }
    // The encoded records (a frame section ending in a zero terminator), for tests.
    std::span<const uint8_t> records() const { return {records_.get(), size_}; }

private:
    void release();

    std::unique_ptr<uint8_t[]> records_;
    size_t size_ = 0;
};

} // namespace Recompiler::Live
