#version 450
// Writes a hash of each word's index; the uniform record at a dynamic offset says which block.
#ifndef HASH_SALT
#define HASH_SALT 0u
#endif
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) uniform Block { uint base; } block;
layout(set = 0, binding = 1) buffer Words { uint words[]; };

uint hash(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x + HASH_SALT;
}

void main() {
  uint i = block.base + gl_GlobalInvocationID.x;
  words[i] = hash(i);
}
