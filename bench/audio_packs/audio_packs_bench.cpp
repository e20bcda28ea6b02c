// Audio packs' costs, each against a reference measured in the same run (alternating rounds):
//   - one second of 16 layered voices mixed from raw float frames, the gains settled, against a bare
//     loop adding the same 16 buffers times a gain (at most 2x), and the same second while every gain
//     still ramps; no allocation once warm;
//   - one second of 16 MP3 voices mixed against libmpg123 alone decoding the same 16 streams (at most
//     1.15x);
//   - enabling a pack of 96 MiB of MP3 clips (its manifest read, every clip checked and indexed)
//     against reading its files and counting each one's length with libmpg123 (at most 1.3x).
// The clips are made with sox and lame in a temporary folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "best_of_rounds.h"
#include "game/audio_packs/mixer.h"
#include "game/audio_packs/pack.h"
#include "game/audio_packs/pack_runtime.h"

namespace {

using namespace velto_audio_mod;
namespace fs = std::filesystem;

// Layers, clips, channels and reference decoders all use this one count, so both sides of each
// ratio handle the same number of voices.
constexpr int kLayers = 16;
// Counted in frames at 48 kHz. A frame is two interleaved floats, so a buffer for one second holds
// 2 * kSecond = 96000 floats.
constexpr uint32_t kSecond = 48000;
constexpr int kSequence = 7;
constexpr int kRounds = 9;

// A file that cannot be opened gives an empty result, not an error.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// 16 layers of one sequence, each over its own channel, every channel at full level.
void play_layers(const std::vector<std::shared_ptr<Clip>>& clips, bool restart) {
    auto pack = std::make_shared<Pack>();
    for (int i = 0; i < kLayers; i++) {
        // The last value is a mask with one bit per channel: layer 0 gets 1, layer 3 gets 8, layer
        // 15 gets 32768. No two layers share a channel.
        pack->entries.push_back({kSequence, 0xFFFFFFFFu, static_cast<uint32_t>(i), clips[i], 1u << i});
    }
    if (restart) {
        // The id matches the deactivate_pack call that ends each voice part.
        activate_pack("bench", 0, pack);
    }
    SequenceInfo info;
    info.channels_valid = true;
    for (int c = 0; c < kLayers; c++) {
        info.channel_levels[c] = 255;
    }
    update_player_state(0, kSequence, 32767, 0, restart, info);
}

// Counts the voices of player 0, the player that play_layers starts, that still hold a clip. The
// count is printed beside the timings because a mix with fewer voices than kLayers would look
// cheap for the wrong reason.
int playing_voices(const Mixer& mixer) {
    int playing = 0;
    for (const Voice& voice : mixer.player(0).voices) {
        playing += voice.clip != nullptr ? 1 : 0;
    }
    return playing;
}

// Times one second of output, mixed in blocks of at most kMixBlockFrames. The last block is cut to
// what remains: if a block were 1024 frames, 46 full ones would reach 47104 and the last would ask
// for 896. `out` must hold 2 * kSecond floats. The mixer keeps its position between calls, so
// successive calls continue the same voices.
double mix_second(Mixer& mixer, std::vector<float>& out) {
    return bench::seconds_of([&] {
        for (uint32_t done = 0; done < kSecond; done += kMixBlockFrames) {
            const uint32_t n = std::min(kMixBlockFrames, kSecond - done);
            mixer.mix(out.data() + 2 * done, n, 1.0f, 100);
        }
    });
}

void float_voices() {
    // A fixed seed gives the same samples on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.1f, 0.1f);
    std::vector<std::vector<float>> buffers(kLayers, std::vector<float>(2 * kSecond));
    std::vector<std::shared_ptr<Clip>> clips;
    for (auto& buffer : buffers) {
        for (float& v : buffer) {
            v = sample(random);
        }
        auto clip = std::make_shared<Clip>();
        clip->path = "pcm.mp3";
        Bytes bytes(buffer.size() * sizeof(float));
        // The clip gets its own copy as raw bytes, while `buffers` stays intact for the bare loop
        // to read the same samples.
        std::memcpy(bytes.data(), buffer.data(), bytes.size());
        clip->file_size = bytes.size();
        // Indexing and the size above both read `bytes`, so they must come before the move into
        // the clip below.
        index_float_pcm(*clip, bytes);
        // The loop ends at the clip's full length: 96000 floats are 48000 stereo frames.
        clip->loop_end_frame = kSecond;
        clip->data.store(std::make_shared<const Bytes>(std::move(bytes)));
        clips.push_back(clip);
    }
    reset_pack_runtime_for_testing(384ull << 20);
    Mixer mixer;
    std::vector<float> out(2 * kSecond);
    play_layers(clips, true);
    for (int i = 0; i < 3; i++) {
        mix_second(mixer, out); // the voices start and every gain settles
    }
    std::vector<double> mixed, bare;
    // Both vectors get their full capacity before the allocation count begins. Otherwise a
    // push_back that grows one of them would be counted as an allocation of the mixer.
    mixed.reserve(kRounds);
    bare.reserve(kRounds);
    std::vector<float> sum(2 * kSecond);
    // The counter covers the whole program, so nothing in the loop below may allocate, the bare
    // loop included. It sees calls of operator new; memory taken directly with malloc does not
    // show.
    const long allocations_before = bench::allocations();
    for (int r = 0; r < kRounds; r++) {
        mixed.push_back(mix_second(mixer, out));
        bare.push_back(bench::seconds_of([&] {
            // Clearing the sum belongs to the timed reference, since each round has to start its
            // mix from silence.
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (int v = 0; v < kLayers; v++) {
                // Each buffer has its own gain, from 0.5 for the first down to 0.03125 for the
                // sixteenth.
                const float gain = 0.5f / static_cast<float>(v + 1);
                const float* in = buffers[v].data();
                for (size_t i = 0; i < sum.size(); i++) {
                    sum[i] += in[i] * gain;
                }
            }
        }));
    }
    // Read before the ramping rounds, because play_layers builds a new pack each time and that
    // allocates.
    const long allocations = bench::allocations() - allocations_before;
    const int playing = playing_voices(mixer);
    // Ramping: each round starts the player again, so the player gain and every layer fade in.
    std::vector<double> ramping;
    for (int r = 0; r < kRounds; r++) {
        // The restart stays outside the timed call, so only the mixing is measured.
        play_layers(clips, true);
        ramping.push_back(mix_second(mixer, out));
    }
    // The two best times may come from different rounds. For example, 0.9 ms against 0.6 ms gives
    // 1.50, within the limit.
    const double ratio = bench::best_of(mixed) / bench::best_of(bare);
    std::printf("16 float voices, 1 s: mixed %.3f ms, bare loop %.3f ms, ratio %.2f (limit 2.00) %s\n",
                bench::best_of(mixed) * 1e3, bench::best_of(bare) * 1e3, ratio, ratio <= 2.0 ? "ok" : "OVER");
    std::printf("16 float voices, 1 s while the gains ramp: %.3f ms, ratio %.2f to the bare loop\n",
                bench::best_of(ramping) * 1e3, bench::best_of(ramping) / bench::best_of(bare));
    std::printf("voices playing %d; allocations while mixing settled voices: %ld %s\n", playing, allocations,
                allocations == 0 ? "ok" : "OVER");
    deactivate_pack("bench");
}

fs::path make_clip(const fs::path& folder) {
    const fs::path mp3 = folder / "tone.mp3";
    const std::string command =
        "cd '" + folder.string() +
        "' && sox -n -r 48000 -c 2 -b 16 tone.wav synth 4 sine 220-880 sine 330 gain -9 "
        "&& lame -S --cbr -b 192 tone.wav tone.mp3";
    // The commands are joined with &&, so a failure of either program gives a non-zero status
    // here.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "sox or lame failed\n");
        std::exit(1);
    }
    return mp3;
}

