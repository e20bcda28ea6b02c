#include "renderer/shaders/raster/raster_blobs.h"

#include "renderer/shaders/raster/spv_base_pixel_flat.h"
#include "renderer/shaders/raster/spv_base_pixel_flat_slots.h"
#include "renderer/shaders/raster/spv_base_pixel_smooth.h"
#include "renderer/shaders/raster/spv_base_pixel_smooth_slots.h"
#include "renderer/shaders/raster/spv_base_vertex_flat.h"
#include "renderer/shaders/raster/spv_base_vertex_smooth.h"
#include "renderer/shaders/raster/spv_uber_pixel.h"
#include "renderer/shaders/raster/spv_uber_pixel_slots.h"
#include "renderer/shaders/raster/spv_uber_vertex.h"

#include <iterator>

namespace RO64 {

namespace {

template <size_t N> constexpr ShaderBlob blobOf(const uint32_t (&words)[N]) {
    return ShaderBlob{words, N * 4};
}

constexpr ShaderBlob blobs[] = {
    blobOf(spv_uber_vertex),           blobOf(spv_uber_pixel),
    blobOf(spv_uber_pixel_slots),      blobOf(spv_base_vertex_smooth),
    blobOf(spv_base_vertex_flat),      blobOf(spv_base_pixel_smooth),
    blobOf(spv_base_pixel_flat),       blobOf(spv_base_pixel_smooth_slots),
    blobOf(spv_base_pixel_flat_slots),
};
static_assert(std::size(blobs) == size_t(RasterBlob::Count));

} // namespace

ShaderBlob rasterBlob(RasterBlob blob) {
    return blobs[size_t(blob)];
}

} // namespace RO64
