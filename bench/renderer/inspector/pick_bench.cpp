// CPU cost of the frame debugger's pick over a frame of 100,000 triangles: 1,000 perspective calls of 100
// triangles each, scattered over a 320 x 240 picture, picked at a point few of them cover (every
// triangle is tested, as for a click on the background).
//
// Reference measured in the same run: a bare barycentric loop over the same face indices and screen
// positions with the same formula and depth window, counting hits and nothing else.
//
// Target: the pick at most 1.3 times the reference.
// Run: build-release/bench/renderer/inspector/bench_inspector_pick
#include <cstdio>
#include <random>

#include "best_of_rounds.h"
#include "renderer/inspector/draw_call_picker.h"

using namespace RO64;

int main() {
    constexpr uint32_t kCalls = 1000, kTrianglesPerCall = 100, kRounds = 15, kPicks = 20;
    Workload w;
    w.begin(1);
    w.framebufferPairs.emplace_back();
    w.framebufferPairs.back().projections.push_back(Projection{ProjectionType::Perspective, 1, 0, kCalls});
    DrawData& dd = w.drawData;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0.0f, 320.0f), y(0.0f, 240.0f), z(0.0f, 1.0f), size(-6.0f, 6.0f);
    for (uint32_t c = 0; c < kCalls; c++) {
        DrawCall call;
        call.triangleCount = kTrianglesPerCall;
        call.triangleFaceIndexStart = uint32_t(dd.faceIndices.size());
        for (uint32_t t = 0; t < kTrianglesPerCall; t++) {
            const float cx = x(random), cy = y(random), depth = z(random);
            for (int corner = 0; corner < 3; corner++) {
                dd.faceIndices.push_back(uint32_t(dd.screenPositions.size()));
                dd.screenPositions.push_back({cx + size(random), cy + size(random), depth, 1.0f});
            }
        }
        w.drawCalls.push_back(call);
    }
    const float px = 160.5f, py = 120.5f;

    size_t hits = 0, referenceHits = 0;
    const auto [pickSeconds, loopSeconds] = bench::best_pair(
        kRounds,
        [&] {
            for (uint32_t i = 0; i < kPicks; i++) {
                hits += hitTestDrawCalls(w, px, py).size();
            }
        },
        [&] {
            for (uint32_t i = 0; i < kPicks; i++) {
                const std::vector<uint32_t>& f = dd.faceIndices;
                const std::vector<Float4>& s = dd.screenPositions;
                for (size_t k = 0; k + 2 < f.size(); k += 3) {
                    const Float4& a = s[f[k]];
                    const Float4& b = s[f[k + 1]];
                    const Float4& c = s[f[k + 2]];
                    const float den = a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y);
                    const float u = (c.x * a.y - c.y * a.x + (c.y - a.y) * px + (a.x - c.x) * py) / den;
                    const float v = (b.y * a.x - b.x * a.y + (a.y - b.y) * px + (b.x - a.x) * py) / den;
                    if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f) {
                        const float depth = a.z + (b.z - a.z) * u + (c.z - a.z) * v;
                        referenceHits += depth >= 0.0f && depth <= 1.0f;
                    }
                }
            }
        });
    const double triangles = double(kCalls) * kTrianglesPerCall;
    const double ratio = pickSeconds / loopSeconds;
    std::printf("pick over %.0f triangles: %.3f ms (%.2f ns a triangle); bare barycentric loop: %.3f ms; "
                "ratio %.2f (target <= 1.3): %s; calls hit %zu, triangles hit %zu\n",
                triangles, pickSeconds / kPicks * 1e3, pickSeconds / kPicks / triangles * 1e9,
                loopSeconds / kPicks * 1e3, ratio, ratio <= 1.3 ? "met" : "MISSED", hits / kPicks / kRounds,
                referenceHits / kPicks / kRounds);
    return 0;
}
