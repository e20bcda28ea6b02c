/*
 * Gives mods hash maps, hash sets and slot maps that live on the host and are named by 32-bit
 * handles. Each container export reads its arguments from the guest's registers, finds the
 * container in the registry for its kind and works on the contents under the container's own lock.
 * The memory variants hold guest addresses of heap blocks they own, so erasing a key or destroying
 * the container also frees blocks. An invalid handle ends the program with a message naming the
 * export. The exports become reachable by name once register_data_api_exports has run.
 */
#include "game/data_api/data_api.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "mods/slot_map.h"
#include "platform/message_box.h"
#include "runtime/base_exports.h"
#include "runtime/errors.h"
#include "runtime/heap.h"

using recomp::mods::SlotMap;

namespace {

// ---- objects and registries ----

struct U32ValueHashmap {
    std::mutex mutex;
    std::unordered_map<uint32_t, uint32_t> map;
};
// Owns the block behind each value. An entry is taken out under the mutex before its block is
// freed, so a lookup under the lock cannot find an address that was already given back.
struct U32MemoryHashmap {
    std::mutex mutex;
    std::unordered_map<uint32_t, uint32_t> map; // key -> guest address of its block
    uint32_t block_size = 0;
};
struct U32Hashset {
    std::mutex mutex;
    std::unordered_set<uint32_t> set;
};
struct U32Slotmap {
    std::mutex mutex;
    SlotMap<uint32_t> map;
};
struct MemorySlotmap {
    std::mutex mutex;
    SlotMap<uint32_t> map; // key -> guest address of its block
    // Set once, right after creation, and used for each block the map makes.
    uint32_t block_size = 0;
};

// There is one registry for each container kind, so a handle is looked up only among containers of
// the kind the export works on. This mutex guards the table of handles; the contents of a
// container are guarded by its own mutex.
template <typename T> struct HandleRegistry {
    std::mutex mutex;
    SlotMap<T> objects;
};

// Made empty before main and destroyed at exit; blocks still owned at exit are not given back.
HandleRegistry<U32ValueHashmap> u32_value_hashmaps;
HandleRegistry<U32MemoryHashmap> u32_memory_hashmaps;
HandleRegistry<U32Hashset> u32_hashsets;
HandleRegistry<U32Slotmap> u32_slotmaps;
HandleRegistry<MemorySlotmap> memory_slotmaps;

// ---- failures ----

[[noreturn]] void data_api_error(const char* export_name, const char* reason, int line) {
    // A bad key gives, for example, "Fatal error in mod - recomputil_u32_slotmap_get : slotmap key
    // is invalid".
    const std::string text = std::string("Fatal error in mod - ") + export_name + " : " + reason;
    platform::show_message_box(platform::MessageBoxKind::Error, "Mod error", text);
    std::printf("[ERROR] %s\n", text.c_str());
    // Flushed so that the line is out before the process ends.
    std::fflush(stdout);
    guestos::fatal_exit(1, export_name, __FILE__, line);
}

// Needs a local named export_name, which is why the exports declare one from __func__ and the
// helpers take it as a parameter. As a macro it passes the line of the failing check, not a line
// inside data_api_error.
#define DATA_API_FAIL(reason) data_api_error(export_name, (reason), __LINE__)

// ---- calling convention ----

uint32_t arg(const GuestCpuContext* ctx, int index) {
    // Register 4 is a0, the first MIPS argument register, so index 0 reads a0 and index 2 reads
    // a2. The cast drops the upper half of the 64-bit register.
    return static_cast<uint32_t>(ctx->gpr[4 + index]);
}
// Register 2 is v0, the MIPS return register. A 32-bit value sits sign-extended in a 64-bit
// register: 0x80001000 is stored as 0xFFFFFFFF80001000.
void result(GuestCpuContext* ctx, uint32_t value) {
    ctx->gpr[2] = recomp::sign_extend32(value);
}
// Addresses from arg() have been cut to 32 bits, so they are sign-extended again before the store.
void write_word(uint8_t* rdram, uint32_t address, uint32_t value) {
    recomp::store_u32(rdram, recomp::sign_extend32(address), value);
}

// ---- handles ----

template <typename T> uint32_t create_object(HandleRegistry<T>& registry, const char* export_name) {
    std::lock_guard lock(registry.mutex);
    const uint32_t handle = registry.objects.create();
    // A handle of 0 means that creation failed, so a mod that gets a handle back can rely on it
    // being nonzero.
    if (handle == 0) {
        DATA_API_FAIL("no more objects of this kind can be made");
    }
    return handle;
}

// Turns a handle into its container or ends the program. The registry lock covers only the lookup
// and is released before the caller locks the container, so work on one container does not hold up
// lookups of others. The reference is good only until the handle is erased.
template <typename T> T& resolve(HandleRegistry<T>& registry, uint32_t handle, const char* export_name) {
    T* object;
    {
        std::lock_guard lock(registry.mutex);
        object = registry.objects.get(handle);
    }
    if (object == nullptr) {
        DATA_API_FAIL("handle is invalid");
    }
    return *object; // values never move while they live
}

template <typename T>
void erase_object(HandleRegistry<T>& registry, uint32_t handle, const char* export_name) {
    // Destroys the container itself. For the memory kinds this drops mere addresses, so their
    // blocks must have been freed before this call.
    std::lock_guard lock(registry.mutex);
    if (!registry.objects.erase(handle)) {
        DATA_API_FAIL("handle is invalid");
    }
}

// ---- blocks ----

uint32_t make_block(uint8_t* rdram, uint32_t size, const char* export_name) {
    // The size is not checked when a container is created, so a size of 0 is first reported here,
    // when the first block is asked for.
    if (size == 0) {
        DATA_API_FAIL("block size is 0");
    }
    void* payload = recomp::alloc(rdram, size);
    if (payload == nullptr) {
        DATA_API_FAIL("the heap has no room for the block");
    }
    // Turns the host pointer into a guest address: a payload 0x1000 bytes past rdram becomes
    // kGuestBase + 0x1000.
    const auto address = static_cast<uint32_t>(recomp::kGuestBase + (static_cast<uint8_t*>(payload) - rdram));
    // Cleared byte by byte through the guest store, so a mod finds zeros in a new block whatever
    // the heap held there before.
    for (uint32_t i = 0; i < size; i++) {
        recomp::store_u8(rdram, recomp::sign_extend32(address + i), 0);
    }
    return address;
}

} // namespace

