#include "game/widescreen/visibility.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/diagnostics/demo1_rows.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/hook_state.h"
#include "game/integration/function_overrides.h"
#include "game/object_distance/distance_wrappers.h"
#include "game/widescreen/aspect.h"
#include "game/widescreen/census.h"

namespace velto_widescreen {

namespace {

using namespace velto_hooks;

constexpr uint32_t kCameraAspect = 0xE8;
constexpr uint32_t kCameraRecordBytes = 236;
constexpr uint32_t kPlaneBytes = 100;
constexpr uint32_t kPlaneWords = kPlaneBytes / 4;
constexpr uint32_t kModelDrawGate = 0x8012C828;
constexpr uint32_t kModelDrawResult = 0x8012C940;
constexpr uint32_t kRescueWords[] = {0x8012C844, 0x8012C848, 0x8012C9A8, 0x8012C9B0};

bool valid_aspect(float value) {
    return std::isfinite(value) && value > 0.0f;
}

bool valid_radius(float r) {
    return r == 0.0f || (r > 0.0f && std::isfinite(r));
}

bool defaults_on(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || value[0] != '0';
}

bool exactly_one(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

float dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float forward_length(const CameraPlanes& planes) {
    return std::sqrt(dot(planes.forward, planes.forward));
}

uint16_t game_mode(const GuestCheck& g) {
    return g.u16(game::kGameMode);
}

// Remembers the first factor for the census's H line while the census (`census`) is on.
void remember_factor(bool census, const GuestCheck& g, uint32_t camera, float k) {
    if (census && !census_factor_remembered() && g.span(camera, kCameraRecordBytes)) {
        census_remember_factor(k);
    }
}

// The camera record's first words in host form.
void unpack_planes(const uint32_t words[kPlaneWords], CameraPlanes& out) {
    const auto word = [&](uint32_t offset) {
        float value;
        std::memcpy(&value, &words[offset / 4], 4);
        return value;
    };
    for (int i = 0; i < 3; ++i) {
        out.eye[i] = word(4 * i);
        out.forward[i] = word(0x0C + 4 * i);
    }
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 3; ++i) {
            out.planes[p].n[i] = word(0x24 + 16 * p + 4 * i);
        }
        out.planes[p].d = word(0x24 + 16 * p + 12);
    }
}

// Each float under the culling rule, 0 where its own bytes fail it; an aligned position that passes whole
// is read in one check (the per-object path of the object test).
inline void read_position(const GuestCheck& g, uint32_t address, float out[3]) {
    uint32_t words[3];
    if (g.span_words(address, words, 3)) {
        std::memcpy(out, words, sizeof words);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = g.checked_f32(address + 4 * i);
    }
}

} // namespace

float env_float_clamped(const char* name, float fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return fallback;
    }
    const float parsed = std::strtof(value, nullptr);
    if (!std::isfinite(parsed)) {
        return fallback;
    }
    return std::fmin(std::fmax(parsed, 1.0f), 2.0f);
}

Switches read_switches() {
    Switches s;
    s.map_aware = defaults_on("VELTO_TEST_MAP_VIS_ASPECT_AWARE");
    s.object_aware = defaults_on("VELTO_TEST_OBJECT_FRUSTUM_ASPECT_AWARE");
    s.native_planes = defaults_on("VELTO_TEST_WS_NATIVE_PLANES");
    s.vi_basis = defaults_on("VELTO_TEST_WS_VI_BASIS");
    s.margin = env_float_clamped("VELTO_TEST_WS_DRAW_MARGIN", 1.15f);
    s.radius_scale = env_float_clamped("VELTO_TEST_WS_DRAW_RADIUS_SCALE", 1.25f);
    s.geo_sphere = exactly_one("VELTO_TEST_WS_GEO_SPHERE_ASPECT");
    s.model_draw = exactly_one("VELTO_TEST_WS_MODEL_DRAW_ASPECT") && s.object_aware;
    return s;
}

const Switches& switches() {
    static const Switches s = read_switches();
    return s;
}

bool object_frustum_aware_enabled() {
    return switches().object_aware;
}

namespace {

// The unit view direction, from the forward vector and its length.
struct Unit {
    float f[3];
};
Unit unit(const float forward[3], float length) {
    return {{forward[0] / length, forward[1] / length, forward[2] / length}};
}

// widened_normal around a view direction already made unit: the tests turn both side planes around
// the same one, so they make it once.
void widened_around(const float n[3], const Unit& u, float k, float out[3]) {
    const float r = dot(n, u.f);
    for (int i = 0; i < 3; ++i) {
        out[i] = r * u.f[i] + (n[i] - r * u.f[i]) / k;
    }
}

} // namespace

