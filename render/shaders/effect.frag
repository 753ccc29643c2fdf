// The effect programs: blurMain (one direction of a separable 9-tap
// Gaussian), compositeMain (a blurred stretch inside a rounded box),
// paintingMain (paint flowing along a motion map) and lightMain (the light
// map read smoothly). Each entry point is compiled as `main` on its own.
#version 330 core

layout(std140) uniform Effect {
    vec4 rect;   // composite: the box x0, y0, x1, y1; painting: seconds, life
    vec4 params; // composite: x the corner radius; blur: zw the step
} fx;

uniform sampler2D source;
uniform sampler2D motion;

in vec2 uv;
in vec4 shade;

out vec4 result;

const float kWeights[5] = float[5](0.2270270, 0.1945946, 0.1216216, 0.0540540, 0.0162162);

void blurMain() {
    vec4 sum = textureLod(source, uv, 0.0) * kWeights[0];
    for (int k = 1; k <= 4; ++k) {
        vec2 o = fx.params.zw * float(k);
        sum += (textureLod(source, uv + o, 0.0) + textureLod(source, uv - o, 0.0)) * kWeights[k];
    }
    result = sum;
}

// Coverage of the rounded box at a pixel centre: a signed distance, one
// pixel soft.
void compositeMain() {
    vec2 c = (fx.rect.xy + fx.rect.zw) * 0.5;
    vec2 halfSize = (fx.rect.zw - fx.rect.xy) * 0.5;
    float r = fx.params.x;
    vec2 q = abs(gl_FragCoord.xy - c) - halfSize + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float cover = clamp(0.5 - d, 0.0, 1.0);
    result = vec4(textureLod(source, uv, 0.0).rgb, cover * shade.a);
}

// Two readings of the picture half a cycle apart along the flow, each faded
// out before it jumps back; the mip level follows the unmoved coordinates so
// it does not jump where the paint moves.
vec3 paintAlong(vec2 at, vec2 flow, float phase, vec2 ddx, vec2 ddy) {
    const vec2 reach = vec2(0.030, 0.053);
    return textureGrad(source, at - flow * reach * (phase - 0.5), ddx, ddy).rgb;
}

void paintingMain() {
    float t = fx.rect.x, life = fx.rect.y;
    vec2 ddx = dFdx(uv), ddy = dFdy(uv);
    vec2 m = vec2(clamp(uv.x, 0.002, 0.998) * 0.5, uv.y);
    vec4 a = textureLod(motion, m, 0.0);
    vec4 b = textureLod(motion, m + vec2(0.5, 0.0), 0.0);
    vec2 flow = (a.rg * 255.0 - 128.0) / 127.0;
    flow = (length(flow) < 0.03 ? vec2(0.0) : flow) * life;
    vec2 at = uv + life * b.r * vec2(sin(150.0 * uv.y + 1.3 * t) * 0.0016,
                                     sin(70.0 * uv.x + 0.9 * t) * 0.0011);
    at.y += life * b.b * sin(0.8 * t + 5.0 * uv.x) * 0.0032;
    float p = fract(0.45 * t), q = fract(p + 0.5);
    vec3 colour = mix(paintAlong(at, flow, q, ddx, ddy), paintAlong(at, flow, p, ddx, ddy),
                      1.0 - abs(2.0 * p - 1.0));
    float breath = 0.6 * sin(1.9 * t) + 0.4 * sin(3.1 * t + 1.3);
    colour *= 1.0 + life * breath * (0.10 * a.b + 0.015);
    float burst = fract(sin(floor(t / 2.9) * 12.9898) * 43758.5453) >= 0.55 &&
                          fract(t / 2.9) <= 0.22 ? 1.0 : 0.0;
    float blink = fract(sin(floor(14.0 * t) * 78.233) * 43758.5453) >= 0.4 ? 1.0 : 0.0;
    colour += colour * life * b.g * burst * blink * 0.85;
    result = vec4(colour, shade.a);
}

void lightMain() {
    result = vec4(textureLod(source, uv, 0.0).rgb, 1.0);
}