// ---- u32 value hash maps ----

void recomputil_create_u32_value_hashmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    result(ctx, create_object(u32_value_hashmaps, export_name));
}

// The values are plain numbers, so erasing the handle is all the cleanup needed.
void recomputil_destroy_u32_value_hashmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    erase_object(u32_value_hashmaps, arg(ctx, 0), export_name);
}

void recomputil_u32_value_hashmap_contains([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_value_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.map.contains(arg(ctx, 1)) ? 1 : 0);
}

void recomputil_u32_value_hashmap_insert([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_value_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    // Tells whether the key was new, not whether the store worked: inserting 5 -> 10 gives 1, then
    // 5 -> 20 gives 0 and leaves 20 in the map.
    result(ctx, object.map.insert_or_assign(arg(ctx, 1), arg(ctx, 2)).second ? 1 : 0);
}

// Copies the value out under the lock and writes it to guest memory afterwards. A missing key
// returns 0 and leaves the guest's output word untouched, so a stored 0 can be told from no entry
// by the result.
void recomputil_u32_value_hashmap_get([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_value_hashmaps, arg(ctx, 0), export_name);
    bool found = false;
    uint32_t value = 0;
    {
        std::lock_guard lock(object.mutex);
        auto it = object.map.find(arg(ctx, 1));
        if (it != object.map.end()) {
            found = true;
            value = it->second;
        }
    }
    if (found) {
        write_word(mem, arg(ctx, 2), value);
    }
    result(ctx, found ? 1 : 0);
}

void recomputil_u32_value_hashmap_erase([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_value_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    // Erasing a missing key is no failure; it just returns 0.
    result(ctx, object.map.erase(arg(ctx, 1)) != 0 ? 1 : 0);
}

void recomputil_u32_value_hashmap_size([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_value_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, static_cast<uint32_t>(object.map.size()));
}

// ---- u32 memory hash maps ----

void recomputil_create_u32_memory_hashmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    const uint32_t handle = create_object(u32_memory_hashmaps, export_name);
    // create_object has released the registry lock by now, so resolve can take it again. The size
    // is in place before the mod receives the handle and can ask for blocks.
    resolve(u32_memory_hashmaps, handle, export_name).block_size = arg(ctx, 0);
    result(ctx, handle);
}

// Empties the map one entry at a time and erases the handle last. Each entry is removed under the
// lock, but its block is freed after the lock is released. An empty map goes straight to erasing
// the handle.
void recomputil_destroy_u32_memory_hashmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_memory_hashmaps, arg(ctx, 0), export_name);
    while (true) {
        uint32_t block = 0;
        {
            std::lock_guard lock(object.mutex);
            auto it = object.map.begin();
            if (it == object.map.end()) {
                break;
            }
            block = it->second;
            object.map.erase(it);
        }
        recomp::free_guest(mem, block);
    }
    erase_object(u32_memory_hashmaps, arg(ctx, 0), export_name);
}