void mp3_voices(const fs::path& folder) {
    const Bytes bytes = read_file(make_clip(folder));
    // All 16 clips share this one copy of the file; only the Clip objects are separate.
    const auto shared = std::make_shared<const Bytes>(bytes);
    std::vector<std::shared_ptr<Clip>> clips;
    for (int i = 0; i < kLayers; i++) {
        auto clip = std::make_shared<Clip>();
        clip->path = "tone.mp3";
        clip->file_size = bytes.size();
        index_mp3(*clip, bytes);
        // Four seconds, the length that sox is told to synthesise in make_clip.
        clip->loop_end_frame = 4 * kSecond;
        clip->data.store(shared);
        clips.push_back(clip);
    }
    reset_pack_runtime_for_testing(384ull << 20);
    Mixer mixer;
    std::vector<float> out(2 * kSecond);
    play_layers(clips, true);
    for (int i = 0; i < 2; i++) {
        mix_second(mixer, out);
    }
    // The reference: 16 decoders reading one second each, continuing through the file as the voices do.
    std::vector<std::unique_ptr<Mp3Stream>> streams;
    for (int i = 0; i < kLayers; i++) {
        streams.push_back(std::make_unique<Mp3Stream>());
        streams.back()->open(bytes.data(), bytes.size());
    }
    // One block serves every decoder and is overwritten by each read, since only the decoding is
    // of interest.
    std::vector<float> block(2 * kMixBlockFrames);
    std::vector<double> mixed, decoded;
    for (int r = 0; r < kRounds; r++) {
        mixed.push_back(mix_second(mixer, out));
        decoded.push_back(bench::seconds_of([&] {
            for (auto& stream : streams) {
                for (uint32_t done = 0; done < kSecond;) {
                    size_t n = stream->read(block.data(), std::min<size_t>(kMixBlockFrames, kSecond - done));
                    // Zero frames means the stream has ended. It rewinds and carries on without
                    // advancing `done`, so every decoder still delivers a full second. Short reads
                    // are handled too, as only the frames received are added.
                    if (n == 0) {
                        stream->seek(0);
                        continue;
                    }
                    done += static_cast<uint32_t>(n);
                }
            }
        }));
    }
    const int playing = playing_voices(mixer);
    std::printf("MP3 voices playing: %d\n", playing);
    const double ratio = bench::best_of(mixed) / bench::best_of(decoded);
    std::printf("16 MP3 voices, 1 s: mixed %.2f ms, libmpg123 alone %.2f ms, ratio %.3f (limit 1.15) %s\n",
                bench::best_of(mixed) * 1e3, bench::best_of(decoded) * 1e3, ratio,
                ratio <= 1.15 ? "ok" : "OVER");
    deactivate_pack("bench");
}