void widened_normal(const float n[3], const float forward[3], float k, float out[3]) {
    widened_around(n, unit(forward, std::sqrt(dot(forward, forward))), k, out);
}

float expansion_factor(uint8_t* rdram, uint32_t camera) {
    const GuestCheck g(rdram);
    const Switches& s = switches();
    if (s.native_planes && game_mode(g) != 5) {
        return 1.0f;
    }
    float aspect = velto::kAspect4x3;
    if (g.span(camera + kCameraAspect, 4)) {
        const float stored = g.checked_f32(camera + kCameraAspect);
        if (valid_aspect(stored)) {
            aspect = stored;
        }
    }
    const float expanded = current_expanded_aspect();
    if (!std::isfinite(expanded)) {
        return 1.0f;
    }
    const float ratio = expanded / (s.vi_basis ? velto::kAspect4x3 : aspect);
    if (!(ratio > 1.0f) || std::isinf(ratio)) {
        return 1.0f;
    }
    return ratio * s.margin;
}

bool read_camera_planes(uint8_t* rdram, uint32_t camera, CameraPlanes& out) {
    const GuestCheck g(rdram);
    uint32_t words[kPlaneWords];
    if (g.span_words(camera, words, kPlaneWords)) {
        // The usual case, an aligned record: one check for the whole of it.
        unpack_planes(words, out);
        return true;
    }
    if (!g.span(camera, kPlaneBytes)) {
        return false;
    }
    const uint32_t base = camera;
    read_position(g, base, out.eye);
    read_position(g, base + 0x0C, out.forward);
    for (int p = 0; p < 4; ++p) {
        const uint32_t plane = base + 0x24 + 16 * p;
        read_position(g, plane, out.planes[p].n);
        out.planes[p].d = g.checked_f32(plane + 12);
    }
    return true;
}

int sphere_in_planes(const CameraPlanes& planes, const float centre[3], float radius, float k) {
    const float length = forward_length(planes);
    if (!valid_radius(radius) || !std::isfinite(length) || !(length > 1e-6f)) {
        return -1;
    }
    const float v[3] = {centre[0] - planes.eye[0], centre[1] - planes.eye[1], centre[2] - planes.eye[2]};
    const Unit u = unit(planes.forward, length);
    for (int p = 0; p < 4; ++p) {
        float n[3] = {planes.planes[p].n[0], planes.planes[p].n[1], planes.planes[p].n[2]};
        if (p < 2 && k > 1.0f) {
            widened_around(planes.planes[p].n, u, k, n);
        }
        if (dot(n, v) >= radius) {
            return 0;
        }
    }
    return 1;
}

