/* The random cases of the host-function comparison, made the same way by the MIPS reference runner and
   by the host test from one seed: 32-bit arithmetic only, so the freestanding MIPS build needs no
   helper library.

   A case names one function, the expanded-memory state, the argument registers, the answers of the
   held and enable tests (for 0x800979D8) and the guest words it puts in place: the enable pointer at
   self+0xA4, the enable record's two words and, for 0x8010FDEC, the words holding the fields it
   sets. Pointers are words of console memory, its edges, the expansion, unaligned or anything. */
#ifndef VELTO_HOST_REFERENCE_CASES_H
#define VELTO_HOST_REFERENCE_CASES_H

#include <stdint.h>

enum { HR_READ_BIT = 0, HR_WRITE_BIT = 1, HR_ENABLE_STEP = 2, HR_CAMERA_SET = 3, HR_FUNCTIONS = 4 };

/* The register values the functions must leave alone where they set none. */
#define HR_V0_BEFORE 0xDEADu
#define HR_T6_BEFORE 0x77u
#define HR_F12_BEFORE 0x3F800000u

typedef struct {
    uint32_t s[4];
} hr_rng;

typedef struct {
    uint32_t function, expanded;
    uint32_t a0, a1, a2, a2_high;  /* a2_high: upper half of the host's 64-bit a2 slot */
    uint32_t held, enabled;        /* what the held and enable tests answer */
    uint32_t record, word0, word4; /* E at self+0xA4, and the words at E and E+4 */
    uint32_t word20, word3c;       /* 0x8010FDEC: the words at self+0x20 and self+0x3C before */
} hr_case;

/* xorshift128 */
static inline uint32_t hr_next(hr_rng* r) {
    uint32_t t = r->s[3];
    const uint32_t s = r->s[0];
    r->s[3] = r->s[2];
    r->s[2] = r->s[1];
    r->s[1] = s;
    t ^= t << 11;
    t ^= t >> 8;
    r->s[0] = t ^ s ^ (s >> 19);
    return r->s[0];
}

static inline void hr_seed(hr_rng* r, uint32_t seed) {
    r->s[0] = seed ^ 0x9E3779B9u;
    r->s[1] = 0x243F6A88u;
    r->s[2] = 0xB7E15162u ^ (seed << 7);
    r->s[3] = 0x85A308D3u;
    for (int i = 0; i < 16; ++i) {
        (void)hr_next(r);
    }
}

/* Whether the case may put a word at `address`: aligned, in the 16 MiB both sides hold. */
static inline int hr_storable(uint32_t address) {
    return (address & 3u) == 0 && address >= 0x80000000u && address <= 0x80FFFFFCu;
}

static inline uint32_t hr_pointer(hr_rng* r) {
    static const uint32_t edges[] = {
        0x807FFFFCu, 0x807FFF5Cu, 0x807FFF58u, 0x807FFFF8u, 0x8080BFFCu, 0x8080C000u, 0x8080BF5Cu,
        0x80FFFFFCu, 0x80FFFF5Cu, 0x80FFFFF8u, 0x7FFFFFFCu, 0x81000000u, 0x00000000u, 0x80000000u,
    };
    const uint32_t pick = hr_next(r) % 8;
    const uint32_t value = hr_next(r);
    switch (pick) {
    case 0:
    case 1:
    case 2:
        return 0x80000000u + (value & 0x7FFFFCu);
    case 3:
        return 0x8080C000u + (value % 0x7F4000u & ~3u);
    case 4:
    case 5:
        return edges[value % (sizeof edges / sizeof edges[0])];
    case 6:
        return (0x80000000u + (value & 0xFFFFFFu)) | (1u + value % 3u);
    default:
        return value;
    }
}

static inline uint32_t hr_answer(hr_rng* r) {
    static const uint32_t answers[] = {0, 0, 1, 0x80000000u, 0xFFFFFFFFu, 2};
    const uint32_t value = hr_next(r);
    return value % 4 == 0 ? hr_next(r) : answers[value % (sizeof answers / sizeof answers[0])];
}

static inline void hr_make_case(hr_rng* r, hr_case* c) {
    c->function = hr_next(r) % HR_FUNCTIONS;
    c->expanded = hr_next(r) & 1u;
    c->a0 = hr_pointer(r);
    if (c->function == HR_CAMERA_SET) {
        /* The game hands it a camera record: an aligned word whose fields lie in its memory. */
        c->a0 = (c->expanded && (hr_next(r) & 1u)) ? 0x8080C000u + (hr_next(r) % 0x7F3000u & ~3u)
                                                   : 0x80000000u + (hr_next(r) % 0x7FFF00u & ~3u);
    }
    const uint32_t id = hr_next(r);
    c->a1 = id % 3 == 0 ? hr_next(r) : id % 70;
    c->a2 = hr_answer(r);
    c->a2_high = hr_next(r);
    c->held = hr_answer(r);
    c->enabled = hr_answer(r);
    c->record = hr_pointer(r);
    c->word0 = hr_next(r);
    c->word4 = hr_next(r);
    c->word20 = hr_next(r);
    c->word3c = hr_next(r);
}

/* The guest words a case puts in place, in this order (a later one wins where two meet), and the ones
   it reads back: the enable pointer, the record's two words, then the camera fields. */
static inline void hr_case_words(const hr_case* c, uint32_t address[5], uint32_t value[5]) {
    address[0] = c->a0 + 0xA4u, value[0] = c->record;
    address[1] = c->record, value[1] = c->word0;
    address[2] = c->record + 4u, value[2] = c->word4;
    address[3] = c->function == HR_CAMERA_SET ? c->a0 + 0x20u : 1u, value[3] = c->word20;
    address[4] = c->function == HR_CAMERA_SET ? c->a0 + 0x3Cu : 1u, value[4] = c->word3c;
}

#endif
