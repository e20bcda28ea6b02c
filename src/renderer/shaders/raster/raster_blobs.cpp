/*
 * Keeps the compiled raster shaders in one constant table and hands out views of them by enum
 * value. A caller can pass its choice through `memoryReadVariant` before fetching the words with
 * `rasterBlob`. The views point at static arrays, so they stay valid for the whole run and are not
 * freed.
 */
#include "renderer/shaders/raster/raster_blobs.h"

#include "renderer/shaders/raster/spv_base_pixel_flat.h"
#include "renderer/shaders/raster/spv_base_pixel_flat_memory.h"
#include "renderer/shaders/raster/spv_base_pixel_flat_slots.h"
#include "renderer/shaders/raster/spv_base_pixel_flat_slots_memory.h"
#include "renderer/shaders/raster/spv_base_pixel_smooth.h"
#include "renderer/shaders/raster/spv_base_pixel_smooth_memory.h"
#include "renderer/shaders/raster/spv_base_pixel_smooth_slots.h"
#include "renderer/shaders/raster/spv_base_pixel_smooth_slots_memory.h"
#include "renderer/shaders/raster/spv_base_vertex_flat.h"
#include "renderer/shaders/raster/spv_base_vertex_smooth.h"
#include "renderer/shaders/raster/spv_uber_pixel.h"
#include "renderer/shaders/raster/spv_uber_pixel_memory.h"
#include "renderer/shaders/raster/spv_uber_pixel_slots.h"
#include "renderer/shaders/raster/spv_uber_pixel_slots_memory.h"
#include "renderer/shaders/raster/spv_uber_vertex.h"

#include <iterator>

namespace RO64 {

namespace {

// The length is deduced from the array itself, so the size cannot drift from the data: 300 words
// give 1200 bytes.
template <size_t N> constexpr ShaderBlob blobOf(const uint32_t (&words)[N]) {
    return ShaderBlob{words, N * 4};
}

// Indexed by `RasterBlob`, so the entries must stand in the enum's order. Two swapped entries
// would still compile and hand out the wrong shader.
constexpr ShaderBlob blobs[] = {
    blobOf(spv_uber_vertex),
    blobOf(spv_uber_pixel),
    blobOf(spv_uber_pixel_slots),
    blobOf(spv_base_vertex_smooth),
    blobOf(spv_base_vertex_flat),
    blobOf(spv_base_pixel_smooth),
    blobOf(spv_base_pixel_flat),
    blobOf(spv_base_pixel_smooth_slots),
    blobOf(spv_base_pixel_flat_slots),
    blobOf(spv_uber_pixel_memory),
    blobOf(spv_uber_pixel_slots_memory),
    blobOf(spv_base_pixel_smooth_memory),
    blobOf(spv_base_pixel_flat_memory),
    blobOf(spv_base_pixel_smooth_slots_memory),
    blobOf(spv_base_pixel_flat_slots_memory),
};
// Catches a missing or extra entry; it does not check the order.
static_assert(std::size(blobs) == size_t(RasterBlob::Count));

} // namespace

// `blob` must be below `Count`, as the index is not checked.
ShaderBlob rasterBlob(RasterBlob blob) {
    return blobs[size_t(blob)];
}

RasterBlob memoryReadVariant(RasterBlob blob) {
    switch (blob) {
    case RasterBlob::UberPixel:
        return RasterBlob::UberPixelMemory;
    case RasterBlob::UberPixelTextureSlots:
        return RasterBlob::UberPixelTextureSlotsMemory;
    case RasterBlob::BasePixelSmooth:
        return RasterBlob::BasePixelSmoothMemory;
    case RasterBlob::BasePixelFlat:
        return RasterBlob::BasePixelFlatMemory;
    case RasterBlob::BasePixelSmoothTextureSlots:
        return RasterBlob::BasePixelSmoothTextureSlotsMemory;
    case RasterBlob::BasePixelFlatTextureSlots:
        return RasterBlob::BasePixelFlatTextureSlotsMemory;
    // The memory variants also land here, so applying the function twice changes nothing.
    default:
        return blob;
    }
}

} // namespace RO64
