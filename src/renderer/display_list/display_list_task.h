// The renderer application's task interpreter backed by the display-list interpreter: owns the
// interpreter and its state hub over the console memory the application binds, and raises the DP
// interrupt through the application's raiser when a display list reaches its full sync.
//
// The application's interface carries the display list only; the graphics-task entry selects the
// task's microcode first with `setupMicrocode` (text and data addresses from the task record).
//
// Runs on the graphics thread only.
#pragma once

#include <functional>
#include <memory>

#include "renderer/app/task_interpreter.h"
#include "renderer/display_list/display_list_interpreter.h"
#include "renderer/display_list/state_hub.h"

namespace RO64 {

class DisplayListTaskInterpreter final : public TaskInterpreter {
public:
    explicit DisplayListTaskInterpreter(const InterpreterBindings& bindings, bool developerMode = false);

    // Resets the signal-processor state and selects the task's microcode.
    void setupMicrocode(uint32_t textAddress, uint32_t dataAddress) override;
    void processDisplayList(uint32_t address, const uint8_t* pointer) override;
    void processRDPCommands(uint32_t start, const uint8_t* first, const uint8_t* end) override;

    DisplayListInterpreter& interpreter() { return interpreter_; }
    StateHub& stateHub() { return hub_; }

private:
    StateHub hub_;
    DisplayListInterpreter interpreter_;
};

// The factory the renderer application's settings take.
std::unique_ptr<TaskInterpreter> makeDisplayListTaskInterpreter(const InterpreterBindings& bindings);

} // namespace RO64
