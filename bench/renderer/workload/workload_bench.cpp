// CPU of the "RO64 Workload" thread itself: per display frame while workloads flow, and while it waits
// on a full ring for a present that does not come. The host renders nothing (its hook only reads the
// clock), so the figures are the processor's own: taking slots, planning the schedule, pacing display
// frames, publishing ids and finishing slots.
//
// Cases (one display frame per workload, as the processor runs until frame interpolation exists):
// workloads published as fast as the ring takes them; workloads at 60 Hz; the ring full while the present
// side is held back for one second, with a present side that notifies and with one that is polled.
//
// Reference measured in the same run: the producer thread's CPU per workload published, which the
// workload thread's figure should be of the order of.
//
// Targets: at most 200 µs of workload-thread CPU per display frame; none to speak of while the ring is
// full (taken as under 1 ms of CPU in the second it waits). Each line says whether its target is met.
// Run: build-release/bench/renderer/workload/bench_workload [WORKLOADS]   (default 600)
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "renderer/workload/workload_processor.h"

using namespace RO64;

namespace {

double cpuSeconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double threadSeconds() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// What "none to speak of" means for a second of waiting on a full ring: a few wake-ups' worth.
constexpr double kIdleLimit = 1e-3;

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

struct Host {
    std::atomic<uint64_t> presented{UINT64_MAX};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> targetRate{0};
    std::atomic<bool> clockKnown{false};
    bool notifies = true;
    clockid_t workloadClock{};

    WorkloadProcessorHost make() {
        WorkloadProcessorHost h;
        h.presentedId = [this] { return presented.load(); };
        h.presentAlive = [] { return true; };
        h.presentNotifies = notifies;
        h.targetRate = [this] { return targetRate.load(); };
        h.renderDisplayFrame = [this](Workload&, const DisplayFrame&) {
            if (!clockKnown) {
                pthread_getcpuclockid(pthread_self(), &workloadClock);
                clockKnown = true;
            }
            frames++;
        };
        return h;
    }
};

void publish(WorkloadProcessor& p, uint64_t id, uint64_t presentId) {
    Workload& w = p.writeWorkload();
    w.begin(id);
    w.workloadId = id;
    w.presentId = presentId;
    w.displayRate = 60;
    p.advanceWriteCursor();
}

// Publishes `count` workloads at `rate` per second (0: as fast as the ring takes them) and returns the
// workload thread's CPU per display frame; `producer` gets the producer's CPU per workload.
double flow(WorkloadProcessor& p, Host& host, uint64_t& id, uint32_t count, uint32_t rate, double& producer) {
    publish(p, ++id, 0); // the first frame tells the workload thread's clock
    p.waitForWorkloadId(id);
    const uint64_t framesBefore = host.frames;
    const double before = cpuSeconds(host.workloadClock);
    const double producerBefore = threadSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < count; i++) {
        if (rate != 0) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(uint64_t(i) * 1000000 / rate));
        }
        publish(p, ++id, 0);
    }
    p.waitForWorkloadId(id);
    producer = (threadSeconds() - producerBefore) / count;
    // The last workload's later display frames may still be paced out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return (cpuSeconds(host.workloadClock) - before) / double(host.frames - framesBefore);
}

// The ring full while the present side holds back for a second: the workload thread's CPU meanwhile.
double ringFull(bool notifies) {
    Host host;
    host.notifies = notifies;
    WorkloadProcessor p;
    p.setup(host.make());
    uint64_t id = 0;
    publish(p, ++id, 0);
    p.waitForWorkloadId(id);
    host.presented = 0;
    for (int i = 0; i < 3; i++) {
        Workload& w = p.writeWorkload();
        w.begin(++id);
        w.workloadId = id;
        w.presentId = 1;
        w.displayRate = 60;
        p.tryAdvanceWriteCursor();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double before = cpuSeconds(host.workloadClock);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double waiting = cpuSeconds(host.workloadClock) - before;
    host.presented = UINT64_MAX;
    p.notifyPresented();
    p.stop();
    return waiting;
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t count = argc > 1 ? uint32_t(std::atoi(argv[1])) : 600;
    {
        Host host;
        WorkloadProcessor p;
        p.setup(host.make());
        uint64_t id = 0;
        double producer = 0;
        const double burst = flow(p, host, id, count, 0, producer);
        std::printf("workloads as fast as the ring takes them: %.1f us workload-thread CPU per display frame "
                    "(target <= 200 us: %s; producer %.1f us per workload)\n",
                    burst * 1e6, verdict(burst <= 200e-6), producer * 1e6);
        const double paced = flow(p, host, id, count / 4, 60, producer);
        std::printf(
            "workloads at 60 Hz: %.1f us workload-thread CPU per display frame (target <= 200 us: %s; "
            "producer %.1f us per workload)\n",
            paced * 1e6, verdict(paced <= 200e-6), producer * 1e6);
    }
    const double notified = ringFull(true), polled = ringFull(false);
    std::printf("ring full, present held back for 1 s: %.1f us workload-thread CPU with a notifying present "
                "side, %.1f us with a polled one (target: none to speak of, under %.0f us a second: %s)\n",
                notified * 1e6, polled * 1e6, kIdleLimit * 1e6,
                verdict(notified <= kIdleLimit && polled <= kIdleLimit));
    return 0;
}
