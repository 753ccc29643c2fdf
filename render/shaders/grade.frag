// gradeMain: the colour grade of the scene over a copied stretch of the
// frame (vibrance and contrast, tone, saturation, tone curve, mist, lifted
// shadows, darkening, vignette, glow kept by bright warm colours) and the
// colour-blind simulation in linear light.
#version 330 core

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

out vec4 result;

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
    vec2 local = clamp(gl_FragCoord.xy - grade.taken.xy, vec2(0.5), grade.taken.zw - 0.5);
    vec3 c = texelFetch(source, ivec2(local), 0).rgb;
    float largest = max(c.r, max(c.g, c.b));
    if (grade.vivid.x > 0.0 || grade.vivid.y > 0.0) {
        float chroma = largest - min(c.r, min(c.g, c.b));
        c = saturate3(c, luma(c), 1.0 + grade.vivid.x * (1.0 - chroma));
        c = curve(c, grade.vivid.y);
        largest = max(c.r, max(c.g, c.b));
    }
    float glow = grade.vivid.z > 0.5
                     ? clamp((largest - 0.78) * 4.0, 0.0, 1.0) * clamp((c.r - c.b) * 3.0, 0.0, 1.0)
                     : 0.0;
    vec3 s = c * grade.tone.rgb;
    s = saturate3(s, luma(s), 1.0 + grade.tone.w);
    s = curve(s, grade.shadeParams.w);
    s = mix(s, grade.mist.rgb, grade.mist.w);
    s = s + grade.shadeParams.x * (1.0 - s) * (1.0 - clamp(2.0 * luma(s), 0.0, 1.0));
    s = s * (1.0 - grade.shadeParams.y);
    if (grade.shadeParams.z > 0.0) {
        vec2 q = (gl_FragCoord.xy - grade.taken.xy) / grade.taken.zw * 2.0 - 1.0;
        s *= 1.0 - grade.shadeParams.z * clamp(dot(q, q) * 0.5 - 0.15, 0.0, 1.0);
    }
    c = mix(s, c, glow);
    if (grade.row0.w > 0.5) {
        vec3 lin = pow(clamp(c, 0.0, 1.0), vec3(2.2));
        vec3 m = vec3(dot(grade.row0.xyz, lin), dot(grade.row1.xyz, lin), dot(grade.row2.xyz, lin));
        c = pow(clamp(m, 0.0, 1.0), vec3(1.0 / 2.2));
    }
    result = vec4(c, shade.a);
}
