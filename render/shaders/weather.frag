// The weather programs, drawn over the view without textures of their own:
// weatherMain lays sky, rain, snow, sand, leaves, fog, cave, water, motes and
// lightning over the scene; groundMain lays wet ground, puddles and the
// burns of lightning strikes under it. Both read the tile-kind picture and
// build a premultiplied colour by laying coat over coat. The device builds
// variants with the WITH_ switches of the effects a pass does not use set to
// 0 (a software rasteriser runs every branch) and WITH_MARKS the number of
// fresh marks at the head of the list; by default all are on.
#version 330 core

#ifndef WITH_RAIN
#define WITH_RAIN 1
#endif
#ifndef WITH_SNOW
#define WITH_SNOW 1
#endif
#ifndef WITH_SAND
#define WITH_SAND 1
#endif
#ifndef WITH_LEAVES
#define WITH_LEAVES 1
#endif
#ifndef WITH_FOG
#define WITH_FOG 1
#endif
#ifndef WITH_CAVE
#define WITH_CAVE 1
#endif
#ifndef WITH_WATER
#define WITH_WATER 1
#endif
#ifndef WITH_MOTES
#define WITH_MOTES 1
#endif
#ifndef WITH_PUDDLES
#define WITH_PUDDLES 1
#endif
#ifndef WITH_MARKS
#define WITH_MARKS 4 // how many marks lead the list with freshness above 0
#endif

layout(std140) uniform Weather {
    vec4 where;  // world x, y modulo 8192 (art pixels), scale, seconds modulo 3600
    vec4 falls;  // rain, snow, sand, leaves
    vec4 air;    // dark, fog, flash, wind
    vec4 place;  // cave, under water, motes, view size
    vec4 middle; // middle x, y of the view on the target, snow anywhere, sand anywhere
    vec4 wet;    // wet
    vec4 marks[4]; // x, y (art pixels), freshness, width
} sky;

uniform sampler2D tiles; // red open sky, green snow, blue sand, alpha water

in vec2 uv;
in vec4 shade;

out vec4 result;

// Colour k laid with coverage a over c.
vec4 lay(vec4 c, vec3 k, float a) {
    a = clamp(a, 0.0, 1.0);
    return vec4(k * a, a) + c * (1.0 - a);
}

float hash1(float n) {
    return fract(sin(12.9898 * n) * 43758.5453);
}

float hash2(vec2 q) {
    return fract(sin(127.1 * q.x + 311.7 * q.y) * 43758.5453);
}

float noise(vec2 q) {
    vec2 i = floor(q), f = q - i, s = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash2(i), hash2(i + vec2(1.0, 0.0)), s.x),
               mix(hash2(i + vec2(0.0, 1.0)), hash2(i + vec2(1.0, 1.0)), s.x), s.y);
}

// One sheet of falling streaks.
float streaks(vec2 q, float slant, float speed, float gap, float len, float density, float t,
              float seed) {
    float x = floor(q.x + q.y * slant);
    float column = floor(x / gap);
    float born = hash1(column + seed);
    float y = q.y - t * speed * (0.85 + 0.3 * born) + 997.0 * born;
    float run = 64.0 + 40.0 * hash1(3.7 * column + seed);
    float drop = floor(y / run);
    if (hash2(vec2(column, drop + seed)) > density) return 0.0;
    float at = floor(hash2(vec2(drop, column + seed)) * gap);
    float along = y - drop * run;
    return abs(x - column * gap - at) <= 0.5 && along <= len ? 0.45 + 0.55 * along / len : 0.0;
}

