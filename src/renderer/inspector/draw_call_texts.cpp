/*
 * Turns the records of one frame into indented lines of text for a call tree. Each public function
 * builds a new vector from the records it is handed and returns it, so nothing is kept between
 * calls and they may run in any order. Numbers are printed through formatLine, formats and sizes
 * through their name functions, and small helpers append the blocks that several views share:
 * matrices, tile fields, corners and colours. Where a record refers to another by index, the index
 * is tested against the array first, and a bad one leaves lines out or prints 0.
 */
#include "renderer/inspector/draw_call_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/pixel_conversions.h"
#include "renderer/inspector/render_state_text.h"

namespace RO64 {

// Text past 511 characters is cut off, because vsnprintf stops at the buffer's size and keeps the
// last byte for the terminator. The arguments must match the format exactly, which is why callers
// cast 64-bit values to unsigned long long for %llu.
TextLine formatLine(uint32_t depth, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return TextLine{depth, text};
}

namespace {

// The third field marks the line as a divider; it carries no text and sits at depth 0.
TextLine separator() {
    return TextLine{0, {}, true};
}

// Appends one line per stored row, without transposing, so the text reads in the matrix's memory
// order.
void matrixLines(std::vector<TextLine>& out, uint32_t depth, const Matrix4& m) {
    for (const auto& row : m.m) {
        out.push_back(formatLine(depth, "%f %f %f %f", row[0], row[1], row[2], row[3]));
    }
}

// "0x%08X (POS ... EDIT ...)": a group id and its settings.
TextLine groupLine(uint32_t depth, const TransformGroup& g) {
    // The settings print in array order, so the labels in the format must follow the indices: s[0]
    // is POS, s[4] is PERSP and s[10] is ASPECT. The last number is a separate field, not part of
    // the array.
    const uint8_t* s = g.settings;
    return formatLine(
        depth,
        "0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u "
        "EDIT %u)",
        g.groupId, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], g.editable);
}

// Two lookups, each with its own bounds test: n selects an entry of the index list, and that entry
// selects the group. A null result means there is no group to show, and callers then leave their
// heading without a line under it. The pointer refers into dd's vector and must not outlive a
// change to it.
const TransformGroup* groupAt(const DrawData& dd, const std::vector<uint32_t>& indices, uint32_t n) {
    if (n >= indices.size() || indices[n] >= dd.transformGroups.size()) {
        return nullptr;
    }
    return &dd.transformGroups[indices[n]];
}

void imageLines(std::vector<TextLine>& out, uint32_t depth, uint32_t fmt, uint32_t siz) {
    out.push_back(TextLine{depth, "Color format: " + imageFormatName(fmt)});
    out.push_back(TextLine{depth, "Pixel size: " + pixelSizeName(siz)});
}

// Each coordinate prints raw and then divided by four, as it counts quarter texels: 6 prints as "6
// (1.50)". Block loads pass withLrt as false because their fourth field holds another quantity.
void cornerLines(std::vector<TextLine>& out, uint32_t depth, uint16_t uls, uint16_t ult, uint16_t lrs,
                 uint16_t lrt, bool withLrt = true) {
    out.push_back(formatLine(depth, "Upper left S %u (%0.2f)", uls, uls / 4.0f));
    out.push_back(formatLine(depth, "Upper left T %u (%0.2f)", ult, ult / 4.0f));
    out.push_back(formatLine(depth, "Lower right S %u (%0.2f)", lrs, lrs / 4.0f));
    if (withLrt) {
        out.push_back(formatLine(depth, "Lower right T %u (%0.2f)", lrt, lrt / 4.0f));
    }
}

// The addressing, masks, shifts and corners shared by load descriptors and tiles.
template <typename Tile> void tileFieldLines(std::vector<TextLine>& out, uint32_t depth, const Tile& t) {
    // Any type with these member names fits the template, which lets a load's tile and a call's
    // tile print identically although they are separate types. A line added here shows up in both
    // views.
    out.push_back(TextLine{depth, "Addressing S " + textureAddressingName(t.cms)});
    out.push_back(TextLine{depth, "Addressing T " + textureAddressingName(t.cmt)});
    out.push_back(formatLine(depth, "Mask S %u", t.masks));
    out.push_back(formatLine(depth, "Mask T %u", t.maskt));
    out.push_back(formatLine(depth, "Shift S %u", t.shifts));
    out.push_back(formatLine(depth, "Shift T %u", t.shiftt));
    cornerLines(out, depth, t.uls, t.ult, t.lrs, t.lrt);
    imageLines(out, depth, t.fmt, t.siz);
    out.push_back(formatLine(depth, "Line %u", t.line));
    out.push_back(formatLine(depth, "TMEM %u", t.tmem));
    out.push_back(formatLine(depth, "Palette %u", t.palette));
}

TextLine colorLine(const char* name, const std::array<float, 4>& c) {
    return formatLine(0, "%s: %f %f %f %f", name, c[0], c[1], c[2], c[3]);
}
// Repacks the components in x, y, z, w order so both colour types end in the same format string.
TextLine colorLine(const char* name, const Float4& c) {
    return colorLine(name, std::array<float, 4>{c.x, c.y, c.z, c.w});
}

} // namespace

