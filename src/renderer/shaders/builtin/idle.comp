#version 450
// The idle work: one group that does nothing. Submitting it keeps the device's work queue, and with it its
// clocks, from going quiet while the renderer waits for the game.
layout(local_size_x = 1) in;
void main() {
}
