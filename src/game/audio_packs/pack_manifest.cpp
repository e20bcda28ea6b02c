// The "audio.json" parser and the clip check. Every failure throws a std::exception whose text is the
// reason the player sees; the parser turns it into its error string.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "game/audio_packs/pack.h"

namespace velto_audio_mod {

namespace {

using json = nlohmann::json;

// Bounds the bytes really read, 192 MiB in all. Without a size function the declared total stays
// 0, and this is then the limit that stops an oversized pack.
constexpr uint64_t kPreloadReadLimit = 2 * kPreloadLimit;
constexpr size_t kMaxRules = 1024;
constexpr size_t kMaxLayers = 16;
// The rule keys whose values are stored in the shared `Clip`; rules naming the same file must
// agree on them.
constexpr const char* kContractKeys[] = {"start_frame",    "end_frame", "loop_start_frame",
                                         "loop_end_frame", "gain",      "bpm"};

[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error(text);
}

// Accepts a relative path with forward slashes and a lowercase ".mp3" ending. "music/a.mp3"
// passes; "/a.mp3", "a//b.mp3", "./a.mp3" and "../a.mp3" fail, the last three because the loop
// refuses empty, "." and ".." segments.
bool is_valid_clip_path(const std::string& path) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mp3") != 0 || path.front() == '/' ||
        path.find(':') != std::string::npos || path.find('\\') != std::string::npos) {
        return false;
    }
    size_t begin = 0;
    while (true) {
        const size_t end = path.find('/', begin);
        const std::string segment =
            path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        begin = end + 1;
    }
}

