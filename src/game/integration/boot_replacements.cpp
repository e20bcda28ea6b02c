/*
 * Boots the game's system library and serves cartridge reads from the loaded image. Boot copies
 * the library in, runs its entry and then places the library replacements; a later segment load
 * copies code, registers it as an overlay, clears its zero range and places the whole override
 * plan again. Arguments come from guest registers and the guest stack, and the read functions
 * reduce a cartridge address to an image offset before they add the window base.
 */
#include "game/integration/boot_replacements.h"

#include <cstdio>

#include "game/diagnostics/diagnostics.h"
#include "game/integration/function_overrides.h"
#include "runtime/cartridge.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "runtime/overlays.h"

namespace velto {

namespace {

constexpr uint32_t kCartridgeWindow = 0x10000000;
constexpr uint32_t kSystemLibraryImage = 0x1E29B60;
constexpr uint32_t kSystemLibraryAddress = 0x80012030;
constexpr uint32_t kSystemLibrarySize = 0x31350;
constexpr uint32_t kBootFrame = 32;
constexpr uint32_t kBootReturnSlot = 0x14;

constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kSp = 29, kRa = 31;

uint32_t reg(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}

void set_reg(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

constexpr AddressedFunction kBootReplacements[] = {
    {0x80000450, boot_entry_replacement},
    {0x80019EC0, segment_load_replacement},
    {0x80012F78, rom_dma_read},
    {0x8001E210, pio_read_replacement},
};

// Counts across calls, so the diagnostic trace of rom_dma_read stops after 32 lines.
uint32_t rom_dma_logged = 0;

} // namespace

std::span<const AddressedFunction> boot_replacements() {
    return kBootReplacements;
}

void boot_entry_replacement(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory memory(rdram);
    // The return address is kept in a guest stack frame because the entry called below may change
    // ra. With sp at 0x80001000 the frame starts at 0x80000FE0 and the slot is 0x80000FF4.
    const uint32_t sp = reg(ctx, kSp) - kBootFrame;
    set_reg(ctx, kSp, sp);
    memory.write_u32(sp + kBootReturnSlot, reg(ctx, kRa));

    recomp::do_rom_read(rdram, kSystemLibraryAddress, kCartridgeWindow + kSystemLibraryImage,
                        kSystemLibrarySize);
    // The section is registered before its entry is looked up; get_function is asked only when the
    // section lookup finds nothing.
    recomp::load_overlays(kSystemLibraryImage, kSystemLibraryAddress, kSystemLibrarySize);
    GuestFunction* entry = recomp::get_section_function(kSystemLibraryImage, kSystemLibraryAddress);
    if (entry == nullptr) {
        entry = get_function(kSystemLibraryAddress);
    }
    entry(rdram, ctx);
    for (const AddressedFunction& replacement : system_library_replacements()) {
        recomp::override_function(replacement.address, replacement.function);
    }

    set_reg(ctx, kRa, memory.read_u32(sp + kBootReturnSlot).value_or(reg(ctx, kRa)));
    set_reg(ctx, kSp, sp + kBootFrame);
}

void segment_load_replacement(uint8_t* rdram, GuestCpuContext* ctx) {
    const recomp::GuestMemory memory(rdram);
    const uint32_t sp = reg(ctx, kSp);
    const uint32_t destination = reg(ctx, kA1);
    const uint32_t first = reg(ctx, kA3);
    // The end offset and the zero range are stack arguments, as a0 to a3 hold only the first four.
    // No frame is made here, so sp is still the caller's. An unreadable end counts as 0 and is
    // turned away by the range check below.
    const uint32_t end = memory.read_u32(sp + 0x10).value_or(0);
    const uint32_t zero_start = memory.read_u32(sp + 0x24).value_or(0);
    const uint32_t zero_end = memory.read_u32(sp + 0x28).value_or(0);
    set_reg(ctx, kV0, 0);
    if (end <= first || destination == 0) {
        std::printf("[velto] func_80019EC0: bad ranges rom=%x..%x vram=%x\n", first, end, destination);
        return;
    }
    const uint32_t size = end - first;
    const uint32_t image_offset = first & 0x0FFFFFFF;
    const size_t image_size = recomp::get_rom().size();
    // The sum is made in 64 bits, so a large size cannot wrap round and pass.
    if (uint64_t{image_offset} + size > image_size) {
        std::printf("[velto] func_80019EC0: rom range past the image end rom=%x..%x rom_size=0x%zx\n", first,
                    end, image_size);
        return;
    }
    std::printf("[velto] func_80019EC0: load rom=0x%x size=0x%x -> vram=0x%x\n", first, size, destination);
    if (!recomp::do_rom_read(rdram, destination, kCartridgeWindow + image_offset, size)) {
        return;
    }
    recomp::load_overlays(image_offset, destination, size);
    // A null start or an empty or reversed range clears nothing, which also keeps the subtraction
    // from wrapping.
    if (zero_start != 0 && zero_start < zero_end) {
        const uint32_t words = (zero_end - zero_start) / 4;
        for (uint32_t i = 0; i < words; i++) {
            memory.write_u32(zero_start + i * 4, 0);
        }
    }
    // Comes after load_overlays, so the plan's functions are placed over the newly loaded segment
    // too.
    register_function_overrides();
}

void rom_dma_read(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t destination = reg(ctx, kA0);
    // Dropping the top four bits makes 0x10001000 and 0x00001000 the same image offset, 0x1000.
    const uint32_t offset = reg(ctx, kA1) & 0x0FFFFFFF;
    const uint32_t size = reg(ctx, kA2);
    if (velto_diag::is_on(velto_diag::Switch::Diag) && rom_dma_logged < 32) {
        rom_dma_logged++;
        std::printf("[velto-diag] rom_dma_read vaddr=0x%08x rom=0x%08x size=0x%x\n", destination, offset,
                    size);
        std::fflush(stdout);
    }
    // A zero size or a null destination reads nothing and still answers 0; -1 is the answer for a
    // range past the image end.
    if (size != 0 && destination != 0) {
        const size_t image_size = recomp::get_rom().size();
        if (uint64_t{offset} + size > image_size) {
            std::printf("[velto] rom_dma_read OOB rom=0x%x size=0x%x rom_size=0x%zx\n", offset, size,
                        image_size);
            set_reg(ctx, kV0, static_cast<uint32_t>(-1));
            return;
        }
        recomp::do_rom_read(rdram, destination, kCartridgeWindow + offset, size);
    }
    set_reg(ctx, kV0, 0);
}

void pio_read_replacement(uint8_t* rdram, GuestCpuContext* ctx) {
    // The arguments are the other way round from rom_dma_read: a0 is the cartridge address and a1
    // the destination.
    const uint32_t destination = reg(ctx, kA1);
    if (destination != 0) {
        recomp::do_rom_pio(rdram, destination, kCartridgeWindow + (reg(ctx, kA0) & 0x0FFFFFFF));
    }
    set_reg(ctx, kV0, 0);
}

} // namespace velto
