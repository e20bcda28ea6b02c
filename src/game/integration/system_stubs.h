// Small host functions in place of game functions that touch hardware the program does not have (the
// boot segment's DMA and interrupt helpers, the status register, expansion probes) or that sit on the
// controller path, with an optional log of every controller exchange.
//
// The controller-port log is on when VELTO_DIAG_CONT_PORTS names a file; it is opened once, on the
// first call of any controller wrapper, appended to and never closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "game/diagnostics/frame_entry.h"
#include "runtime/guest_context.h"

namespace velto {

struct AddressedFunction {
    uint32_t address;
    GuestFunction* function;
};

// The boot segment's stubs, which sit in the section table at these addresses.
std::span<const AddressedFunction> boot_segment_stubs();

// Game-level stubs installed by address.
void status_read_stub(uint8_t* rdram, GuestCpuContext* ctx);      // answers 0x1000
void vi_features_read_stub(uint8_t* rdram, GuestCpuContext* ctx); // the feature bits without 0x2
void empty_stub(uint8_t* rdram, GuestCpuContext* ctx);
void zero_stub_a(uint8_t* rdram, GuestCpuContext* ctx);

// Controller wrappers over the console services' controller functions.
void cont_read_log(uint8_t* rdram, GuestCpuContext* ctx);
void cont_init_log(uint8_t* rdram, GuestCpuContext* ctx);
void cont_set_channels_log(uint8_t* rdram, GuestCpuContext* ctx);

// The file named by VELTO_DIAG_CONT_PORTS opened for appending; null when unset, empty or unopenable.
FILE* open_cont_port_log();

// The controller-port log's state: the read counter, the snapshot of the last read and its key. A read
// writes a line when its key differs from the last read's or a pad was pressed; the line prints the
// whole snapshot, the pads' status records too, though a change of those alone writes none.
class ContPortLog {
public:
    explicit ContPortLog(FILE* file) : file_(file) {}
    bool is_open() const { return file_ != nullptr; }
    // After a controller read into the four 6-byte pad records at `pads`.
    void after_read(uint8_t* rdram, uint32_t pads);
    void after_init(uint8_t* rdram, uint32_t queue, uint32_t pattern, uint32_t status, int32_t result);
    void after_set_channels(uint32_t channels, int32_t result);

private:
    struct Snapshot {
        uint8_t pads[4][6];
        uint8_t status[4][4];
        uint8_t d68;
        uint8_t d6c[4];
    };
    Snapshot take_snapshot(uint8_t* rdram, uint32_t pads) const;

    FILE* file_;
    uint64_t reads_ = 0;
    Snapshot last_{};
    velto_diag::ControllerLogKey last_key_{};
    bool have_last_ = false;
};

// The process's log (created on first use from VELTO_DIAG_CONT_PORTS).
ContPortLog& cont_port_log();

} // namespace velto
