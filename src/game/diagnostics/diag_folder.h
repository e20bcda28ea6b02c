// Where diagnostic files go, and how they are opened.
//
// VELTO_DIAG_DIR names the folder when it is set (read on every call); otherwise the folder is private
// to the user: $XDG_RUNTIME_DIR/velto-diag, else velto-diag-<uid> in $TMPDIR (default /tmp). The private
// folder is made with mode 0700 and used only while it is a real folder (no symbolic link), owned by
// this user and closed to everyone else; a folder that fails any of that is refused, with one line
// naming it, and no file is written. Files are opened without following a symbolic link in their last
// component and created 0600, so a link planted under a file's name is never written through.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace velto_diag {

enum class FolderCheck {
    Usable,
    Missing,   // absent and could not be made
    NotFolder, // a file or a symbolic link
    Foreign,   // owned by another user
    TooOpen,   // group or others may enter it
};
const char* folder_check_text(FolderCheck check);

// Makes `path` (mode 0700) when it is absent, then checks it as the design note says.
FolderCheck check_private_folder(const std::string& path, uid_t owner);

// The private folder's path for these environment values (null: unset).
std::string private_folder_path(const char* xdg_runtime_dir, const char* tmpdir, uid_t owner);

// The checked private folder, empty when it is unusable (said once per process).
std::string diag_temp_directory();
// The full path of a diagnostic file; empty when no usable folder exists.
std::string diag_output_path(const char* name);
// Opens a diagnostic file for writing ("w": truncate, "a": append) the safe way; null on failure, which
// is said once per file name.
std::FILE* diag_open_file(const char* name, const char* mode);
// The same on a full path (tests name their own).
std::FILE* open_no_follow(const std::string& path, const char* mode);
// A report file opened at its first row: when `file` is not open and `path` is not empty, opens it for
// appending and writes `header`. True when the file is open.
bool open_report_file(std::FILE*& file, const std::string& path, const char* header);
// Flushes and closes each open file and forgets it.
void close_report_files(std::initializer_list<std::FILE**> files);
// Replaces the file at `path` with `text` whole: written to "<path>.tmp" (not following a link) and
// renamed over it, so a reader sees the old text or the new, never a part. False when it failed.
bool replace_no_follow(const std::string& path, const std::string& text);

} // namespace velto_diag
