/*
 * Keeps the active packs, chooses the clips that replace a sequence and loads streamed clips in
 * the background. Changes to the pack list are made under a mutex and published as an immutable,
 * sorted snapshot, which selection, requests and eviction read without that mutex. A player update
 * that starts a sequence queues urgent loads, and one loader thread reads, checks, stores and
 * evicts the data. Selection never waits for a file: a pack whose clips are not in memory is
 * passed over until the loader has delivered them.
 */
#include "game/audio_packs/pack_runtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velto_audio_mod {

namespace {

constexpr uint64_t kDefaultCacheMegabytes = 384;
// 2^43 MiB shifted left by 20 gives 2^63 bytes, which still fits in 64 unsigned bits.
constexpr long long kMaxCacheMegabytes = 1ll << 43;

// The pack is held weakly so that waiting jobs do not keep a deactivated pack alive. An urgent job
// goes to the front of the queue and keeps the clip's bytes whatever their size.
struct ClipLoadJob {
    std::weak_ptr<Pack> pack;
    std::shared_ptr<Clip> clip;
    bool urgent = false;
};

struct CachedClip {
    std::weak_ptr<Clip> clip;
    uint64_t file_size = 0; // kept beside the reference: a dead clip's bytes still leave the count
    bool counted = false;   // its bytes are in `cached_bytes`
};

// Everything the runtime and its loader share. Never destroyed: the hooks, the mixer and the loader
// may use it until the process ends.
struct RuntimeState {
    std::mutex active_packs_mutex;
    ActivePackList active_packs;
    AtomicSharedPtr<const ActivePackList> snapshot{std::make_shared<const ActivePackList>()};

    std::mutex player_state_mutex;
    PlayerStates players;
    // Generation and tempo are copies of the player records' values, for readers that do not take
    // the player mutex.
    std::array<std::atomic<uint64_t>, kPlayerCount> player_generation{};
    std::array<std::atomic<double>, kPlayerCount> player_tempo_bpm{};
    // Holds the finished generation plus one, so that 0 can mean nothing has finished yet.
    std::array<std::atomic<uint64_t>, kPlayerCount> finished_generation{};
};

RuntimeState& runtime() {
    static RuntimeState* state = new RuntimeState();
    return *state;
}

// One worker thread with a queue. The mutex guards the queue and the three flags; the counters and
// playing sequences are atomic because other threads read or set them.
class ClipLoader {
public:
    ClipLoader() {
        // Sequence 0 is valid, so an idle player needs -1 rather than the array's initial zero.
        for (auto& sequence : playing_sequences) {
            sequence.store(-1);
        }
        budget = parse_cache_budget(std::getenv("VELTO_AUDIO_MOD_CACHE_MB"));
    }

    void enqueue(ClipLoadJob job) {
        {
            std::lock_guard lock(mutex);
            if (job.urgent) {
                // The newest urgent job runs first, so several requested in a row are handled in
                // reverse order.
                queue.push_front(std::move(job));
            } else {
                queue.push_back(std::move(job));
            }
            // The thread starts with the first job, so a process that streams nothing never has
            // one. The exit handler is registered at the same moment, once.
            if (!thread_started) {
                thread_started = true;
                thread = std::thread([this] { run(); });
                std::atexit([] { loader().stop_at_exit(); });
            }
        }
        work_ready.notify_one();
    }

    void wait_idle() {
        std::unique_lock lock(mutex);
        // An empty queue is not enough, because the last job may have been taken and still be
        // running.
        idle.wait(lock, [this] { return queue.empty() && !busy; });
    }

    // The first stamp is 1, so 0 is left for a clip that has never been used. A smaller stamp
    // means longer unused.
    void stamp(Clip& clip) { clip.last_use.store(use_clock.fetch_add(1) + 1); }

    static ClipLoader& loader() {
        static ClipLoader* instance = new ClipLoader();
        return *instance;
    }

