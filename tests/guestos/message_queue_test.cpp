// Guest message queues and delivery of external messages, driven on the test thread as the game side.
#include <gtest/gtest.h>

#include "console_fixture.h"
#include "guestos/interrupts.h"
#include "guestos/message_queue.h"
#include "guestos/threads.h"
#include "guestos/yield.h"

namespace {

using guestos_test::ConsoleFixture;
using guestos_test::ErrorCapture;

// Checks the guest queue ring and the path of external messages by calling the services directly
// and reading the queue record back from guest memory. An external message is first enqueued as
// pending; a later delivery, run explicitly or at the start of a receive, puts it in its queue,
// puts it back, drops it or defers it. Deferral depends on the preemption switch and the
// registered status word, both global, so the fixture resets them around each test. Everything
// runs on one thread marked as the game's, except for one send from a host thread.
constexpr uint32_t kQueue = 0x80100000;
constexpr uint32_t kOut = 0x80100800;
constexpr uint32_t kOther = 0x80100400;

class MessageQueues : public ConsoleFixture {
protected:
    void SetUp() override {
        // Without this mark a send from the test thread would be posted like one from a host
        // thread, and the queue would not change at once.
        guestos::mark_game_thread();
        guestos::reset_message_state();
        guestos::set_preemption_enabled(false);
        guestos::set_thread_guest_state(rdram, nullptr);
    }
    void TearDown() override {
        guestos::set_preemption_enabled(false);
        guestos::set_thread_guest_state(nullptr, nullptr);
        // Comes last because switching preemption off moves deferred messages back to the pending
        // ones, which must not reach the next test.
        guestos::reset_message_state();
    }
    uint32_t slot(uint32_t index) const { return word(kQueue + 0x20 + 4 * index); }
};

TEST_F(MessageQueues, JamIntoEmptyQueueTakesTheSlotBeforeFirst) {
    make_queue(kQueue, 4);
    EXPECT_EQ(guestos::send_msg(rdram, kQueue, 10, 0), 0);
    // The queue already holds 10 in slot 0. The jam steps first back from 0 to 3, the last of four
    // slots, and stores 20 there, so 20 comes out before 10.
    EXPECT_EQ(guestos::jam_msg(rdram, kQueue, 20, 0), 0);
    EXPECT_EQ(word(kQueue + guestos::kQueueFirst), 3u);
    EXPECT_EQ(slot(3), 20u);
    EXPECT_EQ(guestos::recv_msg(rdram, kQueue, kOut, 0), 0);
    EXPECT_EQ(word(kOut), 20u);
    EXPECT_EQ(guestos::recv_msg(rdram, kQueue, kOut, 0), 0);
    EXPECT_EQ(word(kOut), 10u);
}

TEST_F(MessageQueues, NonBlockingCallsAnswerMinusOneAndChangeNothing) {
    make_queue(kQueue, 1);
    // A marker value that shows a failed receive leaves the output word alone.
    set_word(kOut, 0xDEAD);
    EXPECT_EQ(guestos::recv_msg(rdram, kQueue, kOut, 0), -1);
    EXPECT_EQ(word(kOut), 0xDEADu);
    EXPECT_EQ(guestos::send_msg(rdram, kQueue, 1, 0), 0);
    EXPECT_EQ(guestos::send_msg(rdram, kQueue, 2, 0), -1);
    EXPECT_EQ(guestos::jam_msg(rdram, kQueue, 3, 0), -1);
    EXPECT_EQ(queue_count(kQueue), 1);
    EXPECT_EQ(slot(0), 1u);
    EXPECT_EQ(guestos::recv_msg(rdram, kQueue, 0, 0), 0) << "address 0 consumes without storing";
    EXPECT_EQ(queue_count(kQueue), 0);
}

TEST_F(MessageQueues, QueuesWithoutRoomAreReportedNeverDivided) {
    for (int32_t capacity : {0, -1, -100}) {
        // A new capture for each capacity starts empty, so the check at the end of the loop cannot
        // be met by an earlier round's message.
        ErrorCapture errors;
        make_queue(kQueue, capacity);
        EXPECT_EQ(guestos::send_msg(rdram, kQueue, 1, 0), -1) << capacity;
        // Even with kBlock the call has to return: no other thread could ever make room, so
        // waiting would hang the test.
        EXPECT_EQ(guestos::jam_msg(rdram, kQueue, 1, guestos::kBlock), -1) << capacity;
        set_word(kQueue + guestos::kQueueCount, 1); // a corrupt record that claims a message
        EXPECT_EQ(guestos::recv_msg(rdram, kQueue, kOut, guestos::kBlock), -1) << capacity;
        set_word(kQueue + guestos::kQueueCount, 0);
        guestos::enqueue_external_message(kQueue, 5, false, true, 7);
        EXPECT_FALSE(guestos::process_pending_events(rdram)) << "such a record must not be put back for ever";
        EXPECT_TRUE(errors.saw("has capacity")) << capacity;
    }
}

TEST_F(MessageQueues, IndicesOutsideTheRingAreWrapped) {
    // With four slots, 9 wraps to 1. The test checks that send and receive agree on the wrapped
    // place, not which slot it is.
    make_queue(kQueue, 4, 9); // first beyond the ring
    EXPECT_EQ(guestos::send_msg(rdram, kQueue, 7, 0), 0);
    EXPECT_EQ(guestos::recv_msg(rdram, kQueue, kOut, 0), 0);
    EXPECT_EQ(word(kOut), 7u);
}

TEST_F(MessageQueues, HostThreadSendIsPostedAndDroppedWhenFull) {
    make_queue(kQueue, 1);
    guestos::send_msg(rdram, kQueue, 1, 0);
    // Starts at a value the checks don't expect, so the 0 seen below must come from the host
    // thread's call.
    int32_t result = -2;
    std::thread host([&] { result = guestos::send_msg(rdram, kQueue, 2, guestos::kBlock); });
    host.join();
    EXPECT_EQ(result, 0);
    // The host's send returned 0 at once although the queue was full. Its message is dropped only
    // here, at delivery: nothing is put back, and the slot still holds 1.
    EXPECT_FALSE(guestos::process_pending_events(rdram));
    EXPECT_EQ(queue_count(kQueue), 1);
    EXPECT_EQ(slot(0), 1u);
}

TEST_F(MessageQueues, FullQueuePutsRequeueRecordsBackAndBumpsTheGeneration) {
    make_queue(kQueue, 1);
    guestos::send_msg(rdram, kQueue, 1, 0);
    // The fourth argument marks the message to be put back when its queue is full, unlike the host
    // thread's send, which is dropped.
    guestos::enqueue_external_message(kQueue, 0x77, false, true, 7);
    make_queue(kOther, 1);
    for (int round = 0; round < 3; ++round) {
        // A receive elsewhere delivers first; the caller of a delivery that put records back bumps the
        // generation so that the next yield check tries again.
        uint64_t before = guestos::yield_generation();
        // This queue is empty, so the receive itself fails; it is called for the delivery it
        // performs first, which finds kQueue still full.
        EXPECT_EQ(guestos::recv_msg(rdram, kOther, kOut, 0), -1);
        EXPECT_EQ(guestos::yield_generation(), before + 1) << "round " << round;
        EXPECT_EQ(queue_count(kQueue), 1);
    }
    // Taking message 1 frees the only slot, so nothing is left to put back and 0x77 ends up in
    // slot 0.
    guestos::recv_msg(rdram, kQueue, kOut, 0);
    EXPECT_FALSE(guestos::process_pending_events(rdram));
    EXPECT_EQ(slot(0), 0x77u);
}

struct GateCase {
    const char* name;
    bool preemption;
    // When false, a null status pointer is registered and the status value is ignored.
    bool has_status;
    uint32_t status;
    uint8_t kind;
    bool delivered;
};

class DeliveryGate : public MessageQueues, public ::testing::WithParamInterface<GateCase> {};

TEST_P(DeliveryGate, MaskedInterruptsWaitInTheDeferredList) {
    const GateCase& c = GetParam();
    make_queue(kQueue, 4);
    uint32_t status = c.status;
    guestos::set_thread_guest_state(rdram, c.has_status ? &status : nullptr);
    guestos::set_preemption_enabled(c.preemption);
    guestos::enqueue_external_message(kQueue, 1, false, false, c.kind);
    guestos::process_pending_events(rdram);
    // The message must be in exactly one place: in the queue, or in the deferred list.
    EXPECT_EQ(queue_count(kQueue), c.delivered ? 1 : 0);
    EXPECT_EQ(guestos::deferred_message_count(), c.delivered ? 0u : 1u);
}

// The low status bits decide first: 0xFF01 has interrupts enabled, 0xFF00 has them disabled, and
// 0xFF03 also sets the exception-level bit, which blocks them. Then each kind needs its own mask
// bit. 0xFB01 lacks bit 10, which holds back kind 4 but lets kind 7 through; 0x7F01 lacks bit 15,
// which holds back kind 7. With no status, kind 0 passes while 4 and 7 wait.
INSTANTIATE_TEST_SUITE_P(Cases, DeliveryGate,
                         ::testing::Values(GateCase{"NullStatusKind0", true, false, 0, 0, true},
                                           GateCase{"NullStatusRetrace", true, false, 0, 4, false},
                                           GateCase{"NullStatusTimer", true, false, 0, 7, false},
                                           GateCase{"EnabledRetrace", true, true, 0xFF01, 4, true},
                                           GateCase{"DisabledRetrace", true, true, 0xFF00, 4, false},
                                           GateCase{"ExlSetTimer", true, true, 0xFF03, 7, false},
                                           GateCase{"Im2ClearRetrace", true, true, 0xFB01, 4, false},
                                           GateCase{"Im2ClearTimer", true, true, 0xFB01, 7, true},
                                           GateCase{"Im7ClearTimer", true, true, 0x7F01, 7, false},
                                           GateCase{"PreemptionOffIgnoresTheGate", false, true, 0xFF00, 4,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageQueues, DeferredRetraceIsDeliveredFirstOnceInterruptsAreEnabled) {
    make_queue(kQueue, 4);
    uint32_t status = 0xFF00; // interrupts disabled
    guestos::set_thread_guest_state(rdram, &status);
    guestos::set_preemption_enabled(true);
    guestos::enqueue_external_message(kQueue, 0x44, false, false, 4);
    guestos::process_pending_events(rdram);
    EXPECT_EQ(queue_count(kQueue), 0);
    guestos::enqueue_external_message(kQueue, 0x55, false, false, 0);
    // The registered pointer still refers to this variable, so the assignment alone opens the
    // gate. The older 0x44 must then take slot 0, ahead of the newly enqueued 0x55.
    status = 0xFF01;
    guestos::process_pending_events(rdram);
    ASSERT_EQ(queue_count(kQueue), 2);
    EXPECT_EQ(slot(0), 0x44u);
    EXPECT_EQ(slot(1), 0x55u);
}

TEST_F(MessageQueues, SwitchingPreemptionOffRequeuesDeferredInOrder) {
    make_queue(kQueue, 4);
    guestos::set_thread_guest_state(rdram, nullptr);
    guestos::set_preemption_enabled(true);
    guestos::enqueue_external_message(kQueue, 1, false, false, 4);
    // A different kind from the first message, so the order checked at the end has to hold across
    // kinds.
    guestos::enqueue_external_message(kQueue, 2, false, false, 3);
    guestos::process_pending_events(rdram);
    EXPECT_EQ(guestos::deferred_message_count(), 2u);
    uint64_t before = guestos::yield_generation();
    // Moves both messages from the deferred list back to pending without delivering them, and
    // bumps the generation once for the pair, not once per message.
    guestos::set_preemption_enabled(false);
    EXPECT_EQ(guestos::deferred_message_count(), 0u);
    EXPECT_EQ(guestos::yield_generation(), before + 1);
    guestos::set_preemption_enabled(false); // already off: nothing happens
    EXPECT_EQ(guestos::yield_generation(), before + 1);
    guestos::process_pending_events(rdram);
    ASSERT_EQ(queue_count(kQueue), 2);
    EXPECT_EQ(slot(0), 1u);
    EXPECT_EQ(slot(1), 2u);
}

} // namespace
