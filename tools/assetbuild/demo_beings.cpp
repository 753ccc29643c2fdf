// Demo art of what moves: creatures facing four ways with walking phases
// (dressed ones with a dress mask and addon rows), effects and missiles.
#include "tools/assetbuild/demo_art.hpp"
#include "tools/assetbuild/paint.hpp"

#include <cstdlib>

namespace kr::assetbuild::demo {

namespace {

using assets::ObjectFlag;
using assets::ObjectKind;

// Draws the demo's creatures, effects and missiles by code. Each object type takes the same path:
// an entry is made and its info filled in, a Sheet is built from it, the cells are drawn, and
// Art::keep takes the image. The helpers creature, plainCreature, effect and missile hold the
// shared setup and loops, so a drawing callback sees one cell at a time. Cell::disc is called with
// half-pixel positions, where 32 is the middle of a 32-pixel cell, while rect and line take whole
// pixels. Variation comes from hashes of fixed numbers, so there is no random state to keep.
const Rgba kOutline = rgba(24, 20, 18);
const Rgba kSkin = rgba(232, 188, 150);
// Mask colours: each names the outfit colour that dresses the pixel.
const Rgba kHead = rgba(255, 255, 0), kBody = rgba(255, 0, 0), kLegs = rgba(0, 255, 0),
           kFeet = rgba(0, 0, 255);

// The values serve as the pattern column of a creature's cells, so changing their order moves
// pictures to other facings.
enum Facing : unsigned { North = 0, East = 1, South = 2, West = 3 };

// A picture cell and its dress mask cell, drawn together at a unit size u
// (1 for a 32-pixel figure, 2 for 64).
struct Figure {
    Cell pic;
    // May be null, in which case part draws the picture alone. It points at a cell owned by the
    // caller, which must outlive the figure.
    Cell* mask;
    int u;
    int ox, oy; // where the 32-unit figure box starts in the cell

