/*
 * Keeps a thread's full name in thread-local storage and hands the kernel a shortened copy, so the
 * full name can be read back only on the thread that set it.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {

namespace {
thread_local std::string t_full_name;
thread_local bool t_named = false;

// The longest prefix of at most `limit` bytes that does not split a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    // Steps back while the first byte left out is a continuation byte: with limit 15 and a
    // two-byte character at bytes 14 and 15, the cut moves to 14.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}
} // namespace

void set_current_thread_name(std::string_view name) {
    t_full_name.assign(name);
    t_named = true;
    std::string short_name(utf8_prefix(name, kKernelThreadNameLength));
    pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string kernel_thread_name() {
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0) {
        return {};
    }
    return buffer;
}

std::string current_thread_name() {
    return t_named ? t_full_name : kernel_thread_name();
}

} // namespace platform
