#version 450
// Reads `count` words from a binding that holds fewer; the reads past its end must stay inside.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) uniform Params { uint count; } params;
layout(set = 0, binding = 1) readonly buffer Source { uint source[]; };
layout(set = 0, binding = 2) buffer Result { uint result[]; };

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < params.count) result[i] = source[i];
}
