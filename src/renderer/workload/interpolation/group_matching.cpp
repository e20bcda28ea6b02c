/*
 * Pairs the world matrices of two frames by group id or by the draws that use them. Both ways
 * record a pair in the same two places, `WorldMatch` on the current side and `taken` on the
 * previous side, and `match_group_worlds` reads them to leave earlier pairs alone. It tries the
 * ordered pairs first and then the remaining equal-signature ranges. Where candidates compete,
 * `score_world_pair` weighs them and the lowest score wins.
 */
#include "renderer/workload/interpolation/group_matching.h"

#include <algorithm>
#include <cmath>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/ordered_matching.h"
#include "renderer/workload/interpolation/pair_audit.h"
#include "renderer/workload/interpolation/switches.h"

namespace RO64 {

namespace {

float determinant3(const Matrix4& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

float length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

// Where the matrix's translation row lands after the view-projection. With |w| below 1e-6 the
// divide is skipped, so the undivided coordinates come back rather than huge or infinite ones.
Float4 onScreen(const Matrix4& world, const Matrix4& viewProjection) {
    Float4 p =
        transformPoint(Float4{world.m[3][0], world.m[3][1], world.m[3][2], world.m[3][3]}, viewProjection);
    if (std::fabs(p.w) >= 1e-6f) {
        p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    }
    return p;
}

// With ordered matching on, a basis never continues one whose volume is 8 times its own or more.
// From the two bases' determinants.
bool volumesMayPair(float currentDeterminant, float previousDeterminant) {
    // Signs are ignored here; callers test them apart. Volumes 1 and 7.9 may pair (1 > 0.9875), 1
    // and 8 may not (1 > 1 fails). Two zero volumes pair through the second test, but a zero and a
    // nonzero one do not.
    const float x = std::fabs(currentDeterminant), y = std::fabs(previousDeterminant);
    return std::min(x, y) > 0.125f * std::max(x, y) || !(std::max(x, y) > 0);
}
bool volumesMayPair(const Matrix4& current, const Matrix4& previous) {
    return volumesMayPair(determinant3(current), determinant3(previous));
}

// The sum of the score's parts that were measured.
float summedScore(const WorldPairScore& w) {
    float score = 0;
    for (const float part : {w.distance, w.rotation, w.screen}) {
        // NaN fails this test too: a basis row of length zero makes the rotation 0/0, and the
        // score then rests on the other parts.
        if (part < FLT_MAX) {
            score += part;
        }
    }
    return score;
}

// A candidate pair of current matrix `c` and previous matrix `p`; a lower score is better. Ties
// fall back to `c` and then `p`, so the result does not depend on how the unstable `std::sort`
// places equal scores.
struct Suspect {
    float score;
    uint32_t c, p;
    bool operator<(const Suspect& o) const {
        return score != o.score ? score < o.score : (c != o.c ? c < o.c : p < o.p);
    }
};

} // namespace

WorldPairScore score_world_pair(const Matrix4& current, const Matrix4& currentViewProjection,
                                const Matrix4& previous, const Matrix4& previousViewProjection,
                                const TransformPairState* previousState) {
    WorldPairScore w;
    // Determinants of opposite sign mean that one basis is mirrored, which no rotation can bridge,
    // so the result goes back before `valid` is set. A zero determinant passes.
    if (determinant3(current) * determinant3(previous) < 0) {
        return w;
    }
    float ex = previous.m[3][0], ey = previous.m[3][1], ez = previous.m[3][2];
    // With a state, the last movement is expected to repeat: from x = 10 with a last delta of 2, a
    // current x of 12.5 is 0.5 away, not 2.5.
    if (previousState != nullptr) {
        ex += previousState->lastTranslationDelta.x;
        ey += previousState->lastTranslationDelta.y;
        ez += previousState->lastTranslationDelta.z;
    }
    w.distance = length3(current.m[3][0] - ex, current.m[3][1] - ey, current.m[3][2] - ez);
    float rotation = 0;
    for (int k = 0; k < 3; k++) {
        const float a = length3(current.m[k][0], current.m[k][1], current.m[k][2]);
        const float b = length3(previous.m[k][0], previous.m[k][1], previous.m[k][2]);
        const float dot = current.m[k][0] * previous.m[k][0] + current.m[k][1] * previous.m[k][1] +
                          current.m[k][2] * previous.m[k][2];
        // One minus the cosine of the angle between matching rows; dividing by both lengths takes
        // the scale out. A quarter turn about z adds 1 for x, 1 for y and 0 for z, so 2 in all.
        rotation += 1.0f - dot / (a * b);
    }
    w.rotation = rotation;
    const Float4 a = onScreen(current, currentViewProjection), b = onScreen(previous, previousViewProjection);
    w.screen = length3(a.x - b.x, a.y - b.y, a.z - b.z);
    w.valid = 1;
    return w;
}

// The same test sets `DrawRef::kOrdered` when a draw is signed, so the two must change together.
// Otherwise matrices accepted here could sit in ranges that are not marked ordered and never
// become candidates.
bool pairs_by_draws(const TransformGroup& g) {
    return g.groupId == kGroupByOrder || (g.groupId != kGroupUngrouped && g.settings[kGroupOrder] == 1);
}

bool bases_may_pair(const Matrix4& current, const Matrix4& previous) {
    const float x = determinant3(current), y = determinant3(previous);
    return x * y >= 0 && (!interpolationSwitches().orderedMatch || volumesMayPair(x, y));
}

// Returns a reference into `dd`, or to a static ungrouped entry when either index is out of range.
// Callers need no check of their own, but must not keep the result longer than `dd`'s group list.
const TransformGroup& transformGroupOf(const DrawData& dd, const std::vector<uint32_t>& groupIndices,
                                       size_t i) {
    static const TransformGroup fallback{kGroupUngrouped};
    if (i < groupIndices.size() && groupIndices[i] < dd.transformGroups.size()) {
        return dd.transformGroups[groupIndices[i]];
    }
    return fallback;
}

// Joins two sorted lists, so the n-th matrix of an id pairs with the n-th previous one of that id.
// `paired` and `taken` are set without being tested, so a pair made earlier for the same matrix
// would be overwritten.
void pair_worlds_by_id(const DrawData& current, const DrawData& previous, std::vector<WorldMatch>& world,
                       std::vector<uint8_t>& taken) {
    // (id, matrix) of every matrix of a real id whose group has ORDER 0, sorted: equal ids in matrix order.
    thread_local std::vector<std::pair<uint32_t, uint32_t>> now, before;
    auto index = [](const DrawData& dd, size_t count, std::vector<std::pair<uint32_t, uint32_t>>& out) {
        out.clear();
        // Matrix 0 is never listed, so it gets no pair here.
        for (uint32_t u = 1; u < count; u++) {
            const TransformGroup& g = transformGroupOf(dd, dd.transformGroupIndices, u);
            if (g.groupId != kGroupByOrder && g.groupId != kGroupUngrouped && g.settings[kGroupOrder] == 0) {
                out.emplace_back(g.groupId, u);
            }
        }
        std::sort(out.begin(), out.end());
    };
    index(current, world.size(), now);
    if (now.empty()) {
        return;
    }
    index(previous, std::min(previous.worldTransforms.size(), taken.size()), before);
    for (size_t i = 0, j = 0; i < now.size() && j < before.size();) {
        // The smaller id has no partner left and is skipped. With id 5 at matrices 2 and 4 now and
        // at 3 before, 2 pairs with 3 and 4 stays unpaired.
        if (now[i].first != before[j].first) {
            (now[i].first < before[j].first ? i : j)++;
            continue;
        }
        WorldMatch& s = world[now[i].second];
        s.paired = 1;
        s.previousIndex = before[j].second;
        taken[before[j].second] = 1;
        i++;
        j++;
    }
}

// Works in two rounds, `orderedPairs` and then `candidates`, through the same `assign`. `world`
// must not be longer than the current frame's matrix list, since the pairing holds a current index
// against `world` alone before it reads the matrix.
void match_group_worlds(const GroupWorlds& current, const GroupWorlds& previous,
                        const std::vector<TransformPairState>* carried, std::vector<WorldMatch>& world,
                        std::vector<uint8_t>& taken) {
    const DrawData& cw = *current.frame;
    const DrawData& pw = *previous.frame;
    const bool ordered = interpolationSwitches().orderedMatch;
    thread_local IndexPairSet orderedPairs;
    thread_local std::vector<Suspect> suspects;
    thread_local IndexPairSet candidates;
    pair_ordered_ranges(*current.ranges, *previous.ranges, cw, pw, orderedPairs);

    auto isFree = [&](uint32_t c, uint32_t p) {
        return c < world.size() && p < taken.size() && p < pw.worldTransforms.size() && !world[c].paired &&
               !taken[p];
    };
    // ORDER is read from the current group only; the previous one just needs the same id.
    auto groupsMatch = [&](uint32_t c, uint32_t p) {
        const TransformGroup& g = transformGroupOf(cw, cw.transformGroupIndices, c);
        const TransformGroup& h = transformGroupOf(pw, pw.transformGroupIndices, p);
        return g.groupId == h.groupId && pairs_by_draws(g);
    };
    // `bases_may_pair` with the switch read once.
    auto basesMayPair = [ordered](const Matrix4& a, const Matrix4& b) {
        const float x = determinant3(a), y = determinant3(b);
        return x * y >= 0 && (!ordered || volumesMayPair(x, y));
    };
    // A candidate's score; false when it is dropped (a mirrored partner, or one too unlike in volume).
    auto scoreCandidate = [&](uint32_t c, uint32_t p, float& score) {
        const Matrix4& a = cw.worldTransforms[c];
        const Matrix4& b = pw.worldTransforms[p];
        const TransformPairState* state =
            carried != nullptr && p < carried->size() ? &(*carried)[p] : nullptr;
        const WorldPairScore w =
            score_world_pair(a, *current.viewProjection, b, *previous.viewProjection, state);
        if (!w.valid || (ordered && !volumesMayPair(a, b))) {
            return false;
        }
        score = summedScore(w);
        return true;
    };
    // Scores the candidates into `suspects` and pairs them greedily, the best first. Candidates that share
    // no matrix on either side pair whatever their order: then only the tests that drop a candidate run.
    thread_local std::vector<uint32_t> previousSeen; // per previous matrix: the run that last named it
    thread_local uint32_t run = 0;
    auto conflictFree = [&](const IndexPairSet& pairs) {
        // A new stamp per call saves clearing the list. When the counter wraps to 0, old stamps
        // could pass for new ones, so the list is cleared and counting restarts at 1.
        if (++run == 0) {
            std::fill(previousSeen.begin(), previousSeen.end(), 0);
            run = 1;
        }
        if (previousSeen.size() < pw.worldTransforms.size()) {
            previousSeen.resize(pw.worldTransforms.size(), 0);
        }
        for (size_t k = 0; k < pairs.size(); k++) {
            const auto [c, p] = pairs[k];
            // Pairs come in ascending order, so a repeated current matrix sits next to itself,
            // while a repeated previous one can be anywhere and needs the stamps. (1,4), (1,5)
            // stops at the first test and (1,4), (2,4) at the last. An out-of-range `p` also
            // returns false, and `isFree` then drops it on the scored path.
            if ((k > 0 && pairs[k - 1].first == c) || p >= previousSeen.size() || previousSeen[p] == run) {
                return false;
            }
            previousSeen[p] = run;
        }
        return true;
    };
    auto assign = [&](const IndexPairSet& pairs) {
        if (conflictFree(pairs)) {
            for (const auto& [c, p] : pairs) {
                if (isFree(c, p) && groupsMatch(c, p) &&
                    basesMayPair(cw.worldTransforms[c], pw.worldTransforms[p])) {
                    world[c].paired = 1;
                    world[c].previousIndex = p;
                    taken[p] = 1;
                }
            }
            return;
        }
        suspects.clear();
        for (const auto& [c, p] : pairs) {
            if (!isFree(c, p) || !groupsMatch(c, p)) {
                continue;
            }
            float score = 0;
            if (scoreCandidate(c, p, score)) {
                suspects.push_back({score, c, p});
            }
        }
        std::sort(suspects.begin(), suspects.end());
        for (const Suspect& s : suspects) {
            // A better suspect may have used either matrix already. Of (3,5) at 1.0, (3,6) at 1.2
            // and (4,5) at 1.5 only the first pairs, and current matrix 4 gets no partner from
            // these.
            if (!world[s.c].paired && !taken[s.p]) {
                world[s.c].paired = 1;
                world[s.c].previousIndex = s.p;
                taken[s.p] = 1;
            }
        }
    };
    // The ordered pairs first. Every other candidate is scored only while both its matrices are free: the
    // ordered part of the list takes what it can before any of them, so the pairing is the same as when
    // all were scored in one list.
    assign(orderedPairs);

    // The other candidates: per signature, the i-th matrices of ordered draws of as many matrices.
    thread_local std::vector<GroupRange> now, before;
    // Keeps the ordered ranges in which at least one matrix passes `free`. A range is kept whole,
    // because a matrix pairs by its position in it; `combine` filters the single matrices.
    auto freeRanges = [](const std::vector<GroupRange>& ranges, std::vector<GroupRange>& out, auto&& free) {
        out.clear();
        for (const GroupRange& r : ranges) {
            if (!r.ordered || r.count == 0) {
                continue;
            }
            for (uint32_t i = 0; i < r.count; i++) {
                if (free(r.first + i)) {
                    out.push_back(r);
                    break;
                }
            }
        }
        // By signature, then matrix count, then first matrix: each (signature, count) run together.
        std::sort(out.begin(), out.end(), [](const GroupRange& a, const GroupRange& b) {
            return a.signature != b.signature ? a.signature < b.signature
                                              : (a.count != b.count ? a.count < b.count : a.first < b.first);
        });
        // Draws that repeat a signature over the same matrices give equal ranges, which would only
        // multiply the combinations below.
        out.erase(std::unique(out.begin(), out.end(),
                              [](const GroupRange& a, const GroupRange& b) {
                                  return a.signature == b.signature && a.count == b.count &&
                                         a.first == b.first;
                              }),
                  out.end());
    };
    // The i-th matrices of every combination of equal-signature ranges of as many matrices, as far as
    // `keep` lets them.
    auto combine = [](const std::vector<GroupRange>& now, const std::vector<GroupRange>& before,
                      IndexPairSet& out, auto&& keep) {
        out.clear();
        for (size_t i = 0, j = 0; i < now.size() && j < before.size();) {
            const GroupRange& q = now[i];
            const GroupRange& r = before[j];
            if (q.signature != r.signature || q.count != r.count) {
                const bool currentFirst =
                    q.signature != r.signature ? q.signature < r.signature : q.count < r.count;
                (currentFirst ? i : j)++;
                continue;
            }
            size_t iEnd = i, jEnd = j;
            while (iEnd < now.size() && now[iEnd].signature == q.signature && now[iEnd].count == q.count) {
                iEnd++;
            }
            while (jEnd < before.size() && before[jEnd].signature == q.signature &&
                   before[jEnd].count == q.count) {
                jEnd++;
            }
            // Each current range of the run meets each previous one: 2 ranges against 3, of 4
            // matrices each, offer up to 24 pairs.
            for (size_t a = i; a < iEnd; a++) {
                for (size_t b = j; b < jEnd; b++) {
                    for (uint32_t k = 0; k < q.count; k++) {
                        const uint32_t c = now[a].first + k, p = before[b].first + k;
                        if (keep(c, p)) {
                            out.emplace_back(c, p);
                        }
                    }
                }
            }
            i = iEnd;
            j = jEnd;
        }
        // Overlapping ranges can offer a pair twice, and `conflictFree` relies on the ascending
        // order.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    };
    // Every candidate needs a previous matrix not yet taken: when the ordered pairs took them all (a frame
    // that draws what the one before drew), there is none to look for.
    const size_t previousCount = std::min(taken.size(), pw.worldTransforms.size());
    if (std::find(taken.begin(), taken.begin() + ptrdiff_t(previousCount), uint8_t(0)) !=
        taken.begin() + ptrdiff_t(previousCount)) {
        freeRanges(*current.ranges, now, [&](uint32_t c) { return c < world.size() && !world[c].paired; });
        freeRanges(*previous.ranges, before, [&](uint32_t p) {
            return p < taken.size() && p < pw.worldTransforms.size() && !taken[p];
        });
        combine(now, before, candidates, isFree);
        if (!candidates.empty()) {
            assign(candidates);
        }
    }

    PairAudit& audit = open_pair_audit();
    if (!audit.open()) {
        return;
    }
    // The audit weighs each pair against every candidate the run had, taken or not: the ordered pairs and
    // the matrices of all equal-signature draws, scored as the matching scores them, in its precedence.
    auto everything = [](uint32_t) { return true; };
    // The lists are refilled without the free tests, because the matrices paired above would
    // otherwise be missing from them.
    freeRanges(*current.ranges, now, everything);
    freeRanges(*previous.ranges, before, everything);
    combine(now, before, candidates, [&](uint32_t c, uint32_t p) {
        return c < cw.worldTransforms.size() && p < pw.worldTransforms.size();
    });
    thread_local std::vector<PairSuspect> audited;
    audited.clear();
    for (const IndexPairSet* pairs : {&orderedPairs, &candidates}) {
        for (const auto& [c, p] : *pairs) {
            // A pair found in both lists is taken from `orderedPairs` alone, so it is audited
            // once.
            if (c >= cw.worldTransforms.size() || p >= pw.worldTransforms.size() || !groupsMatch(c, p) ||
                (pairs == &candidates &&
                 std::binary_search(orderedPairs.begin(), orderedPairs.end(), std::make_pair(c, p)))) {
                continue;
            }
            float score = 0;
            if (scoreCandidate(c, p, score)) {
                audited.push_back({c, p, score});
            }
        }
    }
    // Score first, then partition: both steps are stable, so the ordered pairs end up in front and
    // each part stays in ascending score.
    std::stable_sort(audited.begin(), audited.end(),
                     [](const PairSuspect& a, const PairSuspect& b) { return a.score < b.score; });
    std::stable_partition(audited.begin(), audited.end(), [&](const PairSuspect& s) {
        return std::binary_search(orderedPairs.begin(), orderedPairs.end(),
                                  std::make_pair(s.current, s.previous));
    });
    audit.write(current.workloadId, cw, pw, world, audited, orderedPairs);
}

} // namespace RO64
