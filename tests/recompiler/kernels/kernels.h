/* Shared by every kernel: results of 64 bits (v0 high, v1 low in o32) and one output buffer that the
   tests dump, so memory effects are compared as well as registers. */
#ifndef KERNELS_H
#define KERNELS_H

typedef long long i64;
typedef unsigned long long u64;
typedef unsigned int u32;

extern unsigned char kbuf[256];

static inline i64 pack(int high, int low) { return ((i64)high << 32) | (u32)low; }

#endif