void recomputil_u32_memory_hashmap_contains([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_memory_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.map.contains(arg(ctx, 1)) ? 1 : 0);
}

void recomputil_u32_memory_hashmap_create([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_memory_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    // A key that already has a block keeps it, contents included, and the call returns 0. No block
    // is allocated in that case.
    if (object.map.contains(arg(ctx, 1))) {
        result(ctx, 0);
        return;
    }
    // The test and the insertion are one step under the map's lock, so a key never gets two blocks.
    object.map.emplace(arg(ctx, 1), make_block(mem, object.block_size, export_name));
    result(ctx, 1);
}

// Returns the block's address itself, or 0 for a missing key. It is no copy: what the mod writes
// there is the stored data, and the address must not be used after the key is erased or the map
// destroyed.
void recomputil_u32_memory_hashmap_get([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_memory_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    auto it = object.map.find(arg(ctx, 1));
    result(ctx, it == object.map.end() ? 0 : it->second);
}

void recomputil_u32_memory_hashmap_erase([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_memory_hashmaps, arg(ctx, 0), export_name);
    uint32_t block = 0;
    {
        std::lock_guard lock(object.mutex);
        auto it = object.map.find(arg(ctx, 1));
        if (it != object.map.end()) {
            block = it->second;
            object.map.erase(it);
        }
    }
    // Here 0 stands for "key not found", which relies on no stored block having address 0. The
    // block is freed only after its entry is gone and the lock released.
    if (block != 0) {
        recomp::free_guest(mem, block);
    }
    result(ctx, block != 0 ? 1 : 0);
}

void recomputil_u32_memory_hashmap_size([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_memory_hashmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, static_cast<uint32_t>(object.map.size()));
}

// ---- u32 hash sets ----

void recomputil_create_u32_hashset([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    result(ctx, create_object(u32_hashsets, export_name));
}

void recomputil_destroy_u32_hashset([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    erase_object(u32_hashsets, arg(ctx, 0), export_name);
}

void recomputil_u32_hashset_contains([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_hashsets, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.set.contains(arg(ctx, 1)) ? 1 : 0);
}

void recomputil_u32_hashset_insert([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_hashsets, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    // Returns 1 the first time a value is added and 0 for a repeat, which leaves the set
    // unchanged.
    result(ctx, object.set.insert(arg(ctx, 1)).second ? 1 : 0);
}

void recomputil_u32_hashset_erase([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_hashsets, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.set.erase(arg(ctx, 1)) != 0 ? 1 : 0);
}

void recomputil_u32_hashset_size([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_hashsets, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, static_cast<uint32_t>(object.set.size()));
}

// ---- u32 slot maps ----

void recomputil_create_u32_slotmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    result(ctx, create_object(u32_slotmaps, export_name));
}

void recomputil_destroy_u32_slotmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    erase_object(u32_slotmaps, arg(ctx, 0), export_name);
}

// The way to test a key without risk: get and set end the program on a key that is not in the map,
// while this returns 0.
void recomputil_u32_slotmap_contains([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.map.get(arg(ctx, 1)) != nullptr ? 1 : 0);
}

void recomputil_u32_slotmap_create([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    // The map picks the key, unlike the hash maps, where the mod supplies it. The value is 0 until
    // the mod sets it, and a key of 0 is the sign of a full map.
    const uint32_t key = object.map.create(0u);
    if (key == 0) {
        DATA_API_FAIL("slotmap is full");
    }
    result(ctx, key);
}

void recomputil_u32_slotmap_get([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_slotmaps, arg(ctx, 0), export_name);
    uint32_t value = 0;
    {
        std::lock_guard lock(object.mutex);
        const uint32_t* slot = object.map.get(arg(ctx, 1));
        // A missing key is fatal here, unlike in the hash map's get, so the code after this check
        // can rely on having a value.
        if (slot == nullptr) {
            DATA_API_FAIL("slotmap key is invalid");
        }
        value = *slot;
    }
    write_word(mem, arg(ctx, 2), value);
    result(ctx, 1);
}

void recomputil_u32_slotmap_set([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    // The pointer leads into the map's own storage, so the lock must be held until the new value
    // has been written through it.
    uint32_t* slot = object.map.get(arg(ctx, 1));
    // set changes only a key that already exists; it does not add one.
    if (slot == nullptr) {
        DATA_API_FAIL("slotmap key is invalid");
    }
    *slot = arg(ctx, 2);
    result(ctx, 1);
}

void recomputil_u32_slotmap_erase([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    object.map.erase(arg(ctx, 1));
    result(ctx, 1);
}

void recomputil_u32_slotmap_size([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(u32_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.map.size());
}

// ---- memory slot maps ----

void recomputil_create_memory_slotmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    const uint32_t handle = create_object(memory_slotmaps, export_name);
    resolve(memory_slotmaps, handle, export_name).block_size = arg(ctx, 0);
    result(ctx, handle);
}

// Works like the memory hash map's destroy: each block is taken out under the lock, freed outside
// it, and the handle goes last.
void recomputil_destroy_memory_slotmap([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(memory_slotmaps, arg(ctx, 0), export_name);
    while (true) {
        // An empty optional marks the end, so the loop does not depend on a special address value.
        std::optional<uint32_t> block;
        {
            std::lock_guard lock(object.mutex);
            block = object.map.take_first();
        }
        if (!block) {
            break;
        }
        recomp::free_guest(mem, *block);
    }
    erase_object(memory_slotmaps, arg(ctx, 0), export_name);
}

void recomputil_memory_slotmap_contains([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(memory_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.map.get(arg(ctx, 1)) != nullptr ? 1 : 0);
}

void recomputil_memory_slotmap_create([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(memory_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    // The block comes first because its address is the value stored under the new key. Each call
    // makes a new block and a new key; there is no existing entry to find as in the hash map.
    const uint32_t block = make_block(mem, object.block_size, export_name);
    const uint32_t key = object.map.create(block);
    if (key == 0) {
        DATA_API_FAIL("slotmap is full");
    }
    result(ctx, key);
}

void recomputil_memory_slotmap_get([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(memory_slotmaps, arg(ctx, 0), export_name);
    uint32_t block = 0;
    {
        std::lock_guard lock(object.mutex);
        const uint32_t* slot = object.map.get(arg(ctx, 1));
        // An unknown key ends the program before anything is written to guest memory.
        if (slot == nullptr) {
            DATA_API_FAIL("slotmap key is invalid");
        }
        block = *slot;
    }
    write_word(mem, arg(ctx, 2), block);
}

void recomputil_memory_slotmap_erase([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(memory_slotmaps, arg(ctx, 0), export_name);
    uint32_t block = 0;
    bool erased = false;
    {
        std::lock_guard lock(object.mutex);
        const uint32_t* slot = object.map.get(arg(ctx, 1));
        if (slot != nullptr) {
            // Copied before the erase, because the pointer refers to the slot that is about to go
            // away.
            block = *slot;
            erased = object.map.erase(arg(ctx, 1));
        }
    }
    // Only the call that really removed the key frees the block. Erasing the same key a second
    // time returns 0 and frees nothing.
    if (erased) {
        recomp::free_guest(mem, block);
    }
    result(ctx, erased ? 1 : 0);
}

void recomputil_memory_slotmap_size([[maybe_unused]] uint8_t* mem, GuestCpuContext* ctx) {
    [[maybe_unused]] const char* export_name = __func__;
    auto& object = resolve(memory_slotmaps, arg(ctx, 0), export_name);
    std::lock_guard lock(object.mutex);
    result(ctx, object.map.size());
}

namespace recomp::data_api {

// The list macro calls the local macro once for each entry, so an export that is not in the list
// is not registered.
void register_data_api_exports() {
// The same token gives both the name and the function, so the two cannot drift apart. An entry
// recomputil_u32_hashset_size becomes register_base_export("recomputil_u32_hashset_size",
// recomputil_u32_hashset_size), and __func__ yields that same name in error messages.
#define RECOMPUTIL_REGISTER(name) recomp::register_base_export(#name, name);
    RECOMPUTIL_EXPORTS(RECOMPUTIL_REGISTER)
#undef RECOMPUTIL_REGISTER
}

} // namespace recomp::data_api
