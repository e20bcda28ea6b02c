// Pictures rasterised off the document thread. A job turns one picture at one size into premultiplied
// BGRA pixels (four bytes a pixel, rows packed) on a small pool of low-priority workers; the document
// thread starts jobs as soon as it knows a size (at layout) and waits only for the ones it is about to
// draw, which it rasterises itself when no worker has begun them. Workers take a frame's jobs from the
// next frame on, so they do not compete with the frame that laid the pictures out (the first frame of a
// screen is the one a player waits for). Jobs under one key are shared while someone holds them.
//
// Threads: Start, Wait and Shutdown on the document thread (under the document lock); the work itself
// runs on the workers, which Shutdown joins after dropping the jobs that have not begun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/engine/types.h"

namespace Rml::RasterJobs {

struct Picture {
    std::vector<uint8_t> pixels; // premultiplied BGRA
    Vector2i size;
    bool ok = false;
};

class Job;

// The running or finished job under `key`, else a new one that runs `work`.
std::shared_ptr<Job> Start(const String& key, std::function<Picture()> work);
// Waits for the job (running it here when no worker has taken it yet) and answers its picture.
const Picture& Wait(Job& job);
// Hands the jobs started since the last call to the workers (at the start of each frame).
void BeginHeld();
// Joins the workers; jobs not yet begun end without a picture.
void Shutdown();

} // namespace Rml::RasterJobs
