// pixelMain: one program for every queued quad. The texel comes from the
// batch texture, a sprite page or the shared picture array; dress masks,
// silhouettes, rims and glass boxes are chosen by the mask mode.
#version 330 core

layout(std140) uniform Dress {
    vec4 dressPalette[133];
};

uniform sampler2D image;
uniform sampler2DArray pages;
uniform sampler2DArray sharedArray;
uniform sampler2D behind;

in vec3 uvSource;
in vec4 shade;
in vec3 mask;
flat in uvec4 boxParts;

out vec4 result;

vec4 glass() {
    vec2 halfSize = vec2(float(boxParts.x + (boxParts.y & 15u) * 256u),
                     float((boxParts.y >> 4) + boxParts.z * 16u)) * 0.5;
    float r = float(boxParts.w);
    vec2 q = abs(mask.xy) - halfSize + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    vec4 c = textureLod(behind, uvSource.xy, 0.0);
    return vec4(c.rgb, clamp(0.5 - d, 0.0, 1.0) * shade.a);
}

vec4 texel() {
    float s = uvSource.z;
    if (s <= -1.5) return textureLod(sharedArray, vec3(uvSource.xy, -s - 2.0), 0.0);
    if (s < 0.0) return textureLod(image, uvSource.xy, 0.0);
    return textureLod(pages, uvSource, 0.0);
}

vec4 dress(vec4 t) {
    vec4 m = textureLod(pages, mask, 0.0);
    bool r = m.r > 0.5, g = m.g > 0.5, b = m.b > 0.5;
    uint place = r && g ? boxParts.x : r ? boxParts.y : g ? boxParts.z : boxParts.w;
    t.rgb *= dressPalette[min(place, 132u)].rgb;
    t.a *= (m.a > 0.5 && (r || g || b)) ? 1.0 : 0.0;
    return t;
}

float edge() {
    vec3 at = uvSource;
    float least = min(min(textureLodOffset(pages, at, 0.0, ivec2(-1, 0)).a,
                          textureLodOffset(pages, at, 0.0, ivec2(1, 0)).a),
                      min(textureLodOffset(pages, at, 0.0, ivec2(0, -1)).a,
                          textureLodOffset(pages, at, 0.0, ivec2(0, 1)).a));
    return least < 0.5 ? 1.0 : 0.0;
}

void main() {
    if (mask.z <= -3.5) {
        result = glass();
        return;
    }
    vec4 t = texel();
    if (mask.z >= 0.0) {
        t = dress(t);
    } else if (mask.z <= -1.5) {
        t = vec4(1.0, 1.0, 1.0, t.a > 0.5 ? 1.0 : 0.0);
        if (mask.z <= -2.5) t.a *= edge();
    }
    result = t * shade;
}
