/* The console-library routines and records the test game uses.
 *
 * Every routine here is an empty stub in the game's ELF (stubs.S, generated from replacements.txt);
 * the runtime runs its own host function at the stub's address. Records are laid out as the runtime
 * reads them; the bytes past the fields the runtime touches belong to the game.
 */
#ifndef TESTGAME_OS_H
#define TESTGAME_OS_H

#include <stdint.h>

typedef uint8_t u8;
typedef int8_t s8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;

#define NULL ((void*)0)
#define BLOCK 1
#define NOBLOCK 0

/* Thread record: the runtime writes the words up to `stack`; the rest is the game's. */
typedef struct Thread {
    struct Thread* next;
    s32 priority;
    u32 queue;
    u32 tlnext;
    u16 state;
    u16 flags;
    s32 id;
    u32 fp;
    u32 spare[2];
    u32 context[2];
    u32 stack;
    u32 game_words[100];
} __attribute__((aligned(8))) Thread;

typedef struct MesgQueue {
    Thread* receivers;
    Thread* senders;
    s32 count;
    s32 first;
    s32 capacity;
    u32* slots;
} MesgQueue;

typedef struct Timer {
    struct Timer* next;
    struct Timer* prev;
    u64 interval;
    u64 deadline;
    MesgQueue* queue;
    u32 message;
} Timer;

typedef struct Task {
    u32 type;
    u32 flags;
    u32 ucode_boot;
    u32 ucode_boot_size;
    u32 ucode;
    u32 ucode_size;
    u32 ucode_data;
    u32 ucode_data_size;
    u32 dram_stack;
    u32 dram_stack_size;
    u32 output_buff;
    u32 output_buff_size;
    u32 data_ptr;
    u32 data_size;
    u32 yield_data_ptr;
    u32 yield_data_size;
} __attribute__((aligned(16))) Task;

typedef struct ViField {
    u32 origin;
    u32 y_scale;
    u32 v_start;
    u32 v_burst;
    u32 v_intr;
} ViField;

typedef struct ViMode {
    u8 type;
    u8 pad[3];
    u32 control;
    u32 width;
    u32 burst;
    u32 v_sync;
    u32 h_sync;
    u32 leap;
    u32 h_start;
    u32 x_scale;
    u32 v_current;
    ViField field[2];
} ViMode;

typedef struct ContStatus {
    u16 type;
    u8 status;
    u8 error;
} ContStatus;

typedef struct ContPad {
    u16 buttons;
    s8 stick_x;
    s8 stick_y;
    u8 error;
} ContPad;

typedef struct PfsRecord {
    u32 words[16];
} PfsRecord;

typedef struct IoMesg {
    u32 words[6];
} IoMesg;

/* Events the game registers messages for. */
#define EVENT_SP 4
#define EVENT_SI 5
#define EVENT_AI 6
#define EVENT_DP 9

/* 64-bit arithmetic. */
u64 guest_div_u64(u64 a, u64 b);
s64 guest_div_s64(s64 a, s64 b);
u64 guest_mul_64(u64 a, u64 b);
u64 guest_rem_u64(u64 a, u64 b);

/* Threads. */
void guest_create_thread(Thread* t, s32 id, void (*entry)(void*), void* arg, void* stack_top, s32 priority);
void guest_start_thread(Thread* t);
void guest_stop_thread(Thread* t);
void guest_destroy_thread(Thread* t);
void guest_set_thread_priority(Thread* t, s32 priority);
s32 guest_get_thread_priority(Thread* t);
s32 guest_get_thread_id(Thread* t);

/* Message queues and events. */
void guest_create_message_queue(MesgQueue* q, u32* slots, s32 count);
s32 guest_receive_message(MesgQueue* q, u32* message, s32 flags);
s32 guest_send_message(MesgQueue* q, u32 message, s32 flags);
s32 guest_jam_message(MesgQueue* q, u32 message, s32 flags);
void guest_set_event_message(u32 event, MesgQueue* q, u32 message);

/* Count, time and timers. */
u32 guest_get_count(void);
u64 guest_get_time(void);
s32 guest_set_timer(Timer* t, u64 countdown, u64 interval, MesgQueue* q, u32 message);
s32 guest_stop_timer(Timer* t);

/* Interrupts and addresses. */
u32 guest_virtual_to_physical(const void* address);
u32 guest_set_interrupt_mask(u32 mask);
u32 guest_disable_interrupts(void);
void guest_restore_interrupts(u32 previous);
u32 guest_get_memory_size(void);

/* Controllers and rumble. */
s32 osContInit_recomp(MesgQueue* q, u8* pattern, ContStatus* status);
s32 guest_cont_start_read(MesgQueue* q);
void osContGetReadData_recomp(ContPad* pads);
s32 osContSetCh_recomp(u8 channels);
s32 guest_motor_init(MesgQueue* q, PfsRecord* pfs, s32 channel);
s32 guest_motor_switch(PfsRecord* pfs, s32 on);
s32 guest_controller_pak_init(MesgQueue* q, PfsRecord* pfs, s32 channel);

/* Signal-processor tasks and audio. */
void guest_sp_task_start(Task* task);
u32 guest_ai_set_frequency(u32 hz);
s32 guest_ai_set_next_buffer(void* buffer, u32 bytes);
u32 guest_ai_get_length(void);

/* Video interface. */
void guest_vi_set_event(MesgQueue* q, u32 message, u32 retrace_count);
void guest_vi_black(u8 black);
void guest_vi_set_special_features(u32 flags);
void* guest_vi_get_current_framebuffer(void);
void* guest_vi_get_next_framebuffer(void);
void guest_vi_swap_buffer(void* framebuffer);
void guest_vi_set_mode(ViMode* mode);
void guest_wait_next_retrace(void);

/* Cartridge DMA and EEPROM. */
s32 guest_pi_start_dma(IoMesg* io, s32 priority, s32 direction, u32 cart_offset, void* address, u32 length,
                       MesgQueue* q);
s32 guest_eeprom_probe(MesgQueue* q);
s32 osEepromWrite_recomp(MesgQueue* q, u8 block, u8* buffer);
s32 osEepromLongWrite_recomp(MesgQueue* q, u8 block, u8* buffer, s32 length);
s32 osEepromRead_recomp(MesgQueue* q, u8 block, u8* buffer);
s32 osEepromLongRead_recomp(MesgQueue* q, u8 block, u8* buffer, s32 length);

/* The count advances 46875 times a millisecond. */
#define COUNTS_PER_MS 46875u

#endif
