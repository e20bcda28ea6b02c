// The graphics thread's action queue: actions leave in the order they came, and a screen update queued
// right after another replaces it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guestos/action_queue.h"
#include "guestos/video_interface.h"

namespace {

// What left the queue, as letters: S and the origin register of a screen update, T and a task's first
// byte, P a placeholder frame.
std::vector<std::string> drain(guestos::ActionQueue& queue) {
    std::vector<std::string> out;
    guestos::Action action;
    while (queue.try_dequeue(action)) {
        if (auto* s = std::get_if<guestos::ScreenUpdateAction>(&action)) {
            out.push_back("S" + std::to_string(s->registers[guestos::kViOrigin]));
        } else if (auto* t = std::get_if<guestos::SpTaskAction>(&action)) {
            out.push_back("T" + std::to_string(t->task[0]));
        } else {
            out.push_back("P");
        }
    }
    return out;
}

guestos::ScreenUpdateAction screen(uint32_t origin) {
    guestos::ScreenUpdateAction update{};
    update.registers[guestos::kViOrigin] = origin;
    return update;
}

guestos::SpTaskAction task(uint8_t first) {
    guestos::SpTaskAction action{};
    action.task[0] = first;
    return action;
}

TEST(ActionQueue, KeepsTheOrderAndOnlyTheNewestOfAdjacentScreenUpdates) {
    guestos::ActionQueue queue;
    queue.enqueue(screen(1));
    queue.enqueue(task(7));
    queue.enqueue(screen(2));
    queue.enqueue(screen(3));
    queue.enqueue(screen(4));
    queue.enqueue(guestos::DummyWorkloadAction{0x80700000});
    queue.enqueue(screen(5));
    queue.enqueue(task(8));
    queue.enqueue(task(9));
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"S1", "T7", "S4", "P", "S5", "T8", "T9"}));
    // A screen update taken already is not replaced: the next one queues behind nothing.
    queue.enqueue(screen(6));
    guestos::Action taken;
    ASSERT_TRUE(queue.try_dequeue(taken));
    queue.enqueue(screen(7));
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"S7"}));
}

} // namespace
