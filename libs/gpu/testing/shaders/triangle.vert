#version 450
// Positions in device pixels, one colour per instance, premultiplied.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) flat out vec4 v_color;
layout(constant_id = 0) const float WIDTH = 64.0;
layout(constant_id = 1) const float HEIGHT = 64.0;

void main() {
  v_color = color;
  gl_Position = vec4(position.x / WIDTH * 2.0 - 1.0, position.y / HEIGHT * 2.0 - 1.0, 0.0, 1.0);
}
