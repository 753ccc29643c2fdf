// globeMain: the world map on a planet that turns, zooms and flattens into a
// plain map, with relief, day and night, a sea with swell and glints, city
// lights and lava, a veil of still storm over unexplored land, clouds with
// their shadows, weather systems, the wall of storm around the known world,
// the air at the rim and stars behind; optionally in a coarse pixel look with
// ordered dithering. All noise comes from the grain volume.
// The device builds variants with the WITH_ switches of what a globe does
// not show set to 0 (a software rasteriser runs every branch), and draws the
// parts of the box that lie wholly off the planet with GLOBE_PART 1 (the sky
// alone) and a flat globe with GLOBE_PART 2 (no sky); by default the program
// draws all.
#version 330 core

#ifndef GLOBE_PART
#define GLOBE_PART 0
#endif

#ifndef WITH_NIGHT
#define WITH_NIGHT 1
#endif
#ifndef WITH_CLOUDS
#define WITH_CLOUDS 1
#endif
#ifndef WITH_STORMS
#define WITH_STORMS 1
#endif
#ifndef WITH_VEIL
#define WITH_VEIL 1
#endif
#ifndef WITH_WALL
#define WITH_WALL 1
#endif

layout(std140) uniform Globe {
    vec4 box;     // w, h, radius, cell
    vec4 turn0;   // turn row 0, seconds
    vec4 turn1;   // turn row 1, sphere
    vec4 turn2;   // turn row 2, flat
    vec4 land;    // left, top, 1 / width, 1 / height (tiles)
    vec4 middle;  // middle x, y (tiles), tiles per radian, wall start
    vec4 look;    // look x, y (tiles), 1 / veil width, 1 / veil height
    vec4 sun;     // the light's direction, clouded
    vec4 amounts; // clouds, storms, veil, wall
    vec4 sea;     // colour past the map, night
    vec4 centre;  // centre x, y in the box, room
    vec4 storms[8]; // direction x (kind + 0.9 strength), radius
} g;

uniform sampler2D ground;    // colour, height in alpha
uniform sampler2D marks;     // coast distance, night lights, lava
uniform sampler2D veilTiles; // red: already seen
uniform sampler3D grain;

in vec2 uv; // the pixel's place in the box, in pixels
in vec4 shade;

out vec4 result;

const float kPi = 3.14159265;
const float kGrid[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0,
                                  15.0, 7.0, 13.0, 5.0);

float sq(float v) {
    return v * v;
}

// A smooth step between two edges in either order.
float ramp(float a, float b, float x) {
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

vec3 safeNormalize(vec3 v) {
    float l = length(v);
    return l > 1e-12 ? v / l : vec3(0.0, 0.0, 1.0);
}

float angleOf(float y, float x) {
    return x == 0.0 && y == 0.0 ? 0.0 : atan(y, x);
}

float hash2(vec2 q) {
    return fract(sin(127.1 * q.x + 311.7 * q.y) * 43758.5453);
}

vec3 hash3(vec3 q) {
    q = fract(q * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yxx) * q.zyx);
}

float puffs(vec3 q) {
    return textureLod(grain, q / 16.0, 0.0).r;
}

float fbm(vec3 q) {
    return 0.875 * puffs(q) + 0.125 * puffs(8.17 * q + 3.7);
}

vec3 turned(vec3 v) { // T.v
    return vec3(dot(g.turn0.xyz, v), dot(g.turn1.xyz, v), dot(g.turn2.xyz, v));
}

vec3 unturned(vec3 v) { // v.T
    return v.x * g.turn0.xyz + v.y * g.turn1.xyz + v.z * g.turn2.xyz;
}

float tilesPerRadian() {
    return max(g.middle.z, 1e-6);
}

// The tile under a unit direction; atan keeps its digits near the pole.
vec2 tileOf(vec3 n) {
    float s = length(n.xy);
    float a = angleOf(s, n.z);
    vec2 d = s > 1e-6 ? n.xy / s : vec2(0.0);
    return g.middle.xy + vec2(d.x, -d.y) * a * tilesPerRadian();
}

vec3 dirOfTile(vec2 tile) {
    vec2 d = tile - g.middle.xy;
    float r = length(d);
    if (r < 1e-6) return vec3(0.0, 0.0, 1.0);
    float a = r / tilesPerRadian();
    return vec3(sin(a) * d.x / r, -sin(a) * d.y / r, cos(a));
}

