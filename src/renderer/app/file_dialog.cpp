/*
 * Converts dialog requests to the platform layer's form, runs them and returns a single path. The
 * three public pickers differ only in the kind and filters they pass to `run`, which raises
 * `isOpen`, translates the UTF-16 filters to UTF-8 and blocks on the platform dialog. Only an
 * unavailable dialog leads to the typed-path fallback; a cancelled one leaves the path empty.
 */
#include "renderer/app/file_dialog.h"

#include "platform/file_dialog.h"

#include <mutex>

namespace RO64 {

namespace {

// Guards `typedPathFallback`, which may be replaced while another thread runs a dialog.
std::mutex fallbackMutex;
FileDialog::TypedPathFallback typedPathFallback;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three-byte form: U+20AC becomes E2 82 AC, the top four bits in the lead byte and six in
        // each of the others.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Extensions of one pattern: "rtz" or a comma-separated list ("zip,rtz").
std::vector<std::string> extensionsOf(const std::u16string& pattern) {
    std::vector<std::string> extensions;
    const std::string text = utf16ToUtf8(pattern);
    size_t start = 0;
    while (start <= text.size()) {
        // A missing comma gives the end of the text, so the last part is taken and `start` then
        // passes the size, ending the loop. Empty parts are dropped: "zip,,rtz" gives two
        // extensions.
        const size_t end = std::min(text.find(',', start), text.size());
        if (end > start) {
            extensions.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return extensions;
}

} // namespace

std::atomic<bool> FileDialog::isOpen{false};

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra increment skips the low half, which would otherwise be read again as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool FileDialog::initialize() {
    return true;
}

void FileDialog::finish() {}

std::filesystem::path FileDialog::openFolder() {
    return run(Kind::OpenFolder, {});
}

std::filesystem::path FileDialog::openFile(const std::vector<FileDialogFilter>& filters) {
    return run(Kind::OpenFile, filters);
}

std::filesystem::path FileDialog::saveFile(const std::vector<FileDialogFilter>& filters) {
    return run(Kind::SaveFile, filters);
}

void FileDialog::setTypedPathFallback(TypedPathFallback fallback) {
    std::lock_guard lock(fallbackMutex);
    typedPathFallback = std::move(fallback);
}

std::filesystem::path FileDialog::run(Kind kind, const std::vector<FileDialogFilter>& filters) {
    isOpen.exchange(true);
    platform::FileDialogRequest request;
    request.kind = kind == Kind::OpenFolder ? platform::FileDialogRequest::Kind::Folder
                   : kind == Kind::SaveFile ? platform::FileDialogRequest::Kind::Save
                                            : platform::FileDialogRequest::Kind::Open;
    for (const FileDialogFilter& filter : filters) {
        request.filters.push_back({utf16ToUtf8(filter.description), extensionsOf(filter.pattern)});
    }
    const platform::FileDialogResult result = platform::run_file_dialog(request);
    std::filesystem::path chosen;
    if (result.outcome == platform::FileDialogResult::Outcome::Chosen && !result.paths.empty()) {
        chosen = result.paths.front();
    } else if (result.outcome == platform::FileDialogResult::Outcome::Unavailable) {
        TypedPathFallback fallback;
        {
            // Copied under the lock but called after its release, so a fallback may itself call
            // `setTypedPathFallback` without deadlock. `isOpen` stays raised while the fallback
            // runs.
            std::lock_guard lock(fallbackMutex);
            fallback = typedPathFallback;
        }
        if (fallback) {
            chosen = fallback(kind, filters);
        }
    }
    isOpen.exchange(false);
    return chosen;
}

} // namespace RO64
