// pixelMain: one program for every queued quad. The texel comes from the
// batch texture, a sprite page or the shared picture array; dress masks,
// silhouettes, rims and glass boxes are chosen by the mask mode.
// The device builds variants of it by defining the USE_ switches to 0 for
// what a batch does not use (a software rasteriser runs every branch);
// without them the program does everything.
#version 330 core

#ifndef USE_SHARED
#define USE_SHARED 1
#endif
#ifndef USE_IMAGE
#define USE_IMAGE 1 // 0: the batch texture is the white base texture
#endif
#ifndef USE_PAGES
#define USE_PAGES 1
#endif
#ifndef USE_DRESS
#define USE_DRESS 1
#endif
#ifndef USE_SHAPE
#define USE_SHAPE 1
#endif
#ifndef USE_RIM
#define USE_RIM 1
#endif
#ifndef USE_GLASS
#define USE_GLASS 1
#endif

layout(std140) uniform Dress {
    vec4 dressPalette[133];
};

uniform sampler2D image;
uniform sampler2DArray pages;
uniform sampler2DArray sharedArray;
uniform sampler2D behind;

in vec2 uv;
in vec4 shade;
in vec2 maskUv;
flat in vec2 pick; // source selector, mask mode
flat in uvec4 boxParts;

out vec4 result;

// The backdrop inside a rounded box; the mask coordinates are the pixel's
// offset from the box's middle.
vec4 glass() {
    vec2 halfSize = vec2(float(boxParts.x + (boxParts.y & 15u) * 256u),
                         float((boxParts.y >> 4) + boxParts.z * 16u)) * 0.5;
    float r = float(boxParts.w);
    vec2 q = abs(maskUv) - halfSize + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    vec4 c = textureLod(behind, uv, 0.0);
    return vec4(c.rgb, clamp(0.5 - d, 0.0, 1.0) * shade.a);
}

vec4 texel() {
    float s = pick.x;
#if USE_SHARED
    if (s <= KIND_SHARED_AT_MOST) return textureLod(sharedArray, vec3(uv, KIND_SHARED_BASE - s), 0.0);
#endif
#if USE_PAGES
    if (s >= 0.0) return textureLod(pages, vec3(uv, s), 0.0);
#endif
#if USE_IMAGE
    return textureLod(image, uv, 0.0);
#else
    return vec4(1.0);
#endif
}

// The mask's yellow, red, green and blue parts take the four dress places.
vec4 dress(vec4 t) {
    vec4 m = textureLod(pages, vec3(maskUv, pick.y), 0.0);
    bool r = m.r > 0.5, g = m.g > 0.5, b = m.b > 0.5;
    uint place = r && g ? boxParts.x : r ? boxParts.y : g ? boxParts.z : boxParts.w;
    t.rgb *= dressPalette[min(place, 132u)].rgb;
    t.a *= (m.a > 0.5 && (r || g || b)) ? 1.0 : 0.0;
    return t;
}

// 1 when a texel of the four around this one is less than half covered.
float edge() {
    vec3 at = vec3(uv, pick.x);
    float least = min(min(textureLodOffset(pages, at, 0.0, ivec2(-1, 0)).a,
                          textureLodOffset(pages, at, 0.0, ivec2(1, 0)).a),
                      min(textureLodOffset(pages, at, 0.0, ivec2(0, -1)).a,
                          textureLodOffset(pages, at, 0.0, ivec2(0, 1)).a));
    return least < 0.5 ? 1.0 : 0.0;
}

void main() {
#if USE_GLASS
    if (pick.y <= KIND_GLASS_AT_MOST) {
        result = glass();
        return;
    }
#endif
    vec4 t = texel();
#if USE_DRESS
    if (pick.y >= 0.0) t = dress(t);
#endif
#if USE_SHAPE
    if (pick.y <= KIND_SHAPE_AT_MOST) {
        t = vec4(1.0, 1.0, 1.0, t.a > 0.5 ? 1.0 : 0.0);
#if USE_RIM
        if (pick.y <= KIND_RIM_AT_MOST) t.a *= edge();
#endif
    }
#endif
    result = t * shade;
}
