// Fuzz target: random command words walked as a display list of one microcode family (or as a raw
// display-processor buffer), with a bounded walk. The input also fills the memory that addresses in
// the commands point at, and sets the segments, so loads, calls and branches reach real bytes.
// Built once per family; FUZZ_FAMILY selects it, FUZZ_EXTENDED enables our own command set.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <xxhash.h>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"

namespace {

constexpr uint32_t kMemory = 1u << 18;
constexpr uint32_t kText = 0x100, kData = 0x200, kList = 0x1000;
constexpr uint32_t kBlob = 0x40;

// What is made once per run: console memory, which holds the microcode blobs below the list (restored from
// a copy before every input, since a walk may write anywhere) and the input from the list on, and the
// interpreter with its microcode tables. The state hub is made afresh for each input and the interpreter
// forgets its detection and extended values with it, so no input sees another's state.
class Harness {
public:
    Harness() {
        for (uint32_t i = 0; i < kBlob; i++) {
            memory_[kText + i] = uint8_t(i * 3 + 1);
            memory_[kData + i] = uint8_t(i * 5 + 2);
        }
        std::memcpy(low_.data(), memory_.data(), kList);
        interpreter.microcodeDatabase().addMicrocode({"fuzz", FUZZ_FAMILY, {}, 1},
                                                     {kBlob, XXH3_64bits(bytes() + kText, kBlob)},
                                                     {kBlob, XXH3_64bits(bytes() + kData, kBlob)});
    }

    uint8_t* bytes() { return memory_.data(); }

    // Restores the blobs and lays the input, repeated, over everything from the list on.
    void prepare(const uint8_t* data, size_t size) {
        std::memcpy(memory_.data(), low_.data(), kList);
        uint8_t* list = memory_.data() + kList;
        const size_t total = kMemory - kList;
        size_t filled = std::min(size, total);
        std::memcpy(list, data, filled);
        while (filled < total) {
            const size_t step = std::min(filled, total - filled);
            std::memcpy(list + filled, list, step);
            filled += step;
        }
        interpreter.extendedValues = {};
    }

    RO64::DisplayListInterpreter interpreter;

private:
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(kMemory, 0);
    std::vector<uint8_t> low_ = std::vector<uint8_t>(kList, 0);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static Harness h;
    h.prepare(data, size);
    RO64::StateHub hub(RO64::StateHubDescription{h.bytes(), kMemory, false, false, false, 20000});
    h.interpreter.setStateHub(&hub);
    RO64::RSP& rsp = hub.rsp();
    rsp.reset();
    h.interpreter.setupMicrocode(kText, kData, true);
    for (uint32_t s = 1; s < 16; s++) {
        rsp.setSegment(s, (s * 0x3000u) % kMemory);
    }
    if (FUZZ_FAMILY == RO64::GBIRawRDP) {
        const uint8_t* first = h.bytes() + kList;
        const size_t length = std::min<size_t>(size, kMemory - kList) & ~size_t(7);
        // Split the buffer in three to exercise commands cut between buffers.
        const size_t a = length / 3 & ~size_t(7), b = 2 * length / 3 & ~size_t(7);
        h.interpreter.processRDPCommands(kList, first, first + a);
        h.interpreter.processRDPCommands(kList, first + a, first + b);
        h.interpreter.processRDPCommands(kList, first + b, first + length);
    } else {
#ifdef FUZZ_EXTENDED
        h.interpreter.extendedOpcode = 0x70; // every 0x70 command is one of ours
        hub.rdp().framebufferFastPath = (size & 1) != 0;
#endif
        h.interpreter.processDisplayList(
            kList, reinterpret_cast<const RO64::DisplayListCommand*>(h.bytes() + kList));
    }
    hub.fullSync();
    return 0;
}
