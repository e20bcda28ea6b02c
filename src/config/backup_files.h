// Files that are never written in place.
//
// A writer opens the temporary output (the file name followed by ".temp"), writes the whole new text,
// closes the stream and checks it, and then calls `finalize_temp_output`, which makes the new text
// durable before it replaces anything: the temporary file is flushed to disk, the previous file becomes
// the backup (the file name followed by ".bak"), and the temporary file takes the file's place in one
// atomic rename. A failure at any step returns false and leaves the previous file and its backup as they
// were, so a reader always finds a complete text in the file or in its backup.
//
// Readers use `open_input_with_backup` (or open the file and fall back to `open_backup_input`
// themselves when the file does not parse).
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <string_view>
#include <system_error>

namespace recomp {

// Opens "<path>.temp" for writing, truncating an earlier temporary file. `mode` adds to std::ios::out
// (pass std::ios::binary for save images).
std::ofstream open_temp_output(const std::filesystem::path& path, std::ios_base::openmode mode = {});
void open_temp_output(std::ofstream& stream, const std::filesystem::path& path,
                      std::ios_base::openmode mode = {});

// Replaces `path` by "<path>.temp": flushes the temporary file to disk, keeps the current file (when there
// is one) as "<path>.bak" and renames the temporary file over `path`. Returns false,
// with the previous file and backup untouched, when any step fails (the ".temp" file may stay behind and is
// truncated by the next write). Call it only after the stream that wrote the temporary file was closed and
// reported no failure.
bool finalize_temp_output(const std::filesystem::path& path);

// Opens "<path>.bak" for reading. `mode` adds to std::ios::in.
std::ifstream open_backup_input(const std::filesystem::path& path, std::ios_base::openmode mode = {});
void open_backup_input(std::ifstream& stream, const std::filesystem::path& path,
                       std::ios_base::openmode mode = {});

// Opens `path` for reading, or "<path>.bak" when `path` cannot be opened.
std::ifstream open_input_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode = {});

// Writes `bytes` to the temporary output, checks the stream after writing and closing, and finalizes it.
// On failure the partial temporary file is removed (it may be what filled the disk) and false is returned.
bool write_file_with_backup(const std::filesystem::path& path, std::string_view bytes,
                            std::ios_base::openmode mode = std::ios_base::binary);
// The same, with the system's reason for a failure (no space, no permission) in `cause`. No temporary
// file is left behind by a failed write.
bool write_file_with_backup(const std::filesystem::path& path, std::string_view bytes,
                            std::ios_base::openmode mode, std::error_code& cause);

// What a backup's name adds to the file's name.
inline constexpr char kBackupSuffix[] = ".bak";

// The name of the temporary file and of the backup of `path`.
std::filesystem::path temp_path_of(const std::filesystem::path& path);
std::filesystem::path backup_path_of(const std::filesystem::path& path);

} // namespace recomp