// A number written as 1.0 is a float to the JSON library and is refused, although its value is
// whole.
bool is_nonnegative_integer(const json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

// An absent key gives 0, the same as an explicit 0, so a caller that must tell them apart checks
// for the key itself, as is done for `end_frame`.
uint64_t frame_key(const json& rule, const char* key) {
    const auto it = rule.find(key);
    if (it == rule.end()) {
        return 0;
    }
    if (!is_nonnegative_integer(*it)) {
        fail(std::string(key) + " must be a nonnegative integer");
    }
    return it->get<uint64_t>();
}

// The type is tested first, so a negative number or a fraction is refused before it could be
// converted.
bool is_u32(const json& value) {
    return value.is_number_unsigned() && value.get<uint64_t>() <= 0xFFFFFFFFull;
}

// Beats from the clip's start to its first frame played; clips of one native group must agree.
bool start_together(const Clip& a, const Clip& b) {
    if (a.bpm == 0.0 && b.bpm == 0.0) {
        return a.start_frame == b.start_frame;
    }
    // A clip with a tempo and one without have no common unit to compare, so they never count as
    // starting together.
    if (a.bpm == 0.0 || b.bpm == 0.0) {
        return false;
    }
    // Frame 48000 at 120 bpm is 1 second or 2 beats; frame 96000 at 60 bpm is 2 seconds and also 2
    // beats, so these agree. The tolerance of 0.02 beats is 10 ms at 120 bpm.
    const double beats_a = static_cast<double>(a.start_frame) / kOutputRate * a.bpm / 60.0;
    const double beats_b = static_cast<double>(b.start_frame) / kOutputRate * b.bpm / 60.0;
    return std::fabs(beats_a - beats_b) < 0.02;
}

// Checks what can be judged without the file's length. A loop end of 0 means no loop and then
// forbids a loop start. Otherwise the loop must not be empty, must not begin before the clip's
// start and must not pass a given end: start 100, end 1000 and loop 200 to 1000 pass, while a loop
// start of 50 fails.
void check_clip_bounds(const Clip& clip) {
    if (!std::isfinite(clip.gain) || clip.gain < 0.0f || clip.gain > 2.0f ||
        (clip.has_end_frame && clip.start_frame >= clip.end_frame) ||
        (clip.loop_end_frame == 0 && clip.loop_start_frame != 0) ||
        (clip.loop_end_frame != 0 &&
         (clip.loop_start_frame >= clip.loop_end_frame || clip.loop_start_frame < clip.start_frame ||
          (clip.has_end_frame && clip.end_frame < clip.loop_end_frame)))) {
        fail("Invalid audio bounds or gain: " + clip.path);
    }
}

// The bounds that need the file's length.
void check_clip_length(Clip& clip, uint64_t frames) {
    // Without an explicit end the clip runs to the end of the file. The loop end is compared again
    // because the earlier check had no end to hold it against: 1000 frames with a loop end of 1200
    // fail here.
    if (!clip.has_end_frame) {
        clip.end_frame = frames;
    }
    if (clip.start_frame >= clip.end_frame || clip.end_frame > frames ||
        clip.end_frame < clip.loop_end_frame) {
        fail("Invalid audio bounds or gain: " + clip.path);
    }
}

// A clip with the JSON values that first described it. Rules are compared on these values, so
// leaving out "gain" and writing "gain": 1 count as different contracts.
struct KnownClip {
    std::shared_ptr<Clip> clip;
    json contract;
};

// Works in three passes: the rules build entries and distinct clips, then a pack that is not
// streamed has its files loaded and indexed, and last the native groups are checked, which needs
// all entries of a sequence. The first failure abandons the whole pack.
std::shared_ptr<Pack> parse(const ReadFileFunction& read_file, const SizeFunction& file_size) {
    const Bytes manifest_bytes = read_file("audio.json", kManifestSizeLimit);
    // Malformed JSON, a missing required key and a value of the wrong type make the library throw;
    // its exceptions derive from `std::exception`, so their text reaches the player as well.
    const json manifest = json::parse(manifest_bytes.begin(), manifest_bytes.end());
    const json& schema = manifest.at("schema_version");
    const json& rules = manifest.at("sequences");
    if (!schema.is_number_integer() || (schema.get<int64_t>() != 1 && schema.get<int64_t>() != 2) ||
        !rules.is_array() || rules.empty() || rules.size() > kMaxRules) {
        fail("Unsupported or empty audio manifest");
    }
    const int64_t schema_version = schema.get<int64_t>();

    auto pack = std::make_shared<Pack>();
    std::map<std::string, KnownClip> clips; // byte order of the paths
    uint64_t total = 0;
    for (const json& rule : rules) {
        const json& id = rule.at("id");
        if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > 32767) {
            fail("Invalid sequence id");
        }
        const std::string path = rule.at("file").get<std::string>();
        if (!is_valid_clip_path(path)) {
            fail("Invalid MP3 path: " + path);
        }
        json contract = json::object();
        for (const char* key : kContractKeys) {
            if (const auto it = rule.find(key); it != rule.end()) {
                contract[key] = *it;
            }
        }
        std::shared_ptr<Clip> clip;
        if (const auto known = clips.find(path); known != clips.end()) {
            if (known->second.contract != contract) {
                fail("One MP3 cannot have two playback contracts: " + path);
            }
            clip = known->second.clip;
        } else {
            clip = std::make_shared<Clip>();
            clip->path = path;
            // The clip is listed before its fields are checked. That does no harm, since a failed
            // check ends the parse and drops the map.
            clips.emplace(path, KnownClip{clip, contract});
            if (file_size) {
                const std::optional<uint64_t> size = file_size(path);
                if (!size || *size < 1 || *size > kMaxClipFileSize) {
                    fail("Missing or oversized audio file: " + path);
                }
                clip->file_size = *size;
            }
            clip->start_frame = frame_key(rule, "start_frame");
            // Presence is recorded apart from the value, so an explicit end of 0 is refused by the
            // bounds check instead of meaning "to the end of the file".
            clip->has_end_frame = rule.contains("end_frame");
            clip->end_frame = frame_key(rule, "end_frame");
            clip->loop_start_frame = frame_key(rule, "loop_start_frame");
            clip->loop_end_frame = frame_key(rule, "loop_end_frame");
            clip->gain = rule.contains("gain") ? rule.at("gain").get<float>() : 1.0f;
            if (const auto bpm = rule.find("bpm"); bpm != rule.end()) {
                // A tempo of 0 inside `Clip` means that none was given, so a rule may not state
                // it.
                if (!bpm->is_number() || !(bpm->get<double>() > 0.0) || bpm->get<double>() > 1000.0) {
                    fail("Invalid tempo: " + path);
                }
                clip->bpm = bpm->get<double>();
            }
            check_clip_bounds(*clip);
            // Reached on a file's first mention only: two rules sharing a 10 MiB file add 10 MiB,
            // not 20.
            total += clip->file_size;
        }

        Entry entry;
        entry.sequence = static_cast<int32_t>(id.get<int64_t>());
        entry.clip = clip;
        const bool has_mask = rule.contains("channel_mask");
        if (has_mask != rule.contains("channel_value")) {
            fail("Channel selector requires both mask and value");
        }
        if (has_mask) {
            const json& mask = rule.at("channel_mask");
            const json& value = rule.at("channel_value");
            if (!is_u32(mask) || !is_u32(value)) {
                fail("Invalid channel selector type");
            }
            entry.channel_mask = mask.get<uint32_t>();
            entry.channel_value = value.get<uint32_t>();
            // A value bit outside the mask could never match, because selection compares the
            // masked word: mask 0x0F with value 0x10 is refused. A mask of 0 is left to rules
            // without a selector, which match any channel word.
            if (entry.channel_mask == 0 || (entry.channel_value & ~entry.channel_mask) != 0) {
                fail("Invalid channel selector");
            }
        }
        if (const auto native = rule.find("native_channel_mask"); native != rule.end()) {
            if (schema_version != 2 || !native->is_number_unsigned()) {
                fail("Native channel layers require schema 2 and an unsigned mask");
            }
            const uint64_t mask = native->get<uint64_t>();
            // A native layer must select on all 32 bits of the channel word, so its rule is
            // triggered by one exact word.
            if (mask < 1 || mask > 0xFFFFFFFFull || entry.channel_mask != 0xFFFFFFFFu) {
                fail("Native layers require a nonempty channel group and exact activation selector");
            }
            entry.native_channel_mask = static_cast<uint32_t>(mask);
        }
        // Two rules may share a sequence and selector if their tempos differ, since selection can
        // tell them apart by tempo. The rule limit of 1024 keeps this pairwise search small.
        for (const Entry& other : pack->entries) {
            if (other.sequence == entry.sequence && other.channel_mask == entry.channel_mask &&
                other.channel_value == entry.channel_value && other.clip->bpm == clip->bpm) {
                fail("Duplicate sequence selector");
            }
        }
        pack->entries.push_back(std::move(entry));
    }
    if (total > kCompressedMemoryLimit) {
        fail("Audio pack exceeds compressed-memory limit");
    }
    // Without a size function the sizes are unknown, so the pack is loaded in full.
    pack->streamed = file_size && total > kPreloadLimit;

    if (!pack->streamed) {
        uint64_t loaded = 0;
        for (auto& [path, known] : clips) {
            Bytes bytes = read_file(path, kMaxClipFileSize);
            if (bytes.empty()) {
                fail("Missing or oversized audio file: " + path);
            }
            loaded += bytes.size();
            if (loaded > kPreloadReadLimit) {
                fail("Audio pack exceeds compressed-memory limit");
            }
            // The size read replaces the one looked up earlier, so the clip describes the bytes it
            // holds.
            known.clip->file_size = bytes.size();
            index_mp3(*known.clip, bytes);
            known.clip->data.store(std::make_shared<const Bytes>(std::move(bytes)));
        }
    }

    // One native layer makes its whole sequence native: each entry of that sequence must have a
    // native mask, there may be sixteen at most, and all must start on the same beat. The count
    // includes the layer itself.
    for (const Entry& layer : pack->entries) {
        if (layer.native_channel_mask == 0) {
            continue;
        }
        size_t members = 0;
        for (const Entry& other : pack->entries) {
            if (other.sequence != layer.sequence) {
                continue;
            }
            // The files of a streamed pack have not been opened yet, so their lengths are unknown;
            // its native layers must therefore state their end.
            if (other.native_channel_mask == 0 || ++members > kMaxLayers ||
                !start_together(*layer.clip, *other.clip) || (pack->streamed && !layer.clip->has_end_frame)) {
                fail("Native layers require at most sixteen layers with the same start");
            }
        }
    }
    pack->read_file = read_file;
    return pack;
}

} // namespace

