// Priority-ordered queues of guest threads, linked through the thread records in console memory.
//
// A queue is named by an identifier: -1 is the run queue (its head word lives in host memory), any
// other nonzero value is the guest address of a head word inside a message-queue record, 0 is no queue.
// Priorities never increase from head to tail; a thread enters ahead of threads of equal priority.
// No locks: only the guest thread that holds the turn touches these queues.
#pragma once

#include <cstdint>

namespace guestos {

inline constexpr uint32_t kRunQueue = 0xFFFFFFFFu;

// Offsets in the guest thread record.
inline constexpr uint32_t kThreadNext = 0x00;
inline constexpr uint32_t kThreadPriority = 0x04;
inline constexpr uint32_t kThreadQueue = 0x08;
inline constexpr uint32_t kThreadState = 0x10; // 16-bit
inline constexpr uint32_t kThreadId = 0x14;
inline constexpr uint32_t kThreadContext = 0x20; // 64-bit host pointer
inline constexpr uint32_t kThreadStack = 0x28;

// Longest queue walked before an insertion gives up (a cycle or a runaway queue).
inline constexpr int kMaxQueueWalk = 255;

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread);
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread);
bool thread_queue_empty(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue);

// Empties the run queue's host head word (between runs of the runtime).
void reset_run_queue();

} // namespace guestos