    std::atomic<uint64_t> cached_bytes{0};
    std::atomic<uint64_t> use_clock{0};
    std::array<std::atomic<int32_t>, kPlayerCount> playing_sequences{};
    std::atomic<uint64_t> budget{0};

private:
    void stop_at_exit() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so that the worker cannot test its wait condition, miss this
            // change and then sleep through the notification. A running job is finished; those
            // still queued are dropped.
            stopping = true;
        }
        work_ready.notify_one();
        if (thread.joinable()) {
            thread.join();
        }
    }

    void run() {
        while (true) {
            ClipLoadJob job;
            {
                std::unique_lock lock(mutex);
                busy = false;
                if (queue.empty()) {
                    idle.notify_all();
                }
                work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                job = std::move(queue.front());
                queue.pop_front();
                // Set before the lock is released, so `wait_idle` cannot find an empty queue and
                // no work between taking the job and running it.
                busy = true;
            }
            // Runs without the mutex, so a game thread can queue jobs while a file is being read.
            process(job);
        }
    }

    void process(const ClipLoadJob& job) {
        // This reference keeps the pack, and with it the read callback, alive until the job ends.
        const std::shared_ptr<Pack> pack = job.pack.lock();
        if (pack == nullptr) {
            return;
        }
        Clip& clip = *job.clip;
        const int32_t state = clip.index_state.load();
        if (state < 0) {
            return;
        }
        // A clip not yet checked is read by any job; a checked one only by an urgent job that
        // finds no bytes. A clip requested twice is therefore loaded once, and the second job
        // merely refreshes its stamp.
        const bool reads = state == 0 || (job.urgent && clip.data.load() == nullptr);
        if (!reads) {
            stamp(clip);
            return;
        }
        try {
            Bytes bytes = pack->read_file(clip.path, kMaxClipFileSize);
            // The seek index and bounds belong to the file as first seen. A clip evicted and read
            // again is not indexed again, so a changed size must reject it.
            if (bytes.empty() || bytes.size() != clip.file_size) {
                throw std::runtime_error("Missing or changed audio file: " + clip.path);
            }
            if (clip.index_state.load() == 0) {
                if (clip.encoding == ClipEncoding::FloatPcm) {
                    index_float_pcm(clip, bytes);
                } else {
                    index_mp3(clip, bytes);
                }
            }
            if (!job.urgent && clip.file_size > kSmallClipSize) {
                return; // a background pass only checks large clips
            }
            keep(job.clip, std::move(bytes));
            evict();
        } catch (const std::exception& e) {
            // A failed read rejects the clip just as a bad MP3 does; `request_sequence_clips` then
            // stops queueing it.
            clip.index_state.store(-1);
            std::fprintf(stderr, "[audio-mod] rejected %s (the original music plays for this rule)\n",
                         e.what());
        }
    }

    // Stores the bytes and brings the cache count up to date. The clip is stamped first, which
    // makes it the newest when `evict` looks for the oldest. A clip evicted earlier still has its
    // list entry, which is counted again instead of being added twice.
    void keep(const std::shared_ptr<Clip>& clip, Bytes bytes) {
        stamp(*clip);
        clip->data.store(std::make_shared<const Bytes>(std::move(bytes)));
        bool listed = false;
        for (CachedClip& cached : cached_clips) {
            if (cached.clip.lock() == clip) {
                listed = true;
                if (!cached.counted) {
                    cached.counted = true;
                    cached_bytes += cached.file_size;
                }
            }
        }
        if (!listed) {
            cached_clips.push_back({clip, clip->file_size, true});
            cached_bytes += clip->file_size;
        }
        // Bytes of clips that no longer exist leave the count here, so after a pack is deactivated
        // the total can stay high until the next clip is kept.
        std::erase_if(cached_clips, [this](const CachedClip& cached) {
            if (!cached.clip.expired()) {
                return false;
            }
            if (cached.counted) {
                cached_bytes -= cached.file_size;
            }
            return true;
        });
    }

    // Drops the longest unused clips until the total fits: with a budget of 100 MiB and 130
    // cached, losing a clip of 40 leaves 90 and ends the loop. The playing sequences are gathered
    // anew each round because players may change them meanwhile.
    void evict() {
        while (cached_bytes.load() > budget.load()) {
            const PackSnapshot snapshot = active_packs_snapshot();
            std::vector<const Clip*> playing;
            for (const ActivePack& active : *snapshot) {
                for (const Entry& entry : active.pack->entries) {
                    for (const auto& sequence : playing_sequences) {
                        if (entry.sequence == sequence.load()) {
                            playing.push_back(entry.clip.get());
                        }
                    }
                }
            }
            CachedClip* victim = nullptr;
            std::shared_ptr<Clip> victim_clip;
            for (CachedClip& cached : cached_clips) {
                std::shared_ptr<Clip> clip = cached.clip.lock();
                // Small clips and those of playing sequences are spared, in whichever active pack
                // they are.
                if (clip == nullptr || !cached.counted || clip->data.load() == nullptr ||
                    clip->file_size <= kSmallClipSize ||
                    std::find(playing.begin(), playing.end(), clip.get()) != playing.end()) {
                    continue;
                }
                if (victim_clip == nullptr || clip->last_use.load() < victim_clip->last_use.load()) {
                    victim = &cached;
                    victim_clip = std::move(clip);
                }
            }
            // With nothing left to drop, the cache stays above its budget.
            if (victim == nullptr) {
                return;
            }
            // A thread that already loaded this pointer keeps its bytes until it lets go; the
            // count drops at once.
            victim_clip->data.store(nullptr);
            victim->counted = false;
            cached_bytes -= victim->file_size;
        }
    }

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable idle;
    std::deque<ClipLoadJob> queue;
    bool thread_started = false;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
    std::vector<CachedClip> cached_clips; // the loader thread's own
};

