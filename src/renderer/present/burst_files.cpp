// The burst capture's files: its folder, the images, the manifest and the status file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "renderer/present/burst_capture.h"
#include "renderer/workload/interpolation/diagnostic_files.h"

namespace fs = std::filesystem;

namespace RO64 {

namespace {

const char* const kStage = "PRE_VI_RESOLVED_COLOR_TARGET";

// Writes `bytes` to `path` + ".tmp" (created exclusively, never through a link) and renames it over
// `path`; the error text, or "" on success.
std::string writeReplacing(const fs::path& path, const void* bytes, size_t size) {
    // The bytes are copied into a vector because the shared writer takes one; the reason it fills
    // in is passed on only when it fails.
    const auto* b = static_cast<const uint8_t*>(bytes);
    std::string reason;
    return writeFileExclusively(path.string(), std::vector<uint8_t>(b, b + size), reason) ? "" : reason;
}

} // namespace

// Creates the folder and the manifest's header row for the first image of a burst; later calls
// return at once. The mutex is free during the disk work and held again on either return. The
// member is set only when both steps worked, so after a failure it stays empty and writeStatus
// writes no file.
bool InterpolatedBurstCapture::ensureOutputDirectory(std::unique_lock<std::mutex>& lock) {
    if (!outputDirectory_.empty()) {
        return true;
    }
    const std::string base = baseDirectory_;
    lock.unlock();
    std::string message, folder;
    // Exceptions are turned into a message here, because one leaving the worker thread would end
    // the process and skip taking the mutex again.
    try {
        if (!base.empty()) {
            fs::create_directories(base);
        }
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
        // Creating a directory that already exists returns false, which moves on to the next
        // suffix. Two bursts in the same second get "interpolated-burst-20250101-120000" and the
        // same name with "-1"; the search gives up after "-999".
        for (int n = 0; n < 1000 && folder.empty(); n++) {
            std::string name = std::string("interpolated-burst-") + stamp;
            if (n > 0) {
                name += "-" + std::to_string(n);
            }
            const fs::path candidate = base.empty() ? fs::path(name) : fs::path(base) / name;
            if (fs::create_directory(candidate)) {
                folder = candidate.string();
            }
        }
        if (folder.empty()) {
            message = "could not create a unique directory under " + base;
        } else {
            std::ofstream manifest(fs::path(folder) / "manifest.csv", std::ios::trunc);
            manifest
                << "image,workloadId,presentId,frameIndex,displayFrames,curW,prevW,inputCurW,inputPrevW,kind,"
                   "prevFrameMatched,mappedWorkloads,totalWorkloads,msaa,targetRate,viOriginalRate,width,"
                   "height,resolutionScaleX,resolutionScaleY,downsample,stage\n";
            manifest.flush();
            if (!manifest) {
                message = "cannot write manifest.csv in " + folder;
            }
        }
    } catch (const std::exception& e) {
        message = "filesystem error under " + base + ": " + e.what();
    }
    lock.lock();
    if (message.empty()) {
        outputDirectory_ = folder;
        std::printf("[velto-interp-burst] saving to %s\n", folder.c_str());
        std::fflush(stdout);
        return true;
    }
    // Has no effect when the burst was ended by another thread while the mutex was free.
    fail(BurstResult::Error, message);
    return false;
}

std::string InterpolatedBurstCapture::writeImage(const std::string& folder, uint32_t number,
                                                 const BurstFrame& frame) {
    char name[32];
    std::snprintf(name, sizeof(name), "image_%03u.png", number);
    const fs::path path = fs::path(folder) / name;
    std::vector<uint8_t> png;
    // The encoder gets a bare pointer and cannot check its length, so it is checked here: 320 x
    // 240 needs 307200 bytes. The cast makes the product 64-bit where size_t is.
    if (frame.pixels.size() < size_t(frame.width) * frame.height * 4 ||
        !encodeBurstPng(frame.pixels.data(), frame.width, frame.height, png)) {
        return "PNG encode failed for " + path.string();
    }
    // The image is written before its row, so the manifest does not list an image that failed to
    // be written.
    if (std::string error = writeReplacing(path, png.data(), png.size()); !error.empty()) {
        return error;
    }
    const PresentSlotEntry& e = frame.entry;
    char row[512];
    // The values must stay in the order of the header row written by ensureOutputDirectory. The
    // kind is worked out again from the entry alone, so it cannot show the verdicts that depend on
    // the burst, such as Duplicate.
    std::snprintf(row, sizeof(row),
                  "%s,%llu,%llu,%u,%u,%.6f,%.6f,%.6f,%.6f,%s,%d,%u,%u,%d,%u,%u,%u,%u,%.4f,%.4f,%u,%s\n", name,
                  (unsigned long long)e.workloadId, (unsigned long long)frame.presentId, e.frameIndex,
                  e.displayFrames, double(e.curW), double(e.prevW), double(e.inputCurW), double(e.inputPrevW),
                  burstVerdictName(burstEntryVerdict(e)), e.prevFrameMatched ? 1 : 0, e.mappedWorkloads,
                  e.totalWorkloads, e.msaa ? 1 : 0, e.targetRate, e.viRate, frame.width, frame.height,
                  double(frame.resolutionScaleX), double(frame.resolutionScaleY), frame.downsample, kStage);
    std::ofstream manifest(fs::path(folder) / "manifest.csv", std::ios::app);
    manifest << row;
    manifest.flush();
    if (!manifest) {
        return "cannot append manifest.csv in " + folder;
    }
    return "";
}

// Reads the counters, so the mutex must be held. Verdict 0 is left out because accepted frames are
// not rejections. An example is "saved=12/20 candidates=30 rejected: NATIVE=15 DUPLICATE=3".
std::string InterpolatedBurstCapture::summary() const {
    char text[96];
    std::snprintf(text, sizeof(text), "saved=%u/%u candidates=%u rejected:", saved_, maxImages_, candidates_);
    std::string s = text;
    for (uint32_t v = 1; v <= 10; v++) {
        if (rejected_[v] != 0) {
            s += std::string(" ") + burstVerdictName(BurstVerdict(v)) + "=" + std::to_string(rejected_[v]);
        }
    }
    if (candidates_ == 0) {
        s += " (no presented frame was considered)";
    }
    return s;
}

// Runs on the worker once the state is Stopping, and drops the frames not yet written. Everything
// needed is copied before the mutex is released; during the writing the state stays Stopping, so
// requestBurst cannot reset the burst.
void InterpolatedBurstCapture::writeStatus(std::unique_lock<std::mutex>& lock) {
    queue_.clear();
    const std::string message = message_, line = summary(), result = burstResultText(result_),
                      folder = outputDirectory_;
    lock.unlock();
    // A burst that ended before its first image has no folder and is reported on the console only.
    if (!folder.empty()) {
        const std::string status =
            "result=" + result + "\ndir=" + folder + "\n" + line + "\nmessage=" + message +
            "\nstage=" + kStage +
            "\nnote=timing perturbed by synchronous readback; not an FPS/cadence proof\n";
        writeReplacing(fs::path(folder) / "status.txt", status.data(), status.size());
    }
    std::printf("[velto-interp-burst] %s dir=%s %s %s\n", result.c_str(),
                folder.empty() ? "(none)" : folder.c_str(), line.c_str(), message.c_str());
    std::fflush(stdout);
    lock.lock();
    // Set last, so that a thread woken from waitIdle finds the status step finished and a new
    // request can start.
    state_ = uint32_t(BurstState::Idle);
    idle_.notify_all();
}

} // namespace RO64
