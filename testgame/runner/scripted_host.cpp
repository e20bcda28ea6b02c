/*
 * Plays a scripted player and audio system to the runtime and logs what the game does with them.
 * Polls advance a shared counter, and pad reads turn that counter into a script row without moving
 * it. For audio tasks, the lookup stores the task record in a shared pointer and returns the
 * function that reads it, so the lookup has to come first. Log lines are dropped until a log has
 * been set.
 */
#include "testgame/runner/scripted_host.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "testgame/results.h"
#include "testgame/runner/pad_script.h"

namespace testgame {

namespace {

struct PortDevice {
    int port;
    uint32_t device;
    uint32_t accessory;
};

#define TG_HOST_PORT(port, device, accessory) {port, device, accessory},
constexpr PortDevice kPorts[] = {TG_PORT_DEVICES(TG_HOST_PORT)};
#undef TG_HOST_PORT

HostLog* host_log = nullptr;
std::atomic<uint32_t> polls{0};
std::atomic<uint64_t> samples_seen{0};
std::atomic<bool> first_submission_logged{false};

// The task record of the audio task being run; the lookup and the microcode run back to back on the
// task thread.
const uint32_t* running_task = nullptr;

void log_line(const std::string& line) {
    if (host_log != nullptr) {
        host_log->add(line);
    }
}

// The record is indexed by byte offset over word size, so 0x30 / 4 is word 12. Only whole words
// are summed: a size of 10 reads offsets 0 and 4 and leaves the last two bytes out.
int32_t audio_microcode(uint8_t* rdram, uint32_t) {
    const uint32_t data = running_task[0x30 / 4];
    const uint32_t size = running_task[0x34 / 4];
    const uint32_t output = running_task[0x28 / 4];
    uint32_t sum = 0;
    uint32_t x = 0;
    for (uint32_t at = 0; at + 4 <= size; at += 4) {
        const uint32_t word = recomp::load_u32(rdram, recomp::sign_extend32(data + at));
        sum += word;
        x ^= word;
    }
    recomp::store_u32(rdram, recomp::sign_extend32(output), sum);
    recomp::store_u32(rdram, recomp::sign_extend32(output + 4), x);
    char line[96];
    std::snprintf(line, sizeof(line), "audio task data 0x%08x bytes %u", data, size);
    log_line(line);
    return 1;
}

} // namespace

void set_host_log(HostLog* log) {
    host_log = log;
}

void scripted_poll() {
    polls.fetch_add(1);
}

bool scripted_read_pad(int port, uint16_t* buttons, float* x, float* y) {
    if (port != 0) {
        return false;
    }
    const uint32_t n = polls.load();
    // The first poll makes n 1 and selects row 0; a read before any poll gets row 0 too.
    const PadRow& row = pad_row(n == 0 ? 0 : n - 1);
    *buttons = row.buttons;
    *x = static_cast<float>(row.x_milli) / 1000.0f;
    *y = static_cast<float>(row.y_milli) / 1000.0f;
    return true;
}

void scripted_rumble(int port, bool on) {
    char line[64];
    std::snprintf(line, sizeof(line), "rumble port %d %s", port, on ? "on" : "off");
    log_line(line);
}

uint64_t scripted_port_device_info(int port) {
    for (const PortDevice& p : kPorts) {
        if (p.port == port) {
            // The accessory takes the upper 32 bits and the device the lower; a port missing from
            // the table yields 0.
            return (uint64_t{p.accessory} << 32) | p.device;
        }
    }
    return 0;
}

void audio_submit_samples(const int16_t* samples, uint32_t count) {
    samples_seen.fetch_add(count);
    // The exchange lets exactly one call see false, so the line is logged once even with
    // concurrent submissions. Samples the submission lacks are logged as 0.
    if (!first_submission_logged.exchange(true)) {
        char line[96];
        std::snprintf(line, sizeof(line), "audio samples %llu first %d %d",
                      static_cast<unsigned long long>(count), count > 0 ? samples[0] : 0,
                      count > 1 ? samples[1] : 0);
        log_line(line);
    }
}

uint32_t audio_buffered_frames() {
    return kBufferedFrames;
}

void audio_set_sample_rate(uint32_t hz) {
    char line[48];
    std::snprintf(line, sizeof(line), "audio rate %u", hz);
    log_line(line);
}

MicrocodeFunction* lookup_microcode(const uint8_t* task_record) {
    const auto* task = reinterpret_cast<const uint32_t*>(task_record);
    if (task[0] != TG_AUDIO_TASK_TYPE) {
        return nullptr;
    }
    // Keeps the pointer, not a copy, so the record must stay valid until the microcode has run.
    running_task = task;
    return audio_microcode;
}

} // namespace testgame
