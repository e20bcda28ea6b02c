#include "game_audio_packs/fixtures.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tree_paths.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace audio_fixtures {

namespace {

const char* kScript = R"sh(set -e
sox -n -r 48000 -c 2 -b 16 tone.wav synth 1.5 sine 440 sine 660 gain -6
lame -S --cbr -b 192 tone.wav cbr.mp3
lame -S -V 2 tone.wav vbr.mp3
lame -S -t --cbr -b 320 tone.wav untagged.mp3 >/dev/null 2>&1
for i in $(seq 440); do cat untagged.mp3; done > long.mp3
ffmpeg -loglevel error -y -i tone.wav -metadata title=velto -id3v2_version 4 id3.mp3
ffmpeg -loglevel error -y -i tone.wav -ar 44100 rate44.mp3
ffmpeg -loglevel error -y -i tone.wav -ac 1 mono.mp3
oggenc -Q tone.wav -o ogg.mp3
flac -s tone.wav -o flac.mp3
opusenc --quiet tone.wav opus.mp3
python3 -c "import random; random.seed(41); open('random.mp3','wb').write(bytes(random.randrange(256) for _ in range(8192)))"
: > empty.mp3
head -c 300 cbr.mp3 > truncated.mp3
truncate -s 33554433 big.mp3
)sh";

// The fixtures live in the build tree, made by the first test program that needs them (under a lock,
// so programs run in parallel share one set) and remade when the script changes.
std::filesystem::path make_folder() {
    const std::filesystem::path root = std::filesystem::path(VELTO_BINARY_DIR) / "tests" / "audio_fixtures";
    const std::string id = std::to_string(std::hash<std::string>{}(kScript));
    const std::filesystem::path dir = root / id;
    std::filesystem::create_directories(root);
    // Written under a private name, then renamed: a program running the script meanwhile keeps its copy.
    const std::filesystem::path script = root / ("make-" + id + ".sh");
    const std::filesystem::path staged = root / ("make-" + id + "." + std::to_string(getpid()));
    write_text(staged, std::string("test -e '") + dir.string() + "/done' && exit 0\nrm -rf '" + dir.string() +
                           "' && mkdir -p '" + dir.string() + "' && cd '" + dir.string() + "'\n(" + kScript +
                           ") && touch '" + dir.string() + "/done'\n");
    std::filesystem::rename(staged, script);
    if (run("flock '" + (root / "lock").string() + "' bash '" + script.string() + "'") != 0) {
        ADD_FAILURE() << "the audio fixtures could not be made";
    }
    return dir;
}

} // namespace

const std::filesystem::path& folder() {
    static const std::filesystem::path made = make_folder();
    return made;
}

std::filesystem::path path(const std::string& name) {
    return folder() / name;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

velto_audio_mod::Bytes read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return velto_audio_mod::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& file, const velto_audio_mod::Bytes& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& file, const std::string& text) {
    write_bytes(file, velto_audio_mod::Bytes(text.begin(), text.end()));
}

std::vector<float> ffmpeg_decode(const std::filesystem::path& file) {
    // Read from ffmpeg's standard output: a file beside the fixture would be one file for every test
    // program decoding it at once, and one run's "-y" emptied it under another's read.
    FILE* pipe = ::popen(
        ("ffmpeg -loglevel error -i '" + file.string() + "' -f s16le -acodec pcm_s16le -").c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    velto_audio_mod::Bytes bytes;
    uint8_t chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (::pclose(pipe) != 0) {
        return {};
    }
    std::vector<float> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++) {
        const int16_t v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        samples[i] = static_cast<float>(v) / 32768.0f;
    }
    return samples;
}

uint64_t wav_frames(const std::filesystem::path& file) {
    const velto_audio_mod::Bytes bytes = read_bytes(file);
    // Walk the chunks to "data"; 4 bytes a frame (16-bit stereo).
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                              (static_cast<uint32_t>(bytes[at + 7]) << 24);
        if (std::string(bytes.begin() + at, bytes.begin() + at + 4) == "data") {
            return size / 4;
        }
        at += 8 + size + (size & 1);
    }
    return 0;
}

std::filesystem::path scratch(const std::string& name) {
    // One folder a process: two runs of the same test in one build tree must not clear each other's. The
    // folders of processes that have ended go, so the last run's stays to look at.
    const std::string prefix = name + ".";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(prefix, 0) != 0 || file.size() == prefix.size() ||
            file.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
            continue;
        }
        const pid_t owner = pid_t(std::strtol(file.c_str() + prefix.size(), nullptr, 10));
        if (owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    const std::filesystem::path dir = folder() / (prefix + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::shared_ptr<velto_audio_mod::Clip> float_clip(const std::vector<float>& frames, double bpm) {
    auto clip = std::make_shared<velto_audio_mod::Clip>();
    clip->path = "pcm.mp3";
    clip->bpm = bpm;
    velto_audio_mod::Bytes bytes(frames.size() * sizeof(float));
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    clip->file_size = bytes.size();
    velto_audio_mod::index_float_pcm(*clip, bytes);
    clip->data.store(std::make_shared<const velto_audio_mod::Bytes>(std::move(bytes)));
    return clip;
}

} // namespace audio_fixtures
