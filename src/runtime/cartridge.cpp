/*
 * Serves reads of the cartridge image into console memory and routes DMA either to that image or
 * to the save callbacks. Direct reads and DMA share one copy routine, and both check the device
 * address and guest range before calling it. DMA also posts a completion message once the transfer
 * is done. The image and the callback table are plain globals read without a lock, so replacing
 * either must not overlap a read.
 */
#include "runtime/cartridge.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "runtime/errors.h"
#include "runtime/guest_memory.h"

namespace recomp {

namespace {

constexpr uint32_t kSaveWindow = 0x08000000;
constexpr uint32_t kCartridge = 0x10000000;

std::vector<uint8_t> g_rom;
DmaServices g_dma;

bool guest_range_or_warn(const char* what, uint32_t guest_address, uint32_t length) {
    if (guest_range_valid(guest_address, length)) {
        return true;
    }
    std::fprintf(stderr, "[WARN] %s refused: guest range 0x%08X + 0x%X is outside console memory\n", what,
                 guest_address, length);
    return false;
}

// Copies image bytes [offset, offset + length) to the guest address; bytes past the image read as
// zero. The guest range was checked by the caller.
void copy_from_image(uint8_t* rdram, uint32_t guest_address, uint64_t offset, uint32_t length) {
    const uint64_t size = g_rom.size();
    // Testing offset < size first keeps the unsigned subtraction from wrapping. Example: with an
    // image of 0x1000 bytes, offset 0xFF0 and length 0x20, available is 0x10, so 0x10 bytes are
    // copied and the other 0x10 zeroed. An offset at or past the end copies nothing.
    const uint64_t available = offset < size ? std::min<uint64_t>(size - offset, length) : 0;
    GuestMemory guest(rdram);
    if (available > 0) {
        guest.write(guest_address, g_rom.data() + offset, static_cast<size_t>(available));
    }
    if (available < length) {
        std::fprintf(stderr,
                     "[WARN] cartridge read past the image: offset 0x%08llX length 0x%X, image 0x%llX bytes; "
                     "zero-filled\n",
                     static_cast<unsigned long long>(offset), length, static_cast<unsigned long long>(size));
        guest.fill(static_cast<uint32_t>(guest_address + available), 0,
                   static_cast<size_t>(length - available));
    }
}

} // namespace

std::span<const uint8_t> get_rom() {
    return g_rom;
}

std::vector<uint8_t> set_rom(std::vector<uint8_t> image) {
    // After the swap the parameter holds the old image. Spans taken earlier from get_rom() still
    // refer to that buffer and dangle once the caller drops it.
    std::swap(g_rom, image);
    return image;
}

bool do_rom_read(uint8_t* rdram, uint32_t guest_address, uint32_t device_address, uint32_t length) {
    if (device_address < kCartridge) {
        std::fprintf(stderr, "[WARN] cartridge read from non-cartridge address 0x%08X refused\n",
                     device_address);
        return false;
    }
    if (!guest_range_or_warn("cartridge read", guest_address, length)) {
        return false;
    }
    copy_from_image(rdram, guest_address, uint64_t{device_address} - kCartridge, length);
    return true;
}

bool do_rom_pio(uint8_t* rdram, uint32_t guest_address, uint32_t device_address) {
    return do_rom_read(rdram, guest_address, device_address, 4);
}

void set_dma_services(const DmaServices& services) {
    g_dma = services;
}

} // namespace recomp

void do_dma(uint8_t* rdram, uint32_t queue, uint32_t guest_address, uint32_t device_address, uint32_t length,
            uint32_t direction) {
    using namespace recomp;
    const bool read = direction == kDmaRead;
    // Tested before the guest range, so a write to the image throws even when that range is
    // invalid.
    if (!read && device_address >= kCartridge) {
        throw std::runtime_error("ROM DMA write unimplemented");
    }
    if (device_address < kSaveWindow) {
        std::fprintf(stderr,
                     read ? "[WARN] PI DMA read from unknown region, phys address 0x%08X\n"
                          : "[WARN] PI DMA write to unknown region, phys address 0x%08X\n",
                     device_address);
        return;
    }
    if (!guest_range_or_warn(read ? "PI DMA read" : "PI DMA write", guest_address, length)) {
        return;
    }
    if (device_address >= kCartridge) {
        copy_from_image(rdram, guest_address, uint64_t{device_address} - kCartridge, length);
    } else {
        // A callback that was not installed counts as a refusal.
        const bool allowed = g_dma.save_window_allowed != nullptr && g_dma.save_window_allowed();
        if (!allowed) {
            guestos::report_error("Attempted to use SRAM saving with other save type");
            guestos::fatal_exit(1, "do_dma", __FILE__, __LINE__);
        }
        // Only 0x08000000..0x0FFFFFFF gets here, so the subtraction cannot wrap: 0x08000100
        // becomes save offset 0x100.
        const uint32_t offset = device_address - kSaveWindow;
        const auto transfer = read ? g_dma.save_read : g_dma.save_write;
        if (transfer != nullptr) {
            transfer(rdram, guest_address, offset, length);
        }
    }
    // Comes last so that a game thread woken by the message finds the data already in place.
    if (g_dma.post_completion != nullptr) {
        g_dma.post_completion(queue);
    }
}
