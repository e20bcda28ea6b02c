#version 450
// Read images whose formats have no GL image-unit pair in the translation's table.
layout(local_size_x = 1) in;
layout(set = 0, binding = 0, rg16) uniform image2D floats;
layout(set = 0, binding = 1, rg16i) uniform iimage2D signedInts;
layout(set = 0, binding = 2, rg16ui) uniform uimage2D unsignedInts;
void main() {
    imageStore(floats, ivec2(0), imageLoad(floats, ivec2(1)));
    imageStore(signedInts, ivec2(0), imageLoad(signedInts, ivec2(1)));
    imageStore(unsignedInts, ivec2(0), imageLoad(unsignedInts, ivec2(1)));
}