// Behind the planet: a faint haze and two layers of stars turning with it.
vec3 sky(vec2 q) {
    vec3 d = safeNormalize(turned(vec3(q, -1.9)));
    vec3 c = vec3(0.010, 0.015, 0.034) +
             vec3(0.010, 0.020, 0.050) * smoothstep(0.42, 0.80, fbm(2.3 * d + 5.0));
    float room = g.centre.z;
    for (int i = 0; i < 2; ++i) {
        float cells = i == 0 ? 24.0 : 64.0;
        vec3 a = d * cells, id = floor(a);
        vec3 h = hash3(id + 11.0 * float(i));
        if (h.z > (i == 0 ? 0.42 : 0.34)) continue;
        vec3 away = a - (id + 0.22 + 0.56 * hash3(id + 7.3));
        float size = cells / (1.9 * room) * (i == 0 ? 0.85 + 0.9 * h.x * h.x : 0.8);
        c += exp(-dot(away, away) / (size * size)) * (i == 0 ? 0.35 + 0.65 * h.y : 0.28) *
             mix(vec3(0.72, 0.84, 1.0), vec3(1.0, 0.90, 0.76), h.x);
    }
    return c;
}

// The sky and the glow of the air around the planet, at p (radius units).
vec3 outside(vec2 p, float r, float rs, vec3 sunView, float sunSide) {
    vec2 rim = r > 1e-5 ? p / r : vec2(0.0, 1.0);
    float dS = dot(rim, sunView.xy);
    float day = clamp(0.85 * dS + 0.45 * sunView.z + 0.22, 0.0, 1.0);
    float dusk = exp(-sq((dS + 0.4 * sunView.z) / 0.34)) * sunSide;
    float up = max(rs - 1.0, 0.0);
    float glow = (0.62 * exp(-46.0 * up) + 0.20 * exp(-11.0 * up)) * (0.16 + 0.84 * day) *
                 smoothstep(0.5, 1.0, g.turn1.w);
    return sky(p * g.box.z / g.centre.z) * (1.0 - clamp(1.2 * glow, 0.0, 1.0)) +
           glow * mix(vec3(0.30, 0.56, 1.0), vec3(1.0, 0.56, 0.32), 0.75 * dusk);
}

float cloud(vec3 q, float t) {
    float clouded = clamp(g.sun.w, -2.0, 2.0);
    vec3 w = 3.1 * q + vec3(0.009 * t, 0.003 * t, 0.0);
    float bank = puffs(w);
    vec3 wind = vec3(bank, puffs(w + 5.3), puffs(w + 10.9)) - 0.5;
    vec3 bent = 7.4 * q + vec3(0.016 * t, -0.002 * t, 0.004 * t) + 2.4 * wind;
    float torn = 0.74 * puffs(bent) + 0.26 * puffs(4.7 * bent + 1.9);
    return smoothstep(0.535 - 0.10 * clouded, 0.74 - 0.06 * clouded, 0.42 * bank + 0.58 * torn);
}

// v turned about a unit axis by an angle.
vec3 spin(vec3 v, vec3 axis, float angle) {
    float c = cos(angle), s = sin(angle);
    return v * c + cross(axis, v) * s + axis * dot(axis, v) * (1.0 - c);
}

struct Sky {
    float veil, flash, cl, rim, shade, cirrus, shadow;
    float storm, rain, cloudy, bolt, tone, wall, wallTone;
};

void veil(inout Sky s, vec3 n, vec2 tile, float coast, float c, float t) {
    if (g.amounts.z <= 0.0 || c >= g.middle.w + 0.05 || coast >= 0.93) return;
    float edge = fbm(62.0 * n + 4.0);
    float nearLand = 1.0 - smoothstep(0.12, 0.70, coast + 0.40 * (edge - 0.5));
    if (nearLand <= 0.001) return;
    vec2 at = tile + (vec2(edge, fbm(62.0 * n + 9.0)) - 0.5) * 60.0;
    float seen = textureLod(veilTiles, at * g.look.zw, 0.0).r;
    float drift = fbm(22.0 * n + vec3(0.02 * t, 0.0, 0.015 * t));
    s.veil = (1.0 - smoothstep(0.18, 0.82, seen + 0.5 * (edge - 0.5))) *
             (0.88 + 0.12 * smoothstep(0.30, 0.62, drift)) * nearLand * g.amounts.z;
    float b = floor(1.3 * t);
    s.flash = s.veil * s.veil * smoothstep(0.60, 0.80, puffs(7.0 * n + 2.71 * b)) *
              (hash2(vec2(b, 9.1)) >= 0.45 ? 1.0 : 0.0) * sq(1.0 - fract(1.3 * t)) *
              (0.45 + 0.9 * smoothstep(0.35, 0.65, drift));
}

