// A console memory for tests, with word helpers at guest addresses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "guestos/message_queue.h"
#include "runtime/console_memory.h"
#include "runtime/errors.h"
#include "runtime/guest_context.h"

namespace guestos_test {

// Gives each test its own console memory and reads and writes it by 32-bit guest address,
// sign-extending the address before the runtime's load and store helpers use it. Queue records are
// written straight into that memory, so a test can start from field values of its choice and
// inspect the words afterwards. A separate helper records error texts in static storage behind one
// mutex, so its instances share their texts and should not overlap.
class ConsoleFixture : public ::testing::Test {
protected:
    ConsoleFixture() : rdram(memory.rdram()) {}

    uint32_t word(uint32_t address) const { return recomp::load_u32(rdram, recomp::sign_extend32(address)); }
    void set_word(uint32_t address, uint32_t value) {
        recomp::store_u32(rdram, recomp::sign_extend32(address), value);
    }
    uint8_t byte(uint32_t address) const { return recomp::load_u8(rdram, recomp::sign_extend32(address)); }
    void set_byte(uint32_t address, uint8_t value) {
        recomp::store_u8(rdram, recomp::sign_extend32(address), value);
    }

    // A guest message queue record with its slots right after it.
    void make_queue(uint32_t queue, int32_t capacity, int32_t first = 0) {
        // Clears the six words of the record, the count included, so an address used before starts
        // out empty; the slots keep their old contents.
        for (uint32_t offset = 0; offset < 0x18; offset += 4) {
            set_word(queue + offset, 0);
        }
        set_word(queue + guestos::kQueueCapacity, static_cast<uint32_t>(capacity));
        set_word(queue + guestos::kQueueFirst, static_cast<uint32_t>(first));
        set_word(queue + guestos::kQueueSlots, queue + 0x20);
    }
    int32_t queue_count(uint32_t queue) const {
        return static_cast<int32_t>(word(queue + guestos::kQueueCount));
    }

    // Must stay declared before rdram: members are built in declaration order, and rdram's
    // initializer asks this object for its pointer.
    recomp::ConsoleMemory memory;
    uint8_t* rdram;
};

// Collects the texts given to the error callback (from any thread).
struct ErrorCapture {
    ErrorCapture() {
        // The texts are static and outlive an instance, so those of an earlier capture are dropped
        // before the callback can add new ones.
        clear();
        guestos::set_error_callback([](const std::string& text) { add(text); });
    }
    ~ErrorCapture() { guestos::set_error_callback(nullptr); }

    static void add(const std::string& text) {
        std::lock_guard lock(mutex());
        texts().push_back(text);
    }
    static void clear() {
        std::lock_guard lock(mutex());
        texts().clear();
    }
    size_t count() const {
        std::lock_guard lock(mutex());
        return texts().size();
    }
    bool saw(const std::string& fragment) const {
        std::lock_guard lock(mutex());
        for (const std::string& t : texts()) {
            if (t.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& texts() {
        static std::vector<std::string> t;
        return t;
    }
};

} // namespace guestos_test