namespace {

// The record's planes with the side ones turned by k: the game tests every object of a pass against one
// camera, so the turned normals are made once for a record and factor.
void turn_planes(const CameraPlanes& planes, float k, TurnedPlanes& out) {
    const float length = forward_length(planes);
    out.usable = std::isfinite(length) && length > 1e-6f;
    out.radius_scale = switches().radius_scale;
    const Unit u = unit(planes.forward, length);
    for (int i = 0; i < 3; ++i) {
        out.eye[i] = planes.eye[i];
    }
    for (int p = 0; p < 4; ++p) {
        float n[3] = {planes.planes[p].n[0], planes.planes[p].n[1], planes.planes[p].n[2]};
        if (p < 2 && k > 1.0f && out.usable) {
            widened_around(planes.planes[p].n, u, k, n);
        }
        out.nx[p] = n[0];
        out.ny[p] = n[1];
        out.nz[p] = n[2];
    }
}

// Whether a sphere of radius `scaled` at v from the eye lies inside all four turned planes. The four
// planes are tested at once; each product is summed in the order of `dot`, so every plane's side is the
// one a plane-by-plane test finds.
inline bool inside_turned(const TurnedPlanes& t, const float v[3], float scaled) {
#if defined(__SSE2__)
    __m128 side = _mm_mul_ps(_mm_load_ps(t.nx), _mm_set1_ps(v[0]));
    side = _mm_add_ps(side, _mm_mul_ps(_mm_load_ps(t.ny), _mm_set1_ps(v[1])));
    side = _mm_add_ps(side, _mm_mul_ps(_mm_load_ps(t.nz), _mm_set1_ps(v[2])));
    // Ordered: a NaN side leaves the sphere inside that plane, as `>=` does.
    return _mm_movemask_ps(_mm_cmpge_ps(side, _mm_set1_ps(scaled))) == 0;
#else
    for (int p = 0; p < 4; ++p) {
        if (t.nx[p] * v[0] + t.ny[p] * v[1] + t.nz[p] * v[2] >= scaled) {
            return false;
        }
    }
    return true;
#endif
}

// A radius the widened test can use once scaled by at least 1: 0, or positive with a finite scaled value
// (a positive radius is finite once its scaled value is).
inline bool testable_radius(float radius, float scaled) {
    return radius == 0.0f || (radius > 0.0f && scaled < std::numeric_limits<float>::infinity());
}

// The sphere against turned planes: 1 inside, 0 outside, -1 when the test cannot be made. The widened test
// scales the radius; a radius that is valid but overflows once scaled cannot be tested either, so one
// check of the scaled radius covers both.
inline int sphere_in_turned(const TurnedPlanes& t, float x, float y, float z, float radius, float k) {
    const float scaled = k > 1.0f ? radius * t.radius_scale : radius;
    if (!t.usable || !testable_radius(radius, scaled)) {
        return -1;
    }
    const float v[3] = {x - t.eye[0], y - t.eye[1], z - t.eye[2]};
    return inside_turned(t, v, scaled) ? 1 : 0;
}

// The planes of the last camera record a guest thread tested spheres against, turned by k. Kept by the
// record's words and k's bits, so a record or factor that changed is never answered from here.
struct SphereTestPlanes {
    bool valid = false;
    uint32_t words[kPlaneWords] = {};
    uint32_t k_bits = 0;
    TurnedPlanes turned;
};

// The record's words against the kept ones: a branchless pass the compiler widens, where a library
// comparison was a fifth of the object test's time.
bool same_words(const uint32_t (&a)[kPlaneWords], const uint32_t (&b)[kPlaneWords]) {
    uint32_t differ = 0;
    for (uint32_t i = 0; i < kPlaneWords; ++i) {
        differ |= a[i] ^ b[i];
    }
    return differ == 0;
}

const TurnedPlanes* sphere_test_planes(const GuestCheck& g, uint32_t camera, float k) {
    thread_local SphereTestPlanes made;
    uint32_t words[kPlaneWords];
    if (!g.span_words(camera, words, kPlaneWords)) {
        return nullptr;
    }
    const uint32_t k_bits = float_bits(k);
    if (made.valid && made.k_bits == k_bits && same_words(made.words, words)) {
        return &made.turned;
    }
    CameraPlanes planes;
    unpack_planes(words, planes);
    std::memcpy(made.words, words, kPlaneBytes);
    made.k_bits = k_bits;
    made.valid = true;
    turn_planes(planes, k, made.turned);
    return &made.turned;
}

// The pass's first widened sphere test reads its camera's record and turns the planes: the later tests of
// the pass only look at the result. A record that cannot be read word by word leaves the per-call test to
// read it as it can. The game makes its camera's planes once a frame and tests several passes against
// them, so the turned planes are the thread's last ones where the record's words and the factor are the
// same (a square root and nine divisions a pass otherwise).
void make_pass_planes(uint8_t* rdram, uint32_t camera, PassFactor& kept) {
    const TurnedPlanes* turned = sphere_test_planes(GuestCheck(rdram), camera, kept.k);
    if (turned == nullptr) {
        kept.planes_state = PassPlanes::Unreadable;
        return;
    }
    kept.planes = *turned;
    kept.planes_state = kept.planes.usable ? PassPlanes::Ready : PassPlanes::Unusable;
}

} // namespace

int sphere_visible(uint8_t* rdram, uint32_t camera, float x, float y, float z, float radius, float k) {
    if (!valid_radius(radius)) {
        return -1;
    }
    if (const TurnedPlanes* turned = sphere_test_planes(GuestCheck(rdram), camera, k)) {
        return sphere_in_turned(*turned, x, y, z, radius, k);
    }
    CameraPlanes planes;
    if (!read_camera_planes(rdram, camera, planes)) {
        return -1;
    }
    if (k > 1.0f) {
        radius *= switches().radius_scale;
    }
    const float centre[3] = {x, y, z};
    const int answer = sphere_in_planes(planes, centre, radius, k);
    return answer < 0 ? -1 : answer;
}