void clouds(inout Sky s, vec3 n, vec3 east, float facing, float day, float dither, float t) {
    float zoom = g.box.z / g.centre.z;
    float parted = mix(1.0, 0.42, smoothstep(1.5, 4.0, zoom)) * (1.0 - smoothstep(4.2, 7.0, zoom)) *
                   (1.0 - g.turn2.w);
    if (g.amounts.x <= 0.0 || parted <= 0.0) return;
    vec3 toSun = g.sun.xyz - n * facing;
    toSun = length(toSun) <= 1e-4 ? east : normalize(toSun);
    float cl = cloud(n, t);
    float before = cloud(safeNormalize(n + 0.016 * toSun), t);
    s.rim = clamp(2.6 * (cl - before), 0.0, 1.0);
    s.shade = clamp(2.6 * (before - cl), 0.0, 1.0);
    float high = max(facing, 0.14);
    float lift = min(0.011 * sqrt(clamp(1.0 - high * high, 0.0, 1.0)) / high + 0.004, 0.055);
    float shadow = cloud(safeNormalize(n + toSun * lift), t) * day;
    vec3 h1 = 2.6 * n + vec3(0.020 * t, 0.0, -0.008 * t);
    float cirrus = smoothstep(0.50, 0.80, fbm(vec3(h1.x, 2.6 * h1.y, h1.z) * 1.6 + 2.2 * puffs(h1)));
    float k = parted * g.amounts.x;
    s.cl = (0.94 * cl + 0.04 * dither) * k;
    s.cirrus = cirrus * 0.20 * k;
    s.shadow = shadow * k;
}

void weatherSystems(inout Sky s, vec3 n, float t) {
    if (g.amounts.y <= 0.0) return;
    for (int i = 0; i < 8; ++i) {
        vec4 sys = g.storms[i];
        float R = sys.w;
        if (R <= 0.0) break;
        float code = length(sys.xyz);
        if (code <= 0.0) continue;
        float kind = floor(code + 0.001);
        vec3 axis = sys.xyz / code;
        float d = acos(clamp(dot(n, axis), -1.0, 1.0));
        if (d > 1.7 * R) continue;
        float force = 0.6 + 0.4 * clamp((code - kind) / 0.9, 0.0, 1.0);
        float wound = 2.6 * exp(-1.7 * d / R) + 0.018 * t * (1.0 + 0.2 * float(i));
        float swirl = fbm(2.6 * spin(n, axis, wound) / R + 3.0 * float(i));
        float dd = d + (swirl - 0.5) * 0.75 * R;
        s.tone = mix(s.tone, swirl, ramp(1.4 * R, R, d));
        s.cloudy = max(s.cloudy, ramp(1.30 * R, 0.88 * R, dd) * force);
        if (kind >= 2.0) s.rain = max(s.rain, ramp(1.02 * R, 0.74 * R, dd) * force);
        if (kind == 3.0) {
            float core = ramp(0.80 * R, 0.46 * R, dd + 0.3 * (swirl - 0.5) * R);
            s.storm = max(s.storm, core * force);
            float there = smoothstep(0.42, 0.66, puffs(1.7 * n / R + 3.1 * floor(1.7 * t)));
            float lit = hash2(vec2(floor(1.7 * t), float(i) + 1.0)) >= 0.62 ? 1.0 : 0.0;
            s.bolt = max(s.bolt, core * lit * (1.0 - fract(1.7 * t)) * there * (0.5 + swirl));
        }
    }
    float k = g.amounts.y * (1.0 - 0.75 * g.turn2.w);
    s.storm *= k;
    s.rain *= k;
    s.cloudy *= k;
    s.bolt *= k;
}