std::shared_ptr<Pack> parse_pack_manifest(const ReadFileFunction& read_file, std::string& error,
                                          const SizeFunction& file_size) {
    try {
        std::shared_ptr<Pack> pack = parse(read_file, file_size);
        error.clear();
        return pack;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

// Opens the stream, checks its format, counts its frames and then takes the seek index gathered on
// the way. A throw leaves `index_state` as it was; the caller decides what a failure means.
void index_mp3(Clip& clip, const Bytes& bytes) {
    Mp3Stream stream;
    if (!stream.open(bytes.data(), bytes.size())) {
        fail("Invalid MP3: " + clip.path);
    }
    if (stream.sample_rate() != kOutputRate || stream.channels() != 2) {
        fail("MP3 must be 48000 Hz stereo: " + clip.path);
    }
    const int64_t frames = stream.scan_length();
    if (frames < 0) {
        fail("Invalid MP3: " + clip.path);
    }
    if (frames < 1 || static_cast<uint64_t>(frames) > kMaxClipFrames) {
        fail("Invalid MP3 length: " + clip.path);
    }
    check_clip_length(clip, static_cast<uint64_t>(frames));
    auto index = std::make_shared<SeekIndex>();
    if (!stream.take_index(*index)) {
        fail("Unable to index MP3: " + clip.path);
    }
    clip.encoding = ClipEncoding::Mp3;
    clip.seek_points = std::move(index);
    // Stored last: a thread that sees 1 may read the end frame and the seek index, so both must be
    // in place by then.
    clip.index_state.store(1);
}

void index_float_pcm(Clip& clip, const Bytes& bytes) {
    // A stereo frame takes 8 bytes, so 80 bytes are 10 frames, while 84 bytes leave a remainder
    // and are refused.
    const uint64_t frames = bytes.size() / (2 * sizeof(float));
    if (frames < 1 || frames > kMaxClipFrames || bytes.size() % (2 * sizeof(float)) != 0) {
        fail("Invalid MP3 length: " + clip.path);
    }
    check_clip_length(clip, frames);
    clip.encoding = ClipEncoding::FloatPcm;
    clip.seek_points.reset();
    clip.index_state.store(1);
}

} // namespace velto_audio_mod
