/*
 * Measures how far interpolated world matrices leave the path from their previous to their current
 * matrix, and writes the findings as text lines and binary dumps. audit_world_row runs per world
 * and stores a baseline matrix in the frame record; audit_vertices_and_faces and write_world_dump
 * read that record, so the rows of a frame have to come first. audit_frame_line prints the
 * counters the rows have gathered and flushes the file. The sink's mutex guards its file, line
 * counts and dump count, while the frame record is changed without a lock and belongs to one
 * caller at a time.
 */
#include "renderer/workload/interpolation/world_lerp_audit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/diagnostic_files.h"

namespace RO64 {

namespace {

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float length(V3 a) {
    return std::sqrt(dot(a, a));
}

// Matrix4 transforms row vectors here, and the result is divided by w. A w within 1e-12 of zero is
// replaced by 1, which avoids a division by zero.
V3 projectPoint(float x, float y, float z, const Matrix4& m) {
    const Float4 r = transformPoint(Float4{x, y, z, 1.0f}, m);
    const float w = std::fabs(r.w) > 1e-12f ? r.w : 1.0f;
    return {r.x / w, r.y / w, r.z / w};
}

// The distance of `l` from the chord p..c, at its nearest point clamped to the chord.
float offChord(V3 p, V3 c, V3 l) {
    const V3 chord = c - p;
    const float c2 = dot(chord, chord);
    // With p=(0,0,0), c=(10,0,0) and l=(14,3,0), h is 140/100 = 1.4, is clamped to 1, and the
    // distance is measured from c: 5. A chord with almost no length gives h = 0, so the distance
    // is then taken from p.
    float h = c2 > 1e-12f ? dot(l - p, chord) / c2 : 0.0f;
    h = std::clamp(h, 0.0f, 1.0f);
    return length(l - (p + chord * h));
}

} // namespace

WorldLerpAudit::WorldLerpAudit(const Config& config) {
    if (!config.path.empty()) {
        // Mode "w" empties an existing file. When opening fails, file_ stays null and the
        // functions below still count but write no lines.
        file_ = std::fopen(config.path.c_str(), "w");
    }
    // The dump folder is taken over only with an open audit file. Without one it stays empty, and
    // write_world_dump returns at its first test.
    if (file_ != nullptr) {
        dumpFolder = config.dumpFolder;
    }
    dumpLimit = config.dumpLimit;
}

WorldLerpAudit::~WorldLerpAudit() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

WorldLerpAudit::Config WorldLerpAudit::environmentConfig() {
    Config c;
    // Each variable is tested for null first, since a std::string must not be assigned a null
    // pointer.
    if (const char* path = std::getenv("VELTO_DIAG_P09_WORLD_LERP_AUDIT"); path != nullptr) {
        c.path = path;
    }
    if (const char* folder = std::getenv("VELTO_DIAG_P09_WORLD_LERP_DUMP"); folder != nullptr) {
        c.dumpFolder = folder;
    }
    // An unset or empty value keeps the default limit. Text without leading digits makes strtoul
    // return 0, and a limit of 0 allows no dump at all.
    if (const char* limit = std::getenv("VELTO_DIAG_P09_WORLD_LERP_DUMP_MAX"); limit != nullptr && limit[0]) {
        c.dumpLimit = uint32_t(std::strtoul(limit, nullptr, 10));
    }
    return c;
}

WorldLerpAudit& worldLerpAudit() {
    // The static is built once even when several threads call first, and its destructor closes the
    // file at normal process exit.
    static WorldLerpAudit audit(WorldLerpAudit::environmentConfig());
    return audit;
}

std::string print_matrix_field(const char* name, const Matrix4& m) {
    std::string s = std::string(" ") + name + "=";
    char value[32];
    for (int i = 0; i < 16; i++) {
        // i / 4 is the row and i % 4 the column, so i = 6 prints m[1][2]. Six significant digits
        // with sign, exponent and comma fit well within the 32 bytes.
        std::snprintf(value, sizeof(value), "%s%.6g", i == 0 ? "" : ",", double(m.m[i / 4][i % 4]));
        s += value;
    }
    return s;
}

// Updates the counters and the baseline on every call, even with no file open, but writes a ROW
// line only for a world that overshoots, whose previous decomposition does not recompose to its
// matrix, or whose translation is held while it moves. `frame` is changed outside the mutex.
void audit_world_row(WorldLerpAudit& audit, WorldLerpAuditFrame& frame, uint64_t workloadId, uint32_t world,
                     uint32_t previousWorld, uint32_t group, float wp, float wc,
                     const Matrix4& previousMatrix, const Matrix4& currentMatrix,
                     const TransformPairState& pair, const Matrix4& resultMatrix, bool elementwise) {
    frame.mapped++;
    Matrix4 baseline;
    // The baseline interpolates the pair at the same weight wc as the audited result, so the later
    // passes can set the two side by side.
    interpolate_transform_pair(pair, baseline, wc, previousMatrix, currentMatrix, 1);
    // Worlds may arrive in any order and with gaps. A first call for world 5 grows both lists to
    // six entries and marks only entry 5; baselineOf relies on the zeros in the others.
    if (frame.baseline.size() <= world) {
        frame.baseline.resize(world + 1);
        frame.hasBaseline.resize(world + 1, 0);
    }
    frame.baseline[world] = baseline;
    frame.hasBaseline[world] = 1;
    if (pair.lerpTranslation == 0) {
        frame.transHeld++;
    }
    // Row 3 of a matrix holds its translation.
    const V3 tp{previousMatrix.m[3][0], previousMatrix.m[3][1], previousMatrix.m[3][2]};
    const V3 tc{currentMatrix.m[3][0], currentMatrix.m[3][1], currentMatrix.m[3][2]};
    const float dT = length(tc - tp);
    // transHeld counts every pair that does not interpolate its translation. This one counts only
    // those whose translation differs by more than one unit, where holding it can be seen.
    if (dT > 1.0f && pair.lerpTranslation == 0) {
        frame.transHeldMoving++;
    }
    // The origin responds to translation but not to rotation, scale or skew. The three points 64
    // units along the axes make those visible as well.
    static const float probes[4][3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {0, 0, 64}};
    float over = 0, ewdev = 0, spread = 0;
    for (const auto& q : probes) {
        const V3 p = projectPoint(q[0], q[1], q[2], previousMatrix);
        const V3 c = projectPoint(q[0], q[1], q[2], currentMatrix);
        const V3 l = projectPoint(q[0], q[1], q[2], resultMatrix);
        over = std::max(over, offChord(p, c, l));
        // offChord ignores the pace along the chord, this value does not. With p at 0, c at 10, wc
        // = 0.5 and l at 8, `over` is 0 but `ewdev` is 3.
        ewdev = std::max(ewdev, length(l - (p + (c - p) * wc)));
        spread = std::max(spread, length(c - p));
    }
    // The low bit of currentSlot selects the current decomposition and the other entry is the
    // previous one: slot 1 gives cur = decomposed[1] and prev = decomposed[0].
    const DecomposedTransform& cur = pair.decomposed[pair.currentSlot & 1];
    const DecomposedTransform& prev = pair.decomposed[(pair.currentSlot & 1) ^ 1];
    // -1 in a row means not measured. It lies below the 0.05 threshold, so an unmeasured pair does
    // not count as a mismatch.
    float prevErr = -1, curErr = -1;
    if (prev.valid && cur.valid && pair.decompose) {
        prevErr = matrixDifference(
            composeTransform(prev.rotation, prev.scale, prev.skew, prev.translation, prev.perspective),
            previousMatrix);
        curErr = matrixDifference(
            composeTransform(cur.rotation, cur.scale, cur.skew, cur.translation, cur.perspective),
            currentMatrix);
        // Only the previous side counts as a mismatch or causes a row; curErr is just printed.
        if (prevErr > 0.05f) {
            frame.decompMismatch++;
        }
    }
    if (pair.decompose && (!prev.valid || !cur.valid)) {
        frame.invalidDecomp++;
    }
    bool write = false;
    // The tolerance is half the largest probe movement, but at least 2 units: a spread of 10
    // allows 5, a spread of 1 still allows 2. The floor keeps nearly still worlds from being
    // reported for tiny deviations.
    if (over > std::max(0.5f * spread, 2.0f)) {
        frame.overshoot++;
        write = true;
    } else {
        write = prevErr > 0.05f || (dT > 1.0f && pair.lerpTranslation == 0);
    }
    if (!write) {
        return;
    }
    char line[1024];
    std::snprintf(line, sizeof(line),
                  "ROW wl=%llu t=%u prev=%u grp=%u wp=%.4f wc=%.4f ew=%d lerpT=%d lerpR=%d lerpS=%d lerpK=%d "
                  "lerpP=%d dec=%d valid=%d%d flip=%d%d dT=%.4f spread=%.4f over=%.4f ewdev=%.4f "
                  "vel=%.4f,%.4f,%.4f angVel=%.5f scaleP=%.5f,%.5f,%.5f scaleC=%.5f,%.5f,%.5f "
                  "skewP=%.5f,%.5f,%.5f skewC=%.5f,%.5f,%.5f prevErr=%.5f curErr=%.5f",
                  (unsigned long long)workloadId, world, previousWorld, group, double(wp), double(wc),
                  elementwise ? 1 : 0, pair.lerpTranslation, pair.lerpRotation, pair.lerpScale, pair.lerpSkew,
                  pair.lerpPerspective, pair.decompose, prev.valid ? 1 : 0, cur.valid ? 1 : 0,
                  prev.flipped ? 1 : 0, cur.flipped ? 1 : 0, double(dT), double(spread), double(over),
                  double(ewdev), double(pair.lastTranslationDelta.x), double(pair.lastTranslationDelta.y),
                  double(pair.lastTranslationDelta.z), double(pair.rotationAngle), double(prev.scale.x),
                  double(prev.scale.y), double(prev.scale.z), double(cur.scale.x), double(cur.scale.y),
                  double(cur.scale.z), double(prev.skew.x), double(prev.skew.y), double(prev.skew.z),
                  double(cur.skew.x), double(cur.skew.y), double(cur.skew.z), double(prevErr),
                  double(curErr));
    // The text is put together before the lock is taken, so other threads wait only for the count
    // and the write.
    const std::string text = line + print_matrix_field("PREV", previousMatrix) +
                             print_matrix_field("CUR", currentMatrix) +
                             print_matrix_field("LERP", resultMatrix) + "\n";
    std::lock_guard lock(audit.mutex);
    // The count starts at 0, so 400000 rows are written before this stops them. Counters and
    // baselines go on after that.
    if (audit.file_ != nullptr && audit.rowLines <= 399999) {
        audit.rowLines++;
        std::fputs(text.c_str(), audit.file_);
    }
}

namespace {

// A world without a stored baseline falls back to its final matrix and so shows no difference
// between the two. The caller must keep `world` below the number of interpolated transforms.
const Matrix4& baselineOf(const WorldLerpAuditFrame& frame, const WorldLerpArrays& a, size_t world) {
    if (world < frame.hasBaseline.size() && frame.hasBaseline[world] == 1) {
        return frame.baseline[world];
    }
    return a.interpolatedWorldTransforms[world];
}

// A world past the list gets 0, which reads as not mapped.
uint8_t stateOf(const WorldLerpAuditFrame& frame, size_t world) {
    return world < frame.worldState.size() ? frame.worldState[world] : 0;
}

} // namespace

// Checks the faces first, then the vertices, using the previous, current, baseline and final place
// of each point. worldTransformPairs is interleaved: world 3 has its previous matrix at 6 and its
// current one at 7. Lists too short for that return 0 and write no line, not even a summary. The
// result counts baseline stretches, so it can be above zero when the final matrices stretch
// nothing.
uint32_t audit_vertices_and_faces(WorldLerpAudit& audit, WorldLerpAuditFrame& frame, uint64_t workloadId,
                                  float wc, const WorldLerpWorkload& workload) {
    const DrawData& d = *workload.data;
    const WorldLerpArrays& a = *workload.arrays;
    const size_t n = a.interpolatedWorldTransforms.size();
    if (n == 0 || a.worldTransformPairs.size() < 2 * n) {
        return 0;
    }
    const size_t vertices = d.transformIndices.size();
    auto at = [&](uint32_t v, const Matrix4& m) {
        const Float3& l = d.positions[v];
        return projectPoint(l.x, l.y, l.z, m);
    };
    uint32_t faces = 0, cross = 0, crossStretched = 0, intraStretched = 0, baselineCrossStretched = 0,
             baselineIntraStretched = 0, triWritten = 0;
    float worstCross = 0, worstIntra = 0, baselineWorstCross = 0;
    // VOVER lines and both summaries collect here and go out in one write at the end. TRI lines
    // are written as they are found, so they come before them in the file, and lines of other
    // threads may fall between.
    std::string lines;
    char buffer[512];
    // Trailing indices that do not make a whole face are ignored: 8 indices give 2 faces.
    for (size_t f = 0; f + 3 <= d.faceIndices.size(); f += 3) {
        uint32_t v[3], w[3];
        bool usable = true;
        for (int c = 0; c < 3 && usable; c++) {
            v[c] = d.faceIndices[f + c];
            // The order matters: the vertex number is checked against the list before
            // transformIndices is read with it. A face that fails at any corner is skipped and not
            // counted in `faces`.
            usable = v[c] < vertices && v[c] < d.positions.size() && d.transformIndices[v[c]] < n;
            w[c] = usable ? d.transformIndices[v[c]] : 0;
        }
        if (!usable) {
            continue;
        }
        V3 p[3], c[3], b[3], fi[3];
        for (int k = 0; k < 3; k++) {
            p[k] = at(v[k], a.worldTransformPairs[2 * w[k]]);
            c[k] = at(v[k], a.worldTransformPairs[2 * w[k] + 1]);
            b[k] = at(v[k], baselineOf(frame, a, w[k]));
            fi[k] = at(v[k], a.interpolatedWorldTransforms[w[k]]);
        }
        static const int sides[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        float baselineRatio = 0, finalRatio = 0;
        int edge = 0;
        for (int e = 0; e < 3; e++) {
            const int i = sides[e][0], j = sides[e][1];
            // The reference is the longer of the edge's previous and current lengths, so an edge
            // that really grows between the two is not called stretched. The floor of 0.001 keeps
            // the ratios below finite for edges with no length.
            const float r = std::max({length(p[i] - p[j]), length(c[i] - c[j]), 0.001f});
            const float db = length(b[i] - b[j]), df = length(fi[i] - fi[j]);
            // An edge must exceed both limits. With r = 4, a length of 6.5 is 1.625 times as long
            // but only 2.5 units longer and does not count; a length of 8 does, with ratio 2.
            // Below r = 6 the 3 units decide, above it the factor.
            if (db > 1.5f * r && db - r > 3.0f) {
                baselineRatio = std::max(baselineRatio, db / r);
            }
            if (df > 1.5f * r && df - r > 3.0f && df / r > finalRatio) {
                finalRatio = df / r;
                edge = e;
            }
        }
        // False only when all three corners use the same world.
        const bool isCross = !(w[0] == w[1] && w[1] == w[2]);
        faces++;
        cross += isCross;
        if (baselineRatio > 0) {
            if (isCross) {
                baselineCrossStretched++;
                baselineWorstCross = std::max(baselineWorstCross, baselineRatio);
            } else {
                baselineIntraStretched++;
            }
        }
        if (finalRatio > 0) {
            if (isCross) {
                crossStretched++;
                worstCross = std::max(worstCross, finalRatio);
            } else {
                intraStretched++;
                worstIntra = std::max(worstIntra, finalRatio);
            }
            // Details are kept for the first six stretched faces of a call in index order, not the
            // worst six. The totals in TRISUM cover them all.
            if (triWritten < 6) {
                triWritten++;
                std::snprintf(buffer, sizeof(buffer),
                              "TRI wl=%llu wc=%.4f face=%zu cross=%d ratio=%.3f edge=%d",
                              (unsigned long long)workloadId, double(wc), f / 3, isCross ? 1 : 0,
                              double(finalRatio), edge);
                std::string line = buffer;
                for (int k = 0; k < 3; k++) {
                    // The shifts below follow the WorldGuardState bits: a state of 7 prints map=1
                    // lerpT=1 forcedT=1 guardE=0. kStateHeldIsolated is not printed.
                    const uint8_t s = stateOf(frame, w[k]);
                    const Float3& l = d.positions[v[k]];
                    std::snprintf(buffer, sizeof(buffer),
                                  " v%d[w=%u map=%d lerpT=%d forcedT=%d guardE=%d local=%.3f,%.3f,%.3f "
                                  "P=%.3f,%.3f,%.3f C=%.3f,%.3f,%.3f L=%.3f,%.3f,%.3f]",
                                  k, w[k], s & 1, (s >> 1) & 1, (s >> 2) & 1, (s >> 3) & 1, double(l.x),
                                  double(l.y), double(l.z), double(p[k].x), double(p[k].y), double(p[k].z),
                                  double(c[k].x), double(c[k].y), double(c[k].z), double(fi[k].x),
                                  double(fi[k].y), double(fi[k].z));
                    line += buffer;
                }
                line += "\n";
                std::lock_guard lock(audit.mutex);
                if (audit.file_ != nullptr && audit.triLines <= 199999) {
                    audit.triLines++;
                    std::fputs(line.c_str(), audit.file_);
                }
            }
        }
    }
    uint32_t overshoot = 0, overshootHeld = 0, voverWritten = 0;
    float worstOff = 0;
    for (uint32_t v = 0; v < vertices && v < d.positions.size(); v++) {
        const uint32_t w = d.transformIndices[v];
        // Only worlds marked as mapped are measured, so an empty worldState list leaves this pass
        // with nothing to report.
        if (w >= n || (stateOf(frame, w) & kStateMapped) == 0) {
            continue;
        }
        const V3 p = at(v, a.worldTransformPairs[2 * w]);
        const V3 c = at(v, a.worldTransformPairs[2 * w + 1]);
        const V3 l = at(v, a.interpolatedWorldTransforms[w]);
        const float chord = length(c - p);
        const float off = offChord(p, c, l);
        // The allowance is a sum here, unlike the larger-of rule for rows: a vertex that moves 10
        // units may be 8 off its chord, one that stands still may be 3 off.
        if (off > 0.5f * chord + 3.0f) {
            overshoot++;
            const uint8_t s = stateOf(frame, w);
            // Adds one when the world's translating bit is clear, which separates overshoots under
            // a held translation from the rest.
            overshootHeld += (s & kStateTranslating) == 0;
            worstOff = std::max(worstOff, off);
            if (voverWritten < 4) {
                voverWritten++;
                const Float3& q = d.positions[v];
                std::snprintf(
                    buffer, sizeof(buffer),
                    "VOVER wl=%llu wc=%.4f v=%u w=%u lerpT=%d forcedT=%d guardE=%d chord=%.3f off=%.3f "
                    "local=%.3f,%.3f,%.3f P=%.3f,%.3f,%.3f C=%.3f,%.3f,%.3f L=%.3f,%.3f,%.3f\n",
                    (unsigned long long)workloadId, double(wc), v, w, (s >> 1) & 1, (s >> 2) & 1,
                    (s >> 3) & 1, double(chord), double(off), double(q.x), double(q.y), double(q.z),
                    double(p.x), double(p.y), double(p.z), double(c.x), double(c.y), double(c.z), double(l.x),
                    double(l.y), double(l.z));
                lines += buffer;
            }
        }
    }
    // Both summaries are written on each call that gets this far, zeros included, and do not count
    // toward the line limits.
    std::snprintf(
        buffer, sizeof(buffer),
        "VOVERSUM wl=%llu wc=%.4f vertices=%u overshoot=%u overshootHeldTranslation=%u worstOff=%.3f\n",
        (unsigned long long)workloadId, double(wc), uint32_t(vertices), overshoot, overshootHeld,
        double(worstOff));
    lines += buffer;
    std::snprintf(
        buffer, sizeof(buffer),
        "TRISUM wl=%llu wc=%.4f faces=%u cross=%u crossStretched=%u intraStretched=%u worstCross=%.3f "
        "worstIntra=%.3f baselineCrossStretched=%u baselineIntraStretched=%u baselineWorstCross=%.3f "
        "coherenceForced=%u guardElementwise=%u guardMicros=%u\n",
        (unsigned long long)workloadId, double(wc), faces, cross, crossStretched, intraStretched,
        double(worstCross), double(worstIntra), baselineCrossStretched, baselineIntraStretched,
        double(baselineWorstCross), frame.coherenceForced, frame.guardElementwise, frame.guardMicros);
    lines += buffer;
    std::lock_guard lock(audit.mutex);
    if (audit.file_ != nullptr) {
        std::fputs(lines.c_str(), audit.file_);
    }
    return baselineCrossStretched;
}

// Builds the whole dump in memory and hands it over in one call. An empty folder, unusable lists
// or a used-up limit return false silently; a path that is too long or a failed write is reported
// through `error`.
bool write_world_dump(WorldLerpAudit& audit, const WorldLerpAuditFrame& frame, uint64_t workloadId, float wc,
                      const WorldLerpWorkload& workload, std::string* error) {
    const DrawData& d = *workload.data;
    const WorldLerpArrays& a = *workload.arrays;
    const size_t n = a.interpolatedWorldTransforms.size();
    const size_t vertices = d.transformIndices.size();
    // A short position list is never read past its end: such a frame is not dumped.
    if (audit.dumpFolder.empty() || n == 0 || a.worldTransformPairs.size() < 2 * n ||
        d.projectionIndices.size() < vertices || d.positions.size() < vertices) {
        return false;
    }
    {
        // Test and increment share one lock, so concurrent calls cannot pass the limit together.
        // The slot is taken before the path and the file are tried, so a failed attempt uses one
        // too.
        std::lock_guard lock(audit.mutex);
        if (audit.dumpCount >= audit.dumpLimit) {
            return false;
        }
        audit.dumpCount++;
    }
    char path[1024];
    // Workload 12 at weight 0.5 gives "wl12_wc0.5000.p9wd". snprintf returns the length it needed,
    // so a value of 1024 or more means the path was cut.
    const int length = std::snprintf(path, sizeof(path), "%s/wl%llu_wc%.4f.p9wd", audit.dumpFolder.c_str(),
                                     (unsigned long long)workloadId, double(wc));
    if (length < 0 || size_t(length) >= sizeof(path)) {
        reportDiagnosticFailure("world dump", "the path is longer than 1023 bytes", error);
        return false;
    }
    // The four counts precede the lists because the lists carry no lengths of their own. A reader
    // depends on this exact order of fields.
    ByteWriter out;
    out.bytes("P9WD", 4);
    out.u32(1);
    out.u64(workloadId);
    out.f32(wc);
    out.u32(uint32_t(vertices));
    // Rounding down and then writing faces * 3 indices keeps the count and the list in step when
    // the index list has a remainder.
    const uint32_t faces = uint32_t(d.faceIndices.size() / 3);
    out.u32(faces);
    out.u32(uint32_t(n));
    out.u32(uint32_t(d.viewProjectionMatrices.size()));
    for (size_t i = 0; i < size_t(faces) * 3; i++) {
        out.u32(d.faceIndices[i]);
    }
    for (size_t v = 0; v < vertices; v++) {
        out.u32(d.transformIndices[v]);
    }
    for (size_t v = 0; v < vertices; v++) {
        out.u32(d.projectionIndices[v]);
    }
    for (size_t v = 0; v < vertices; v++) {
        out.f32(d.positions[v].x);
        out.f32(d.positions[v].y);
        out.f32(d.positions[v].z);
    }
    // Each world has four matrices in the order previous, current, baseline, final, followed by
    // its state byte widened to 32 bits.
    for (size_t k = 0; k < n; k++) {
        out.matrix(a.worldTransformPairs[2 * k]);
        out.matrix(a.worldTransformPairs[2 * k + 1]);
        out.matrix(baselineOf(frame, a, k));
        out.matrix(a.interpolatedWorldTransforms[k]);
        out.u32(stateOf(frame, k));
    }
    for (const Matrix4& m : d.viewProjectionMatrices) {
        out.matrix(m);
    }
    std::string reason;
    if (!writeFileExclusively(path, out.data, reason)) {
        reportDiagnosticFailure("world dump", reason, error);
        return false;
    }
    return true;
}

// Call this after the frame's other passes, since it prints the counters as they stand at that
// moment. Past 400000 lines it returns before the flush as well.
void audit_frame_line(WorldLerpAudit& audit, const WorldLerpAuditFrame& frame, uint64_t workloadId, float wp,
                      float wc, int previousValid) {
    std::lock_guard lock(audit.mutex);
    if (audit.file_ == nullptr || audit.frameLines > 399999) {
        return;
    }
    audit.frameLines++;
    std::fprintf(audit.file_,
                 "FRAME wl=%llu wp=%.4f wc=%.4f prevValid=%d mapped=%u transHeld=%u transHeldMoving=%u "
                 "overshoot=%u invalidDecomp=%u decompMismatch=%u coherenceForced=%u heldIsolated=%u "
                 "heldToCurrent=%u gateReleased=%u\n",
                 (unsigned long long)workloadId, double(wp), double(wc), previousValid, frame.mapped,
                 frame.transHeld, frame.transHeldMoving, frame.overshoot, frame.invalidDecomp,
                 frame.decompMismatch, frame.coherenceForced, frame.heldIsolated, frame.heldToCurrent,
                 frame.gateReleased);
    // Flushing once per frame also passes on the ROW, TRI and VOVER lines still buffered, so they
    // outlast a later crash of the process.
    std::fflush(audit.file_);
}

} // namespace RO64
