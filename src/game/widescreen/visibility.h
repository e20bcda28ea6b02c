// Room widescreen/ owns the widescreen view: aspect, view projection, widened culling and its census.
// It may include diagnostics/, hooks/, integration/ and object_distance/.
//
// Widescreen visibility: when the picture is wider than 4:3 the game still culls with its own 4:3 view
// volume. These hooks stand at the game's culling routines, run the routine's translation and widen
// its decision: outside game mode 5 the camera's side planes are built from a widened aspect (native
// planes) and the expansion factor k is 1; in mode 5 the planes stay native and a host test with the
// side planes turned outward by k can turn a rejection into an acceptance.
//
// Plane normals point out of the view volume: p is outside when n·p + d >= 0. Planes A and B are the
// side planes that widen; C and D stand as they are.
#pragma once

#include <cstdint>

#include "game/hooks/guest_check.h"
#include "runtime/guest_context.h"

namespace velto_widescreen {

struct Plane {
    float n[3];
    float d;
};

// The first 100 bytes of a camera record, in host form.
struct CameraPlanes {
    float eye[3];
    float forward[3];
    Plane planes[4]; // A, B, C, D
};

// The switches of the widened tests, read once per process.
struct Switches {
    bool map_aware = true;      // VELTO_TEST_MAP_VIS_ASPECT_AWARE
    bool object_aware = true;   // VELTO_TEST_OBJECT_FRUSTUM_ASPECT_AWARE
    bool native_planes = true;  // VELTO_TEST_WS_NATIVE_PLANES
    bool vi_basis = true;       // VELTO_TEST_WS_VI_BASIS
    float margin = 1.15f;       // VELTO_TEST_WS_DRAW_MARGIN
    float radius_scale = 1.25f; // VELTO_TEST_WS_DRAW_RADIUS_SCALE
    bool geo_sphere = false;    // VELTO_TEST_WS_GEO_SPHERE_ASPECT
    bool model_draw = false;    // VELTO_TEST_WS_MODEL_DRAW_ASPECT (and the object switch)
};
const Switches& switches();
Switches read_switches();
// Unset or empty: the default; text converted as a float (not a number gives 0), clamped to 1..2;
// an infinite or NaN value gives the default.
float env_float_clamped(const char* name, float fallback);
bool object_frustum_aware_enabled();

// The expansion factor of the widened tests (1: no widening).
float expansion_factor(uint8_t* rdram, uint32_t camera);
bool read_camera_planes(uint8_t* rdram, uint32_t camera, CameraPlanes& out);
// 1 inside, 0 outside, -1 invalid (a degenerate forward vector or a bad radius).
int box_in_planes(const CameraPlanes& planes, const float lo[3], const float hi[3], float k);
int box_visible(uint8_t* rdram, uint32_t camera, uint32_t lo, uint32_t hi, float k);
int sphere_in_planes(const CameraPlanes& planes, const float centre[3], float radius, float k);
int sphere_visible(uint8_t* rdram, uint32_t camera, float x, float y, float z, float radius, float k);
// The side-plane normal turned outward by k around the view direction (not normalised again).
void widened_normal(const float n[3], const float forward[3], float k, float out[3]);

// Hooks, in the shape of game functions.
void map_visibility_hook(uint8_t* rdram, GuestCpuContext* ctx);         // 0x800CAA24
void object_frustum_hook(uint8_t* rdram, GuestCpuContext* ctx);         // 0x800CACEC
void native_planes_hook_800CA1B0(uint8_t* rdram, GuestCpuContext* ctx); // 0x800CA1B0
void native_planes_hook_800CA218(uint8_t* rdram, GuestCpuContext* ctx); // 0x800CA218
void native_planes_hook_800CA2A8(uint8_t* rdram, GuestCpuContext* ctx); // 0x800CA2A8
void sphere_test_hook(uint8_t* rdram, GuestCpuContext* ctx);            // 0x800E3E8C
void object_pass_hook_8011447C(uint8_t* rdram, GuestCpuContext* ctx);   // 0x8011447C
void object_pass_hook_800B97A4(uint8_t* rdram, GuestCpuContext* ctx);   // 0x800B97A4
void geometry_sphere_hook_10(uint8_t* rdram, GuestCpuContext* ctx);     // 0x800DDDC4
void geometry_sphere_hook_11(uint8_t* rdram, GuestCpuContext* ctx);     // 0x800DDF14
void geometry_sphere_hook_12(uint8_t* rdram, GuestCpuContext* ctx);     // 0x800DDFA0
void model_draw_hook(uint8_t* rdram, GuestCpuContext* ctx);             // 0x800DE498

// Registers the hooks above (and the census hooks) under their plan names.
void register_hooks();

} // namespace velto_widescreen
