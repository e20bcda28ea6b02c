// The style sheet every document starts from: a body rule from the theme's body typography and the
// primary font, fixed rules for standard tags, form controls and scroll bars, and the program's own
// "recomp.rcss". Merged into each document when it loads, after the document's own sheets.
#pragma once

#include <filesystem>
#include <string>

namespace recompui {

// Built on the first call and kept: later theme changes do not reach it.
const std::string& get_base_document_rcss();
// Builds the base sheet from the text above and the file, and starts merging it into every document
// that loads from now on. A missing or unreadable file is logged and leaves its layer empty.
void load_base_styles(const std::filesystem::path& style_file);
// Stops merging (the engine is shutting down).
void unload_base_styles();

} // namespace recompui
