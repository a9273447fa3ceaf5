#version 450
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) uniform sampler image_sampler;
layout(location = 0) out vec4 out_color;
layout(constant_id = 0) const float WIDTH = 40.0;
layout(constant_id = 1) const float HEIGHT = 24.0;

void main() {
  out_color = texture(sampler2D(image, image_sampler), gl_FragCoord.xy / vec2(WIDTH, HEIGHT));
}
