// Handlers shared by the microcode families: display-list calls, branches and ends, and the half-word
// commands. Internal to the interpreter.
#pragma once

#include "renderer/display_list/gbi.h"

namespace RO64::handlers {

void noop(StateHub* hub, const DisplayListCommand** cmd);
// G_DL: w0 bit 16 set means branch (no return), clear means call.
void displayList(StateHub* hub, const DisplayListCommand** cmd);
void endDisplayList(StateHub* hub, const DisplayListCommand** cmd);
void rdpHalf1(StateHub* hub, const DisplayListCommand** cmd);
void rdpHalf2(StateHub* hub, const DisplayListCommand** cmd);
void setColorImage(StateHub* hub, const DisplayListCommand** cmd);
void setDepthImage(StateHub* hub, const DisplayListCommand** cmd);
void setTextureImage(StateHub* hub, const DisplayListCommand** cmd);
// Moves the walk to a segmented target (the command before it), or ends it when the target lies
// outside console memory.
void jumpTo(StateHub* hub, uint32_t segmentedTarget, const DisplayListCommand** cmd);

} // namespace RO64::handlers
