/*
 * Checks the final interpolated world matrices of one frame against candidates it rebuilds itself
 * and writes the findings as text lines. audit_rod_classify first gives each world a state letter;
 * the face, joint and object passes that follow all read those states, so classification has to
 * come first. The passes share three matrix lists: a (previous), c (current) and f (interpolated).
 * The workload is only read; what changes is the sink's file and its line counters, both written
 * under the sink's mutex.
 */
#include "renderer/workload/interpolation/rod_classify_audit.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "renderer/display_list/matrix_math.h"

namespace RO64 {

namespace {

// These values index kLetters, so the enum and the string must keep the same order. A world starts
// as kU and leaves it only when its pair matches.
enum : uint8_t { kU = 0, kR = 1, kC = 2, kE = 3, kO = 4 };
const char kLetters[] = "URCEO";

Float3 sub(Float3 a, Float3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Float3 add(Float3 a, Float3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Float3 scale(Float3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Float3 a, Float3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float len(Float3 a) {
    return std::sqrt(dot(a, a));
}

// Running totals for one body, stored at the index of its set's root. The sums and the squared
// deviation run over vertices, each counted once, while r, c, e, o and held count worlds. rmot and
// rlerp come from a single world of the body and stay -1 until one is seen.
struct ObjectGroup {
    Float3 sumP, sumC, sumL;
    double deviation = 0;
    uint32_t verts = 0, worlds = 0, r = 0, c = 0, e = 0, o = 0, held = 0;
    float rmot = -1, rlerp = -1;
};

} // namespace

// An empty path and a failed fopen both leave the sink closed, which makes audit_rod_classify
// return at once. Mode "w" empties a file that already exists.
RodClassifyAudit::RodClassifyAudit(const std::string& path) {
    if (!path.empty()) {
        file_ = std::fopen(path.c_str(), "w");
    }
}

RodClassifyAudit::~RodClassifyAudit() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// The variable is read on the first call only, and C++ makes that initialisation thread-safe. An
// unset variable becomes an empty path and so a closed sink.
RodClassifyAudit& rodClassifyAudit() {
    static RodClassifyAudit audit([] {
        const char* path = std::getenv("VELTO_DIAG_P09_ROD_CLASSIFY");
        return std::string(path != nullptr ? path : "");
    }());
    return audit;
}

bool matrices_nearly_equal(const Matrix4& a, const Matrix4& b, float tol) {
    for (int i = 0; i < 16; i++) {
        const float x = a.m[i / 4][i % 4], y = b.m[i / 4][i % 4];
        // The tolerance scales with b, so swapping the arguments can change the answer. With tol
        // 0.0001 an element of 500 may be off by 0.05, one of 0.2 by 0.0001. Writing the test as a
        // negated <= makes a NaN element count as different.
        if (!(std::fabs(x - y) <= tol * std::max(std::fabs(y), 1.0f))) {
            return false;
        }
    }
    return true;
}

void audit_rod_classify(RodClassifyAudit& audit, const WorldLerpWorkload& workload, const WorldPairTable& t,
                        const DrawData* previousFrame, float wc) {
    const DrawData& d = *workload.data;
    const WorldLerpArrays& out = *workload.arrays;
    const size_t n = d.worldTransforms.size();
    const size_t vertices = d.transformIndices.size();
    // The negated comparison also turns away a NaN weight. The size checks cover f, the pairs and
    // the positions, which the passes below index without further tests.
    if (!(wc < 1.0f) || !audit.open() || out.interpolatedWorldTransforms.size() != n || t.pairs == nullptr ||
        t.pairs->size() < n || d.positions.size() < vertices) {
        return;
    }
    const DrawData* previous = previousFrameOf(t, previousFrame);
    const uint64_t wl = workload.workloadId;
    // Unpaired worlds keep their current matrix in a, so in the previous pose they count as not
    // having moved.
    std::vector<Matrix4> a(d.worldTransforms.begin(), d.worldTransforms.end());
    const std::vector<Matrix4>& c = d.worldTransforms;
    const std::vector<Matrix4>& f = out.interpolatedWorldTransforms;
    std::vector<uint8_t> state(n, kU);
    uint32_t mapped = 0, cur = 0, ew = 0, other = 0, heldT = 0, noDecomp = 0;
    for (size_t j = 0; j < n; j++) {
        if (!pairMatched(t, previous, j)) {
            continue;
        }
        const TransformPairState& pair = (*t.pairs)[j];
        a[j] = previous->worldTransforms[pair.previousIndex];
        Matrix4 r;
        interpolate_transform_pair(pair, r, wc, a[j], c[j], 1);
        // The first match wins: where the candidates coincide, as they can for a world that stands
        // still, the state is R. O is left for a matrix that none of the three explains.
        state[j] = matrices_nearly_equal(f[j], r, 0.0001f)                            ? kR
                   : matrices_nearly_equal(f[j], c[j], 0.0001f)                       ? kC
                   : matrices_nearly_equal(f[j], lerpMatrix(a[j], c[j], wc), 0.0001f) ? kE
                                                                                      : kO;
        mapped++;
        cur += state[j] == kC;
        ew += state[j] == kE;
        other += state[j] == kO;
        heldT += pair.lerpTranslation == 0;
        noDecomp += pair.decompose == 0;
    }
    const bool deltas = d.positionDeltas.size() >= vertices;
    // Places one corner in three poses: p takes off the whole vertex delta under the previous
    // matrix, cc uses the vertex as stored under the current one, and l takes off the share still
    // to come under the interpolated one. With wc 0.25 and a delta of 4 in x, p starts from x - 4
    // and l from x - 3.
    auto corner = [&](uint32_t v, uint32_t w, Float3& p, Float3& cc, Float3& l, float& vel) {
        const Float3 local = d.positions[v];
        const Float3 delta = deltas ? d.positionDeltas[v] : Float3{};
        p = affinePoint(sub(local, delta), a[w]);
        cc = affinePoint(local, c[w]);
        l = affinePoint(sub(local, scale(delta, 1.0f - wc)), f[w]);
        vel = len(delta);
    };
    // Looks up the vertices and worlds of the face that starts at index i. On false, v and w may
    // be partly filled, so callers must skip the face.
    auto faceOf = [&](size_t i, uint32_t v[3], uint32_t w[3]) {
        for (int k = 0; k < 3; k++) {
            v[k] = d.faceIndices[i + k];
            if (v[k] >= vertices || d.transformIndices[v[k]] >= n) {
                return false;
            }
            w[k] = d.transformIndices[v[k]];
        }
        return true;
    };
    uint32_t faces = 0, cross = 0, endpointP = 0, bad = 0, catU = 0, catP = 0, catC = 0, catN = 0, catI = 0,
             triWritten = 0;
    float worst = 0;
    char buffer[512];
    // The bound leaves out an incomplete triple at the end of the index list.
    for (size_t i = 0; i + 3 <= d.faceIndices.size(); i += 3) {
        uint32_t v[3], w[3];
        if (!faceOf(i, v, w)) {
            continue;
        }
        Float3 p[3], cc[3], l[3];
        float vel[3];
        for (int k = 0; k < 3; k++) {
            corner(v[k], w[k], p[k], cc[k], l[k], vel[k]);
        }
        float pairDev = 0, ratio = 0;
        static const int sides[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (const auto& s : sides) {
            const float ce = len(sub(cc[s[0]], cc[s[1]]));
            const float e = std::fabs(len(sub(p[s[0]], p[s[1]])) - ce);
            // Asks whether the two game frames themselves disagree about this side. A side that is
            // 10 long now must have differed by more than 8 in the previous pose to count; pairDev
            // keeps the largest such difference.
            if (e > 0.5f * ce + 3.0f) {
                pairDev = std::max(pairDev, e);
            }
            const float r = std::max(ce, 0.001f), le = len(sub(l[s[0]], l[s[1]]));
            // The same limits as edgeSpikes in the spike guard. A current side of 3 that becomes
            // 6.5 is more than doubled but grew by only 3.5, so it passes; at 7.5 both tests hold
            // and the ratio is 2.5. The 0.001 floor keeps the division finite for a collapsed
            // side.
            if (le > 2.0f * r && le - r > 4.0f) {
                ratio = std::max(ratio, le / r);
            }
        }
        faces++;
        const bool one = w[0] == w[1] && w[1] == w[2];
        cross += !one;
        endpointP += pairDev > 0;
        if (ratio <= 0) {
            continue;
        }
        bad++;
        worst = std::max(worst, ratio);
        const int unpaired = (state[w[0]] == kU) + (state[w[1]] == kU) + (state[w[2]] == kU);
        const int heldCurrent = (state[w[0]] == kC) + (state[w[1]] == kC) + (state[w[2]] == kC);
        char category;
        if (one) {
            category = 'I';
        } else if (unpaired == 0 || unpaired == 3) {
            category = pairDev > 0 ? 'P' : heldCurrent == 0 || unpaired + heldCurrent == 3 ? 'N' : 'C';
        } else {
            category = 'U';
        }
        catI += category == 'I';
        catU += category == 'U';
        catP += category == 'P';
        catC += category == 'C';
        catN += category == 'N';
        // Only the first eight stretched faces of a call are detailed; the counters above still
        // include the others.
        if (triWritten >= 8) {
            continue;
        }
        triWritten++;
        std::snprintf(buffer, sizeof(buffer), "TRI wl=%llu wc=%.3f f=%zu cat=%c ratio=%.2f pairDev=%.2f",
                      (unsigned long long)wl, double(wc), i / 3, category, double(ratio), double(pairDev));
        std::string line = buffer;
        for (int k = 0; k < 3; k++) {
            const bool paired = state[w[k]] != kU;
            const TransformPairState& pair = (*t.pairs)[w[k]];
            // Each corner is formatted on its own and appended, so the buffer has to hold one
            // corner, not the whole line.
            std::snprintf(
                buffer, sizeof(buffer),
                " v%d[w=%u pw=%d st=%c lT=%d vel=%.1f P=%.1f,%.1f,%.1f C=%.1f,%.1f,%.1f L=%.1f,%.1f,%.1f]", k,
                w[k], paired ? int(pair.previousIndex) : -1, kLetters[state[w[k]]], pair.lerpTranslation,
                double(vel[k]), double(p[k].x), double(p[k].y), double(p[k].z), double(cc[k].x),
                double(cc[k].y), double(cc[k].z), double(l[k].x), double(l[k].y), double(l[k].z));
            line += buffer;
        }
        line += "\n";
        std::lock_guard lock(audit.mutex);
        // TRI and JG lines share this counter, but TRI stops at the lower limit, so stretched
        // faces cannot use up the room left for joints.
        if (audit.detailLines <= 19999) {
            audit.detailLines++;
            std::fputs(line.c_str(), audit.file_);
        }
    }
    // Joints.
    std::vector<uint8_t> joint(n, 0);
    std::vector<Matrix4> inverseA(n), inverseC(n);
    for (size_t j = 0; j < n; j++) {
        // The joint test needs inverses of both endpoint matrices, so unpaired worlds and nearly
        // singular matrices are left out.
        if (state[j] != kU && std::fabs(determinant4(c[j])) > 1e-9f &&
            std::fabs(determinant4(a[j])) > 1e-9f) {
            inverseA[j] = invert_matrix(a[j]);
            inverseC[j] = invert_matrix(c[j]);
            joint[j] = 1;
        }
    }
    uint32_t joints = 0, gaps = 0;
    float worstGap = 0;
    // Tries every ordered pair, so two worlds that hold still relative to each other can count as
    // two joints, once from each side.
    for (size_t k = 0; k < n; k++) {
        for (size_t l = 0; l < n && joint[k]; l++) {
            if (l == k || !joint[l] || distance3(originOf(c[k]), originOf(c[l])) > 25.0f) {
                continue;
            }
            // qa and qc are the origin of k seen from l in the previous and the current frame. If
            // they lie less than 0.5 apart, k is treated as fixed to l.
            const Float3 qa = affinePoint(originOf(a[k]), inverseA[l]);
            const Float3 qc = affinePoint(originOf(c[k]), inverseC[l]);
            if (len(sub(qc, qa)) >= 0.5f) {
                continue;
            }
            joints++;
            // Where the joint should be: the blended local position carried through the
            // interpolated matrix of l. The gap is the distance from there to the interpolated
            // origin of k.
            const Float3 expected = affinePoint(add(qa, scale(sub(qc, qa), wc)), f[l]);
            const float gap = distance3(originOf(f[k]), expected);
            if (gap > 1.5f) {
                gaps++;
                worstGap = std::max(worstGap, gap);
                std::snprintf(buffer, sizeof(buffer),
                              "JG wl=%llu wc=%.3f c=%zu p=%zu stc=%c stp=%c lTc=%d lTp=%d gap=%.2f\n",
                              (unsigned long long)wl, double(wc), k, l, kLetters[state[k]],
                              kLetters[state[l]], (*t.pairs)[k].lerpTranslation,
                              (*t.pairs)[l].lerpTranslation, double(gap));
                std::lock_guard lock(audit.mutex);
                if (audit.detailLines <= 39999) {
                    audit.detailLines++;
                    std::fputs(buffer, audit.file_);
                }
            }
        }
    }
    // Objects.
    std::vector<uint32_t> parent(n);
    for (uint32_t j = 0; j < n; j++) {
        parent[j] = j;
    }
    for (size_t i = 0; i + 3 <= d.faceIndices.size(); i += 3) {
        uint32_t v[3], w[3];
        // A face with an unpaired corner joins nothing, and group_rigid_attachments links matched
        // worlds only, so unpaired worlds stay in sets of their own.
        if (faceOf(i, v, w) && state[w[0]] != kU && state[w[1]] != kU && state[w[2]] != kU) {
            unite_sets(parent, w[0], w[1]);
            unite_sets(parent, w[0], w[2]);
        }
    }
    group_rigid_attachments(workload, t, previous, parent);
    std::vector<ObjectGroup> groups(n);
    for (size_t j = 0; j < n; j++) {
        if (state[j] == kU) {
            continue;
        }
        ObjectGroup& g = groups[find_set(parent, uint32_t(j))];
        // The lowest-numbered paired world stands for the whole body. rlerp is the fraction of its
        // origin's move reached in f: a move of 10 with the interpolated origin 2.5 along it gives
        // 0.25. A move of 0.01 or less gives -1 instead of a division by almost nothing.
        if (g.worlds == 0) {
            const Float3 v = sub(originOf(c[j]), originOf(a[j]));
            g.rmot = len(v);
            g.rlerp = dot(v, v) > 0.0001f ? dot(sub(originOf(f[j]), originOf(a[j])), v) / dot(v, v) : -1.0f;
        }
        g.worlds++;
        g.r += state[j] == kR;
        g.c += state[j] == kC;
        g.e += state[j] == kE;
        g.o += state[j] == kO;
        g.held += (*t.pairs)[j].lerpTranslation == 0;
    }
    std::vector<uint8_t> counted(vertices, 0);
    for (size_t i = 0; i + 3 <= d.faceIndices.size(); i += 3) {
        uint32_t v[3], w[3];
        if (!faceOf(i, v, w) || state[w[0]] == kU || state[w[1]] == kU || state[w[2]] == kU) {
            continue;
        }
        ObjectGroup& g = groups[find_set(parent, w[0])];
        // The OBJ output below has the same limit of 20 worlds, so smaller bodies need no sums.
        if (g.worlds <= 19) {
            continue;
        }
        for (int k = 0; k < 3; k++) {
            // A vertex shared by several faces is added once; otherwise the means would lean
            // towards densely connected vertices.
            if (counted[v[k]]) {
                continue;
            }
            counted[v[k]] = 1;
            Float3 p, cc, l;
            float vel;
            corner(v[k], w[k], p, cc, l, vel);
            g.sumP = add(g.sumP, p);
            g.sumC = add(g.sumC, cc);
            g.sumL = add(g.sumL, l);
            // Measures how far the interpolated corner lies from the point at weight wc on the
            // straight line between its previous and current positions.
            const Float3 dev = sub(l, add(p, scale(sub(cc, p), wc)));
            g.deviation += double(dot(dev, dev));
            g.verts++;
        }
    }
    // Held to the end so that the closing lines of one frame stay together when several threads
    // use the sink.
    std::lock_guard lock(audit.mutex);
    if (gaps > 0) {
        std::fprintf(audit.file_, "JGW wl=%llu joints=%u gaps=%u worst=%.1f\n", (unsigned long long)wl,
                     joints, gaps, double(worstGap));
    }
    if (audit.summaryLines <= 99999) {
        audit.summaryLines++;
        std::fprintf(audit.file_,
                     "WL wl=%llu wc=%.3f worlds=%zu mapped=%u cur=%u ew=%u other=%u heldT=%u noDecomp=%u "
                     "faces=%u cross=%u endpointP=%u bad=%u U=%u P=%u C=%u N=%u I=%u worst=%.2f\n",
                     (unsigned long long)wl, double(wc), n, mapped, cur, ew, other, heldT, noDecomp, faces,
                     cross, endpointP, bad, catU, catP, catC, catN, catI, double(worst));
        for (size_t j = 0; j < n; j++) {
            const ObjectGroup& g = groups[j];
            // Each body is printed once, at its root. Bodies without vertices are skipped because
            // the means divide by that count.
            if (find_set(parent, uint32_t(j)) != j || g.worlds <= 19 || g.verts == 0 ||
                audit.objectLines > 399999) {
                continue;
            }
            audit.objectLines++;
            const float inv = 1.0f / float(g.verts);
            const Float3 mp = scale(g.sumP, inv), mc = scale(g.sumC, inv), ml = scale(g.sumL, inv);
            const Float3 gm = sub(mc, mp);
            const float mot = len(gm);
            float along = -1, perp = 0;
            // Splits the mean interpolated move into a part along the full move and a sideways
            // rest. If the full move is 8 and the interpolated one 2 in the same direction, along
            // is 16 / 64 = 0.25 and perp is 0. For a move of 0.01 or less, along stays -1 and perp
            // 0.
            if (mot > 0.01f) {
                along = dot(sub(ml, mp), gm) / (mot * mot);
                perp = len(sub(sub(ml, mp), scale(gm, along)));
            }
            const double rms = std::sqrt(g.deviation / g.verts);
            std::fprintf(
                audit.file_,
                "OBJ wl=%llu wc=%.3f worlds=%u verts=%u mot=%.2f along=%.3f perp=%.2f rms=%.2f cx=%.1f "
                "cy=%.1f cz=%.1f R=%u C=%u E=%u O=%u H=%u rmot=%.2f rlerp=%.3f\n",
                (unsigned long long)wl, double(wc), g.worlds, g.verts, double(mot), double(along),
                double(perp), rms, double(mc.x), double(mc.y), double(mc.z), g.r, g.c, g.e, g.o, g.held,
                double(g.rmot), double(g.rlerp));
        }
    }
    std::fflush(audit.file_);
}

} // namespace RO64
