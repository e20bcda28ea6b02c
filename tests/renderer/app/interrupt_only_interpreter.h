// A task interpreter for renderer tests that need no drawing: it interprets nothing and raises the DP
// interrupt for every task, so a game waiting for its tasks goes on; screen updates work on their own.
#pragma once

#include "renderer/app/task_interpreter.h"

#include <memory>

namespace RO64::test {

class InterruptOnlyInterpreter final : public TaskInterpreter {
public:
    explicit InterruptOnlyInterpreter(InterruptRaiser* interrupts) : interrupts(interrupts) {}
    void processDisplayList(uint32_t, const uint8_t*) override { interrupts->raiseDPInterrupt(); }
    void processRDPCommands(uint32_t, const uint8_t*, const uint8_t*) override {
        interrupts->raiseDPInterrupt();
    }
    // Nothing is drawn, so nothing is finished either.
    void drawPlaceholderFrame(uint32_t) override {}

private:
    InterruptRaiser* interrupts;
};

// Fits `ApplicationSettings::interpreterFactory`.
inline std::unique_ptr<TaskInterpreter> makeInterruptOnlyInterpreter(const InterpreterBindings& bindings) {
    return std::make_unique<InterruptOnlyInterpreter>(bindings.interrupts);
}

} // namespace RO64::test