ClipLoader& get_clip_loader() {
    return ClipLoader::loader();
}

// Expects `active_packs_mutex` to be held. Packs of equal order keep their place in the list, and
// holders of an older snapshot are not disturbed.
void publish_active_packs(RuntimeState& state) {
    std::stable_sort(state.active_packs.begin(), state.active_packs.end(),
                     [](const ActivePack& a, const ActivePack& b) { return a.order < b.order; });
    state.snapshot.store(std::make_shared<const ActivePackList>(state.active_packs));
}

// A tempo of 0 or less on either side means unknown and matches anything. Otherwise 120 matches
// 120.4 but not 120.5.
bool tempo_matches(const Clip& clip, double tempo) {
    return tempo <= 0.0 || clip.bpm <= 0.0 || std::fabs(clip.bpm - tempo) < 0.5;
}

} // namespace

// "512" gives 512 << 20 = 536870912 bytes. A missing variable, text without a leading number, zero
// and negative values give the default; a number too large for `strtoll` comes back as its maximum
// and is then capped.
uint64_t parse_cache_budget(const char* megabytes) {
    long long count = 0;
    if (megabytes != nullptr) {
        count = std::strtoll(megabytes, nullptr, 10);
    }
    if (count <= 0) {
        count = kDefaultCacheMegabytes;
    }
    count = std::min(count, kMaxCacheMegabytes);
    return static_cast<uint64_t>(count) << 20;
}

uint64_t clip_cache_budget() {
    return get_clip_loader().budget.load();
}

uint64_t cached_clip_bytes() {
    return get_clip_loader().cached_bytes.load();
}

PackSnapshot active_packs_snapshot() {
    return runtime().snapshot.load();
}

void activate_pack(const std::string& mod_id, uint64_t order, std::shared_ptr<Pack> pack) {
    if (pack == nullptr) {
        return;
    }
    RuntimeState& state = runtime();
    {
        std::lock_guard lock(state.active_packs_mutex);
        // Enabling a mod again replaces its earlier pack instead of adding a second one.
        std::erase_if(state.active_packs, [&](const ActivePack& active) { return active.mod_id == mod_id; });
        state.active_packs.push_back({mod_id, order, pack});
        publish_active_packs(state);
    }
    if (!pack->streamed) {
        return;
    }
    std::vector<std::shared_ptr<Clip>> clips;
    for (const Entry& entry : pack->entries) {
        // Several rules can share a clip, which should be checked once.
        if (std::find(clips.begin(), clips.end(), entry.clip) == clips.end()) {
            clips.push_back(entry.clip);
        }
    }
    // Small files come first, so many clips become playable before the long reads begin.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const auto& a, const auto& b) { return a->file_size < b->file_size; });
    ClipLoader& loader = get_clip_loader();
    for (const auto& clip : clips) {
        loader.enqueue({pack, clip, false});
    }
    // A player may already be on a sequence this pack replaces. These urgent requests pass the
    // background checks queued just above; idle players hold -1, which is ignored.
    for (const auto& sequence : loader.playing_sequences) {
        request_sequence_clips(sequence.load());
    }
}

