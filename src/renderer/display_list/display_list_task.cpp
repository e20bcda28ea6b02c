/*
 * Connects the application's task interface to a state hub and an interpreter that share one
 * console memory. Selecting a microcode comes before walking a display list, and the hub's
 * interrupt bits are routed back to the application's raiser.
 */
#include "renderer/display_list/display_list_task.h"

#include <algorithm>

#include "renderer/display_list/rsp.h"

namespace RO64 {

DisplayListTaskInterpreter::DisplayListTaskInterpreter(const InterpreterBindings& bindings,
                                                       bool developerMode)
    : hub_(StateHubDescription{bindings.rdram, size_t(bindings.rdramSize), developerMode}) {
    interpreter_.setStateHub(&hub_);
    // The callback captures the raiser pointer alone, not `bindings`, so the raiser must outlive
    // its use by the hub; with a null raiser, interrupts are dropped.
    InterruptRaiser* raiser = bindings.interrupts;
    hub_.setInterruptCallback([raiser](uint32_t bit) {
        if (raiser == nullptr) {
            return;
        }
        if (bit == InterruptRaiser::kDP) {
            raiser->raiseDPInterrupt();
        } else if (bit == InterruptRaiser::kSP) {
            raiser->raiseSPInterrupt();
        }
    });
}

void DisplayListTaskInterpreter::setupMicrocode(uint32_t textAddress, uint32_t dataAddress) {
    // Must come first: the full reset handler run by the next call then sets up its state on top
    // of the cleared one.
    hub_.rsp().reset();
    interpreter_.setupMicrocode(textAddress & 0x3FFFFFF, dataAddress & 0x3FFFFFF, true);
}

void DisplayListTaskInterpreter::processDisplayList(uint32_t address, const uint8_t* pointer) {
    interpreter_.processDisplayList(address, reinterpret_cast<const DisplayListCommand*>(pointer));
}

void DisplayListTaskInterpreter::processRDPCommands(uint32_t start, const uint8_t* first,
                                                    const uint8_t* end) {
    // Keep the buffer inside console memory; an unknown end makes the walk empty.
    const uint8_t* memoryEnd = hub_.rdram() + hub_.rdramSize();
    if (end != nullptr) {
        // Clipping can leave `end` at or before `first`, which the interpreter also treats as
        // empty.
        end = std::min(end, memoryEnd);
    }
    interpreter_.processRDPCommands(start, first, end);
}

std::unique_ptr<TaskInterpreter> makeDisplayListTaskInterpreter(const InterpreterBindings& bindings) {
    return std::make_unique<DisplayListTaskInterpreter>(bindings);
}

} // namespace RO64