    // A dressed part is drawn light grey in the picture and in its mask colour.
    void part(int x, int y, int w, int h, int light, Rgba maskColor) {
        // Figure units are scaled first and then shifted: at u = 2, part(10, 13, 12, 10) fills 24
        // x 20 pixels starting at (ox + 20, oy + 26). The mask gets the same rectangle, so both
        // cells stay aligned.
        pic.rect(ox + x * u, oy + y * u, w * u, h * u, rgba(light, light, light));
        if (mask) mask->rect(ox + x * u, oy + y * u, w * u, h * u, maskColor);
    }
    void plain(int x, int y, int w, int h, Rgba c) {
        // Leaves the mask cell untouched, for colours that do not come from the outfit.
        pic.rect(ox + x * u, oy + y * u, w * u, h * u, c);
    }
};

// Leg offsets of a step: phase 1 puts one leg forward, phase 2 the other.
int stride(unsigned phase) { return phase == 0 ? 0 : phase == 1 ? 2 : -2; }

// Paints from back to front, since later rectangles cover earlier ones: shadow, legs and feet,
// torso, arms, hands, then head and hair. East and West share one body and differ in the eye's
// column. The robe is a torso of 13 rows instead of 10 whose colour also replaces that of the
// legs.
void humanoidBody(Figure& f, unsigned dir, unsigned phase, bool robe) {
    const int s = stride(phase);
    const bool side = dir == East || dir == West;
    f.plain(10, 30, 12, 2, rgba(0, 0, 0, 60)); // shadow
    if (side) {
        // The two legs move against each other: their columns are 13 and 15 when standing, 15 and
        // 13 in phase 1, 11 and 17 in phase 2. Under a robe they shrink to 3 rows, 22 to 24, which
        // lie within the torso's rows 13 to 25.
        f.part(13 + s, 22, 4, 7 - (robe ? 4 : 0), 190, robe ? kBody : kLegs);
        f.part(15 - s, 22, 4, 7 - (robe ? 4 : 0), 215, robe ? kBody : kLegs);
        f.part(13 + s, 28, 5, 2, 170, kFeet);
        f.part(15 - s, 28, 5, 2, 190, kFeet);
        f.part(12, 13, 9, robe ? 13 : 10, 225, kBody);
        f.part(15, 14, 3, 7, 200, kBody); // arm
        f.plain(15, 21, 3, 2, kSkin);
        f.plain(13, 4, 8, 9, kSkin);
        f.part(12, 3, 8, 4, 235, kHead);
        f.plain(dir == East ? 19 : 13, 8, 1, 1, rgba(30, 30, 40));
    } else {
        // Seen from the front or back a step cannot show as a sideways shift, so both legs rise by
        // one unit (2 / 2) and one foot lifts: the left in phase 1, the right in phase 2.
        f.part(11, 22 - std::abs(s) / 2, 4, 7, 200, robe ? kBody : kLegs);
        f.part(17, 22 - std::abs(s) / 2, 4, 7, 200, robe ? kBody : kLegs);
        f.part(11, 28 + (s > 0 ? -1 : 0), 4, 2, 180, kFeet);
        f.part(17, 28 + (s < 0 ? -1 : 0), 4, 2, 180, kFeet);
        f.part(10, 13, 12, robe ? 13 : 10, 225, kBody);
        f.part(8, 14, 2, 7, 205, kBody);
        f.part(22, 14, 2, 7, 205, kBody);
        f.plain(8, 21, 2, 2, kSkin);
        f.plain(22, 21, 2, 2, kSkin);
        f.plain(12, 4, 8, 9, kSkin);
        // From behind, the hair runs 9 rows down and covers nearly the whole face area; from the
        // front it stays at 3 rows so that the face shows.
        f.part(11, 3, 10, dir == North ? 9 : 3, 235, kHead);
        if (dir == South) {
            f.plain(14, 8, 1, 1, rgba(30, 30, 40));
            f.plain(17, 8, 1, 1, rgba(30, 30, 40));
        }
    }
    // Comes last so that the outline goes round the finished figure. The mask gets none and holds
    // nothing but dressed parts.
    f.pic.outline(kOutline);
}

// Addon 1: a hat with fixed colours (no dress mask).
void humanoidHat(Figure& f, unsigned) {
    // The brim and crown look the same from each side, hence the unnamed facing parameter.
    f.plain(9, 3, 14, 2, rgba(96, 64, 38));
    f.plain(12, 0, 8, 3, rgba(120, 80, 46));
    f.pic.outline(kOutline);
}

// Addon 2: a cape dressed in the body colour, hanging behind or beside.
void humanoidCape(Figure& f, unsigned dir) {
    // Facing south, the cape shows as two strips at the torso's edges; facing north, it covers the
    // back. From the side it hangs behind the body: columns 10 to 12 when facing east, 19 to 21
    // when facing west.
    if (dir == South)
        f.part(9, 13, 2, 12, 180, kBody), f.part(21, 13, 2, 12, 180, kBody);
    else if (dir == North)
        f.part(9, 13, 14, 14, 200, kBody);
    else
        f.part(dir == East ? 10 : 19, 13, 3, 13, 190, kBody);
    f.pic.outline(kOutline);
}

// Sets what creatures have in common: four pattern columns for the facings and three phases, of
// which phase 0 is the standing pose and 1 and 2 are the steps. The caller chooses the layers (2
// adds a dress mask) and the rows (3 adds the two addons).
ObjectEntry creature(Art& art, std::uint32_t id, const char* name, std::uint8_t layers,
                     std::uint8_t rows, std::uint32_t flags = 0) {
    ObjectEntry s = art.make(ObjectKind::Creatures, id, name, flags);
    s.info.layers = layers;
    s.info.patternX = 4;
    s.info.patternY = rows;
    s.info.phases = 3;
    s.info.idlePhases = 1;
    return s;
}

// Row 0 the body; rows 1 and 2 the hat and the cape.
void dressed(Art& art, std::uint32_t id, const char* name, bool robe, std::uint8_t size) {
    ObjectEntry s = creature(art, id, name, 2, 3);
    s.info.width = s.info.height = size;
    if (size > 1) {
        s.info.flags |= ObjectFlag::DirectionOffsets;
        // With y running downwards, the pairs point north, east, south and west, the order of
        // Facing.
        s.info.directionOffsets = {{{0, -2}, {2, 0}, {0, 2}, {-2, 0}}};
    }
    // The sheet is built from the entry, so size, layers, patterns and phases are set before this
    // line.
    Sheet sheet(s);
    const int u = size, box = 32 * size;
    for (unsigned ph = 0; ph < 3; ++ph)
        for (unsigned dir = 0; dir < 4; ++dir)
            for (unsigned row = 0; row < 3; ++row) {
                // A named local because the figure keeps its address while the row is drawn. The
                // hat row draws nothing in it.
                Cell mask = sheet.cell(1, dir, row, 0, ph);
                // The unit equals the size, so the origin comes out as 0 (64 - 64 for the troll).
                // A unit smaller than the size would push the figure into the bottom right corner.
                Figure f{sheet.cell(0, dir, row, 0, ph), &mask, u, box - 32 * u, box - 32 * u};
                if (row == 0)
                    humanoidBody(f, dir, ph, robe);
                else if (row == 1)
                    humanoidHat(f, dir);
                else
                    humanoidCape(f, dir);
            }
    art.keep(s, std::move(sheet.image()));
}

// A plain creature drawn by `draw` (picture only) for each facing and phase.
template <typename Draw>
void plainCreature(ObjectEntry s, Art& art, Draw draw) {
    // Works on layer 0 and row 0, so the entry should come from creature with one layer and one
    // row. The outline is added here after each drawing, and the callbacks leave it out.
    Sheet sheet(s);
    for (unsigned ph = 0; ph < s.info.phases; ++ph)
        for (unsigned dir = 0; dir < 4; ++dir) {
            Cell c = sheet.cell(0, dir, 0, 0, ph);
            draw(c, dir, ph);
            c.outline(kOutline);
        }
    art.keep(s, std::move(sheet.image()));
}

// Eye positions of a facing, centred on (x, y).
void eyes(Cell& c, int x, int y, unsigned dir, int u) {
    // The face is turned away to the north. With x = 16 and u = 1, South gets eyes in columns 13
    // and 18, while East and West show one eye.
    if (dir == North) return;
    const int dx = dir == East ? 3 * u : dir == West ? -3 * u : 0;
    c.rect(x + dx - 3 * u, y, u, u, rgba(20, 20, 24));
    if (dir == South) c.rect(x + 2 * u, y, u, u, rgba(20, 20, 24));
}

void addSimpleCreatures(Art& art) {
    plainCreature(creature(art, 3, "slime", 1, 1), art, [](Cell& c, unsigned dir, unsigned ph) {
        // Squashing widens the slime as it lowers it. The centre and the height radius change by
        // opposite amounts, so their sum stays 46 + 16 = 49 + 13 = 44 + 18 = 62 and the base does
        // not leave the ground.
        const int squash = ph == 0 ? 0 : ph == 1 ? 3 : -2;
        c.disc(32, 46 + squash, 24 + squash, 16 - squash, rgba(90, 190, 90, 230));
        c.disc(26, 40 + squash, 8, 5, rgba(170, 240, 170, 230));
        eyes(c, 16, 22 + squash / 2, dir, 1);
    });
    plainCreature(creature(art, 4, "wolf", 1, 1), art, [](Cell& c, unsigned dir, unsigned ph) {
        const int s = stride(ph);
        const Rgba fur = rgba(120, 116, 110);
        if (dir == East || dir == West) {
            const int head = dir == East ? 22 : 2;
            c.rect(6, 14, 20, 9, fur);
            c.rect(head, 10, 8, 7, shade(fur, 16));
            // Neighbouring legs swing against each other: columns 8, 12, 20, 24 when standing,
            // pairs meeting at 10 and 22 in phase 1, and 6, 14, 18, 26 in phase 2.
            for (int leg : {8 + s, 12 - s, 20 + s, 24 - s}) c.rect(leg, 23, 2, 6, shade(fur, -24));
            c.rect(dir == East ? 3 : 26, 13, 3, 3, fur);
            c.rect(dir == East ? 28 : 3, 13, 1, 1, rgba(20, 20, 20));
        } else {
            c.rect(11, 12, 10, 16, fur);
            c.rect(12, dir == South ? 6 : 24, 8, 7, shade(fur, 16));
            for (int leg : {11, 19})
                c.rect(leg, 27 + (leg == 11 ? s / 2 : -s / 2), 2, 3, shade(fur, -24));
            if (dir == South) eyes(c, 16, 9, dir, 1);
        }
    });
    plainCreature(creature(art, 5, "bat", 1, 1, ObjectFlag::AlwaysAnimated), art,
                  [](Cell& c, unsigned dir, unsigned ph) {
                      // Moves the wing tips to rows 8, 14 and 20 over the phases. The left and
                      // right wings mirror each other about the cell's middle: 4 and 27, 10 and
                      // 21, 12 and 19 each add up to 31.
                      const int wing = ph == 0 ? -6 : ph == 1 ? 0 : 6;
                      c.disc(32, 30, 10, 12, rgba(70, 50, 70));
                      c.line(12, 14, 4, 14 + wing, rgba(90, 66, 90));
                      c.line(19, 14, 27, 14 + wing, rgba(90, 66, 90));
                      c.line(4, 14 + wing, 10, 18, rgba(90, 66, 90));
                      c.line(27, 14 + wing, 21, 18, rgba(90, 66, 90));
                      eyes(c, 16, 14, dir, 1);
                  });
    ObjectEntry ghost = creature(art, 6, "ghost", 1, 1);
    ghost.info.transparency = 110;
    plainCreature(ghost, art, [](Cell& c, unsigned dir, unsigned ph) {
        const int bob = ph == 1 ? -1 : ph == 2 ? 1 : 0;
        c.disc(32, 24 + bob, 20, 20, rgba(230, 236, 250));
        c.rect(6, 12 + bob, 20, 14, rgba(230, 236, 250));
        // Four tatters at x = 6, 11, 16 and 21 hang alternately one pixel lower, and the added
        // phase swaps which ones do, so the hem waves.
        for (int x = 6; x < 26; x += 5)
            c.rect(x, 26 + bob + (x / 5 + int(ph)) % 2, 3, 3, rgba(230, 236, 250));
        eyes(c, 16, 10 + bob, dir, 1);
    });
    ObjectEntry spirit = creature(art, 8, "spirit", 1, 1, ObjectFlag::AlwaysAnimated);
    // Doubles the cell to 64 pixels a side, so the coordinates below are twice those of the other
    // small creatures and the eyes use a unit of 2.
    spirit.info.artScale = 2; // 64 art pixels to a tile
    plainCreature(spirit, art, [](Cell& c, unsigned dir, unsigned ph) {
        const int glow = int(ph) * 4;
        // The translucent halo grows from 44 to 52 over the phases and is drawn first, so that the
        // solid core stays on top.
        c.disc(64, 60, 44 + glow, 44 + glow, rgba(120, 200, 255, 90));
        c.disc(64, 60, 30, 30, rgba(200, 240, 255));
        eyes(c, 32, 28, dir, 2);
    });
}

// An effect of `phases` frames drawn by `draw` (frame, frames) in a box of size x size tiles.
template <typename Draw>
void effect(Art& art, std::uint32_t id, const char* name, std::uint8_t phases, std::uint8_t size,
            std::uint8_t artScale, Draw draw) {
    // Needs phases of at least 1 to draw anything. A callback has to match its box: at size 1 and
    // art scale 0 they draw for 32 pixels, at size 2 or art scale 2 for 64.
    ObjectEntry s = art.make(ObjectKind::Effects, id, name, 0);
    s.info.phases = phases;
    s.info.width = s.info.height = size;
    s.info.artScale = artScale;
    Sheet sheet(s);
    for (unsigned ph = 0; ph < phases; ++ph) {
        Cell c = sheet.cell(0, 0, 0, 0, ph);
        draw(c, int(ph), int(phases));
    }
    art.keep(s, std::move(sheet.image()));
}

void addAllEffects(Art& art) {
    effect(art, 1, "sparkle", 6, 1, 0, [](Cell& c, int ph, int n) {
        // Grows and shrinks symmetrically: six frames give r = 2, 5, 8, 8, 5, 2.
        const int r = 2 + (ph < n / 2 ? ph : n - 1 - ph) * 3;
        c.line(16 - r, 16, 16 + r, 16, rgba(255, 250, 200));
        c.line(16, 16 - r, 16, 16 + r, rgba(255, 250, 200));
        c.line(16 - r / 2, 16 - r / 2, 16 + r / 2, 16 + r / 2, rgba(255, 230, 120));
        c.line(16 - r / 2, 16 + r / 2, 16 + r / 2, 16 - r / 2, rgba(255, 230, 120));
    });
    effect(art, 2, "hit", 4, 1, 0, [](Cell& c, int ph, int) {
        for (int i = 0; i < 8; ++i) {
            // The hash leaves out the frame, so each drop keeps its direction while its distance
            // grows with ph + 1 and its radius falls from 5 to 2.
            const std::uint32_t h = hash32(std::uint32_t(i) + 300);
            const int dx = int(h % 13) - 6, dy = int((h >> 8) % 13) - 6;
            c.disc(32 + dx * (ph + 1) * 2 / 2, 32 + dy * (ph + 1), 5 - ph, 5 - ph,
                   rgba(200, 20, 20));
        }
    });
    effect(art, 3, "fire", 5, 1, 0, [](Cell& c, int ph, int) {
        for (int i = 0; i < 5; ++i) {
            // Here the frame is part of the hash, so the flames flicker between heights 8 and 19.
            // The factor 7 exceeds the largest frame number, 4, which keeps the hash inputs of
            // different flames apart.
            const int x = 6 + i * 5, h = 8 + int(hash32(std::uint32_t(i * 7 + ph)) % 12);
            c.disc(2 * x, 60 - h, 8, 2 * h, rgba(240, 110, 20, 220));
            c.disc(2 * x, 62 - h / 2, 4, h, rgba(255, 220, 90));
        }
    });
    effect(art, 4, "poison", 6, 1, 0, [](Cell& c, int ph, int) {
        for (int i = 0; i < 6; ++i) {
            const std::uint32_t h = hash32(std::uint32_t(i) + 500);
            // Bubbles stay in place, swell from 8 to 18 and fade from alpha 200 to 50. More than
            // six frames at this rate would soon take the alpha below zero.
            c.disc(20 + int(h % 24), 20 + int((h >> 8) % 24), 8 + ph * 2, 8 + ph * 2,
                   rgba(90, 200, 60, unsigned(200 - ph * 30)));
        }
    });
    effect(art, 5, "energy", 4, 1, 0, [](Cell& c, int ph, int) {
        int x = 16, y = 2;
        for (int i = 0; i < 6; ++i) {
            // Each segment starts where the last one ended and drops 5 rows, its column picked
            // from 10 to 21. Including the frame in the hash gives every frame a new bolt.
            const int nx = 10 + int(hash32(std::uint32_t(i + ph * 10)) % 12), ny = y + 5;
            c.line(x, y, nx, ny, rgba(160, 200, 255));
            c.line(x + 1, y, nx + 1, ny, rgba(240, 250, 255));
            x = nx, y = ny;
        }
    });
    effect(art, 6, "teleport", 8, 1, 0, [](Cell& c, int ph, int) {
        const int r = 30 - ph * 3;
        c.ring(32, 52, 2 * r, r, 5, rgba(120, 170, 255, 200));
        for (int x = 6; x < 28; x += 7)
            c.rect(x, 4 + (x + ph * 3) % 10, 2, 18, rgba(200, 220, 255, 160));
    });
    effect(art, 7, "explosion", 6, 2, 0, [](Cell& c, int ph, int) {
        // Tied to six frames: the outer radius 2 * r reaches 60, just inside the 64 half pixels
        // from centre to edge, and the alpha falls from 240 to 65.
        const int r = 10 + ph * 4;
        c.disc(64, 64, 2 * r, 2 * r, rgba(240, 120, 30, unsigned(240 - ph * 35)));
        c.disc(64, 64, r, r, rgba(255, 230, 120, unsigned(240 - ph * 35)));
    });
    effect(art, 8, "smoke", 6, 1, 2, [](Cell& c, int ph, int) {
        for (int i = 0; i < 5; ++i) {
            const std::uint32_t h = hash32(std::uint32_t(i) + 700);
            // Puffs climb 8 half pixels a frame while they widen and fade to alpha 40.
            c.disc(40 + int(h % 48), 108 - ph * 8 - i * 6, 20 + ph * 4, 16 + ph * 4,
                   rgba(150, 150, 150, unsigned(180 - ph * 28)));
        }
    });
}

// A missile in its nine pattern cells: direction (x - 1, y - 1); the middle
// cell is one that does not move.
template <typename Draw>
void missile(Art& art, std::uint32_t id, const char* name, std::uint8_t phases, bool directed,
             Draw draw) {
    ObjectEntry s = art.make(ObjectKind::Missiles, id, name, 0);
    s.info.phases = phases;
    // An undirected missile has a single cell, and its callback gets (0, 0) as direction.
    s.info.patternX = s.info.patternY = directed ? 3 : 1;
    Sheet sheet(s);
    for (unsigned ph = 0; ph < phases; ++ph)
        for (unsigned y = 0; y < s.info.patternY; ++y)
            for (unsigned x = 0; x < s.info.patternX; ++x) {
                Cell c = sheet.cell(0, x, y, 0, ph);
                draw(c, directed ? int(x) - 1 : 0, directed ? int(y) - 1 : 0, int(ph));
            }
    art.keep(s, std::move(sheet.image()));
}

// A shaft along (dx, dy) through the cell's middle, with its front end.
void shaft(Cell& c, int dx, int dy, int length, Rgba color, Rgba tip) {
    // A diagonal step covers about 1.4 times the distance, so the length is cut to 7/10: 10
    // becomes 7, which spans about 9.9 pixels.
    const int l = dx && dy ? length * 7 / 10 : length;
    c.line(16 - dx * l, 16 - dy * l, 16 + dx * l, 16 + dy * l, color);
    // Doubling turns pixels into disc's half pixels, and the added 1 centres the tip within its
    // pixel.
    c.disc(2 * (16 + dx * l) + 1, 2 * (16 + dy * l) + 1, 3, 3, tip);
}

void addAllMissiles(Art& art) {
    missile(art, 1, "arrow", 1, true, [](Cell& c, int dx, int dy, int) {
        // The middle cell has no direction, and a shaft there would shrink to a point, so a small
        // dot is drawn instead.
        if (!dx && !dy) return c.disc(32, 32, 3, 3, rgba(150, 110, 60));
        shaft(c, dx, dy, 10, rgba(150, 110, 60), rgba(200, 200, 210));
    });
    missile(art, 2, "fireball", 2, true, [](Cell& c, int dx, int dy, int ph) {
        // The trail runs from far to near, so larger, closer discs overlap smaller ones; at rest
        // all three fall under the ball.
        for (int i = 3; i >= 1; --i)
            c.disc(32 - dx * i * 8, 32 - dy * i * 8, 10 - 2 * i + ph, 10 - 2 * i + ph,
                   rgba(240, 110, 20, 120));
        c.disc(32, 32, 12 + ph * 2, 12 + ph * 2, rgba(255, 200, 60));
    });
    missile(art, 3, "energy bolt", 2, true, [](Cell& c, int dx, int dy, int ph) {
        shaft(c, dx, dy, 9, rgba(140, 190, 255), rgba(240, 250, 255));
        c.disc(32, 32, 6 + ph * 2, 6 + ph * 2, rgba(200, 230, 255, 200));
    });
    missile(art, 4, "stone", 1, false, [](Cell& c, int, int, int) {
        c.disc(32, 32, 10, 8, rgba(130, 126, 120));
        c.outline(kOutline);
    });
    missile(art, 5, "spear", 1, true, [](Cell& c, int dx, int dy, int) {
        if (!dx && !dy) return c.disc(32, 32, 4, 4, rgba(180, 180, 190));
        shaft(c, dx, dy, 13, rgba(130, 90, 50), rgba(210, 214, 224));
    });
}

} // namespace

void addCreatures(Art& art) {
    dressed(art, 1, "adventurer", false, 1);
    dressed(art, 2, "villager", true, 1);
    // Adds ids 3 to 6 and 8, so the troll, id 7, follows the spirit in the description.
    addSimpleCreatures(art);
    dressed(art, 7, "troll", false, 2);
}

void addEffects(Art& art) { addAllEffects(art); }
void addMissiles(Art& art) { addAllMissiles(art); }

} // namespace kr::assetbuild::demo
