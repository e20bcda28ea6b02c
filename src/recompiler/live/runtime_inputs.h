// The runtime's services as the live generator's inputs: status register, the two fatal exits of
// translated code and the function map. Callers add what differs between them (syscalls, the idle
// loop, yield checks, section addresses). Include only where the runtime core is linked.
#pragma once

#include "recompiler/live/live_generator.h"
#include "runtime/errors.h"
#include "runtime/function_map.h"
#include "runtime/status_register.h"

namespace Recompiler {

inline LiveGeneratorInputs runtime_live_inputs() {
    LiveGeneratorInputs inputs;
    inputs.cop0_status_write = &cop0_status_write;
    inputs.cop0_status_read = &cop0_status_read;
    inputs.switch_error = &switch_error;
    inputs.do_break = &do_break;
    inputs.get_function = &get_function;
    return inputs;
}

} // namespace Recompiler