// Drifting flakes, one to a cell.
float flakes(vec2 q, float cell, vec2 velocity, float size, float density, float t, float seed) {
    vec2 r = q - velocity * t;
    r.x += floor(sin(0.9 * t + floor(r.y / cell) * 1.7 + seed) * cell * 0.22);
    vec2 id = floor(r / cell);
    if (hash2(id + seed) > density) return 0.0;
    vec2 at = floor(vec2(hash2(id + seed + 3.1), hash2(id + seed + 7.7)) * (cell - size));
    vec2 d = r - id * cell - at;
    return all(greaterThanEqual(d, vec2(0.0))) && all(lessThanEqual(d, vec2(size - 0.5))) ? 1.0
                                                                                            : 0.0;
}

// The art pixel of the world under the pixel.
vec2 worldPixel() {
    return floor(gl_FragCoord.xy / sky.where.z + sky.where.xy);
}

vec4 rain(vec4 c, vec2 p, float t, float r, float watery) {
    float amount = sky.falls.x, slant = 0.16 + 0.20 * sky.air.w;
    float far = streaks(p, slant, 330.0, 5.0, 9.0, 0.10 + 0.30 * amount, t, 11.0);
    c = lay(c, vec3(0.66, 0.76, 0.90), far * 0.26 * r);
    float near = streaks(p, slant, 470.0, 9.0, 15.0, 0.08 + 0.34 * amount, t, 57.0);
    c = lay(c, vec3(0.78, 0.86, 0.96), near * 0.46 * r);
    vec2 cell = floor(p / 15.0);
    float clock = 2.6 * t + 7.0 * hash2(cell);
    float turn = floor(clock), age = clock - turn;
    if (hash2(cell + 1.37 * turn) >= 0.16 + 0.42 * amount) return c;
    vec2 at = vec2(hash2(cell + turn + 2.3), hash2(cell + turn + 5.9)) * 9.0 + 3.0;
    vec2 d = p - 15.0 * cell - floor(at);
    float ring = abs(length(vec2(d.x, 1.7 * d.y)) - (1.0 + age * mix(2.0, 4.5, watery)));
    return lay(c, vec3(0.80, 0.88, 0.97), (ring <= 0.55 ? 1.0 : 0.0) * (1.0 - age) * 0.55 * r);
}

vec4 snow(vec4 c, vec2 p, float t, float s, float open) {
    float amount = sky.falls.y, wind = sky.air.w;
    vec2 blow = vec2(-14.0 - 150.0 * wind, 1.0);
    float f = max(max(flakes(p, 13.0, 0.6 * blow + vec2(0.0, 26.0 + 30.0 * wind), 1.0,
                             0.16 + 0.42 * amount, t, 5.0) * 0.50,
                      flakes(p, 21.0, 0.85 * blow + vec2(0.0, 38.0 + 44.0 * wind), 2.0,
                             0.14 + 0.40 * amount, t, 23.0) * 0.72),
                  flakes(p, 37.0, 1.2 * blow + vec2(0.0, 54.0 + 60.0 * wind), 3.0,
                         0.10 + 0.34 * amount, t, 71.0) * 0.85);
    float gust = noise(vec2(0.011 * p.x + t * (0.5 + 1.6 * wind), 0.035 * p.y - 0.2 * t));
    c = lay(c, vec3(0.86, 0.91, 0.98), gust * wind * amount * 0.30 * open);
    return lay(c, vec3(0.96, 0.98, 1.0), f * clamp(1.6 * s, 0.0, 1.0));
}

vec4 sand(vec4 c, vec2 p, float t, float d) {
    float gust = 0.6 * noise(vec2(0.008 * p.x + 1.5 * t, 0.03 * p.y)) +
                 0.4 * noise(vec2(0.021 * p.x + 2.7 * t, 0.07 * p.y));
    c = lay(c, vec3(0.80, 0.62, 0.38), d * (0.14 + 0.34 * gust));
    float grains = streaks(p.yx, 0.04, -420.0, 6.0, 10.0, 0.05 + 0.28 * sky.falls.z, t, 31.0);
    vec3 k = hash1(floor(p.y / 6.0)) >= 0.5 ? vec3(1.0, 0.92, 0.74) : vec3(0.55, 0.38, 0.20);
    return lay(c, k, grains * 0.62 * d);
}

