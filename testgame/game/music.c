/* Music at the real game's addresses: six music slots, each with a sequence player, the routines that
 * start sequences and set volumes, tempos and channel words, the per-frame music update, and a small
 * synthesiser that turns the playing slots into sound.
 *
 * The program hooks three of the routines (start, player volume, update) and the offline render calls
 * the others directly. Every call between them goes through the function map, as the real game's do.
 *
 * The synthesiser: per playing slot an integer triangle wave whose period is 40 + (sequence mod 64)
 * frames and whose amplitude is the player volume / 2, summed into 800 frames (left = right) per
 * update at 48 kHz. */
#include "game.h"

#define SLOT_STRIDE 0x274u
#define SLOT_COUNT 6u
#define SLOT_VOLUME(i) (*(volatile s16*)(0x80079FA0u + SLOT_STRIDE * (i)))
#define SLOT_SEQUENCE(i) (*(volatile s16*)(0x8007A20Cu + SLOT_STRIDE * (i)))
#define PLAYER(i) (0x8007A180u + SLOT_STRIDE * (i))
#define PLAYER_WORD(i, offset) (*(volatile u32*)(PLAYER(i) + (offset)))
#define TEMPO_WORD(i) (*(volatile u32*)(0x8007AEA0u + 4u * (i)))
#define CHANNEL_WORD(i) (*(volatile u32*)(0x8007AED0u + 4u * (i)))

/* The player record's words as the program reads them, and the synthesiser's own. */
#define P_SEQUENCE 0x18u  /* the sequence header: its float at +8 is quarter notes a tick */
#define P_TICK_US 0x24u   /* microseconds a tick */
#define P_STATE 0x2Cu     /* 0 stopped */
#define P_VOLUME 0x30u    /* the volume last given to the player */
#define P_SENT 0x34u      /* the slot volume the update last sent */
#define P_PHASE 0x38u     /* the synthesiser's frame counter */
#define P_CHANNELS 0x60u  /* 32 channel records of 56 bytes */

#define MUSIC_RATE 48000u
#define FRAMES_PER_UPDATE 800u
#define NEVER_SENT 0x7FFFFFFFu

static u32 headers[SLOT_COUNT][4];
static u8 channels[SLOT_COUNT][32 * 56];
static s16 buffers[2][FRAMES_PER_UPDATE * 2] __attribute__((aligned(8)));

FIXED_ROUTINE(80016ED0) void music_start_sequence(u32 slot, s32 sequence) {
    slot &= 0xFFu;
    if (slot >= SLOT_COUNT) {
        return;
    }
    if (sequence >= 0) {
        music_start_sequence(slot, -1); /* the old sequence stops first */
        SLOT_SEQUENCE(slot) = (s16)sequence;
        headers[slot][2] = 0x3F800000u; /* 1.0 quarter note a tick */
        PLAYER_WORD(slot, P_SEQUENCE) = (u32)headers[slot];
        PLAYER_WORD(slot, P_TICK_US) = 500000u; /* 120 beats a minute */
        PLAYER_WORD(slot, P_CHANNELS) = (u32)channels[slot];
        PLAYER_WORD(slot, P_PHASE) = 0;
        PLAYER_WORD(slot, P_STATE) = 1;
    } else {
        PLAYER_WORD(slot, P_STATE) = 0;
    }
}

FIXED_ROUTINE(80017404) void music_set_slot_volume(u32 slot, s32 volume) {
    if (slot < SLOT_COUNT) {
        SLOT_VOLUME(slot) = (s16)volume;
    }
}

FIXED_ROUTINE(800178C4) void music_set_channel_word(u32 slot, u32 word, u32 unused) {
    (void)unused;
    if (slot < SLOT_COUNT) {
        CHANNEL_WORD(slot) = word;
    }
}

FIXED_ROUTINE(80017D74) void music_set_tempo(u32 slot, u32 microseconds, u32 unused) {
    (void)unused;
    if (slot < SLOT_COUNT) {
        TEMPO_WORD(slot) = microseconds;
        PLAYER_WORD(slot, P_TICK_US) = microseconds;
    }
}

FIXED_ROUTINE(80025ED0) void music_set_player_volume(u32 player, s32 volume) {
    for (u32 i = 0; i < SLOT_COUNT; i++) {
        if (player == PLAYER(i)) {
            PLAYER_WORD(i, P_VOLUME) = (u32)(s32)(s16)volume;
        }
    }
}

/* Sends each slot volume that changed to its player. */
FIXED_ROUTINE(800FB968) void music_update(void) {
    for (u32 i = 0; i < SLOT_COUNT; i++) {
        const s32 volume = SLOT_VOLUME(i);
        if ((u32)volume != PLAYER_WORD(i, P_SENT)) {
            PLAYER_WORD(i, P_SENT) = (u32)volume;
            music_set_player_volume(PLAYER(i), volume);
        }
    }
}

static s32 triangle(u32 t, u32 period, s32 amplitude) {
    const u32 half = period / 2u;
    if (t < half) {
        return -amplitude + (2 * amplitude * (s32)t) / (s32)half;
    }
    return amplitude - (2 * amplitude * (s32)(t - half)) / (s32)(period - half);
}

static void synthesise(s16* out) {
    for (u32 f = 0; f < FRAMES_PER_UPDATE; f++) {
        s32 sum = 0;
        for (u32 i = 0; i < SLOT_COUNT; i++) {
            if (PLAYER_WORD(i, P_STATE) == 0) {
                continue;
            }
            const u32 period = 40u + (u32)(SLOT_SEQUENCE(i) & 63);
            const u32 phase = PLAYER_WORD(i, P_PHASE);
            PLAYER_WORD(i, P_PHASE) = phase + 1u;
            sum += triangle(phase % period, period, (s32)PLAYER_WORD(i, P_VOLUME) / 2);
        }
        sum = sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum;
        out[2 * f] = (s16)sum;
        out[2 * f + 1] = (s16)sum;
    }
}

void play_music(void) {
    const u32 updates = RESULTS_WORD(TG_RES_MUSIC_UPDATES);
    if (updates == 0) {
        return;
    }
    for (u32 i = 0; i < SLOT_COUNT; i++) {
        PLAYER_WORD(i, P_SENT) = NEVER_SENT;
        for (u32 c = 0; c < 32; c++) {
            channels[i][c * 56 + 9] = 255;
        }
    }
    guest_ai_set_frequency(MUSIC_RATE);
    guest_vi_set_event(&retrace_queue, MSG_RETRACE, 1);
    music_set_slot_volume(0, 0x7FFF);
    music_start_sequence(0, 103);
    for (u32 n = 0; n < updates; n++) {
        guest_receive_message(&retrace_queue, NULL, BLOCK);
        music_update();
        s16* out = buffers[n & 1u];
        synthesise(out);
        guest_ai_set_next_buffer(out, sizeof(buffers[0]));
    }
    for (u32 i = 0; i < SLOT_COUNT; i++) {
        music_start_sequence(i, -1);
    }
}
