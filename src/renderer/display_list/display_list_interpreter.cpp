/*
 * Runs the handler found for a command's opcode, over display lists and over raw display-processor
 * buffers. A hub has to be attached first; a display list also needs a microcode selected, while
 * raw buffers use the table held by the RDP. Handlers steer the display-list walk through the
 * pointer they are given, whereas the raw walk moves on by each command's length. Bytes of a
 * command cut off at the end of a raw buffer stay in the RDP until the next call.
 */
#include "renderer/display_list/display_list_interpreter.h"

#include <cstdio>
#include <cstring>

#include "renderer/display_list/rdp.h"
#include "renderer/display_list/rsp.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

DisplayListInterpreter::DisplayListInterpreter() = default;

// `hub` is dereferenced here and kept as a plain pointer, so it must not be null and must outlive
// the walks.
void DisplayListInterpreter::setStateHub(StateHub* hub) {
    stateHub_ = hub;
    // The microcode is detected again for the new hub, whose command processor has no command set yet.
    detected_ = false;
    currentGBI_ = nullptr;
    hub->setInterpreter(this);
    hub->rdp().attachCommandTable(microcodeDatabase_.rdpOnlyGbi());
}

void DisplayListInterpreter::setupMicrocode(uint32_t textAddress, uint32_t dataAddress, bool fullReset) {
    if (!fullReset) {
        stateHub_->flushDrawCall();
    }
    // Keeps 24 address bits and rounds down to 8 bytes, so 0x80123457 becomes 0x123450; addresses
    // that differ only in the dropped bits count as the same microcode.
    textAddress &= 0xFFFFF8;
    dataAddress &= 0xFFFFF8;
    if (!detected_ || textAddress != lastTextAddress_ || dataAddress != lastDataAddress_) {
        currentGBI_ =
            microcodeDatabase_.detect(stateHub_->rdram(), stateHub_->rdramSize(), textAddress, dataAddress);
        if (currentGBI_ != nullptr) {
            stateHub_->rsp().setGBI(*currentGBI_);
        }
        // A failed detection is remembered too: the same addresses are not searched again, and
        // `currentGBI_` stays null until they change.
        lastTextAddress_ = textAddress;
        lastDataAddress_ = dataAddress;
        detected_ = true;
    }
    // The reset handler runs even when detection was skipped, since a reselected microcode still
    // needs its state reset.
    if (currentGBI_ != nullptr) {
        ResetHandler reset = fullReset ? currentGBI_->fullResetHandler : currentGBI_->partialResetHandler;
        if (reset != nullptr) {
            reset(stateHub_);
        }
    }
}

void DisplayListInterpreter::processDisplayList(uint32_t displayListAddress,
                                                const DisplayListCommand* commands) {
    StateHub& hub = *stateHub_;
    hub.beginDisplayList(displayListAddress);
    commandsWalked_ = 0;
    if (commands == nullptr || currentGBI_ == nullptr) {
        return;
    }
    const uint8_t* memoryBegin = hub.rdram();
    const uint8_t* memoryEnd = memoryBegin + hub.rdramSize();
    const DisplayListCommand* cmd = commands;
    uint64_t walked = 0;
    while (cmd != nullptr) {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(cmd);
        // Tested for every command because a handler may have moved the pointer anywhere.
        if (at < memoryBegin || at + sizeof(DisplayListCommand) > memoryEnd) {
            hub.warnOutOfRange("display list", uint32_t(at - memoryBegin), 8);
            break;
        }
        // Tested before counting, so exactly `walkBudget` commands run: with a budget of 3, the
        // fourth stops the walk.
        if (walked == hub.walkBudget) {
            std::fprintf(stderr,
                         "Display list 0x%08X did not end after %u commands; the task's walk stops here.\n",
                         displayListAddress, hub.walkBudget);
            break;
        }
        walked++;
        const uint8_t opcode = cmd->opcode();
        if (extendedOpcode != 0 && extendedOpcode == opcode) {
            if (extendedHandler != nullptr) {
                extendedHandler(stateHub_, &cmd);
            }
        } else if (currentGBI_ == nullptr) {
            break; // a microcode switch found no command set
        } else if (CommandHandler handler = currentGBI_->handlers[opcode]) {
            // Read the table afresh for every command: G_LOAD_UCODE switches it mid-list.
            handler(stateHub_, &cmd);
        }
        // A handler ends the walk by setting the pointer to null. Otherwise it steps one command
        // on, so a handler that jumps must leave it one command before its target.
        if (cmd != nullptr) {
            cmd++;
        }
    }
    hub.clearDisplayListStack();
    commandsWalked_ = walked;
}

void DisplayListInterpreter::processRDPCommands(uint32_t startAddress, const uint8_t* first,
                                                const uint8_t* last) {
    StateHub& hub = *stateHub_;
    hub.beginDisplayList(startAddress);
    RDP& rdp = hub.rdp();
    const GBI* table = rdp.commandTable;
    if (first == nullptr || last == nullptr || first >= last || table == nullptr) {
        return;
    }
    uint8_t* partial = reinterpret_cast<uint8_t*>(rdp.partialCommand);
    // Completes the command the previous buffer cut. If this buffer is also too short, its bytes
    // are added and the wait goes on.
    if (rdp.partialMissing != 0) {
        const uint32_t copied = uint32_t(std::min<ptrdiff_t>(last - first, rdp.partialMissing));
        std::memcpy(partial + rdp.partialFilled, first, copied);
        first += copied;
        if (copied < rdp.partialMissing) {
            rdp.partialFilled += copied;
            rdp.partialMissing -= copied;
            return;
        }
        const DisplayListCommand* pc = rdp.partialCommand;
        if (CommandHandler handler = table->handlers[pc->opcode() & 0x3F]) {
            handler(stateHub_, &pc);
        }
        rdp.partialFilled = 0;
        rdp.partialMissing = 0;
    }
    const uint8_t* cmd = first;
    while (cmd != nullptr && cmd < last) {
        const DisplayListCommand* command = reinterpret_cast<const DisplayListCommand*>(cmd);
        const uint8_t op = command->opcode() & 0x3F;
        uint32_t length = 8;
        if (extendedOpcode != 0 && extendedOpcode == op) {
            if (extendedHandler != nullptr) {
                extendedHandler(stateHub_, &command);
            }
            if (command == nullptr) {
                break;
            }
        } else {
            length = 8u * rdp.commandLengths[op];
            // A 32-byte command with 24 bytes left stores those 24 and sets `partialMissing` to 8;
            // the next call copies 8 bytes in behind them and then runs it.
            if (uint64_t(last - cmd) < length) {
                const uint32_t have = uint32_t(last - cmd);
                std::memcpy(partial, cmd, have);
                rdp.partialFilled = have;
                rdp.partialMissing = length - have;
                break;
            }
            if (CommandHandler handler = table->handlers[op]) {
                // The handler gets a copy of the pointer, so only `length` moves this walk.
                const DisplayListCommand* copy = command;
                handler(stateHub_, &copy);
            }
        }
        cmd += length;
    }
}

} // namespace RO64
