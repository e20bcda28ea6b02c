// The host the test game plays against: scripted controllers, an audio sink and the stand-in audio
// microcode. Each function has the shape of the runtime's callback that calls it; they log what the
// game asked for into the host log.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"
#include "testgame/runner/host_log.h"

namespace testgame {

// Directs the callbacks' logging; set once before the runtime starts.
void set_host_log(HostLog* log);

// Input: every poll advances the script by one row (testgame/results.h); port 0 plays it, port 1 has
// no controller, port 2 holds some other device.
void scripted_poll();
bool scripted_read_pad(int port, uint16_t* buttons, float* x, float* y);
void scripted_rumble(int port, bool on);
uint64_t scripted_port_device_info(int port);

// Audio: samples are counted and the first submission's first word is logged; a fixed amount of
// output is always buffered.
inline constexpr uint32_t kBufferedFrames = 300;
void audio_submit_samples(const int16_t* samples, uint32_t count);
uint32_t audio_buffered_frames();
void audio_set_sample_rate(uint32_t hz);

// Microcode: the audio task's stand-in sums and xors the words of the task's data into its output
// buffer. The lookup answers it only for the game's audio task.
using MicrocodeFunction = int32_t(uint8_t* rdram, uint32_t ucode_address);
MicrocodeFunction* lookup_microcode(const uint8_t* task_record);

} // namespace testgame
