// Room display_list/ owns the display-list interpreter, RSP and RDP, the state hub and the workload record.
// It may include app/ and shaders/.
//
// Runs the graphics work of one graphics task. `setupMicrocode` picks the command set of the task's
// microcode (detection only when the microcode addresses change); `processDisplayList` walks a
// display list one 64-bit command at a time through that set's handler table; `processRDPCommands`
// walks a buffer of raw display-processor commands, whose commands have different lengths and may be
// cut at the end of one buffer and completed by the next.
//
// A walk is bounded: it stops at the end of console memory, after the hub's `walkBudget` commands
// (a list that branches to itself) and when calls nest deeper than `StateHub::kMaxDisplayListDepth`;
// each of these ends the task's walk with a message.
//
// Runs on the graphics thread only.
#pragma once

#include <cstdint>

#include "renderer/display_list/extended_gbi.h"
#include "renderer/display_list/gbi.h"
#include "renderer/display_list/microcode_database.h"

namespace RO64 {

class StateHub;

class DisplayListInterpreter {
public:
    DisplayListInterpreter();

    void setStateHub(StateHub* hub);
    MicrocodeDatabase& microcodeDatabase() { return microcodeDatabase_; }
    GBI* currentGBI() const { return currentGBI_; }

    void setupMicrocode(uint32_t textAddress, uint32_t dataAddress, bool fullReset);
    void processDisplayList(uint32_t displayListAddress, const DisplayListCommand* commands);
    void processRDPCommands(uint32_t startAddress, const uint8_t* first, const uint8_t* last);

    // Commands the last walk ran (for tests and benchmarks).
    uint64_t commandsWalked() const { return commandsWalked_; }

    // The renderer's own command set: its opcode (0 = off), its dispatcher and its per-frame values.
    uint8_t extendedOpcode = 0;
    CommandHandler extendedHandler = ExtendedGBI::dispatch;
    ExtendedGBIValues extendedValues;

private:
    StateHub* stateHub_ = nullptr;
    MicrocodeDatabase microcodeDatabase_;
    GBI* currentGBI_ = nullptr;
    uint32_t lastTextAddress_ = 0;
    uint32_t lastDataAddress_ = 0;
    bool detected_ = false;
    uint64_t commandsWalked_ = 0;
};

} // namespace RO64