int box_in_planes(const CameraPlanes& planes, const float lo[3], const float hi[3], float k) {
    const float length = forward_length(planes);
    if (!std::isfinite(length) || !(length > 1e-6f)) {
        return -1;
    }
    const Unit u = unit(planes.forward, length);
    for (int p = 0; p < 4; ++p) {
        const Plane& plane = planes.planes[p];
        const bool widen = p < 2 && k > 1.0f;
        float m[3] = {plane.n[0], plane.n[1], plane.n[2]};
        if (widen) {
            widened_around(plane.n, u, k, m);
        }
        float q[3];
        for (int i = 0; i < 3; ++i) {
            q[i] = m[i] >= 0.0f ? lo[i] : hi[i];
        }
        const float side = widen ? dot(m, q) - dot(m, planes.eye) : dot(m, q) + plane.d;
        if (side >= 0.0f) {
            return 0;
        }
    }
    return 1;
}

int box_visible(uint8_t* rdram, uint32_t camera, uint32_t lo, uint32_t hi, float k) {
    const GuestCheck g(rdram);
    CameraPlanes planes;
    if (!g.span(lo, 12) || !g.span(hi, 12) || !read_camera_planes(rdram, camera, planes)) {
        return -1;
    }
    float low[3];
    float high[3];
    read_position(g, lo, low);
    read_position(g, hi, high);
    const int answer = box_in_planes(planes, low, high, k);
    return answer < 0 ? -1 : answer;
}

void map_visibility_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800CAA24);
    const uint32_t camera = reg32(ctx, kA0);
    const uint32_t lo = reg32(ctx, kA1);
    const uint32_t hi = reg32(ctx, kA2);
    routine.run(rdram, ctx);
    const int game = static_cast<int32_t>(reg32(ctx, kV0));
    const bool census = census_enabled();
    const Switches& s = switches();
    if (!census && !s.map_aware) {
        return;
    }
    const GuestCheck g(rdram);
    const float k = expansion_factor(rdram, camera);
    remember_factor(census, g, camera, k);
    int widened = -1;
    if (game == 0 && ((s.map_aware && k > 1.0f) || census)) {
        widened = box_visible(rdram, camera, lo, hi, k);
        if (s.map_aware && k > 1.0f && widened == 1) {
            set_reg(ctx, kV0, 1);
        }
    }
    if (census) {
        census_count(20, game, widened, static_cast<int32_t>(reg32(ctx, kV0)));
    }
}

namespace {

// The factor for an object test found anew, and kept when the test runs in a pass.
[[gnu::noinline]] float find_object_test_factor(uint8_t* rdram, uint32_t camera, HookState& state) {
    const float k =
        GuestCheck(rdram).span(camera, kCameraRecordBytes) ? expansion_factor(rdram, camera) : 1.0f;
    if (PassFactor* kept = state.pass_factor) {
        // Field by field: the turned planes are made (and only then read) by the pass's first widened test.
        const bool aware = switches().object_aware && !census_enabled();
        kept->camera = camera;
        kept->k = k;
        kept->valid = true;
        kept->aware = aware;
        kept->widens = aware && k > 1.0f;
        kept->stands = aware && !(k > 1.0f);
        kept->planes_state = PassPlanes::Untried;
    }
    return k;
}

// The factor for an object test: kept for the pass it runs in (see `PassFactor`), found anew outside one.
inline float object_test_factor(uint8_t* rdram, uint32_t camera, HookState& state) {
    const PassFactor* kept = state.pass_factor;
    if (kept != nullptr && kept->valid && kept->camera == camera) {
        return kept->k;
    }
    return find_object_test_factor(rdram, camera, state);
}

// The demo-1 target rows' switch, kept for the process (-1 until read): the object hook asks on every
// call, so the answer it keeps is read without a call.
std::atomic<int8_t> demo1_switch{-1};

[[gnu::noinline]] bool read_demo1_switch() {
    const bool on = velto_diag::demo1_target_kept();
    demo1_switch.store(on ? 1 : 0, std::memory_order_relaxed);
    return on;
}

inline bool demo1_rows() {
    const int8_t kept = demo1_switch.load(std::memory_order_relaxed);
    return kept >= 0 ? kept != 0 : read_demo1_switch();
}

// An object the game refused that the widened test takes in.
void take_in(uint8_t* rdram, GuestCpuContext* ctx, uint32_t camera, uint32_t position, float radius,
             bool demo1_rows) {
    set_reg(ctx, kV0, 1);
    if (demo1_rows) {
        velto_diag::diag_write_demo1_visibility_row(rdram, "cacecx", "extra", camera, position,
                                                    float_bits(radius), 1, 1, position);
    }
}

// The object test under the census: every test is counted with its position, and a refused object is
// tested widened against the record as it reads at that call.
[[gnu::noinline]] void census_object_test(uint8_t* rdram, GuestCpuContext* ctx, uint32_t camera,
                                          uint32_t position, float radius, bool demo1_rows) {
    const int game = static_cast<int32_t>(reg32(ctx, kV0));
    const GuestCheck g(rdram);
    HookState& state = hook_state();
    const bool apply = game == 0 && switches().object_aware && state.object_pass_depth > 0;
    const float k = object_test_factor(rdram, camera, state);
    remember_factor(true, g, camera, k);
    float p[3];
    read_position(g, position, p);
    int widened = -1;
    if (game == 0) {
        widened = sphere_visible(rdram, camera, p[0], p[1], p[2], radius, k);
        if (apply && k > 1.0f && widened == 1) {
            take_in(rdram, ctx, camera, position, radius, demo1_rows);
        }
    }
    census_record(state.census_kind, game, widened, static_cast<int32_t>(reg32(ctx, kV0)), p[0], p[1], p[2],
                  radius);
}

} // namespace

