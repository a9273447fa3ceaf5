#version 450
// A quad over the whole target as a four-vertex strip.
void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
