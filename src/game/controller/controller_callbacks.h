// Room controller/ owns the program's controller callbacks and input host.
// It may include analog_camera/, coop/, dev_mode/, diagnostics/, options/ and window/.
//
// The program's controller callbacks: what the console services call when the game asks which ports are
// in use, reads its controllers, switches rumble, and after every retrace.
//
// The program entry hands `controller_input_callbacks()` to the runtime's start routine as its input
// table and `add_controller_event_callbacks` fills the retrace member of its event table. The main
// thread's update callback pumps SDL events with `recompinput::poll_events()`.
#pragma once

#include <cstdint>

#include "guestos/events.h"
#include "guestos/peripherals.h"

namespace velto_controller {

// poll = recompinput::poll_input, read_pad = read_controller, rumble = recompinput::set_rumble,
// port_device_info = controller_presence.
guestos::InputCallbacks controller_input_callbacks();
// Sets `vi_callback` to recompinput::update_rumble; the other members are left as they are.
void add_controller_event_callbacks(guestos::EventCallbacks& events);

// Low 32 bits device kind, high 32 bits accessory kind: (1, 1) a controller with its accessory, (0, 0) none.
uint64_t controller_presence(int port);
// The console controller state of a port; false (outputs zeroed) when no controller answers there.
bool read_controller(int port, uint16_t* buttons, float* x, float* y);

} // namespace velto_controller