void deactivate_pack(const std::string& mod_id) {
    RuntimeState& state = runtime();
    std::lock_guard lock(state.active_packs_mutex);
    std::erase_if(state.active_packs, [&](const ActivePack& active) { return active.mod_id == mod_id; });
    publish_active_packs(state);
}

void reorder_active_packs(const std::function<uint64_t(const std::string&)>& order_of) {
    RuntimeState& state = runtime();
    {
        std::lock_guard lock(state.active_packs_mutex);
        if (order_of) {
            for (ActivePack& active : state.active_packs) {
                // Called with the pack mutex held, so the callback must not activate, deactivate
                // or reorder packs itself.
                active.order = order_of(active.mod_id);
            }
            publish_active_packs(state);
        }
    }
    if (!order_of) {
        throw std::bad_function_call();
    }
}

// Both parts are needed: a large streamed clip can be checked without being in memory, and an
// evicted one keeps its index state.
bool is_clip_ready(const Clip& clip) {
    return clip.index_state.load() == 1 && clip.data.load() != nullptr;
}

void request_sequence_clips(int32_t sequence) {
    if (sequence < 0) {
        return;
    }
    const PackSnapshot snapshot = active_packs_snapshot();
    ClipLoader& loader = get_clip_loader();
    for (const ActivePack& active : *snapshot) {
        if (!active.pack->streamed) {
            continue;
        }
        for (const Entry& entry : active.pack->entries) {
            if (entry.sequence != sequence) {
                continue;
            }
            if (entry.clip->data.load() != nullptr) {
                // Renewing the stamp makes a clip in demand the last candidate for eviction.
                loader.stamp(*entry.clip);
            } else if (entry.clip->index_state.load() >= 0) {
                loader.enqueue({active.pack, entry.clip, true});
            }
        }
    }
}

void update_player_state(int player, int32_t sequence, int16_t volume, uint32_t channel_word, bool restart,
                         const SequenceInfo& info) {
    if (player < 0 || player >= kPlayerCount) {
        return;
    }
    RuntimeState& state = runtime();
    bool changed = false;
    {
        std::lock_guard lock(state.player_state_mutex);
        PlayerState& record = state.players[player];
        // A restart of the same sequence counts as a change, so a replacement that had finished
        // can play again.
        changed = restart || sequence != record.sequence;
        if (changed) {
            record.generation++;
        }
        state.player_generation[player].store(record.generation);
        state.player_tempo_bpm[player].store(info.tempo_bpm);
        record.sequence = sequence;
        record.volume = volume;
        record.channel_word = channel_word;
        record.info.channel_levels = info.channel_levels;
        record.info.channels_valid = info.channels_valid;
        record.info.header_bpm = info.header_bpm;
        record.tempo_bpm = info.tempo_bpm;
    }
    if (changed) {
        // Set before the request, so that an eviction under way in the loader can already see the
        // sequence as playing. Updates that change just the volume or channel word queue nothing.
        get_clip_loader().playing_sequences[player].store(sequence);
        request_sequence_clips(sequence);
    }
}

PlayerStates copy_player_states() {
    RuntimeState& state = runtime();
    std::lock_guard lock(state.player_state_mutex);
    return state.players;
}

void mark_replacement_finished(int player, uint64_t generation) {
    runtime().finished_generation[player].store(generation + 1);
}

