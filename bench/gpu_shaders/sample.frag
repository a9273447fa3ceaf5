#version 450
layout(location = 0) flat in vec4 v_color;
layout(set = 1, binding = 0) uniform texture2D previous;
layout(set = 1, binding = 1) uniform sampler previous_sampler;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = texture(sampler2D(previous, previous_sampler), gl_FragCoord.xy / 512.0) * 0.5 + v_color;
}
