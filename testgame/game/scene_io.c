/* Cartridge DMA, the EEPROM save and the controllers. */
#include "game.h"

static MesgQueue io_queue;
static u32 io_slots[4];
static IoMesg io_mesg;

/* ---- cartridge DMA ---- */

static u8 table_copy[TG_ROM_TABLE_SIZE] __attribute__((aligned(8)));
static u8 odd_copy[16] __attribute__((aligned(8)));

static void dma_read(u32 cart_offset, void* address, u32 length) {
    guest_pi_start_dma(&io_mesg, 0, 0, cart_offset, address, length, &io_queue);
    guest_receive_message(&io_queue, NULL, BLOCK);
}

static u32 table_mismatches(const u8* bytes, u32 first, u32 length) {
    u32 bad = 0;
    for (u32 i = 0; i < length; i++) {
        if (bytes[i] != TG_TABLE_BYTE(first + i)) {
            bad++;
        }
    }
    return bad;
}

void scene_dma(void) {
    guest_create_message_queue(&io_queue, io_slots, 4);

    /* The whole table, then its checksum as the host computes it from the image. */
    dma_read(TG_ROM_TABLE_OFFSET, table_copy, TG_ROM_TABLE_SIZE);
    u32 bad = table_mismatches(table_copy, 0, TG_ROM_TABLE_SIZE);
    CHECK(bad == 0);
    u32 sum = 0;
    for (u32 i = 0; i < TG_ROM_TABLE_SIZE; i++) {
        sum = TG_CHECKSUM_STEP(sum, table_copy[i]);
    }
    scene_value(sum);
    scene_value(bad);

    /* Seven bytes from an odd cartridge offset to an odd address: every byte lands where the game
     * reads it, and the bytes around the destination stay untouched. */
    fill_bytes(odd_copy, 0xEE, sizeof(odd_copy));
    dma_read(TG_ROM_TABLE_OFFSET + 0x101, odd_copy + 3, 7);
    CHECK(table_mismatches(odd_copy + 3, 0x101, 7) == 0);
    CHECK(odd_copy[2] == 0xEE && odd_copy[10] == 0xEE);
    scene_value(((u32)odd_copy[3] << 24) | ((u32)odd_copy[4] << 16) | ((u32)odd_copy[5] << 8) | odd_copy[6]);

    /* The cartridge offset may carry the cartridge's bus base or not: the same bytes come back. */
    fill_bytes(odd_copy, 0, sizeof(odd_copy));
    dma_read(0x10000000u | (TG_ROM_TABLE_OFFSET + 0x40), odd_copy, 16);
    CHECK(table_mismatches(odd_copy, 0x40, 16) == 0);

    /* A read of length 0 still completes (dma_read waits for its message). */
    dma_read(TG_ROM_TABLE_OFFSET, odd_copy, 0);
    scene_value(guest_get_memory_size());
    CHECK(guest_get_memory_size() == 0x800000);
    CHECK(guest_virtual_to_physical(table_copy) == ((u32)table_copy & 0x1FFFFFFF));
}

/* ---- EEPROM ---- */

static u8 save_block[8] __attribute__((aligned(8)));
static u8 save_body[7 * 8] __attribute__((aligned(8)));
static u8 save_check[7 * 8] __attribute__((aligned(8)));

static u8 body_byte(u32 run, u32 i) { return (u8)(run * 31 + i * 7 + 1); }

/* The game keeps a run counter in block 0 after its signature and a pattern of that run in blocks 1
 * to 7; a second run of the runtime finds the first run's save and checks it before writing its own. */
void scene_eeprom(void) {
    s32 kind = guest_eeprom_probe(&io_queue);
    CHECK(kind == 1);
    scene_value((u32)kind);

    CHECK(osEepromRead_recomp(&io_queue, 0, save_block) == 0);
    u32 signature = ((u32)save_block[0] << 24) | ((u32)save_block[1] << 16) | ((u32)save_block[2] << 8) |
                    save_block[3];
    u32 previous_run = 0;
    u32 verified = 0;
    if (signature == TG_SAVE_SIGNATURE0) {
        previous_run = ((u32)save_block[4] << 24) | ((u32)save_block[5] << 16) | ((u32)save_block[6] << 8) |
                       save_block[7];
        CHECK(osEepromLongRead_recomp(&io_queue, 1, save_check, sizeof(save_check)) == 0);
        verified = 1;
        for (u32 i = 0; i < sizeof(save_check); i++) {
            if (save_check[i] != body_byte(previous_run, i)) {
                verified = 0;
            }
        }
        CHECK(verified);
    } else {
        CHECK(signature == 0); /* a fresh save is all zero */
    }
    scene_value(previous_run);
    scene_value(verified);

    u32 run = previous_run + 1;
    for (u32 i = 0; i < sizeof(save_body); i++) {
        save_body[i] = body_byte(run, i);
    }
    CHECK(osEepromLongWrite_recomp(&io_queue, 1, save_body, sizeof(save_body)) == 0);
    save_block[0] = 'V', save_block[1] = 'T', save_block[2] = 'G', save_block[3] = 'S';
    save_block[4] = (u8)(run >> 24), save_block[5] = (u8)(run >> 16);
    save_block[6] = (u8)(run >> 8), save_block[7] = (u8)run;
    CHECK(osEepromWrite_recomp(&io_queue, 0, save_block) == 0);

    /* The last block of the 512-byte EEPROM, and a read-back of what was just written. */
    u8 last[8] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, (u8)run};
    CHECK(osEepromWrite_recomp(&io_queue, 63, last) == 0);
    fill_bytes(save_check, 0, sizeof(save_check));
    CHECK(osEepromLongRead_recomp(&io_queue, 1, save_check, sizeof(save_check)) == 0);
    u32 same = 1;
    for (u32 i = 0; i < sizeof(save_check); i++) {
        same &= save_check[i] == save_body[i];
    }
    CHECK(same);
    fill_bytes(save_block, 0, 8);
    CHECK(osEepromRead_recomp(&io_queue, 63, save_block) == 0);
    CHECK(save_block[0] == 0xF0 && save_block[7] == (u8)run);
    scene_value(run);
}