vec4 leaves(vec4 c, vec2 p, float t, float l) {
    float amount = sky.falls.w, wind = sky.air.w;
    vec2 drift = vec2(-9.0 - 60.0 * wind, 17.0 + 12.0 * wind);
    float leaf = flakes(p, 83.0, drift, 2.0, 0.20 * amount, t, 43.0) +
                 flakes(p, 117.0, 1.35 * drift, 3.0, 0.16 * amount, t, 91.0);
    vec3 k = mix(vec3(0.42, 0.62, 0.20), vec3(0.82, 0.58, 0.18),
                 hash2(floor((p - drift * t) / 83.0)));
    return lay(c, k, clamp(leaf, 0.0, 1.0) * 0.85 * l);
}

vec4 underWater(vec4 c, vec2 p, float t, float amount) {
    c = lay(c, vec3(0.03, 0.20, 0.34), 0.30 * amount);
    vec2 q = 0.045 * p;
    float dance = abs(sin(1.7 * q.x + 1.6 * sin(1.3 * q.y + 0.7 * t) + 0.5 * t) +
                      sin(1.9 * q.y + 1.4 * sin(1.1 * q.x - 0.6 * t)));
    c = lay(c, vec3(0.55, 0.88, 0.98), (1.0 - smoothstep(0.0, 0.16, dance)) * 0.20 * amount);
    float bubbles = flakes(p, 53.0, vec2(0.0, -24.0), 2.0, 0.20, t, 67.0);
    return lay(c, vec3(0.80, 0.95, 1.0), bubbles * 0.50 * amount);
}

void weatherMain() {
    float t = sky.where.w;
    vec2 p = worldPixel();
    vec4 tile = texture(tiles, uv);
    float open = smoothstep(0.35, 0.65, tile.r), snowy = smoothstep(0.3, 0.7, tile.g);
    float sandy = smoothstep(0.3, 0.7, tile.b), watery = smoothstep(0.4, 0.7, tile.a);
    vec4 c = lay(vec4(0.0), vec3(0.035, 0.06, 0.14), sky.air.x * mix(0.16, 0.34, open));
#if WITH_RAIN
    float r = sky.falls.x * open * (1.0 - snowy) * (1.0 - sandy);
    if (r > 0.01) c = rain(c, p, t, r, watery);
#endif
#if WITH_SNOW
    float s = sky.falls.y * open * max(snowy, sky.middle.z) * (1.0 - sandy);
    if (s > 0.01) c = snow(c, p, t, s, open);
#endif
#if WITH_SAND
    float d = sky.falls.z * open * max(sandy, sky.middle.w);
    if (d > 0.01) c = sand(c, p, t, d);
#endif
#if WITH_LEAVES
    float l = sky.falls.w * open * (1.0 - snowy) * (1.0 - sandy) * (1.0 - watery);
    if (l > 0.01) c = leaves(c, p, t, l);
#endif
#if WITH_FOG
    if (sky.air.y > 0.01) {
        float banks = 0.6 * noise(0.010 * p + vec2(0.10 * t, 0.0)) +
                      0.4 * noise(0.027 * p - vec2(0.16 * t, 0.03 * t));
        c = lay(c, vec3(0.72, 0.78, 0.85),
                sky.air.y * smoothstep(0.30, 0.90, banks) * 0.22 * mix(0.35, 1.0, open));
    }
#endif
#if WITH_CAVE
    vec2 away = (gl_FragCoord.xy - sky.middle.xy) / sky.where.z / max(sky.place.w, 1e-6);
    float cave = sky.place.x;
    if (cave > 0.01) {
        c = lay(c, vec3(0.02, 0.02, 0.04), cave * smoothstep(0.30, 0.85, length(away)) * 0.46);
        float dust = flakes(p, 61.0, vec2(3.0, -4.0), 1.0, 0.34, t, 13.0);
        c = lay(c, vec3(0.80, 0.78, 0.70), dust * 0.38 * cave);
    }
#endif
#if WITH_WATER
    if (sky.place.y > 0.01) c = underWater(c, p, t, sky.place.y);
#endif
#if WITH_MOTES
    if (sky.place.z > 0.01) {
        float mote = flakes(p, 71.0, vec2(5.0, 3.0), 1.0, 0.30, t, 29.0);
        c = lay(c, vec3(1.0, 0.95, 0.72),
                mote * (0.35 + 0.35 * sin(1.7 * t + 0.05 * p.x)) * sky.place.z * open);
    }
#endif
    c = lay(c, vec3(0.80, 0.88, 1.0), sky.air.z * mix(0.35, 1.0, open));
    result = c * shade.a;
}