void enable_pack(const fs::path& folder) {
    // Four files of 24 MiB: one untagged CBR clip repeated end to end.
    const fs::path pack = folder / "pack";
    fs::create_directories(pack);
    // lame's -t leaves out the info tag, which would otherwise be repeated at every join and
    // describe just one unit.
    const std::string command = "cd '" + folder.string() +
                                "' && sox -n -r 48000 -c 2 -b 16 unit.wav synth 2 sine 440 gain -9 "
                                "&& lame -S -t --cbr -b 320 unit.wav unit.mp3";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "sox or lame failed\n");
        std::exit(1);
    }
    const Bytes unit = read_file(folder / "unit.mp3");
    constexpr uint64_t kFileBytes = 24ull << 20;
    Bytes big;
    // Only whole units are appended, so no copy is cut in the middle of a frame. With a unit of
    // 80000 bytes (2 s at 320 kbit/s), 314 copies fit and the file is 25120000 bytes, just under
    // 24 MiB.
    while (big.size() + unit.size() <= kFileBytes) {
        big.insert(big.end(), unit.begin(), unit.end());
    }
    std::string manifest = R"({"schema_version": 1, "sequences": [)";
    uint64_t total = 0;
    for (int i = 0; i < 4; i++) {
        const std::string name = "clip" + std::to_string(i) + ".mp3";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything reads it. The manifest below is written the same way.
        std::ofstream(pack / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
        // The separator precedes every entry but the first, so the list has no trailing comma. The
        // second entry reads: , {"id": 2, "file": "clip1.mp3"}
        manifest += std::string(i ? ", " : "") + R"({"id": )" + std::to_string(i + 1) + R"(, "file": ")" +
                    name + "\"}";
        total += big.size();
    }
    manifest += "]}";
    std::ofstream(pack / "audio.json") << manifest;

    std::vector<double> enabling, reference;
    std::string error;
    for (int r = 0; r < 5; r++) {
        enabling.push_back(bench::seconds_of([&] {
            // Created inside the timed body, so each round pays for opening the pack folder
            // afresh.
            PackFiles files(pack, "", false);
            const std::shared_ptr<Pack> parsed = parse_pack_manifest(
                [&](const std::string& path, uint64_t limit) { return files.read(path, limit); }, error,
                [&](const std::string& path) -> std::optional<uint64_t> {
                    const PackFileStat stat = files.stat(path);
                    // A missing file is reported as no value, which keeps it distinct from an
                    // existing file of size 0.
                    return stat.found ? std::optional<uint64_t>(stat.size) : std::nullopt;
                });
            // A streamed pack is refused as well as a failed one, because the comparison is with
            // reading every file whole.
            if (parsed == nullptr || parsed->streamed) {
                std::fprintf(stderr, "the pack did not load whole: %s\n", error.c_str());
                std::exit(1);
            }
        }));
        reference.push_back(bench::seconds_of([&] {
            for (int i = 0; i < 4; i++) {
                // Each file's bytes are released before the next is read, so the reference holds
                // one file at a time.
                const Bytes bytes = read_file(pack / ("clip" + std::to_string(i) + ".mp3"));
                Mp3Stream stream;
                stream.open(bytes.data(), bytes.size());
                if (stream.scan_length() <= 0) {
                    std::exit(1);
                }
            }
        }));
    }
    const double ratio = bench::best_of(enabling) / bench::best_of(reference);
    std::printf(
        "enabling a %.0f MiB pack: %.1f ms, reading and scanning its files %.1f ms, ratio %.3f (limit "
        "1.30) %s\n",
        static_cast<double>(total) / (1 << 20), bench::best_of(enabling) * 1e3,
        bench::best_of(reference) * 1e3, ratio, ratio <= 1.3 ? "ok" : "OVER");
}

} // namespace

// With an argument ("float", "mp3" or "enable") only that part runs.
int main(int argc, char** argv) {
    // Without an argument `only` is empty and all three parts run; a word that names no part runs
    // none of them.
    const std::string only = argc > 1 ? argv[1] : "";
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and not a
    // string literal.
    char name[] = "/tmp/velto-bench-audio-XXXXXX";
    const fs::path folder = ::mkdtemp(name);
    if (only.empty() || only == "float") {
        float_voices();
    }
    if (only.empty() || only == "mp3") {
        mp3_voices(folder);
    }
    if (only.empty() || only == "enable") {
        enable_pack(folder);
    }
    fs::remove_all(folder);
    // The limits affect only the printed "ok" or "OVER"; a ratio above its limit does not change
    // the exit status.
    return 0;
}
