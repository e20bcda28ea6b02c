/*
 * Keeps the three hooks in separate atomics, so they can be set and fetched from different threads
 * without a lock; a reader between two stores may see a mix of old and new.
 */
#include "renderer/app/ui_callbacks.h"

#include <atomic>

namespace RO64 {

namespace {

std::atomic<UISetupCallback> setupCallback{nullptr};
std::atomic<UIFrameCallback> frameCallback{nullptr};
std::atomic<UIEndCallback> endCallback{nullptr};

} // namespace

void setUICallbacks(UISetupCallback setup, UIFrameCallback frame, UIEndCallback end) {
    setupCallback = setup;
    frameCallback = frame;
    endCallback = end;
}

UISetupCallback getUISetupCallback() {
    return setupCallback;
}

UIFrameCallback getUIFrameCallback() {
    return frameCallback;
}

UIEndCallback getUIEndCallback() {
    return endCallback;
}

} // namespace RO64
