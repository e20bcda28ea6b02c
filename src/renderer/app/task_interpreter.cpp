#include "renderer/app/task_interpreter.h"

namespace RO64 {

namespace {

class InterruptOnlyInterpreter final : public TaskInterpreter {
public:
    explicit InterruptOnlyInterpreter(InterruptRaiser* interrupts) : interrupts(interrupts) {}
    void processDisplayList(uint32_t, const uint8_t*) override { interrupts->raiseDPInterrupt(); }
    void processRDPCommands(uint32_t, const uint8_t*, const uint8_t*) override {
        interrupts->raiseDPInterrupt();
    }

private:
    InterruptRaiser* interrupts;
};

} // namespace

std::unique_ptr<TaskInterpreter> makeInterruptOnlyInterpreter(const InterpreterBindings& bindings) {
    return std::make_unique<InterruptOnlyInterpreter>(bindings.interrupts);
}

} // namespace RO64