namespace {

// The position of an object, as `read_position` reads it.
[[gnu::noinline]] void read_object_position(uint8_t* rdram, uint32_t position, float p[3]) {
    read_position(GuestCheck(rdram), position, p);
}

// A sphere against a pass's ready planes. Their radius scale is at least 1, so `testable_radius` reads
// as two compares: a radius of 0 or above (not NaN, -0 among them) whose scaled value is finite.
inline bool inside_ready_planes(const TurnedPlanes& t, float x, float y, float z, float radius) {
    const float scaled = radius * t.radius_scale;
    const float v[3] = {x - t.eye[0], y - t.eye[1], z - t.eye[2]};
    return radius >= 0.0f && scaled < std::numeric_limits<float>::infinity() && inside_turned(t, v, scaled);
}

// A sphere against a pass's planes that are not ready: the pass's first widened test makes them, and a
// record that could not be read is read again by each test as it can.
[[gnu::noinline]] bool inside_unready_planes(uint8_t* rdram, uint32_t camera, float x, float y, float z,
                                             float radius, PassFactor& kept) {
    if (kept.planes_state == PassPlanes::Untried) {
        make_pass_planes(rdram, camera, kept);
    }
    switch (kept.planes_state) {
    case PassPlanes::Ready:
        return inside_ready_planes(kept.planes, x, y, z, radius);
    case PassPlanes::Unreadable:
        return sphere_visible(rdram, camera, x, y, z, radius, kept.k) == 1;
    default:
        return false;
    }
}

// The usual position: aligned in the first 8 MiB, read as it is; false for any other, which is read as
// the culling rule reads it. One compare for both ends: an address below the base wraps far above the
// last position's offset.
inline bool read_usual_position(const uint8_t* rdram, uint32_t position, float& x, float& y, float& z) {
    constexpr uint32_t kLastPosition = 0x800000u - 12;
    if ((position & 3) != 0 || position - recomp::kGuestBase > kLastPosition) {
        return false;
    }
    const uint8_t* at = rdram + (position - recomp::kGuestBase);
    std::memcpy(&x, at, 4);
    std::memcpy(&y, at + 4, 4);
    std::memcpy(&z, at + 8, 4);
    return true;
}

// A refused object of a pass whose factor is kept and widens (k > 1): tested against the pass's turned
// planes.
inline void widen_in_pass(uint8_t* rdram, GuestCpuContext* ctx, uint32_t camera, uint32_t position,
                          float radius, PassFactor& kept, bool demo1_rows) {
    float x, y, z;
    if (!read_usual_position(rdram, position, x, y, z)) {
        float p[3];
        read_object_position(rdram, position, p);
        x = p[0];
        y = p[1];
        z = p[2];
    }
    const bool inside = kept.planes_state == PassPlanes::Ready
                            ? inside_ready_planes(kept.planes, x, y, z, radius)
                            : inside_unready_planes(rdram, camera, x, y, z, radius, kept);
    if (inside) {
        take_in(rdram, ctx, camera, position, radius, demo1_rows);
    }
}

// The object test outside the usual case: the pass's first test, a test outside a pass, another camera.
[[gnu::noinline]] void object_test_anew(uint8_t* rdram, GuestCpuContext* ctx, uint32_t camera,
                                        uint32_t position, float radius, bool demo1_rows) {
    if (!switches().object_aware) {
        return;
    }
    HookState& state = hook_state();
    if (state.pass_factor == nullptr) {
        return;
    }
    const float k = object_test_factor(rdram, camera, state);
    if (k > 1.0f) {
        widen_in_pass(rdram, ctx, camera, position, radius, *state.pass_factor, demo1_rows);
    }
}

// After the game's test: only an object the game refused inside an object pass is tested again, widened;
// the game's test only reads the position, so it is read here once that test has run.
inline void retest_refused(uint8_t* rdram, GuestCpuContext* ctx, uint32_t camera, uint32_t position,
                           float radius, bool demo1_rows) {
    if (reg32(ctx, kV0) != 0) {
        return;
    }
    // The usual case: a pass whose factor this camera's first test found.
    PassFactor* kept = hook_state().pass_factor;
    if (kept != nullptr && kept->camera == camera) {
        if (kept->widens) {
            widen_in_pass(rdram, ctx, camera, position, radius, *kept, demo1_rows);
            return;
        }
        if (kept->aware) {
            return;
        }
    }
    object_test_anew(rdram, ctx, camera, position, radius, demo1_rows);
}

// The object test with the demo-1 rows or the census on, or before either switch is read.
[[gnu::noinline]] void diagnosed_object_test(const Translation& routine, uint8_t* rdram,
                                             GuestCpuContext* ctx) {
    const bool demo1 = demo1_rows();
    if (demo1) {
        velto_diag::diag_note_frustum_call();
    }
    const uint32_t camera = reg32(ctx, kA0);
    const uint32_t position = reg32(ctx, kA1);
    const float radius = reg_float(ctx, kA2);
    routine.run(rdram, ctx);
    if (census_enabled()) {
        census_object_test(rdram, ctx, camera, position, radius, demo1);
        return;
    }
    retest_refused(rdram, ctx, camera, position, radius, demo1);
}

// The object test of a pass whose factor widens: an object the game refused is tested against the pass's
// turned planes. The camera is the kept factor's, which the caller found the same.
[[gnu::noinline]] void widened_object_test(const Translation& routine, uint8_t* rdram, GuestCpuContext* ctx,
                                           PassFactor& kept) {
    const uint32_t position = reg32(ctx, kA1);
    const float radius = reg_float(ctx, kA2);
    routine.run(rdram, ctx);
    if (reg32(ctx, kV0) == 0) {
        widen_in_pass(rdram, ctx, kept.camera, position, radius, kept, false);
    }
}

// The game's test of an object inside the pass's widened planes: an object it refuses is taken in (the
// usual test writes no demo-1 rows).
[[gnu::noinline]] void test_then_take_in(GuestFunction* test, uint8_t* rdram, GuestCpuContext* ctx) {
    test(rdram, ctx);
    if (reg32(ctx, kV0) == 0) {
        set_reg(ctx, kV0, 1);
    }
}

// The object test outside the usual cases: the game's test, then a refused object again.
[[gnu::noinline]] void object_test_then_retest(const Translation& routine, uint8_t* rdram,
                                               GuestCpuContext* ctx) {
    const uint32_t camera = reg32(ctx, kA0);
    const uint32_t position = reg32(ctx, kA1);
    const float radius = reg_float(ctx, kA2);
    routine.run(rdram, ctx);
    retest_refused(rdram, ctx, camera, position, radius, false);
}

} // namespace