// Takes the first pack in snapshot order that has a matching rule and all its clips ready. The
// result points into the pack's entries, so the caller must hold the snapshot for as long as it
// uses them.
void select_replacement(ReplacementSelection& result, const ActivePackList& snapshot, int32_t sequence,
                        uint32_t channel_word, double tempo_bpm) {
    for (const ActivePack& active : snapshot) {
        const std::vector<Entry>& entries = active.pack->entries;
        const Entry* primary = nullptr;
        for (const Entry& entry : entries) {
            // Mask 0xFF00 with value 0x1200 matches the word 0x1234. The first matching rule in
            // manifest order becomes the primary.
            if (entry.sequence == sequence && (channel_word & entry.channel_mask) == entry.channel_value &&
                tempo_matches(*entry.clip, tempo_bpm)) {
                primary = &entry;
                break;
            }
        }
        if (primary == nullptr) {
            continue;
        }
        result = ReplacementSelection{};
        result.primary = primary;
        if (primary->native_channel_mask == 0) {
            result.entries[0] = primary;
            result.count = 1;
        } else {
            // Collects one entry for each distinct native mask of the sequence. The channel word
            // is not tested here: it chose the primary, and the other layers play along with it.
            for (const Entry& layer : entries) {
                if (layer.sequence != sequence || layer.native_channel_mask == 0) {
                    continue;
                }
                size_t slot = 0;
                while (slot < result.count &&
                       result.entries[slot]->native_channel_mask != layer.native_channel_mask) {
                    slot++;
                }
                if (slot == result.count) {
                    if (result.count < kMaxSelectedEntries) {
                        result.entries[result.count++] = &layer;
                    }
                    continue;
                }
                const Entry* holder = result.entries[slot];
                // The primary always takes the slot of its mask. Between other entries the nearer
                // tempo wins: at 120 bpm a clip of 118 replaces one of 100. A tie or an unknown
                // tempo keeps the earlier entry.
                if (&layer == primary) {
                    result.entries[slot] = &layer;
                } else if (holder != primary && tempo_bpm > 0.0 &&
                           std::fabs(layer.clip->bpm - tempo_bpm) <
                               std::fabs(holder->clip->bpm - tempo_bpm)) {
                    result.entries[slot] = &layer;
                }
            }
        }
        // One missing layer disqualifies the pack, so a group is never returned in part.
        bool ready = true;
        for (size_t i = 0; i < result.count; i++) {
            ready = ready && is_clip_ready(*result.entries[i]->clip);
        }
        if (ready) {
            return;
        }
    }
    // A pack that was passed over may have left its entries in the result.
    result = ReplacementSelection{};
}

bool has_ready_replacement(int32_t sequence, uint32_t channel_word) {
    ReplacementSelection selection;
    select_replacement(selection, *active_packs_snapshot(), sequence, channel_word, 0.0);
    return selection.count > 0;
}

bool is_replacement_active(int player, int32_t sequence, uint32_t channel_word) {
    if (player < 0 || player >= kPlayerCount) {
        return has_ready_replacement(sequence, channel_word);
    }
    RuntimeState& state = runtime();
    // When generation 3 finishes, 4 is stored, which equals 3 + 1, so the replacement is over. A
    // restart raises the generation to 4, the comparison becomes 4 against 5, and selection runs
    // again.
    if (state.finished_generation[player].load() == state.player_generation[player].load() + 1) {
        return false;
    }
    ReplacementSelection selection;
    select_replacement(selection, *active_packs_snapshot(), sequence, channel_word,
                       state.player_tempo_bpm[player].load());
    return selection.count > 0;
}

void reset_pack_runtime_for_testing(uint64_t budget_bytes) {
    RuntimeState& state = runtime();
    {
        std::lock_guard lock(state.active_packs_mutex);
        state.active_packs.clear();
        publish_active_packs(state);
    }
    // The packs are cleared first, so waiting jobs whose pack nobody else holds end at once.
    // Waiting here keeps the loader from working while the state below is reset.
    wait_for_clip_loader_idle();
    {
        std::lock_guard lock(state.player_state_mutex);
        state.players = PlayerStates{};
        for (int i = 0; i < kPlayerCount; i++) {
            state.player_generation[i].store(0);
            state.player_tempo_bpm[i].store(0.0);
            state.finished_generation[i].store(0);
        }
    }
    ClipLoader& loader = get_clip_loader();
    for (auto& sequence : loader.playing_sequences) {
        sequence.store(-1);
    }
    loader.budget.store(budget_bytes);
}

void wait_for_clip_loader_idle() {
    get_clip_loader().wait_idle();
}

} // namespace velto_audio_mod
