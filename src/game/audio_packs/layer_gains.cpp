/*
 * Turns channel masks and level bytes into a small 0/1 linear system and fits it with gains that
 * cannot go below zero. solve_layer_gains builds the system, then adds one layer at a time to a
 * passive set, the layers allowed a gain above zero, and asks solve_passive for the unconstrained
 * fit over that set. Layers whose fit falls to zero or below leave the set before another one is
 * tried. The working arrays are local, so calls share no state.
 */
#include "game/audio_packs/layer_gains.h"

#include <algorithm>
#include <cmath>

namespace velto_audio_mod {

namespace {

// Added to the diagonal so that layers with equal or dependent masks do not make the normal matrix
// singular.
constexpr double kRidge = 1e-9;
constexpr double kPositive = 1e-9;
// Must stay well above kRidge: a solved column keeps a gradient of kRidge times its gain, so a
// second layer with the same mask sees about 1e-9 and is not chosen while the first one holds the
// fit.
constexpr double kMinGradient = 1e-7;
constexpr double kMinPivot = 1e-12;

struct Problem {
    size_t rows = 0;
    size_t columns = 0;
    double a[kChannelCount][kMaxLayers] = {};
    double target[kChannelCount] = {};
};

// Solves (A_P^T A_P + ridge I) z = A_P^T target over the passive columns by Gauss-Jordan elimination
// with partial pivoting; z is 0 outside P and for a column whose pivot vanished.
void solve_passive(const Problem& p, const bool* passive, double* z) {
    size_t index[kMaxLayers];
    size_t count = 0;
    for (size_t j = 0; j < p.columns; j++) {
        z[j] = 0.0;
        if (passive[j]) {
            index[count++] = j;
        }
    }
    double m[kMaxLayers][kMaxLayers + 1];
    for (size_t r = 0; r < count; r++) {
        for (size_t c = 0; c < count; c++) {
            double sum = r == c ? kRidge : 0.0;
            for (size_t row = 0; row < p.rows; row++) {
                sum += p.a[row][index[r]] * p.a[row][index[c]];
            }
            m[r][c] = sum;
        }
        double rhs = 0.0;
        for (size_t row = 0; row < p.rows; row++) {
            rhs += p.a[row][index[r]] * p.target[row];
        }
        m[r][count] = rhs;
    }
    // A skipped column uses up no row, so column and row numbers can drift apart; this table leads
    // back to the row.
    size_t pivot_row_of[kMaxLayers];
    bool skipped[kMaxLayers] = {};
    size_t next_row = 0;
    for (size_t col = 0; col < count; col++) {
        size_t best = next_row;
        for (size_t r = next_row + 1; r < count; r++) {
            if (std::fabs(m[r][col]) > std::fabs(m[best][col])) {
                best = r;
            }
        }
        if (next_row >= count || std::fabs(m[best][col]) < kMinPivot) {
            skipped[col] = true;
            continue;
        }
        if (best != next_row) {
            for (size_t c = 0; c <= count; c++) {
                std::swap(m[best][c], m[next_row][c]);
            }
        }
        const double pivot = m[next_row][col];
        for (size_t c = 0; c <= count; c++) {
            m[next_row][c] /= pivot;
        }
        // Clearing the column above the pivot as well as below it leaves the solution in the last
        // column, with no back substitution.
        for (size_t r = 0; r < count; r++) {
            if (r != next_row && m[r][col] != 0.0) {
                const double factor = m[r][col];
                for (size_t c = 0; c <= count; c++) {
                    m[r][c] -= factor * m[next_row][c];
                }
            }
        }
        pivot_row_of[col] = next_row++;
    }
    for (size_t col = 0; col < count; col++) {
        z[index[col]] = skipped[col] ? 0.0 : m[pivot_row_of[col]][count];
    }
}

} // namespace

LayerGains solve_layer_gains(std::span<const uint32_t> masks,
                             const std::array<uint8_t, kChannelCount>& levels) {
    Problem p;
    p.columns = std::min(masks.size(), kMaxLayers);
    uint32_t all = 0;
    for (size_t j = 0; j < p.columns; j++) {
        all |= masks[j];
    }
    for (size_t channel = 0; channel < kChannelCount; channel++) {
        // A channel in no mask would give an all-zero row, which cannot change the fit.
        if (!(all & (1u << channel))) {
            continue;
        }
        const uint8_t level = levels[channel];
        p.target[p.rows] = level == 255 ? 1.0 : level / 256.0;
        for (size_t j = 0; j < p.columns; j++) {
            p.a[p.rows][j] = (masks[j] >> channel) & 1u ? 1.0 : 0.0;
        }
        p.rows++;
    }

    double x[kMaxLayers] = {};
    double z[kMaxLayers] = {};
    bool passive[kMaxLayers] = {};
    const size_t limit = 3 * p.columns + 3;
    // Masks 1 and 3 with levels 128 and 64 give the targets 0.5 and 0.25. The first gradients are
    // 0.5 and 0.75, so the second layer enters with 0.375; that leaves a gradient of 0.125 for the
    // first, which enters too, and both end at 0.25.
    for (size_t outer = 0; outer < limit; outer++) {
        double fitted[kChannelCount];
        for (size_t row = 0; row < p.rows; row++) {
            fitted[row] = 0.0;
            for (size_t j = 0; j < p.columns; j++) {
                fitted[row] += p.a[row][j] * x[j];
            }
        }
        size_t chosen = p.columns;
        double largest = kMinGradient;
        for (size_t j = 0; j < p.columns; j++) {
            if (passive[j]) {
                continue;
            }
            double w = 0.0;
            for (size_t row = 0; row < p.rows; row++) {
                w += p.a[row][j] * (p.target[row] - fitted[row]);
            }
            if (w > largest) {
                largest = w;
                chosen = j;
            }
        }
        if (chosen == p.columns) {
            break;
        }
        passive[chosen] = true;
        for (size_t inner = 0; inner < limit; inner++) {
            solve_passive(p, passive, z);
            bool all_positive = true;
            double alpha = 1.0;
            for (size_t j = 0; j < p.columns; j++) {
                // A gain going from 0.4 towards -0.1 reaches zero after 0.4 / 0.5 = 0.8 of the
                // way; the smallest such share limits the step for the whole set.
                if (passive[j] && z[j] <= kPositive) {
                    all_positive = false;
                    alpha = std::min(alpha, x[j] / std::max(x[j] - z[j], 1e-12));
                }
            }
            if (all_positive) {
                std::copy(z, z + p.columns, x);
                break;
            }
            for (size_t j = 0; j < p.columns; j++) {
                x[j] += alpha * (z[j] - x[j]);
                if (passive[j] && x[j] <= kPositive) {
                    passive[j] = false;
                    x[j] = 0.0;
                }
            }
        }
    }
    LayerGains gains{};
    for (size_t j = 0; j < p.columns; j++) {
        // The fit bounds the gains only from below, so the upper limit is applied here.
        gains[j] = static_cast<float>(std::clamp(x[j], 0.0, 1.0));
    }
    return gains;
}

} // namespace velto_audio_mod
