// Guest message queues and the external queue through which host threads reach them.
//
// A guest queue is a ring of 32-bit messages in console memory with a list of threads waiting for a
// message and one waiting for room. Only the guest thread that holds the turn touches it. Host threads
// (video interface, timers, task completion, DMA) post `QueuedMessage` records into one lock-free
// external queue and bump the yield generation; the game side drains that queue and delivers each
// record, holding back (deferring) records whose interrupt the guest has masked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace guestos {

// Offsets in the guest message-queue record.
inline constexpr uint32_t kQueueReceivers = 0x00;
inline constexpr uint32_t kQueueSenders = 0x04;
inline constexpr uint32_t kQueueCount = 0x08;
inline constexpr uint32_t kQueueFirst = 0x0C;
inline constexpr uint32_t kQueueCapacity = 0x10;
inline constexpr uint32_t kQueueSlots = 0x14;

inline constexpr uint32_t kBlock = 1; // the only flags value that makes a call block

struct QueuedMessage {
    uint32_t queue;
    uint32_t message;
    bool jam;
    bool requeue_if_full;
    uint8_t interrupt_kind;
};

struct DeliveryResult {
    bool delivered = false;
    bool put_back = false;
};

// Results follow the console library: 0 done, -1 when the call would have had to block.
int32_t send_msg(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t flags);
int32_t jam_msg(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t flags);
int32_t recv_msg(uint8_t* rdram, uint32_t queue, uint32_t message_address, uint32_t flags);

bool mesg_queue_put(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
bool mesg_queue_take(uint8_t* rdram, uint32_t queue, uint32_t message_address, bool block);

// Any thread. Lock-free; always bumps the yield generation.
void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, bool requeue_if_full,
                              uint8_t interrupt_kind);

// Game side only.
bool process_pending_events(uint8_t* rdram);
DeliveryResult deliver_messages(uint8_t* rdram, const std::vector<QueuedMessage>& records);
void requeue_deferred_messages();
void idle_wait_for_messages(uint8_t* rdram);

// Drops every external and deferred record (between runs of the runtime; stale records would name
// queues of a console memory that no longer exists).
void reset_message_state();
size_t deferred_message_count();

} // namespace guestos
