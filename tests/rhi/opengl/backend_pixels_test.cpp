// The pixel suite on OpenGL 4.3 core and OpenGL ES 3.2 (llvmpipe, surfaceless EGL, synchronous debug
// output on); the Vulkan binary runs the same suite on lavapipe.
#include "rhi/pixel_suite.h"

namespace rhi::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Backends, Conformance, ::testing::Values(Backend::OpenGL, Backend::OpenGLES),
                         backendName);

} // namespace
} // namespace rhi::test