void stormWall(inout Sky s, vec3 n, vec3 nv, float c, float t) {
    float start = g.middle.w;
    if (g.amounts.w <= 0.0 || c <= start - 0.26 || c >= start + 0.80) return;
    float a = angleOf(n.y, n.x);
    float away = c - start + 0.46 * (puffs(3.4 * n + 2.0 + 0.006 * t) - 0.5);
    float one = a + 2.1 * away - 0.040 * t, two = a - 1.2 * away - 0.026 * t;
    vec3 q = 3.4 * vec3(cos(one), sin(one), 2.2 * away);
    vec3 u = 7.0 * vec3(cos(two), sin(two), 1.6 * away);
    float body = 0.62 * fbm(q) + 0.38 * fbm(u + 3.0);
    s.wall = smoothstep(-0.11, 0.07, away + 0.30 * (body - 0.5)) *
             (1.0 - smoothstep(0.24, 0.60, away - 0.55 * (body - 0.5))) *
             smoothstep(0.30, 0.50, body + 0.10) * g.amounts.w;
    s.wallTone = clamp(0.80 * clamp((body - 0.36) * 2.9, 0.0, 1.0) + 0.35 * (fbm(2.3 * u + q) - 0.5),
                       0.0, 1.0);
    float b = floor(1.9 * t);
    float there = smoothstep(0.60, 0.72, puffs(5.0 * n + 2.31 * b)) * smoothstep(0.48, 0.66, body);
    float lit = hash2(vec2(b, 3.7)) >= 0.55 ? 1.0 : 0.0;
    s.bolt = max(s.bolt, s.wall * there * lit * (1.0 - fract(1.9 * t)) * smoothstep(0.02, 0.30, nv.z));
}

// Light multiplying the albedo (m) and light added (e); covering by a colour
// as much as k.
void cover(inout vec3 m, inout vec3 e, vec3 colour, float k) {
    m *= 1.0 - k;
    e = e * (1.0 - k) + colour * k;
}