void object_frustum_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800CACEC);
    // Both switches read and off (each is -1 until read): the usual test, which asks neither again.
    if ((census_switch | demo1_switch.load(std::memory_order_relaxed)) != 0) {
        diagnosed_object_test(routine, rdram, ctx);
        return;
    }
    // The usual cases: a pass whose factor this camera's first test found. The game's test calls
    // nothing, so the kept factor checked before it reads the same after it.
    if (PassFactor* kept = hook_state().pass_factor; kept != nullptr && kept->camera == reg32(ctx, kA0)) {
        // The game's answer stands: its test is the hook's last step, with nothing kept across it. Every
        // call here is the hook's last, so the hook keeps no frame of its own; a translation still to be
        // looked up is left to the general case, which leaves a standing answer as it is too.
        if (kept->stands) {
            if (GuestFunction* test = routine.kept_function()) {
                test(rdram, ctx);
                return;
            }
        } else if (kept->widens) {
            // With the pass's planes ready and the position where it usually is, the widened answer
            // comes first: it reads only the position, which the game's test leaves as it is, and the
            // pass's planes. An object outside them keeps the game's answer whatever it is, so the
            // game's test is the hook's last step again.
            float x, y, z;
            GuestFunction* test = routine.kept_function();
            if (test != nullptr && kept->planes_state == PassPlanes::Ready &&
                read_usual_position(rdram, reg32(ctx, kA1), x, y, z)) {
                if (!inside_ready_planes(kept->planes, x, y, z, reg_float(ctx, kA2))) {
                    test(rdram, ctx);
                    return;
                }
                test_then_take_in(test, rdram, ctx);
                return;
            }
            widened_object_test(routine, rdram, ctx, *kept);
            return;
        }
    }
    object_test_then_retest(routine, rdram, ctx);
}

