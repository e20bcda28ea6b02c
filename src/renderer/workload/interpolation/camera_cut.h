// Camera cuts: whether two paired camera views (the previous game frame's and the current one's) belong to
// different shots, so that frames between them must not sweep the camera through the scene.
//
// Only a view that looks like a camera is judged: its linear part a rotation times a uniform scale (each
// axis's squared length within 10% of their mean) and a finite camera position. Anything else is never a
// cut. A cut is an axis turned by more than 30 degrees or a camera moved by more than 250 units. Views are
// row-vector matrices: rows 0-2 are the axes, row 3 the translation. Single precision, strict comparisons.
#pragma once

#include <atomic>
#include <cstdint>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

bool is_camera_cut(const Matrix4& previous, const Matrix4& current);

// Counts one cut for the process and returns the new count; the count is printed at 1 and at every
// multiple of 16 ("[velto-interp] camera cuts=N").
uint32_t noteCameraCut();
std::atomic<uint32_t>& cameraCutCount();

} // namespace RO64