std::string drawAttributeName(uint32_t attribute) {
    // The position in the table is the bit number, so an entry can't be added or removed without
    // shifting the names after it. Bit 7 gives "Combine" and bit 26, the last entry, gives
    // "Extended".
    static constexpr const char* kNames[] = {
        "Zero",     "UID",       "Tris",       "Unknown", "Unknown",      "Scissor",   "Unknown",
        "Combine",  "Texture",   "OtherMode",  "Unknown", "GeometryMode", "PrimColor", "EnvColor",
        "FogColor", "FillColor", "BlendColor", "Unknown", "Lights",       "Unknown",   "Unknown",
        "Unknown",  "Unknown",   "Unknown",    "Unknown", "Unknown",      "Extended"};
    // Bits beyond the table, such as 27, get the same name as the unnamed ones inside it.
    return attribute < std::size(kNames) ? kNames[attribute] : "Unknown";
}

std::vector<TextLine> pairInformationLines(const FramebufferPair& pair) {
    std::vector<TextLine> out;
    out.push_back(formatLine(0, "Display List Address: 0x%08X", pair.displayListAddress));
    out.push_back(
        formatLine(0, "Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCount)));
    out.push_back(TextLine{0, std::string("Flush Reason: ") + flushReasonMessage(pair.flushReason)});
    out.push_back(separator());
    const uint32_t color = pair.colorImage.address;
    out.push_back(formatLine(0, "Color:"));
    // The address is given in decimal as well as hex, so it can be matched against either
    // notation.
    out.push_back(formatLine(1, "Address: %u / 0x%X", color, color));
    imageLines(out, 1, pair.colorImage.fmt, pair.colorImage.siz);
    out.push_back(formatLine(1, "Width: %u", pair.colorImage.width));
    const uint32_t depth = pair.depthImageAddress;
    out.push_back(formatLine(0, "Depth:"));
    out.push_back(formatLine(1, "Address: %u / 0x%X", depth, depth));
    out.push_back(formatLine(1, "Read: %d", int(pair.depthRead)));
    out.push_back(formatLine(1, "Write: %d", int(pair.depthWrite)));
    const FixedPointRect& c = pair.drawColorRect;
    const FixedPointRect& d = pair.drawDepthRect;
    // Both areas print their stored integers, in quarter pixels and without an emptiness test, so
    // these lines appear even for a pair that drew nothing.
    out.push_back(formatLine(0, "Draw Color Area: %d %d %d %d", c.left, c.top, c.right, c.bottom));
    out.push_back(formatLine(0, "Draw Depth Area: %d %d %d %d", d.left, d.top, d.right, d.bottom));
    out.push_back(separator());
    return out;
}

std::vector<TextLine> projectionLines(const Workload& w, const Projection& projection) {
    std::vector<TextLine> out;
    const DrawData& dd = w.drawData;
    const uint32_t t = projection.transformIndex;
    // One index serves five parallel arrays, and each is tested because their lengths are not
    // assumed equal. If any is too short the whole text is dropped, so the reads below need no
    // further checks. The group list is not among them, as groupAt does its own test.
    if (!projection.isTriangles() || t >= dd.viewports.size() || t >= dd.clipRatios.size() ||
        t >= dd.viewMatrices.size() || t >= dd.projectionMatrices.size() ||
        t >= dd.viewProjectionMatrices.size()) {
        return out;
    }
    const ViewportRecord& vp = dd.viewports[t];
    const int16_t* clip = dd.clipRatios[t].v;
    // The viewport's rectangle in quarter pixels: where the clip ratios put its edges.
    const auto edge = [&](int axis, int ratio) {
        return int32_t(std::lround((vp.translate[axis] - clip[ratio] * vp.scale[axis]) * 4.0f));
    };
    // Ratios 0 and 1 give one corner, 2 and 3 the opposite one. With a translate of 160, a scale
    // of 160 and ratios of 1 and -1 on the x axis, the edges are (160 - 160) * 4 = 0 and (160 +
    // 160) * 4 = 1280.
    const int32_t x1 = edge(0, 0), y1 = edge(1, 1), x2 = edge(0, 2), y2 = edge(1, 3);
    out.push_back(separator());
    out.push_back(formatLine(0, "Viewport Scale: %f %f %f", vp.scale[0], vp.scale[1], vp.scale[2]));
    out.push_back(
        formatLine(0, "Viewport Translate: %f %f %f", vp.translate[0], vp.translate[1], vp.translate[2]));
    out.push_back(formatLine(0, "Viewport Clip Ratios: %d %d %d %d", clip[0], clip[1], clip[2], clip[3]));
    // The sign of a ratio or of the scale decides which edge is the smaller, so the pairs are
    // sorted here to print left, top, right, bottom.
    out.push_back(formatLine(0, "Viewport Rect: %d %d %d %d", std::min(x1, x2), std::min(y1, y2),
                             std::max(x1, x2), std::max(y1, y2)));
    out.push_back(separator());
    out.push_back(formatLine(0, "Matrix group:"));
    if (const TransformGroup* g = groupAt(dd, dd.projectionGroupIndices, t)) {
        out.push_back(groupLine(1, *g));
    }
    // Holds pointers into the workload to avoid copying the matrices; they are used only within
    // this call.
    const std::pair<const char*, const Matrix4*> matrices[] = {
        {"View (estimate):", &dd.viewMatrices[t]},
        {"Projection (estimate):", &dd.projectionMatrices[t]},
        {"Merged projection (RSP):", &dd.viewProjectionMatrices[t]}};
    for (const auto& [name, matrix] : matrices) {
        out.push_back(formatLine(0, "%s", name));
        matrixLines(out, 1, *matrix);
        out.push_back(separator());
    }
    out.push_back(separator());
    return out;
}

std::vector<TextLine> callHeaderLines(const Projection& projection, const DrawCall& call) {
    std::vector<TextLine> out;
    if (call.changedAttributes != 0) {
        out.push_back(formatLine(0, "Draw Attributes Changed"));
        // Tests the mask from the lowest bit up, so names appear in bit order. A mask of 0x280 has
        // bits 7 and 9 set and lists "Combine" and "OtherMode".
        for (uint32_t bit = 0; bit <= 27; bit++) {
            if ((call.changedAttributes >> bit) & 1) {
                out.push_back(TextLine{1, drawAttributeName(bit)});
            }
        }
    }
    // Only this kind has a rectangle and steps to show. Raw triangles match neither this test nor
    // isTriangles, so their header ends with the triangle count.
    if (projection.type == ProjectionType::Rectangle) {
        const FixedPointRect& r = call.rect;
        out.push_back(separator());
        out.push_back(formatLine(0, "Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.left, r.top, r.right,
                                 r.bottom, r.left / 4.0f, r.top / 4.0f, r.right / 4.0f, r.bottom / 4.0f));
        // The whole number shows the low 16 bits of the step as unsigned, and the bracketed one is
        // the step divided by 1024: 512 prints as "512 (0.500000)".
        out.push_back(
            formatLine(0, "Dsdx: %u (%0.6f)", uint32_t(uint16_t(call.rectDsdx)), call.rectDsdx / 1024.0f));
        out.push_back(
            formatLine(0, "Dtdy: %u (%0.6f)", uint32_t(uint16_t(call.rectDtdy)), call.rectDtdy / 1024.0f));
    }
    out.push_back(separator());
    out.push_back(formatLine(0, "Triangle count: %u", call.triangleCount));
    if (projection.isTriangles()) {
        out.push_back(formatLine(0, "Face Indices Start: %u", call.triangleFaceIndexStart));
    }
    return out;
}

std::vector<TextLine> vertexContentLines(const Workload& w, const Projection& projection,
                                         const DrawCall& call) {
    std::vector<TextLine> out;
    const DrawData& dd = w.drawData;
    // The 64-bit factor keeps the product and the loop bounds below from wrapping at 32 bits,
    // whatever triangle count was recorded.
    const uint64_t corners = 3ull * call.triangleCount;
    if (!projection.isTriangles()) {
        // These vertices are stored corner by corner, so k addresses the three arrays directly and
        // no face index is looked up.
        for (uint64_t k = call.rectFaceIndexStart; k < call.rectFaceIndexStart + corners; k++) {
            // k only grows, so once it passes the end of one array no later corner can be complete
            // and the loop can stop.
            if (k >= dd.rectPositions.size() || k >= dd.rectTexcoords.size() || k >= dd.rectColors.size()) {
                break;
            }
            const Float4& p = dd.rectPositions[k];
            const Float4& tc = dd.rectTexcoords[k];
            const Float4& c = dd.rectColors[k];
            out.push_back(
                formatLine(0, "#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f",
                           uint32_t(k), p.x, p.y, p.z, p.w, tc.x, tc.y, c.x, c.y, c.z, c.w));
        }
        return out;
    }
    // The shortest of the per-vertex arrays sets the limit, so a single comparison per corner
    // covers every array read below. An array added to the printed line must be added here too.
    const size_t vertices = std::min(
        {dd.positions.size(), dd.texcoords.size(), dd.colors.size(), dd.projectionIndices.size(),
         dd.transformIndices.size(), dd.fogIndices.size(), dd.lightIndices.size(), dd.lightCounts.size(),
         dd.texGenWords.size(), dd.clipPositions.size(), dd.screenPositions.size()});
    for (uint64_t k = call.triangleFaceIndexStart; k < call.triangleFaceIndexStart + corners; k++) {
        // Stops at the first corner whose index is missing or names an incomplete vertex; the
        // corners listed before it stay in the result.
        if (k >= dd.faceIndices.size() || dd.faceIndices[k] >= vertices) {
            break;
        }
        // k counts corners and v names the vertex, so a vertex shared by two triangles is listed
        // once for each corner that uses it.
        const uint32_t v = dd.faceIndices[k];
        const Float3& p = dd.positions[v];
        const Float2& tc = dd.texcoords[v];
        const uint32_t c = dd.colors[v];
        const Float4& tf = dd.clipPositions[v];
        const Float4& scr = dd.screenPositions[v];
        // The packed colour is split from the lowest byte up: 0x80FF0040 prints as 64 0 255 128.
        // LOOKAT leaves out the low two bits of its word, so 13 prints as 3.
        out.push_back(formatLine(
            0,
            "#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD "
            "%u FOG %u LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
            uint32_t(k), v, p.x, p.y, p.z, tc.x, tc.y, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24,
            dd.projectionIndices[v], dd.transformIndices[v], dd.fogIndices[v], dd.lightIndices[v],
            dd.lightCounts[v], uint32_t(dd.texGenWords[v] >> 2), tf.x, tf.y, tf.z, tf.w, scr.x, scr.y,
            scr.z));
    }
    return out;
}

std::vector<TextLine> modelMatrixLines(const Workload& w, const DrawCall& call) {
    std::vector<TextLine> out;
    const DrawData& dd = w.drawData;
    // A call that uses a single matrix has equal indices, and the same matrix then prints under
    // both names.
    const std::pair<const char*, uint32_t> ends[] = {{"Min", call.minTransformIndex},
                                                     {"Max", call.maxTransformIndex}};
    for (const auto& [name, n] : ends) {
        // Only the matrix itself is required. A bad index skips this end but still lets the other
        // one print.
        if (n >= dd.worldTransforms.size()) {
            continue;
        }
        // The address arrays may be shorter than the transforms; a missing entry prints as
        // 0x00000000 and the matrix still follows.
        const uint32_t segmented =
            n < dd.transformSegmentedAddresses.size() ? dd.transformSegmentedAddresses[n] : 0;
        const uint32_t physical = n < dd.transformAddresses.size() ? dd.transformAddresses[n] : 0;
        out.push_back(formatLine(0, "%s matrix segmented address: 0x%08X", name, segmented));
        out.push_back(formatLine(0, "%s matrix physical address: 0x%08X", name, physical));
        out.push_back(formatLine(0, "%s matrix group:", name));
        if (const TransformGroup* g = groupAt(dd, dd.transformGroupIndices, n)) {
            out.push_back(groupLine(1, *g));
        }
        out.push_back(formatLine(0, "%s matrix:", name));
        matrixLines(out, 1, dd.worldTransforms[n]);
    }
    return out;
}

std::vector<TextLine> loadOperationLines(const LoadOperation& load) {
    std::vector<TextLine> out;
    const ImageDescriptor& image = load.textureImage;
    out.push_back(formatLine(0, "Texture"));
    out.push_back(formatLine(1, "Address: 0x%08X", image.address));
    imageLines(out, 1, image.fmt, image.siz);
    out.push_back(formatLine(1, "Width: %u", image.width));
    out.push_back(formatLine(0, "Tile"));
    tileFieldLines(out, 1, load.tile);
    out.push_back(formatLine(0, "Operation"));
    static constexpr const char* kTypes[] = {"Tile", "Block", "TLUT"};
    const uint32_t type = uint32_t(load.type);
    // The type's numeric value indexes the table, so the names must keep the order of LoadType.
    // The bound covers a recorded value outside the table.
    out.push_back(formatLine(1, "Type: %s", type < 3 ? kTypes[type] : "Unknown"));
    out.push_back(formatLine(1, "Tile #%u", load.tileDescriptorIndex));
    // For a block load the lrt field carries DXT instead of a coordinate, so it is kept out of the
    // corner lines and printed raw, without the division by four.
    if (load.type == LoadType::Block) {
        cornerLines(out, 1, load.uls, load.ult, load.lrs, 0, false);
        out.push_back(formatLine(1, "DXT %u", load.lrt));
    } else {
        cornerLines(out, 1, load.uls, load.ult, load.lrs, load.lrt);
    }
    return out;
}

std::vector<TextLine> textureTileLines(const DrawCallTile& tile) {
    std::vector<TextLine> out;
    tileFieldLines(out, 0, tile);
    out.push_back(formatLine(0, "Sample Width %u", tile.sampleWidth));
    out.push_back(formatLine(0, "Sample Height %u", tile.sampleHeight));
    // The texture coordinates the call's vertices reached; a tile no vertex reached on an axis has none.
    const FixedPointRect& reached = tile.sampledArea;
    // Without this test an axis no vertex reached would show the empty rectangle's bounds as if
    // they were coordinates.
    if (!reached.isNull()) {
        out.push_back(formatLine(0, "Min Texcoord: %d %d", reached.left, reached.top));
        out.push_back(formatLine(0, "Max Texcoord: %d %d", reached.right, reached.bottom));
    }
    return out;
}

// The pair is needed only for its colour image's pixel size, which decides how the fill colour is
// read.
std::vector<TextLine> callColorLines(const FramebufferPair& pair, const DrawCall& call) {
    std::vector<TextLine> out;
    const RDPParams& p = call.rdpParams;
    out.push_back(colorLine("Prim color", p.primColor));
    out.push_back(formatLine(0, "Prim LOD (Frac/Min): %f %f", p.primLOD.x, p.primLOD.y));
    out.push_back(formatLine(0, "Prim depth (Z/DZ): %f %f", p.primDepth.x, p.primDepth.y));
    out.push_back(colorLine("Env color", p.envColor));
    out.push_back(colorLine("Fog color", p.fogColor));
    // The fill colour is as wide as the colour image's pixels.
    out.push_back(colorLine("Fill color", pair.colorImage.siz == 3
                                              ? rgba8ToFloat4(call.fillColor)
                                              : rgba5551ToFloat4(call.fillColor & 0xFFFF)));
    out.push_back(colorLine("Blend color", p.blendColor));
    const float* k = p.convertK;
    // The casts drop any fraction, so these six print as whole numbers.
    out.push_back(formatLine(0, "Convert K: %d %d %d %d %d %d", int(k[0]), int(k[1]), int(k[2]), int(k[3]),
                             int(k[4]), int(k[5])));
    out.push_back(formatLine(0, "Key center: %f %f %f", p.keyCenter.x, p.keyCenter.y, p.keyCenter.z));
    out.push_back(formatLine(0, "Key scale: %f %f %f", p.keyScale.x, p.keyScale.y, p.keyScale.z));
    const FixedPointRect& s = call.scissorRect;
    out.push_back(formatLine(0, "Scissor: %d %d %d %d", s.left, s.top, s.right, s.bottom));
    out.push_back(formatLine(0, "Scissor Mode: %u", call.scissorMode));
    return out;
}

} // namespace RO64