void globeMain() {
    float t = g.turn0.w, sphere = g.turn1.w, flatness = g.turn2.w;
    float radius = g.box.z, cell = g.box.w, night = g.sea.w, tpr = tilesPerRadian();
    bool pixelLook = cell > 1.5;
    float s = max(sphere, 0.0005);
    vec2 pix = uv;
    float dither = 0.0;
    if (pixelLook) {
        vec2 id = floor(pix / cell);
        pix = id * cell + cell * 0.5;
        ivec2 k = ivec2(id) & 3;
        dither = kGrid[k.x + 4 * k.y] / 16.0 - 0.5;
    }
    vec2 p = (pix - g.centre.xy) / radius;
    p.y = -p.y;
    float r = length(p), rs = r * s;
    vec3 sunView = unturned(g.sun.xyz);
    float sunSide = sqrt(clamp(1.0 - sunView.z * sunView.z, 0.0, 1.0));

    // Geometry: the direction under the pixel and its tile.
    float ang;
    if (rs < 0.4) {
        float x = rs * rs;
        ang = min(kPi, r * (1.0 + x * (1.0 / 6.0 + x * (0.075 + x * 5.0 / 112.0))));
    } else {
        ang = min(kPi, asin(min(rs, 0.99999)) / s);
    }
    vec3 nv = vec3(r > 1e-6 ? p / r * sin(ang) : vec2(0.0), cos(ang));
    vec3 n = turned(nv), viewer = turned(vec3(0.0, 0.0, 1.0));
    vec2 tile = tileOf(n);
    if (flatness > 0.0) {
        tile = mix(tile, g.look.xy + vec2(p.x, -p.y) * tpr, flatness);
        n = dirOfTile(tile);
    }
    float c = acos(clamp(n.z, -1.0, 1.0));
    vec2 at = (tile - g.land.xy) * g.land.zw;
    bool inside = all(greaterThanEqual(at, vec2(0.0))) && all(lessThanEqual(at, vec2(1.0)));
    float tpp = tpr / radius * (pixelLook ? cell : 1.0);
    vec2 ddx = pixelLook ? vec2(tpp * g.land.z, 0.0) : dFdx(at);
    vec2 ddy = pixelLook ? vec2(0.0, tpp * g.land.w) : dFdy(at);

    float coverage = flatness > 0.001 ? 1.0
                     : pixelLook  ? (rs <= 1.0 ? 1.0 : 0.0)
                                  : clamp((1.0 - rs) * radius / s + 0.5, 0.0, 1.0);
    vec3 behind = vec3(0.0);
#if GLOBE_PART == 1
    coverage = 0.0;
#endif
#if GLOBE_PART != 2
    if (coverage < 1.0) {
        behind = outside(p, r, rs, sunView, sunSide);
        if (coverage <= 0.0) {
            result = vec4(behind + (hash2(gl_FragCoord.xy) - 0.5) / 255.0, shade.a);
            return;
        }
    }
#endif
#if GLOBE_PART != 1

    // The ground.
    float lod = max(0.0, log2(max(tpp * g.land.z * float(textureSize(ground, 0).x), 1e-9)));
    vec3 albedo = g.sea.rgb;
    float height = 0.0, coast = 1.0, lights = 0.0, lava = 0.0;
    if (inside) {
        vec4 G = textureGrad(ground, at, ddx, ddy), K = textureGrad(marks, at, ddx, ddy);
        albedo = G.rgb;
        height = G.a;
        coast = K.r;
        lights = K.g;
        lava = K.b;
    }
    float water = 1.0 - smoothstep(0.0, 0.010, height);
    vec3 east = normalize(cross(vec3(0.0, 1.0, 0.0), n) + vec3(1e-5, 0.0, 0.0));
    vec3 north = cross(n, east);
    vec3 nn = n;
    if (inside && water < 1.0) {
        float e = max(1.9, tpp);
        vec2 du = vec2(e * g.land.z, 0.0), dv = vec2(0.0, e * g.land.w);
        float gx = textureLod(ground, at + du, lod).a - textureLod(ground, at - du, lod).a;
        float gy = textureLod(ground, at + dv, lod).a - textureLod(ground, at - dv, lod).a;
        nn = safeNormalize(n - (gx * east - gy * north) * 3.6 / max(1.0, 0.42 * tpp) * (1.0 - water));
    }

    // Day and night.
    vec3 sunDir = g.sun.xyz;
    float facing = dot(n, sunDir);
    float lit = clamp(dot(nn, sunDir), 0.0, 1.0);
    if (pixelLook) lit = floor(5.0 * lit + 0.5 + dither) / 5.0;
    float day = smoothstep(-0.14, 0.20, facing + 0.12 * dither);
    float dusk = exp(-sq((facing - 0.05) / 0.15)) * night;
    vec3 sunColour = mix(vec3(1.0), vec3(1.0, 0.64, 0.40), dusk);
    float slope = 0.5 + 0.5 * dot(safeNormalize(nn - n * dot(nn, n) + 1e-4 * north),
                                  normalize(north - east)) *
                            clamp(1.4 * length(nn - n), 0.0, 1.0);
    vec3 sunlit = (0.12 + 0.98 * lit) * mix(0.22, 1.0, day) * sunColour +
                  vec3(0.105, 0.150, 0.250) * (1.0 - day) * (0.4 + 1.2 * slope);
    vec3 M = mix(vec3(0.80 + 0.40 * slope), sunlit, night);
    vec3 E = vec3(0.0);

    // The sea: swell and glints of the sun.
    if (water > 0.0) {
        float swell = puffs(vec3(0.014 * tile, 0.10 * t));
        M *= mix(1.0, 0.94 + 0.11 * swell, water);
#if WITH_NIGHT
        float near = 1.0 - smoothstep(1.1, 2.6, radius / g.centre.z);
        vec3 rough = vec3(puffs(46.0 * n + 0.05 * t), puffs(46.0 * n + 4.0 - 0.04 * t),
                          puffs(46.0 * n + 9.0)) - 0.5;
        float shine = clamp(dot(safeNormalize(n + 0.050 * rough), safeNormalize(sunDir + viewer)),
                            0.0, 1.0);
        float glint = 0.36 * pow(shine, 260.0) + 0.095 * pow(shine, 34.0);
        if (pixelLook) glint = floor(6.0 * glint + 0.5 + dither) / 6.0;
        E += mix(vec3(1.0, 0.95, 0.82), vec3(1.0, 0.62, 0.36), dusk) * glint * day * water *
             (0.25 + 0.75 * near) * night;
#endif
    }

    // Own light: city lamps, lava and the halos around them; all of it is
    // dark by day, so nothing without night.
#if WITH_NIGHT
    if (inside) {
        float dark = (1.0 - day) * night;
        vec4 halo = vec4(textureLod(marks, at, lod + 2.5).gb, textureLod(marks, at, lod + 4.2).gb);
        float live = 0.86 + 0.14 * puffs(vec3(0.45 * tile, 1.3 * t));
        float burns = clamp(16.0 * textureLod(marks, at, max(lod + 2.0, 5.4)).b + 2.0 * halo.y,
                            0.0, 1.0);
        E += vec3(1.0, 0.74, 0.38) * (1.05 * lights * live + 0.80 * halo.x + 0.70 * halo.z) *
             dark * (1.0 - burns);
        E += (0.9 * albedo + 0.1) * vec3(1.0, 0.42, 0.14) * lava *
             (1.0 + 0.2 * sin(1.1 * t + 0.05 * tile.x)) * dark;
        E += vec3(1.0, 0.30, 0.05) * (0.34 * halo.y + 0.40 * halo.w) * max(dark, 0.10 * night);
        E += albedo * vec3(1.0, 0.42, 0.16) * lights * burns * 0.85 * dark;
    }
#endif

    Sky k = Sky(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.0);
#if WITH_VEIL
    veil(k, n, tile, coast, c, t);
#endif
#if WITH_CLOUDS
    clouds(k, n, east, facing, day, dither, t);
#endif
#if WITH_STORMS
    weatherSystems(k, n, t);
#endif
#if WITH_WALL
    stormWall(k, n, nv, c, t);
#endif

    // Colours of what covers the ground.
    float skyLight = mix(1.0, mix(0.22, 1.0, day) * (0.55 + 0.45 * clamp(facing + 0.3, 0.0, 1.0)),
                         night);
    vec3 white = mix(vec3(0.40, 0.68, 1.55), vec3(0.95, 0.965, 1.0), mix(1.0, day, night)) *
                 skyLight * (1.0 + 0.20 * k.rim - 0.36 * k.shade);
    white = mix(white, vec3(1.0, 0.58, 0.42) * (0.60 + 0.40 * dusk), 0.80 * dusk);
    float folds = smoothstep(0.30, 0.68, k.tone);
    vec3 stormColour = mix(vec3(0.030, 0.036, 0.062), vec3(0.185, 0.205, 0.275), folds) * skyLight +
                       vec3(0.010, 0.012, 0.026);
    vec3 rainColour = mix(vec3(0.17, 0.195, 0.26), vec3(0.46, 0.50, 0.59), folds) * skyLight +
                      vec3(0.010, 0.010, 0.030);
    vec3 cloudyColour = mix(vec3(0.52, 0.56, 0.64), vec3(0.82, 0.85, 0.92), folds) * skyLight;
    vec3 wallColour = mix(vec3(0.040, 0.052, 0.095), vec3(0.50, 0.55, 0.68),
                          0.6 * k.wallTone * k.wallTone + 0.4 * k.wallTone) * skyLight +
                      vec3(0.020, 0.024, 0.055);

    float darken = 1.0 - 0.44 * k.shadow * (1.0 - k.veil);
    M *= darken;
    E *= darken;
    if (k.veil > 0.0) {
        vec3 veilColour = mix(vec3(0.115, 0.135, 0.205), vec3(0.40, 0.45, 0.56),
                              smoothstep(0.34, 0.66, fbm(17.0 * n + vec3(0.0, 0.012 * t, 0.0)))) *
                          skyLight;
        cover(M, E, veilColour, 0.93 * k.veil);
    }
    cover(M, E, white, k.cl * (1.0 - max(k.storm, k.rain)) * (1.0 - k.wall));
    cover(M, E, white, k.cirrus * (1.0 - k.wall));
    cover(M, E, cloudyColour, k.cloudy * (0.35 + 0.40 * folds));
    cover(M, E, rainColour, 0.80 * k.rain);
    cover(M, E, stormColour, 0.94 * k.storm);
    cover(M, E, wallColour, 0.97 * k.wall);
    E += vec3(0.75, 0.83, 1.0) * (1.25 * k.bolt + 0.8 * k.flash);

    // The air, thicker towards the rim.
    float curved = smoothstep(0.6, 1.0, sphere) * (1.0 - flatness);
    vec3 air = mix(vec3(0.34, 0.60, 1.0), vec3(1.0, 0.54, 0.32), 0.80 * dusk * sunSide) *
               (0.08 + 0.92 * clamp(1.25 * facing + 0.28, 0.0, 1.0));
    float across = max(1.0 - nv.z, 0.0);
    cover(M, E, air, 0.62 * pow(across, 2.6) * curved);
    E += air * pow(across, 6.0) * 0.42 * curved;

    vec3 colour = albedo * M + E;
    colour = pixelLook ? floor(28.0 * colour + 0.5 + 0.6 * dither) / 28.0
                       : colour + (hash2(gl_FragCoord.xy) - 0.5) / 255.0;
    result = vec4(mix(behind, clamp(colour, 0.0, 1.0), coverage), shade.a);
#endif
}
