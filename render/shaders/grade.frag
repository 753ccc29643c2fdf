// gradeMain: the colour grade of the scene over a copied stretch of the
// frame (vibrance and contrast, tone, saturation, tone curve, mist, lifted
// shadows, darkening, vignette, glow kept by bright warm colours) and the
// colour-blind simulation in linear light. The device builds variants with
// the WITH_ switches of the steps a pass does not use set to 0 (by default
// all are on), and with READ_FRAME 1 where the pixel's colour can be read
// from the frame itself instead of a copied stretch.
#version 330 core

#ifndef READ_FRAME
#define READ_FRAME 0
#endif
#if READ_FRAME
#extension GL_EXT_shader_framebuffer_fetch : require
#endif

#ifndef WITH_VIVID
#define WITH_VIVID 1
#endif
#ifndef WITH_GLOW
#define WITH_GLOW 1
#endif
#ifndef WITH_VIGNETTE
#define WITH_VIGNETTE 1
#endif
#ifndef WITH_COLORBLIND
#define WITH_COLORBLIND 1
#endif

layout(std140) uniform Grade {
    vec4 taken; // the copied stretch: left, top, width, height
    vec4 row0;  // matrix row 0, 1 when colour-blind
    vec4 row1;
    vec4 row2;
    vec4 vivid; // vibrance, contrast, spare glow
    vec4 tone;  // red, green, blue multipliers, saturation change
    vec4 mist;  // colour, amount
    vec4 shadeParams; // lift, darker, vignette, tone curve
} grade;

uniform sampler2D source;

in vec2 uv;
in vec4 shade;

#if READ_FRAME
inout vec4 result;
#else
out vec4 result;
#endif

float luma(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

vec3 curve(vec3 c, float amount) {
    return mix(c, c * c * (3.0 - 2.0 * c), amount);
}

vec3 saturate3(vec3 c, float l, float gain) {
    return clamp(l + (c - l) * gain, 0.0, 1.0);
}

void gradeMain() {
#if READ_FRAME
    vec3 c = result.rgb;
#else
    vec2 local = clamp(gl_FragCoord.xy - grade.taken.xy, vec2(0.5), grade.taken.zw - 0.5);
    vec3 c = texelFetch(source, ivec2(local), 0).rgb;
#endif
#if WITH_VIVID
    if (grade.vivid.x > 0.0 || grade.vivid.y > 0.0) {
        float chroma = max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b));
        c = saturate3(c, luma(c), 1.0 + grade.vivid.x * (1.0 - chroma));
        c = curve(c, grade.vivid.y);
    }
#endif
    float glow = 0.0;
#if WITH_GLOW
    if (grade.vivid.z > 0.5) {
        float largest = max(c.r, max(c.g, c.b));
        glow = clamp((largest - 0.78) * 4.0, 0.0, 1.0) * clamp((c.r - c.b) * 3.0, 0.0, 1.0);
    }
#endif
    vec3 s = c * grade.tone.rgb;
    s = saturate3(s, luma(s), 1.0 + grade.tone.w);
    s = curve(s, grade.shadeParams.w);
    s = mix(s, grade.mist.rgb, grade.mist.w);
    s = s + grade.shadeParams.x * (1.0 - s) * (1.0 - clamp(2.0 * luma(s), 0.0, 1.0));
    s = s * (1.0 - grade.shadeParams.y);
#if WITH_VIGNETTE
    if (grade.shadeParams.z > 0.0) {
        vec2 q = (gl_FragCoord.xy - grade.taken.xy) / grade.taken.zw * 2.0 - 1.0;
        s *= 1.0 - grade.shadeParams.z * clamp(dot(q, q) * 0.5 - 0.15, 0.0, 1.0);
    }
#endif
    c = mix(s, c, glow);
#if WITH_COLORBLIND
    if (grade.row0.w > 0.5) {
        vec3 lin = pow(clamp(c, 0.0, 1.0), vec3(2.2));
        vec3 m = vec3(dot(grade.row0.xyz, lin), dot(grade.row1.xyz, lin), dot(grade.row2.xyz, lin));
        c = pow(clamp(m, 0.0, 1.0), vec3(1.0 / 2.2));
    }
#endif
    result = vec4(c, shade.a);
}
