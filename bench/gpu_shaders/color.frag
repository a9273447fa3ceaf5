#version 450
layout(location = 0) flat in vec4 v_color;
layout(location = 0) out vec4 out_color;
layout(constant_id = 0) const float SHADE = 1.0;

void main() { out_color = v_color * SHADE; }
