// heatMain: shimmering air in rings around up to four hot spots. The frame's
// stretch under the pass is read unfiltered, moved by whole art pixels and
// tinted warm; pixels away from every wave are left as they were.
#version 330 core

layout(std140) uniform Heat {
    vec4 where; // world x, world y (art pixels at the target's corner), scale, seconds
    vec4 taken; // the copied stretch: left, top, width, height
    vec4 waves[4]; // middle x, y (art pixels), reach, strength
} heat;

uniform sampler2D source;

in vec2 uv;
in vec4 shade;

out vec4 result;

vec4 copied(vec2 at) {
    vec2 local = clamp(at - heat.taken.xy, vec2(0.5), heat.taken.zw - 0.5);
    return texelFetch(source, ivec2(local), 0);
}

// atan(y, x) with the direction (0, 0) at angle 0.
float angleOf(vec2 d) {
    return d == vec2(0.0) ? 0.0 : atan(d.y, d.x);
}

void heatMain() {
    float t = heat.where.w;
    vec2 p = floor(gl_FragCoord.xy / heat.where.z + heat.where.xy);
    float hot = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec4 w = heat.waves[i];
        if (w.w <= 0.0 || w.z <= 0.0) continue;
        vec2 d = p - w.xy;
        float angle = angleOf(vec2(d.x + 0.001, d.y));
        float rim = (sin(3.0 * angle + 2.1 * t) + sin(5.0 * angle - 1.7 * t) +
                     0.6 * sin(9.0 * angle + 2.9 * t)) * 3.0 * min(w.z / 70.0, 1.0);
        hot = max(hot, clamp((w.z + rim - length(d)) / 10.0, 0.0, 1.0) * w.w);
    }
    if (hot < 0.01) discard;
    vec2 sway = vec2(sin(p.y / 5.5 + 20.0 * t + 1.4 * sin(p.x / 23.0 + 6.7 * t)) * 2.1,
                     sin(p.y / 8.0 + 14.7 * t + p.x / 17.0) * 0.9);
    sway = floor(sway * hot + 0.5) * heat.where.z;
    vec3 c = copied(gl_FragCoord.xy + sway).rgb;
    result = vec4(mix(c, vec3(1.0, 0.84, 0.51), 0.08 * hot), shade.a);
}
