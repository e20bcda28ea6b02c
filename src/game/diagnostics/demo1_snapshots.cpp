/*
 * Fills the 12-word snapshot of a demo-1 row from guest memory, for one object, for an egg's
 * launch record or for one side of a traced call. The three snapshot functions clear the output
 * first and then read it in parts, so a refused address leaves zeros instead of words from an
 * earlier row. The traced-call form also reads the shared demo-1 state: the sweep's object, and
 * the list base that an earlier traced call of kind 7 left there.
 */
#include "game/diagnostics/demo1_snapshots.h"

#include "game/diagnostics/demo1_state.h"
#include "game/diagnostics/guest_reads.h"

namespace velto_diag {

namespace {

// `count` words from `address` into w[first..], with `bit` in vmask when the base passes.
void read_words(Demo1Snapshot& s, const uint8_t* rdram, uint32_t address, int first, int count,
                uint32_t bit) {
    // The base alone decides the bit: a later word that fails its own read stays 0 while the bit
    // is still set.
    if (!is_guest_word(address)) {
        return;
    }
    for (int i = 0; i < count; i++) {
        s.w[first + i] = guest_word_or(rdram, address + 4 * static_cast<uint32_t>(i));
    }
    s.vmask |= bit;
}

// Indexed by the kind itself, so the places below 6 hold empty names, and a new kind needs
// kDemo1LastKind raised along with its entry.
constexpr const char* kKindNames[kDemo1LastKind + 1] = {
    "",        "",         "",        "",        "",        "",        "s_BE444", "s_E9E88",
    "s_E9EB4", "s_106790", "s_8A018", "s_EEB40", "s_EC3C4", "s_CD6B4", "s_CB854",
};

} // namespace

const char* demo1_kind_name(int kind) {
    return kind >= 0 && kind <= kDemo1LastKind ? kKindNames[kind] : "";
}

void diag_snapshot_guest_object(Demo1Snapshot& out, const uint8_t* rdram, uint32_t address) {
    out = Demo1Snapshot{};
    if (rdram == nullptr || !is_guest_word(address)) {
        return;
    }
    read_words(out, rdram, address + 4, 0, 3, 1);
    read_words(out, rdram, address + 0x18, 3, 3, 2);
    out.w[6] = guest_word_or(rdram, address + 0x38);
    out.w[7] = guest_word_or(rdram, address + 0x6C);
    out.w[8] = guest_word_or(rdram, address + 0x70);
    out.w[9] = guest_byte_or(rdram, address + 0x72);
    out.w[10] = guest_word_or(rdram, address);
    // The base passed on entry, so this bit is set even when one of the single reads above failed.
    out.vmask |= 4;
}

void diag_snapshot_demo1_projectile(Demo1Snapshot& out, const uint8_t* rdram, uint32_t object) {
    out = Demo1Snapshot{};
    if (rdram == nullptr || !is_guest_word(object)) {
        return;
    }
    const uint32_t record = checked_guest_word(rdram, object + 0x70);
    // An unaligned record skips all three parts, but w[10] below is still filled, so a vmask of 0
    // does not mean an empty row.
    if ((record & 3) == 0) {
        read_words(out, rdram, record, 0, 3, 1);
        read_words(out, rdram, record + 0xC, 3, 3, 2);
        read_words(out, rdram, record + 0x18, 6, 3, 4);
        if (is_guest_word(record)) {
            out.w[9] = guest_byte_or(rdram, record + 0x24);
        }
    }
    out.w[10] = guest_word_or(rdram, object + 0x184);
}

void diag_snapshot_demo1_object(Demo1Snapshot& out, const uint8_t* rdram, int kind, int phase, uint32_t a0,
                                uint32_t a1, uint32_t a3, uint32_t sp, uint32_t v0, uint32_t f0_bits) {
    out = Demo1Snapshot{};
    if (rdram == nullptr) {
        return;
    }
    const Demo1State& state = demo1_state();
    const bool enter = phase == 0;
    switch (kind) {
    case 6: // the egg's cell: its record on leave
    case 7:
    case 8:
        if (enter) {
            read_words(out, rdram, a0, 0, 3, 1);
            return;
        }
        out.w[0] = v0;
        if (kind == 6) {
            read_words(out, rdram, v0, 1, 6, 1);
        } else if (kind == 8) {
            // The candidates between the list's first entry and this end, 12 bytes each.
            const bool same_list = a0 == state.list_a0 && v0 >= state.list_base;
            // With a base of 0x80200000 and an end of 0x80200024 this gives 3. All ones marks a
            // list other than the one kind 7 last returned, or an end below its base.
            out.w[1] = same_list ? (v0 - state.list_base) / 12 : 0xFFFFFFFFu;
        }
        return;
    case 9: // the object lookup: the id's object, kind and flags; the object's words
        if (enter) {
            // This kind sets no vmask bit, so a failed read and a real 0 look the same in its
            // rows.
            out.w[0] = guest_word_or(rdram, a0 + 0x28);
            out.w[1] = guest_half_or(rdram, a0 + 0x14);
            out.w[2] = guest_half_or(rdram, a0 + 0x18);
            out.w[3] = a0 == state.sweep_object ? 1 : 0;
        } else {
            out.w[0] = guest_word_or(rdram, v0 + 0x64);
            out.w[1] = guest_half_or(rdram, v0 + 0x66);
        }
        return;
    case 10:
        if (!enter) {
            // The result vector is read after the call through the a1 passed in; on enter the
            // snapshot stays zero.
            read_words(out, rdram, a1, 0, 3, 1);
            out.w[3] = f0_bits;
        }
        return;
    case 11:
        if (enter) {
            read_words(out, rdram, a0, 0, 3, 1);
            read_words(out, rdram, a1, 3, 3, 2);
        } else {
            out.w[0] = f0_bits;
        }
        return;
    case 12:
        if (!enter) {
            out.w[0] = guest_word_or(rdram, v0 + 0x10);
        }
        return;
    case 13: // the segment: its vector in, the fifth argument on the stack; its vector out
        if (enter) {
            read_words(out, rdram, a1, 0, 3, 1);
            out.w[3] = guest_word_or(rdram, sp + 0x10);
        } else {
            read_words(out, rdram, a3, 0, 3, 1);
            out.w[3] = f0_bits;
        }
        return;
    default:
        // Kind 14 ends here, so both of its rows carry a zero snapshot.
        return;
    }
}

} // namespace velto_diag