int eeprom_write_block(u8 block, u8* bytes) {
    return osEepromWrite_recomp(&io_queue, block, bytes) == 0;
}

/* ---- controllers ---- */

static ContStatus statuses[4];
static ContPad pads[4];
static PfsRecord pfs[4];

#define PAD_EXPECT_ROW(b, x, y, ex, ey, rx, ry) {b, ex, ey},
static const s32 pad_expect[TG_PAD_BASE_ROWS][3] = {TG_PAD_BASE_SCRIPT(PAD_EXPECT_ROW)};

/* The stick a pad read gives for an expected value: the scripted host's exactly; the program's controller
 * road scales the stick through its own dead zone and range, which may round a value one step away. */
static int stick_is(s8 got, s32 expected, int road) {
    const s32 d = (s32)got - expected;
    return road ? d >= -1 && d <= 1 : d == 0;
}

void scene_controller(void) {
    /* The scripted host answers on ports 0 and 2 (a controller with an accessory, another device); two
     * controllers played through the program's road answer on ports 0 and 1. */
    const int two_pads = (config_bits() & TG_CONFIG_TWO_PADS) != 0;
    u8 pattern = 0xFF;
    guest_set_event_message(EVENT_SI, &io_queue, 0x5151);
    CHECK(osContInit_recomp(&io_queue, &pattern, statuses) == 0);
    scene_value(pattern);
    CHECK(pattern == (two_pads ? 0x3 : 0x5));
    CHECK(statuses[0].type == 5 && statuses[0].status == 1 && statuses[0].error == 0);
    if (two_pads) {
        CHECK(statuses[1].type == 5 && statuses[1].error == 0);
        CHECK(statuses[2].error == 8);
    } else {
        CHECK(statuses[1].error == 8);
        CHECK(statuses[2].type == 0 && statuses[2].status == 0 && statuses[2].error == 0);
    }
    CHECK(statuses[3].error == 8);

    /* Two channels: ports 2 and 3 of the pad array are never written. Port 1's controller, when there is
     * one, rests. */
    osContSetCh_recomp(2);
    u32 rows_ok = 0;
    for (u32 row = 0; row < TG_PAD_BASE_ROWS; row++) {
        fill_bytes(pads, 0xAA, sizeof(pads));
        u32 m = 0;
        CHECK(guest_cont_start_read(&io_queue) == 0);
        CHECK(guest_receive_message(&io_queue, &m, BLOCK) == 0 && m == 0x5151);
        osContGetReadData_recomp(pads);
        int ok = pads[0].error == 0 && pads[0].buttons == (u16)pad_expect[row][0] &&
                 stick_is(pads[0].stick_x, pad_expect[row][1], two_pads) &&
                 stick_is(pads[0].stick_y, pad_expect[row][2], two_pads);
        ok = ok && (two_pads ? pads[1].error == 0 && pads[1].buttons == 0 && pads[1].stick_x == 0 &&
                                   pads[1].stick_y == 0
                             : pads[1].error == 8);
        ok = ok && pads[2].error == 0xAA && pads[3].buttons == 0xAAAA;
        CHECK(ok);
        rows_ok += ok;
        if (row < 4) {
            scene_value(((u32)pads[0].buttons << 16) | ((u32)(u8)pads[0].stick_x << 8) | (u8)pads[0].stick_y);
        }
    }
    scene_value(rows_ok);

    /* Rumble: the game's start-up probes every channel's accessory and switches channel 0's on and off. */
    u32 motors = 0;
    for (s32 ch = 0; ch < 4; ch++) {
        s32 answer = guest_controller_pak_init(&io_queue, &pfs[ch], ch);
        CHECK(answer == 11);
        if (answer == 10 || answer == 11) {
            motors += guest_motor_init(&io_queue, &pfs[ch], ch) == 0;
        }
    }
    CHECK(motors == 4 && pfs[3].words[2] == 3);
    CHECK(guest_motor_switch(&pfs[0], 1) == 0);
    CHECK(guest_motor_switch(&pfs[0], 0) == 0);
    scene_value(motors);
    guest_set_event_message(EVENT_SI, NULL, 0);
}
