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
// G_LOAD_UCODE: switches to the microcode at text w1 and data `rdpHalf1`; the following commands use
// the new command set.
void loadMicrocode(StateHub* hub, const DisplayListCommand** cmd);
// G_BRANCH_Z: branches to `rdpHalf1` when the vertex's depth lies behind w1.
void branchZ(StateHub* hub, const DisplayListCommand** cmd);
// The microcode's no-op, which carries the extended command set's control command.
void extendedControl(StateHub* hub, const DisplayListCommand** cmd);
// The F3D handlers that the F3DEX and S2DEX sets share.
void f3dOtherModeL(StateHub* hub, const DisplayListCommand** cmd);
void f3dOtherModeH(StateHub* hub, const DisplayListCommand** cmd);
void f3dMoveWord(StateHub* hub, const DisplayListCommand** cmd);
void f3dReset(StateHub* hub);
// The F3DEX2 handlers that the S2DEX2 set shares.
void f3dex2OtherModeL(StateHub* hub, const DisplayListCommand** cmd);
void f3dex2OtherModeH(StateHub* hub, const DisplayListCommand** cmd);
void f3dex2MoveWord(StateHub* hub, const DisplayListCommand** cmd);
void rspSetOtherMode(StateHub* hub, const DisplayListCommand** cmd);
// The constants tables of the two encodings.
void setF3DConstants(GBI& gbi);
void setF3DEX2Constants(GBI& gbi);
// The display-list form of TEXRECT, which consumes the two half-word commands after it.
void displayListTextureRectangle(StateHub* hub, const DisplayListCommand** cmd);
void jumpTo(StateHub* hub, uint32_t segmentedTarget, const DisplayListCommand** cmd);

} // namespace RO64::handlers