namespace {

void native_planes(const Translation& routine, uint8_t* rdram, GuestCpuContext* ctx) {
    const GuestCheck g(rdram);
    const Switches& s = switches();
    const uint32_t camera = reg32(ctx, kA0);
    if (s.native_planes && game_mode(g) != 5 && g.span(camera, kCameraRecordBytes)) {
        const uint32_t at = *g.span(camera + kCameraAspect, 4);
        const float aspect = g.f32(at);
        const float expanded = current_expanded_aspect();
        if (valid_aspect(aspect) && std::isfinite(expanded)) {
            const float ratio = expanded / (s.vi_basis ? velto::kAspect4x3 : aspect);
            if (ratio > 1.0f && !std::isinf(ratio)) {
                g.put_f32(at, aspect * ratio * s.margin);
                routine.run(rdram, ctx);
                g.put_f32(at, aspect);
                return;
            }
        }
    }
    routine.run(rdram, ctx);
}

void object_pass(int pass, const Translation& routine, uint8_t* rdram, GuestCpuContext* ctx) {
    HookState& state = hook_state();
    const Scoped<int32_t> kind(state.census_kind, census_enabled() ? pass : state.census_kind);
    const Scoped<int32_t> depth(state.object_pass_depth, state.object_pass_depth + 1);
    const Scoped<int32_t> id(state.object_pass_id, pass);
    const Scoped<int32_t> site(state.caller_site, static_cast<int32_t>(reg32(ctx, kRa)));
    PassFactor factor; // found again for each pass
    const Scoped<PassFactor*> kept(state.pass_factor, &factor);
    routine.run(rdram, ctx);
}

void geometry_sphere(int kind, const Translation& routine, uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation draw_node(0x800DE2A4);
    HookState& state = hook_state();
    const bool census = census_enabled();
    const Scoped<int32_t> census_kind(state.census_kind, census ? kind : state.census_kind);
    if (census) {
        ++census_entry(kind).entries;
    }
    if (!switches().geo_sphere) {
        routine.run(rdram, ctx);
        return;
    }
    const uint32_t kept_a0 = reg32(ctx, kA0);
    const uint32_t node = reg32(ctx, kA1);
    RescueContext offered;
    {
        const Scoped<RescueContext*> offer(state.geometry_context, &offered);
        routine.run(rdram, ctx);
    }
    if (!offered.consumed || offered.game_result != 0 || offered.widened_result != 1) {
        return;
    }
    const GuestCheck g(rdram);
    const auto at = g.span(node + 0x10, 2);
    const auto h = at ? static_cast<int16_t>(g.u16(*at)) : int16_t{0};
    if (h == 0) {
        return;
    }
    const uint32_t words[2] = {g.u32(kRescueWords[0]), g.u32(kRescueWords[1])};
    const uint64_t regs[4] = {ctx->gpr[kV0], ctx->gpr[3], ctx->gpr[kA0], ctx->gpr[kA1]};
    g.put_u32(kRescueWords[0], 0);
    g.put_u32(kRescueWords[1], 0);
    set_reg(ctx, kA0, kept_a0);
    set_reg(ctx, kA1, node + static_cast<uint32_t>(static_cast<int32_t>(h)));
    draw_node.run(rdram, ctx);
    g.put_u32(kRescueWords[0], words[0]);
    g.put_u32(kRescueWords[1], words[1]);
    ctx->gpr[kV0] = regs[0];
    ctx->gpr[3] = regs[1];
    ctx->gpr[kA0] = regs[2];
    ctx->gpr[kA1] = regs[3];
    if (census) {
        ++census_entry(kind).applied;
    }
}

} // namespace

void native_planes_hook_800CA1B0(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800CA1B0);
    native_planes(routine, rdram, ctx);
}
void native_planes_hook_800CA218(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800CA218);
    native_planes(routine, rdram, ctx);
}
void native_planes_hook_800CA2A8(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800CA2A8);
    native_planes(routine, rdram, ctx);
}

