/*
 * Turns a frame's recorded data and the video registers into inspector text, and leads from a
 * warning to the draw call behind it. `viText` only builds lines with a depth, and `drawTextLines`
 * puts such lines on screen, so decoding needs no ImGui. `warningsSection` passes a clicked row to
 * `selectWarning`, which searches the frame's tree and writes the selection into the shared
 * `DebuggerState`. `listSections` just prints tables from the frame's draw data.
 */
#include "renderer/inspector/debugger_sections.h"

#include <cstdarg>
#include <cstdio>

#include <imgui.h>

#include "renderer/app/vi.h"
#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/pixel_conversions.h"
#include "renderer/inspector/draw_call_texts.h"

namespace RO64 {
namespace {

// Takes `count` bits starting at bit `first`: bits(0x00340012, 16, 10) gives 0x34, or 52. `count`
// must stay below 32, because shifting a 32-bit one by 32 is undefined.
uint32_t bits(uint32_t value, uint32_t first, uint32_t count) {
    return (value >> first) & ((1u << count) - 1);
}

// Serves both burst registers, which are decoded alike; the caller pushes the title line these sit
// under. For example 0x03E52239 gives H sync width 57, color width 34, V sync width 5 and color
// start 62.
void burstLines(std::vector<TextLine>& out, uint32_t burst) {
    out.push_back(formatLine(1, "H Sync Width: %u", bits(burst, 0, 8)));
    out.push_back(formatLine(1, "Color Width: %u", bits(burst, 8, 8)));
    out.push_back(formatLine(1, "V Sync Width: %u", bits(burst, 16, 4)));
    out.push_back(formatLine(1, "Color Start: %u", bits(burst, 20, 10)));
}

// A start register: the start in bits 16-25, the end in bits 0-9.
void regionLines(std::vector<TextLine>& out, char axis, uint32_t range) {
    // For example 0x006C02EC reads as start 108 and end 748.
    out.push_back(formatLine(0, "%c Region:", axis));
    out.push_back(formatLine(1, "%c Start: %u", axis, bits(range, 16, 10)));
    out.push_back(formatLine(1, "%c End: %u", axis, bits(range, 0, 10)));
}

// Both fields are 12 bits wide and count 1024 as one, but the scale is shown inverted and the
// offset is not: 0x02000200 gives a scale of 2.0 and an offset of 0.5.
void transformLines(std::vector<TextLine>& out, char axis, uint32_t scale) {
    out.push_back(formatLine(0, "%c Transform:", axis));
    // A zero scale shows as infinite, as the division gives.
    out.push_back(formatLine(1, "%c Scale: %f", axis, 1024.0f / float(scale & 0xFFF)));
    out.push_back(formatLine(1, "%c Offset: %f", axis, float((scale >> 16) & 0xFFF) / 1024.0f));
}

// Every call of the frame in tree order, with its place.
template <typename Visit> void forEachCall(const Workload& w, Visit visit) {
    for (uint32_t f = 0; f < w.framebufferPairs.size(); f++) {
        const std::vector<Projection>& projections = w.framebufferPairs[f].projections;
        for (uint32_t p = 0; p < projections.size(); p++) {
            // `c` counts within the projection, while the calls of all projections share one
            // array. With `firstCall` 10 and `callCount` 3, places 0 to 2 are `drawCalls[10]` to
            // `drawCalls[12]`.
            for (uint32_t c = 0; c < projections[p].callCount; c++) {
                visit(CallIndices{f, p, c}, w.drawCalls[projections[p].firstCall + c]);
            }
        }
    }
}

} // namespace

std::vector<TextLine> viText(const VI& vi) {
    // Both tables are indexed by a two-bit field, so they need all four entries. A status of
    // 0x320E, for instance, shows type 16_BIT, both gamma switches at 1, mode RESAMP_ONLY and
    // pixel advance 3.
    static constexpr const char* kTypes[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static constexpr const char* kModes[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY",
                                             "Unknown"};
    const uint32_t s = vi.status;
    std::vector<TextLine> out;
    out.push_back(formatLine(0, "Status:"));
    out.push_back(formatLine(1, "Type: %s", kTypes[bits(s, 0, 2)]));
    out.push_back(formatLine(1, "Gamma Dither Enable: %u", bits(s, 2, 1)));
    out.push_back(formatLine(1, "Gamma Correction Enable: %u", bits(s, 3, 1)));
    out.push_back(formatLine(1, "Divot Enable: %u", bits(s, 4, 1)));
    out.push_back(formatLine(1, "V Bus Clock Enable: %u", bits(s, 5, 1)));
    out.push_back(formatLine(1, "Serrate: %u", bits(s, 6, 1)));
    out.push_back(formatLine(1, "Test Mode: %u", bits(s, 7, 1)));
    out.push_back(formatLine(1, "Anti-Aliasing Mode: %s", kModes[bits(s, 8, 2)]));
    out.push_back(formatLine(1, "Reserved: %u", bits(s, 10, 1)));
    out.push_back(formatLine(1, "Diagnostics: %u", bits(s, 11, 1)));
    out.push_back(formatLine(1, "Pixel Advance: %u", bits(s, 12, 4)));
    out.push_back(formatLine(1, "Dither Filter: %u", bits(s, 16, 1)));
    out.push_back(formatLine(0, "Origin: %u / 0x%X", vi.origin, vi.origin));
    out.push_back(formatLine(0, "Width: %u", vi.width));
    out.push_back(formatLine(0, "Intr: %u", vi.intr));
    out.push_back(formatLine(0, "V Current Line: %u", vi.vCurrent));
    out.push_back(formatLine(0, "Burst:"));
    burstLines(out, vi.burst);
    out.push_back(formatLine(0, "V Sync: %u", vi.vSync));
    out.push_back(formatLine(0, "H Sync:"));
    out.push_back(formatLine(1, "H Sync: %u", bits(vi.hSync, 0, 12)));
    // This leap is a five-bit field of the H sync register, separate from the leap register
    // printed next.
    out.push_back(formatLine(1, "Leap: %u", bits(vi.hSync, 16, 5)));
    out.push_back(formatLine(0, "Leap:"));
    out.push_back(formatLine(1, "Leap A: %u", bits(vi.leap, 16, 12)));
    out.push_back(formatLine(1, "Leap B: %u", bits(vi.leap, 0, 12)));
    regionLines(out, 'H', vi.hStart);
    regionLines(out, 'V', vi.vStart);
    out.push_back(formatLine(0, "V Burst:"));
    burstLines(out, vi.vBurst);
    transformLines(out, 'X', vi.xScale);
    transformLines(out, 'Y', vi.yScale);
    return out;
}

void drawTextLines(const std::vector<TextLine>& lines) {
    for (const TextLine& l : lines) {
        if (l.separator) {
            ImGui::Separator();
            continue;
        }
        const float indent = float(l.depth) * ImGui::GetStyle().IndentSpacing;
        // ImGui takes an indent of 0 as its default spacing, so calling `Indent` for depth 0 would
        // shift the line. Undoing the indent after each line lets the next one start from the same
        // margin.
        if (indent > 0) {
            ImGui::Indent(indent);
        }
        // Drawn unformatted, so a percent sign in the text is not read as a format.
        ImGui::TextUnformatted(l.text.c_str());
        if (indent > 0) {
            ImGui::Unindent(indent);
        }
    }
}

// Returns false, with the selection untouched, when the index is past the list, the kind is
// unknown or no call uses the load or tile.
bool selectWarning(DebuggerState& state, const Workload& w, uint32_t index) {
    if (index >= w.warnings.size()) {
        return false;
    }
    const WorkloadWarning& warning = w.warnings[index];
    // What this index counts depends on the kind: a load operation, a texture tile or, for kind 2,
    // a framebuffer pair.
    const uint32_t a = warning.indices[0];
    bool found = false;
    switch (warning.kind) {
    case 0: // a load operation: the last call in tree order whose loads include it
    case 1: // a texture tile: likewise by the call's tiles
        forEachCall(w, [&](const CallIndices& at, const DrawCall& call) {
            const uint32_t first = warning.kind == 0 ? call.loadIndex : call.tileIndex;
            const uint32_t count = warning.kind == 0 ? call.loadCount : call.tileCount;
            // Subtracting avoids the overflow `first + count` could have, and the first test keeps
            // the subtraction from wrapping. With `first` 10 and `count` 3, 12 matches (2 < 3), 13
            // does not, and 5 stops at the first test. A count of 0 matches nothing.
            if (a >= first && a - first < count) {
                state.selectedCall = at;
                found = true;
            }
        });
        if (found) {
            (warning.kind == 0 ? state.selectedLoadOperation : state.selectedTextureTile) = int32_t(a);
        }
        break;
    case 2:
        // This kind carries the call's place itself, so no search is needed. The load and tile are
        // reset to -1 so that none picked through an earlier warning stays selected with the new
        // call.
        state.selectedCall = CallIndices{a, warning.indices[1], warning.indices[2]};
        state.selectedLoadOperation = state.selectedTextureTile = -1;
        found = true;
        break;
    default:
        break;
    }
    // Merged with `|=`, so a failed selection does not cancel an opening requested earlier.
    state.openSelection |= found;
    return found;
}

void warningsSection(DebuggerState& state, const Workload& w) {
    if (w.warnings.empty() || !ImGui::CollapsingHeader("Warnings")) {
        return;
    }
    ImGui::Indent();
    for (uint32_t i = 0; i < w.warnings.size(); i++) {
        // The row number goes into the ID because ImGui derives IDs from labels, and two warnings
        // with the same message would otherwise clash.
        ImGui::PushID(int(i));
        if (ImGui::Selectable(w.warnings[i].message.c_str())) {
            selectWarning(state, w, i);
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

void listSections(const Workload& w) {
    const DrawData& dd = w.drawData;
    // Emptiness is tested before the header call, here and for the lists below, so a list without
    // records does not even show a header.
    if (!dd.fogRecords.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t n = 0; n < dd.fogRecords.size(); n++) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", n, dd.fogRecords[n].multiplier,
                        dd.fogRecords[n].offset);
        }
        ImGui::Unindent();
    }
    if (!dd.lightRecords.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t n = 0; n < dd.lightRecords.size(); n++) {
            const LightRecord& l = dd.lightRecords[n];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", n,
                        l.position.x, l.position.y, l.position.z, l.color.x, l.color.y, l.color.z,
                        l.colorCopy.x, l.colorCopy.y, l.colorCopy.z, l.kc, l.kl, l.kq);
        }
        ImGui::Unindent();
    }
    if (!dd.lookAtRecords.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t n = 0; n < dd.lookAtRecords.size(); n++) {
            const LookAtRecord& l = dd.lookAtRecords[n];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", n, l.x.x, l.x.y, l.x.z, l.y.x, l.y.y, l.y.z);
        }
        ImGui::Unindent();
    }
    // Pairs of words: the edited component (bit 0: depth) and its raw value.
    if (dd.screenPositionEdits.size() >= 2 && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        // Testing `n + 1` leaves out a last word without a partner: five words give the pairs at 0
        // and 2.
        for (size_t n = 0; n + 1 < dd.screenPositionEdits.size(); n += 2) {
            // The bits above the lowest hold the number shown: 7 prints "Modify Z" with #3, and 6
            // prints "Modify XY" with #3.
            const uint32_t word = dd.screenPositionEdits[n];
            ImGui::TextUnformatted((word & 1) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", word >> 1, dd.screenPositionEdits[n + 1]);
        }
        ImGui::Unindent();
    }
}

} // namespace RO64
