// vertexMain: target pixels to clip space. Off-screen targets are drawn top
// row first (y grows downwards in memory rows), so row 0 of every target is
// the picture's top row, as in uploaded textures.
#version 330 core

layout(std140) uniform Frame {
    vec2 pixelToClip;
    vec2 unused;
};

layout(location = 0) in vec2 position;
layout(location = 1) in vec3 texcoord;
layout(location = 2) in vec4 color;
layout(location = 3) in vec3 maskcoord;
layout(location = 4) in uvec4 parts;

out vec2 uv;
out vec4 shade;
out vec2 maskUv;
flat out vec2 pick;
flat out uvec4 boxParts;

void main() {
    gl_Position = vec4(position.x * pixelToClip.x - 1.0, position.y * pixelToClip.y - 1.0, 0.0, 1.0);
    uv = texcoord.xy;
    shade = color;
    maskUv = maskcoord.xy;
    pick = vec2(texcoord.z, maskcoord.z);
    boxParts = parts;
}
