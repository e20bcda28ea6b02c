/*
 * Overwrites compiled code in one of two ways: through the kernel's file view of this process's
 * memory, or by a temporary protection change confined to the game section. patch_code tries them
 * in that order, game_code_range bounds the second, and one atomic flag makes it skip the first.
 */
#include "platform/code_patch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// Defined by the linker when some object has a section of that name; null otherwise.
extern "C" {
extern const char __start_velto_game_text[] __attribute__((weak));
extern const char __stop_velto_game_text[] __attribute__((weak));
}

namespace platform {

namespace {

std::atomic<bool> g_force_fallback{false};

bool write_through_proc_mem(void* address, const void* bytes, size_t size) {
    const int fd = ::open("/proc/self/mem", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    auto at = reinterpret_cast<uintptr_t>(address);
    size_t left = size;
    while (left > 0) {
        // The file offset is the virtual address itself, and pwrite carries it in each call, so a
        // short write resumes without a seek.
        const ssize_t written = ::pwrite(fd, from, left, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        from += written;
        at += static_cast<uintptr_t>(written);
        left -= static_cast<size_t>(written);
    }
    ::close(fd);
    // A partial write can only happen at a page the kernel refused: the first bytes of a patch are
    // rewritten whole by the fallback, so partial success is reported as failure of this way.
    return left == 0;
}

bool write_by_protection_change(void* address, const void* bytes, size_t size) {
    const CodeRange range = game_code_range();
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounded outwards to whole pages, as mprotect needs: with 4096-byte pages, 8 bytes at 0x1FFC
    // give begin 0x1000 and end 0x3000, two pages.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
    // The rounded bounds are tested, not the patch's own, so a page the section shares with other
    // code never loses its execute right.
    if (range.begin == range.end || begin < range.begin || end > range.end || end <= begin) {
        return false;
    }
    void* pages = reinterpret_cast<void*>(begin);
    if (::mprotect(pages, end - begin, PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
    std::memcpy(address, bytes, size);
    const bool restored = ::mprotect(pages, end - begin, PROT_READ | PROT_EXEC) == 0;
    __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + size);
    return restored;
}

} // namespace

CodeRange game_code_range() {
    if (__start_velto_game_text == nullptr || __stop_velto_game_text == nullptr) {
        return {};
    }
    return {reinterpret_cast<uintptr_t>(__start_velto_game_text),
            reinterpret_cast<uintptr_t>(__stop_velto_game_text)};
}

bool patch_code(void* address, const void* bytes, size_t size) {
    // An empty patch succeeds at any address, before either way is tried.
    if (size == 0) {
        return true;
    }
    // Relaxed order is enough, as the flag guards no other data.
    if (!g_force_fallback.load(std::memory_order_relaxed) && write_through_proc_mem(address, bytes, size)) {
        return true;
    }
    return write_by_protection_change(address, bytes, size);
}

void force_code_patch_fallback(bool forced) {
    g_force_fallback.store(forced, std::memory_order_relaxed);
}

} // namespace platform
