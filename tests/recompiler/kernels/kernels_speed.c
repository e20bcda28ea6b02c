/* Kernels for speed comparisons: the kind of loops a game runs every frame (a hash / random mix, buffer
   copies, float physics, small calls through an update table). Their work grows linearly with the first
   argument, so timing a heavy and a light run and subtracting removes start-up costs. Small arguments
   also make them ordinary correctness cases; each leaves part of its state in kbuf for the dump. */
#include "kernels.h"

/* Integer loop: a xorshift generator feeding an FNV-1a style hash with a compare-driven branch. */
i64 k_speed_hash(int n, int seed) {
    u32 x = (u32)seed | 1u, h = 2166136261u ^ (u32)seed;
    int below = 0;
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        h = (h ^ (x & 0xFFu)) * 16777619u;
        h += (h << 3) ^ (u32)(i >> 2);
        if ((int)h < (int)x)
            ++below;
        else
            h ^= x >> 7;
    }
    u32* out = (u32*)kbuf;
    out[0] = x;
    out[1] = h;
    return pack((int)h, below);
}

/* Memory copy: a 2 KiB block goes back and forth between two buffers, once with a word loop and once
   with a byte loop one byte off alignment, as hand-written copy routines do. The copies keep gcc from
   replacing the loops by library calls, which the console code would not have either. */
#define SPEED_WORDS 512
static u32 speed_a[SPEED_WORDS], speed_b[SPEED_WORDS + 1];

static void __attribute__((noinline, optimize("no-tree-loop-distribute-patterns")))
copy_words(u32* dst, const u32* src, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] = src[i];
}

static void __attribute__((noinline, optimize("no-tree-loop-distribute-patterns")))
copy_bytes(unsigned char* dst, const unsigned char* src, int count) {
    while (count-- > 0)
        *dst++ = *src++;
}

i64 k_speed_copy(int n, int seed) {
    u32 x = (u32)seed;
    for (int i = 0; i < SPEED_WORDS; ++i) {
        x = x * 1103515245u + 12345u;
        speed_a[i] = x;
    }
    for (int round = 0; round < n; ++round) {
        copy_words(speed_b, speed_a, SPEED_WORDS);
        speed_b[round & (SPEED_WORDS - 1)] ^= (u32)round; /* each round leaves a mark */
        copy_bytes((unsigned char*)speed_a + (round & 1), (unsigned char*)speed_b + 1, SPEED_WORDS * 4 - 1);
    }
    u32 sum = 0;
    for (int i = 0; i < SPEED_WORDS; ++i)
        sum = (sum << 1 | sum >> 31) ^ speed_a[i];
    copy_bytes(kbuf, (const unsigned char*)speed_a, 64);
    return pack((int)sum, (int)speed_a[SPEED_WORDS - 1]);
}

/* Float loop: a few bodies on springs under gravity, stepped in single precision with the speed
   clamped (sqrt and a divide); the energy sums in double. */
struct Body {
    float x, y, z, vx, vy, vz;
};

i64 k_speed_float(int n, int seed) {
    struct Body b[4];
    for (int k = 0; k < 4; ++k) {
        b[k].x = (float)((seed + k * 7) % 50) * 0.25f;
        b[k].y = (float)k * 2.0f;
        b[k].z = (float)(seed % 13 - k);
        b[k].vx = b[k].vy = b[k].vz = 0.0f;
    }
    const float dt = 1.0f / 60.0f, stiffness = 3.5f, limit = 12.0f;
    double energy = 0.0;
    int clamped = 0;
    for (int i = 0; i < n; ++i) {
        struct Body* p = &b[i & 3];
        float ax = -stiffness * p->x, ay = -9.81f - stiffness * p->y, az = -stiffness * p->z;
        p->vx += ax * dt;
        p->vy += ay * dt;
        p->vz += az * dt;
        float speed = __builtin_sqrtf(p->vx * p->vx + p->vy * p->vy + p->vz * p->vz);
        if (speed > limit) {
            float scale = limit / speed;
            p->vx *= scale;
            p->vy *= scale;
            p->vz *= scale;
            ++clamped;
        }
        p->x += p->vx * dt;
        p->y += p->vy * dt;
        p->z += p->vz * dt;
        energy += 0.5 * (double)speed * speed + 9.81 * (double)p->y + (double)(i & 7) / 7.0;
    }
    float* out = (float*)kbuf;
    for (int k = 0; k < 4; ++k) {
        out[k * 3] = b[k].x;
        out[k * 3 + 1] = b[k].y;
        out[k * 3 + 2] = b[k].z;
    }
    return pack((int)(energy / (double)(n + 1) * 1000.0), clamped + (int)(b[0].vy * 100.0f));
}

/* Calls: entities updated every frame through a table of update functions, which call small helpers. */
struct Entity {
    int x, y, vx, vy, hp, kind;
};

static struct Entity speed_entities[8];

static int __attribute__((noinline)) clamp_int(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

static void __attribute__((noinline)) move_entity(struct Entity* e) {
    e->x = clamp_int(e->x + e->vx, -4096, 4096);
    e->y = clamp_int(e->y + e->vy, 0, 2048);
    if (e->x == 4096 || e->x == -4096)
        e->vx = -e->vx;
    if (e->y == 0 || e->y == 2048)
        e->vy = -e->vy;
}

static void update_walker(struct Entity* e, int frame) {
    move_entity(e);
    if ((frame & 15) == 0)
        e->vx = -e->vx;
}

static void update_flyer(struct Entity* e, int frame) {
    e->vy = clamp_int(e->vy - 1 + (frame & 1), -40, 40);
    move_entity(e);
}

static void update_idle(struct Entity* e, int frame) {
    e->hp = clamp_int(e->hp + (frame & 3) - 1, 0, 100);
}

typedef void (*UpdateFn)(struct Entity*, int);
UpdateFn speed_updaters[3] = {update_walker, update_flyer, update_idle};

i64 k_speed_calls(int n, int seed) {
    for (int k = 0; k < 8; ++k) {
        struct Entity* e = &speed_entities[k];
        e->x = (seed * (k + 1)) % 4000;
        e->y = 100 * k;
        e->vx = k - 4 + (seed & 3);
        e->vy = 3 - k;
        e->hp = 50 + k;
        e->kind = k % 3;
    }
    for (int frame = 0; frame < n; ++frame)
        for (int k = 0; k < 8; ++k)
            speed_updaters[speed_entities[k].kind](&speed_entities[k], frame);
    int sx = 0, sy = 0;
    for (int k = 0; k < 8; ++k) {
        sx = sx * 31 + speed_entities[k].x;
        sy = sy * 31 + speed_entities[k].y + speed_entities[k].hp;
    }
    copy_bytes(kbuf, (const unsigned char*)speed_entities, sizeof speed_entities);
    return pack(sx, sy);
}