// atan(y, x) with the direction (0, 0) at angle 0.
float angleOf(vec2 d) {
    return d == vec2(0.0) ? 0.0 : atan(d.y, d.x);
}

vec4 puddles(vec4 c, vec2 p, float t, float bare) {
    float wet = sky.wet.x;
    c = lay(c, vec3(0.03, 0.05, 0.09), 0.12 * wet * bare);
    float low = 0.62 * noise(vec2(0.026 * p.x, 0.040 * p.y)) +
                0.28 * noise(vec2(0.071 * p.x + 19.0, 0.104 * p.y + 19.0)) +
                0.10 * noise(0.21 * p + 7.0);
    float edge = mix(0.98, 0.655, wet);
    float inside = low >= edge ? bare : 0.0;
    float lip = low <= edge + 0.018 ? inside : 0.0;
    c = lay(c, vec3(0.11, 0.17, 0.25), 0.40 * inside);
    float band = sin((0.9 * p.x + 1.6 * p.y) * 0.085 + 0.35 * t + 5.0 * noise(0.05 * p));
    c = lay(c, vec3(0.62, 0.74, 0.88), inside * smoothstep(0.55, 1.0, band) * 0.20);
    return lay(c, vec3(0.66, 0.76, 0.86), 0.22 * lip);
}

vec4 scorch(vec4 c, vec2 p, vec4 mark) {
    vec2 d = (p - mark.xy) * vec2(1.0, 1.45);
    float width = max(mark.w, 1e-6);
    float away = length(d) + 5.0 * noise(0.33 * p) - 2.5;
    float crack = away <= 1.75 * width
                      ? smoothstep(0.80, 1.0, abs(sin(3.5 * angleOf(d) + 4.0 * noise(0.12 * p))))
                      : 0.0;
    float burn = clamp(1.0 - away / width, 0.0, 1.0);
    c = lay(c, vec3(0.05, 0.04, 0.05),
            clamp(max(1.5 * burn, 0.6 * crack), 0.0, 1.0) * 0.72 * clamp(3.0 * mark.z, 0.0, 1.0));
    return lay(c, vec3(1.0, 0.62, 0.25),
               clamp(1.6 * burn - 0.5, 0.0, 1.0) * clamp(8.0 * mark.z - 7.0, 0.0, 1.0) * 0.85);
}

void groundMain() {
    float t = sky.where.w;
    vec2 p = worldPixel();
    vec4 tile = texture(tiles, uv);
    float bare = smoothstep(0.45, 0.75, tile.r) * (1.0 - smoothstep(0.1, 0.4, tile.g)) *
                 (1.0 - smoothstep(0.1, 0.4, tile.b)) * (1.0 - smoothstep(0.05, 0.3, tile.a));
    vec4 c = vec4(0.0);
#if WITH_PUDDLES
    if (sky.wet.x > 0.01 && bare > 0.01) c = puddles(c, p, t, bare);
#endif
    for (int i = 0; i < WITH_MARKS; ++i)
        if (sky.marks[i].z > 0.0) c = scorch(c, p, sky.marks[i]);
    result = c * shade.a;
}
