// Fuzz target: random command words walked as a display list of one microcode family (or as a raw
// display-processor buffer), with a bounded walk. The input also fills the memory that addresses in
// the commands point at, and sets the segments, so loads, calls and branches reach real bytes.
// Built once per family; FUZZ_FAMILY selects it, FUZZ_EXTENDED enables our own command set.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <xxhash.h>

#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/state_hub/state_hub.h"

namespace {

constexpr uint32_t kMemory = 1u << 18;
constexpr uint32_t kText = 0x100, kData = 0x200, kList = 0x1000;
constexpr uint32_t kBlob = 0x40;

struct Harness {
    std::vector<uint32_t> memory = std::vector<uint32_t>(kMemory / 4, 0);
    RO64::StateHub hub{RO64::StateHubDescription{bytes(), kMemory, false, false, false, 20000}};
    RO64::DisplayListInterpreter interpreter;

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(memory.data()); }

    Harness() {
        interpreter.setStateHub(&hub);
        for (uint32_t i = 0; i < kBlob; i++) {
            bytes()[kText + i] = uint8_t(i * 3 + 1);
            bytes()[kData + i] = uint8_t(i * 5 + 2);
        }
        interpreter.microcodeDatabase().addMicrocode({"fuzz", FUZZ_FAMILY, {}, 1},
                                                     {kBlob, XXH3_64bits(bytes() + kText, kBlob)},
                                                     {kBlob, XXH3_64bits(bytes() + kData, kBlob)});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness h;
    // The input becomes the list and, repeated, the rest of memory past it.
    if (size == 0) {
        return 0;
    }
    for (uint32_t a = kList; a < kMemory; a++) {
        h.bytes()[a] = data[(a - kList) % size];
    }
    RO64::RSP& rsp = h.hub.rsp();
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
        h.hub.rdp().framebufferFastPath = (size & 1) != 0;
#endif
        h.interpreter.processDisplayList(
            kList, reinterpret_cast<const RO64::DisplayListCommand*>(h.bytes() + kList));
    }
    h.hub.fullSync();
    return 0;
}
