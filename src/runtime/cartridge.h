// The cartridge image in host memory, peripheral-interface DMA and direct image reads.
//
// The image buffer holds the cartridge in its own (big-endian) byte order. It is filled at game
// start from the stored copy and may be replaced as a whole before the game's entry runs; it does
// not change while the game runs and is read without a lock.
//
// Device addresses: below 0x08000000 nothing, 0x08000000..0x0FFFFFFF the save window (SRAM),
// 0x10000000 and up the cartridge image. All offsets are computed in 64 bits; a read past the end of
// the image delivers zeros for the missing bytes (with a "[WARN]" line), and a guest range outside
// committed console memory is refused (with a "[WARN]" line, no transfer, no completion message).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recomp {

std::span<const uint8_t> get_rom();
// Takes over a new image and hands back the previous one (dropping it releases it).
std::vector<uint8_t> set_rom(std::vector<uint8_t> image);

// Copies `length` image bytes from device address - 0x10000000 to the guest address (byte lanes as
// the game reads them). No message. False when refused.
bool do_rom_read(uint8_t* rdram, uint32_t guest_address, uint32_t device_address, uint32_t length);
// Copies the four image bytes at the device address so the game's word load there sees the
// cartridge's big-endian word. False when refused.
bool do_rom_pio(uint8_t* rdram, uint32_t guest_address, uint32_t device_address);

// What DMA needs of the console services: the save window and the completion message. The guest-OS
// layer installs these at start; until then the save window is closed and completions go nowhere.
struct DmaServices {
    bool (*save_window_allowed)() = nullptr;
    bool (*save_read)(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t length) = nullptr;
    bool (*save_write)(uint8_t* rdram, uint32_t guest_address, uint32_t offset, uint32_t length) = nullptr;
    // Posts message 0 to the queue (not jammed, requeued when full, interrupt kind 5).
    void (*post_completion)(uint32_t queue) = nullptr;
};
void set_dma_services(const DmaServices& services);

} // namespace recomp

inline constexpr uint32_t kDmaRead = 0; // direction: device to console memory; anything else writes

// One peripheral-interface transfer, then its completion message to `queue`. A cartridge write
// throws std::runtime_error("ROM DMA write unimplemented"); save-window access with a save kind
// that forbids it is fatal.
void do_dma(uint8_t* rdram, uint32_t queue, uint32_t guest_address, uint32_t device_address, uint32_t length,
            uint32_t direction);
