// The secondary-sway status file, "velto-secondary-sway-status.txt": one KEY=value line per fact about the
// secondary-sway and feather reports, rewritten whole (through a temporary file) at each of its moments so
// a capture is judged from its last state. Its lines, their order and formats are a table; each value
// comes from its source at the moment of writing. Of the reports that feed it the feather producer, the
// model and bone reports, the feather matrix capture and the snout and tree reports are built: every other
// counter reads 0, its masks 0x00 and the YES/NO facts that depend on them NO.
//
// The caller holds the secondary-sway lock where the producer's counts are read under it.
#pragma once

#include <string>

#include "game/diagnostics/feather_matrix.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/sway_model.h"
#include "game/diagnostics/sway_snout.h"
#include "game/diagnostics/sway_tree.h"

namespace velto_diag {

struct SwayStatusSources {
    FeatherProducerReport::Counts producer;
    SwayModelReport::Counts model;
    FeatherMatrixCapture::Counts matrix;
    SwaySnoutReport::Counts snout;
    SwayTreeReport::Counts tree;
    std::string producer_csv;   // the producer file's full path
    bool interp_simple = false; // VELTO_DIAG_FEATHER_INTERP_SIMPLE
    bool no_interp = false;     // VELTO_DIAG_FEATHER_NO_INTERP
};

inline constexpr const char* kSwayStatusName = "velto-secondary-sway-status.txt";

// The file's text; reason null: "status".
std::string sway_status_text(const char* reason, const SwayStatusSources& sources);
// Rewrites the file at `path`; a file that cannot be written is skipped (the next moment tries again).
void write_sway_status(const std::string& path, const char* reason, const SwayStatusSources& sources);

} // namespace velto_diag
