/* Memory kernels: byte and halfword lanes, unaligned fields, copies and tables, checked through the
   dumped output buffer. */
#include "kernels.h"

/* The kernels fill memory from their arguments, go over it again with other widths, offsets or
   copies, and pack a short summary. Each leaves data in kbuf, where the dump can show a bad store
   that the summary misses. None clears the buffer first, so bytes it does not write keep their
   earlier contents. */
i64 k_bytes(int a) {
    signed char* s = (signed char*)kbuf;
    int sum = 0;
    unsigned usum = 0;
    for (int i = 0; i < 64; ++i) kbuf[i] = (unsigned char)(a * i + (i >> 1));
    for (int i = 0; i < 64; ++i) {
        /* The same byte is read with both signs: 0xFF adds -1 here and 255 to usum. */
        sum += s[i];
        usum += kbuf[i];
    }
    return pack(sum, (int)usum);
}

i64 k_halves(int a) {
    short* h = (short*)kbuf;
    unsigned short* uh = (unsigned short*)kbuf;
    int sum = 0, usum = 0;
    for (int i = 0; i < 40; ++i) h[i] = (short)(a * (i - 20) * 37);
    for (int i = 0; i < 40; ++i) {
        sum += h[i];
        usum += uh[i];
    }
    return pack(sum, usum);
}

/* Without padding the fields start at 0, 1, 5, 7, 8 and 12, for 20 bytes in all. */
struct __attribute__((packed)) Unaligned {
    char c;
    int i;
    short s;
    char d;
    int j;
    long long q;
};

i64 k_unaligned(int a, int b) {
    /* The struct starts 1 to 4 bytes into kbuf, so i lies at offset 2 to 5 and is word-aligned
       within the buffer only when b & 3 is 2. */
    struct Unaligned* u = (struct Unaligned*)(kbuf + (b & 3) + 1);
    u->c = (char)a;
    u->i = a * 3;
    u->s = (short)(a ^ b);
    u->d = 9;
    u->j = b - a;
    u->q = ((long long)a << 33) ^ b;
    return pack(u->i + u->j + u->s, (int)(u->q >> 17));
}

i64 k_memcpy_odd(int a, int b) {
    for (int i = 0; i < 48; ++i) kbuf[i] = (unsigned char)(i * 7 + a);
    unsigned char* src = kbuf + (a & 7);
    unsigned char* dst = kbuf + 100 + (b & 7);
    /* n is 24 to 39. The source ends by byte 46, inside the 48 filled above, and the target starts
       at 100 or later, so the ranges never overlap. */
    int n = 24 + (b & 15);
    for (int i = 0; i < n; ++i) dst[i] = src[i];
    return pack(dst[0] + dst[n - 1], n);
}

i64 k_string(int a) {
    char* s = (char*)kbuf;
    const char* text = "the quick brown fox jumps";
    int n = 0;
    while (text[n]) {
        /* An odd a moves each character up by one code, so 't' becomes 'u'. */
        s[n] = text[n] + (char)(a & 1);
        ++n;
    }
    s[n] = 0;
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    return pack(n, s[0] * 256 + s[n - 1]);
}

i64 k_matrix(int a) {
    int m[4][4], r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = a * (i + 1) - j * 3;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            int s = 0;
            for (int k = 0; k < 4; ++k) s += m[i][k] * m[k][j];
            r[i][j] = s;
        }
    int* out = (int*)kbuf;
    for (int i = 0; i < 16; ++i) out[i] = r[i / 4][i % 4];
    return pack(r[0][0], r[3][3]);
}

/* The members take 65 bytes and int alignment pads the struct to 68, so a copy covers more than
   whole-word fields. */
struct Big {
    int v[12];
    short s[6];
    char c[5];
};

i64 k_struct_copy(int a) {
    struct Big x, y;
    for (int i = 0; i < 12; ++i) x.v[i] = a + i;
    for (int i = 0; i < 6; ++i) x.s[i] = (short)(a - i);
    for (int i = 0; i < 5; ++i) x.c[i] = (char)(a * i);
    y = x;
    y.v[3] += 1;
    *(struct Big*)kbuf = y;
    return pack(y.v[3] + y.s[5], y.c[4]);
}

i64 k_crc32(int a, int b) {
    for (int i = 0; i < 64; ++i) kbuf[i] = (unsigned char)(a + i * b);
    u32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < 64; ++i) {
        crc ^= kbuf[i];
        /* -(crc & 1) is all ones or zero, so the constant is mixed in only when the bit shifted
           out was 1. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return pack((int)~crc, (int)crc);
}
