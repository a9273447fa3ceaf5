#version 450
// A rectangle from the uniform record at the draw's dynamic offset, as a four-vertex strip.
layout(set = 0, binding = 0) uniform Rect { vec4 rect; vec4 color; } rect;
layout(location = 0) flat out vec4 v_color;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
  v_color = rect.color;
  gl_Position = vec4(mix(rect.rect.xy, rect.rect.zw, corner), 0.0, 1.0);
}
