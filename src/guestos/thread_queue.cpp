/*
 * Keeps guest threads in singly linked lists sorted by priority, using the words inside their own
 * records, so no operation allocates memory. Insertion does the sorting, which lets pop and peek
 * find the highest-priority thread from the head word alone. Thread address 0 ends a list and also
 * stands for "no thread" in results.
 */
#include "guestos/thread_queue.h"

#include "runtime/guest_context.h"

namespace guestos {
namespace {

uint32_t g_run_queue_head = 0;

uint32_t* head_word(uint8_t* rdram, uint32_t queue) {
    if (queue == kRunQueue) {
        return &g_run_queue_head;
    }
    return reinterpret_cast<uint32_t*>(recomp::host_pointer(rdram, recomp::sign_extend32(queue)));
}

uint32_t* field(uint8_t* rdram, uint32_t thread, uint32_t offset) {
    return reinterpret_cast<uint32_t*>(recomp::host_pointer(rdram, recomp::sign_extend32(thread + offset)));
}

// The word is compared as signed: 0xFFFFFFFF is priority -1 and sorts below 0.
int32_t priority_of(uint8_t* rdram, uint32_t thread) {
    return static_cast<int32_t>(*field(rdram, thread, kThreadPriority));
}

} // namespace

void reset_run_queue() {
    g_run_queue_head = 0;
}

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    uint32_t* head = head_word(rdram, queue);
    int walked = 0;
    // Runs before any write, so a thread already queued here keeps its links. A queue of 255
    // entries still takes one more; at 256 the insertion is dropped without notice to the caller.
    for (uint32_t cur = *head; cur != 0; cur = *field(rdram, cur, kThreadNext)) {
        if (cur == thread || walked == kMaxQueueWalk) {
            return; // already queued, or the queue is full (or cyclic)
        }
        ++walked;
    }
    int32_t priority = priority_of(rdram, thread);
    uint32_t* link = head;
    // Inserting priority 10 into 20, 10, 5 passes the 20, stops at the first 10 and links in ahead
    // of it.
    while (*link != 0 && priority_of(rdram, *link) > priority) {
        link = field(rdram, *link, kThreadNext);
    }
    *field(rdram, thread, kThreadNext) = *link;
    *field(rdram, thread, kThreadQueue) = queue;
    *link = thread;
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    uint32_t* head = head_word(rdram, queue);
    uint32_t thread = *head;
    if (thread == 0) {
        return 0;
    }
    *head = *field(rdram, thread, kThreadNext);
    *field(rdram, thread, kThreadQueue) = 0;
    return thread;
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == 0) {
        return false;
    }
    // `link` points at the word that refers to the current entry, so the head and a middle entry
    // are unlinked by the same write.
    uint32_t* link = head_word(rdram, queue);
    for (int walked = 0; *link != 0 && walked <= kMaxQueueWalk; ++walked) {
        if (*link == thread) {
            *link = *field(rdram, thread, kThreadNext);
            return true;
        }
        link = field(rdram, *link, kThreadNext);
    }
    return false;
}

bool thread_queue_empty(uint8_t* rdram, uint32_t queue) {
    return *head_word(rdram, queue) == 0;
}

uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue) {
    return *head_word(rdram, queue);
}

} // namespace guestos