void sphere_test_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800E3E8C);
    HookState& state = hook_state();
    RescueContext* taken = nullptr;
    if (state.geometry_context != nullptr && !state.geometry_context->consumed) {
        taken = state.geometry_context;
    } else if (state.model_context != nullptr && !state.model_context->consumed) {
        taken = state.model_context;
    }
    const GuestCheck g(rdram);
    float p[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    if (taken != nullptr) {
        taken->consumed = true;
        read_position(g, reg32(ctx, kA0), p);
        radius = reg_float(ctx, kA1);
    }
    const uint32_t position = reg32(ctx, kA0);
    const uint32_t radius_bits = reg32(ctx, kA1);
    routine.run(rdram, ctx);
    velto_diag::diag_write_demo1_visibility_row(rdram, "e3e8c", "enter", position, radius_bits, 0, 0,
                                                reg32(ctx, kV0), position);
    if (taken == nullptr) {
        return;
    }
    taken->game_result = static_cast<int32_t>(reg32(ctx, kV0));
    if (taken->game_result != 0) {
        return;
    }
    const uint32_t camera = g.u32(game::kActiveCamera);
    if (!g.span(camera, kCameraRecordBytes)) {
        taken->widened_result = 0;
        return;
    }
    const float k = expansion_factor(rdram, camera);
    if (k <= 1.0f) {
        taken->widened_result = 0;
        return;
    }
    const int widened = sphere_visible(rdram, camera, p[0], p[1], p[2], radius, k);
    taken->widened_result = widened;
    if (widened == 1 && taken->may_apply) {
        for (uint32_t word : kRescueWords) {
            g.put_u32(word, 0);
        }
        set_reg(ctx, kV0, 1);
        taken->applied = true;
    }
}

void object_pass_hook_8011447C(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8011447C);
    object_pass(2, routine, rdram, ctx);
}
void object_pass_hook_800B97A4(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800B97A4);
    object_pass(3, routine, rdram, ctx);
}

void geometry_sphere_hook_10(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800DDDC4);
    geometry_sphere(10, routine, rdram, ctx);
}
void geometry_sphere_hook_11(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800DDF14);
    geometry_sphere(11, routine, rdram, ctx);
}
void geometry_sphere_hook_12(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800DDFA0);
    geometry_sphere(12, routine, rdram, ctx);
}

void model_draw_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    HookState& state = hook_state();
    const bool census = census_enabled();
    const Scoped<int32_t> kind(state.census_kind, census ? 13 : state.census_kind);
    const GuestCheck g(rdram);
    if (!switches().model_draw || g.u32(kModelDrawGate) == 0) {
        wrap_func_800DE498(rdram, ctx);
        return;
    }
    RescueContext offered;
    offered.may_apply = true;
    {
        const Scoped<RescueContext*> offer(state.model_context, &offered);
        wrap_func_800DE498(rdram, ctx);
    }
    if (offered.applied) {
        g.put_u32(kModelDrawResult, 0);
        set_reg(ctx, kV0, 0);
        if (census) {
            ++census_entry(13).applied;
        }
    }
}

void register_hooks() {
    using velto::set_game_hook;
    set_game_hook("velto_widescreen::map_visibility_hook", map_visibility_hook);
    set_game_hook("velto_widescreen::object_frustum_hook", object_frustum_hook);
    set_game_hook("velto_widescreen::sphere_test_hook", sphere_test_hook);
    set_game_hook("velto_widescreen::native_planes_hook_800CA1B0", native_planes_hook_800CA1B0);
    set_game_hook("velto_widescreen::native_planes_hook_800CA218", native_planes_hook_800CA218);
    set_game_hook("velto_widescreen::native_planes_hook_800CA2A8", native_planes_hook_800CA2A8);
    set_game_hook("velto_widescreen::object_pass_hook_8011447C", object_pass_hook_8011447C);
    set_game_hook("velto_widescreen::object_pass_hook_800B97A4", object_pass_hook_800B97A4);
    set_game_hook("velto_widescreen::geometry_sphere_hook_10", geometry_sphere_hook_10);
    set_game_hook("velto_widescreen::geometry_sphere_hook_11", geometry_sphere_hook_11);
    set_game_hook("velto_widescreen::geometry_sphere_hook_12", geometry_sphere_hook_12);
    set_game_hook("velto_widescreen::model_draw_hook", model_draw_hook);
    set_game_hook("velto_widescreen::census_pass_hook", census_pass_hook);
    set_game_hook("velto_widescreen::census_frame_hook", census_frame_hook);
}

} // namespace velto_widescreen
