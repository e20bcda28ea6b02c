// libzip turns the date of every record it reads (an archive's directory, an entry's local header) into a
// time through mktime. The C library makes that safe on any thread: mktime is MT-Safe, its time-zone state
// guarded by a lock of its own. The thread checker cannot see that lock and reports the state's buffers
// made on one thread and freed on another, so in a thread-checked build every such reading in the process
// takes one lock, and nowhere else: there, archives open and read side by side.
#pragma once

#include <mutex>

namespace platform {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kZipRecordsReadOneAtATime = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kZipRecordsReadOneAtATime = true;
#else
inline constexpr bool kZipRecordsReadOneAtATime = false;
#endif
#else
inline constexpr bool kZipRecordsReadOneAtATime = false;
#endif

// Held around a libzip call that reads records (opening an archive, opening an entry).
class ZipRecordReading {
public:
    ZipRecordReading() {
        if constexpr (kZipRecordsReadOneAtATime) {
            mutex().lock();
        }
    }
    ~ZipRecordReading() {
        if constexpr (kZipRecordsReadOneAtATime) {
            mutex().unlock();
        }
    }
    ZipRecordReading(const ZipRecordReading&) = delete;
    ZipRecordReading& operator=(const ZipRecordReading&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
};

} // namespace platform
