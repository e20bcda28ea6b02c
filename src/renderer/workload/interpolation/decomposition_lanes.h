// Four world matrices decomposed at once: the matching stores a decomposition of every paired world
// matrix once per game frame, and one decomposition alone is a long chain of square roots and divisions
// that leaves the core waiting. Four matrices to a register (one per lane) take little more than one, and
// eight to an AVX register little more than four.
//
// Each lane runs the operations `DecomposedTransform(m)` runs, in the same order, so its record is the
// same bit for bit, whichever way its rotation becomes a quaternion. The lanes take the path almost every
// world matrix takes: finite entries and parts, an invertible affine part and no projective column; a
// matrix off that path is decomposed alone, as before. Plain function; nothing here allocates.
#pragma once

#include "renderer/display_list/float_lanes.h"
#include "renderer/display_list/matrix_math.h"

namespace RO64 {

void decompose_four(const Matrix4* const matrices[4], DecomposedTransform out[4]);
// The same for eight matrices at once, one AVX register a value: only where the processor has AVX
// (`wide_lanes_available`).
void decompose_eight(const Matrix4* const matrices[8], DecomposedTransform out[8]);

} // namespace RO64
