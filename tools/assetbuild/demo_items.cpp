// Demo art of the things on tiles: grounds and their borders, walls, doors,
// stairs and holes, plants, and the items that stack, hold fluids or light.
#include "tools/assetbuild/demo_art.hpp"
#include "tools/assetbuild/paint.hpp"

namespace kr::assetbuild::demo {

namespace {

using assets::ObjectFlag;
using assets::ObjectKind;
// Draws the demo's items, ids 100 to 156, from grounds and walls to plants, stacks, fluid holders
// and lights. For each one an entry is made and its info filled in, a Sheet is built from it, the
// cells are drawn, and Art::keep takes both. The public functions at the end call the groups in
// ascending id order. Ground pixel functions are plain functions of position and phase, which lets
// the border items reuse them. Textures and scattered details come from hashes with fixed seeds,
// so no state passes from one item to the next.
constexpr ObjectKind kItems = ObjectKind::Items;

// An index of the 6 x 6 x 6 colour palette (each part 0 to 5).
constexpr std::uint16_t palette(unsigned r, unsigned g, unsigned b) {
    // Yellow, palette(5, 5, 0), is 180 + 30 + 0 = 210, and the largest index is 215. A part above
    // 5 would spill into the next one.
    return std::uint16_t(r * 36 + g * 6 + b);
}

const Rgba kOutline = rgba(24, 20, 18);

// Ground tiles tile seamlessly: each pixel's noise comes from its place in
// the 2 x 2 block of pattern cells.
template <typename PixelFn>
void groundCells(Sheet& sheet, const ObjectEntry& s, PixelFn pixel) {
    // The pixel function sees positions 0 to 63 across the whole block, not 0 to 31 within a cell:
    // the first column of cell (1, 0) is x = 32.
    for (unsigned ph = 0; ph < s.info.phases; ++ph)
        for (unsigned py = 0; py < s.info.patternY; ++py)
            for (unsigned px = 0; px < s.info.patternX; ++px) {
                Cell c = sheet.cell(0, px, py, 0, ph);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x)
                        c.put(x, y, pixel(int(px * 32) + x, int(py * 32) + y, ph));
            }
}

// Makes a ground of 2 x 2 pattern cells whose look is given wholly by `pixel`. Ground and MapColor
// are set for every caller, and extraFlags adds to them.
void ground(Art& art, std::uint32_t id, const char* name, std::int16_t speed,
            std::uint16_t mapColor, std::uint32_t extraFlags, std::uint8_t phases,
            Rgba (*pixel)(int, int, unsigned)) {
    ObjectEntry s =
        art.make(kItems, id, name, ObjectFlag::Ground | ObjectFlag::MapColor | extraFlags);
    s.info.patternX = s.info.patternY = 2;
    s.info.phases = phases;
    s.info.groundSpeed = speed;
    s.info.mapColor = mapColor;
    Sheet sheet(s);
    groundCells(sheet, s, pixel);
    art.keep(s, std::move(sheet.image()));
}

// Gives a repeatable offset from -amp to amp: with amp = 8 the hash is taken modulo 17 and 8 is
// subtracted. Each use passes its own seed so that textures do not share one noise pattern; amp
// must not be negative.
int jitter(int x, int y, std::uint32_t seed, int amp) {
    return int(hash3(x, y, seed) % unsigned(2 * amp + 1)) - amp;
}

Rgba grassPixel(int x, int y, unsigned) {
    Rgba c = shade(rgba(74, 138, 62), jitter(x, y, 1, 8));
    // Roughly one pixel in nine becomes a bright blade. The next step darkens tufts of 2 x 3
    // pixels, because the division gives all pixels of a tuft the same hash, and it can fall on a
    // bright blade too.
    if (hash3(x, y, 2) % 9 == 0) c = shade(c, 22);
    if (hash3(x / 2, y / 3, 3) % 23 == 0) c = shade(c, -26);
    return c;
}
Rgba dirtPixel(int x, int y, unsigned) {
    Rgba c = shade(rgba(124, 94, 62), jitter(x, y, 4, 9));
    // Pebbles are 2 x 2 pixels and replace the jittered colour, so they come out flat.
    if (hash3(x / 2, y / 2, 5) % 29 == 0) c = rgba(150, 140, 128);
    return c;
}
Rgba sandPixel(int x, int y, unsigned) { return shade(rgba(214, 196, 138), jitter(x, y, 6, 7)); }
Rgba stonePixel(int x, int y, unsigned) {
    // Slabs are 16 x 16, and odd rows shift by half a slab: joints stand at x = 0, 16 in the first
    // row and at x = 8, 24 in the second.
    const int bx = (x + ((y / 16) % 2) * 8) % 16, by = y % 16;
    Rgba c = shade(rgba(128, 128, 132),
                   jitter(x, y, 7, 6) + jitter((x + ((y / 16) % 2) * 8) / 16, y / 16, 8, 10));
    return bx == 0 || by == 0 ? rgba(82, 80, 84) : c;
}
Rgba woodPixel(int x, int y, unsigned) {
    const int plank = y / 8;
    // One shade for the whole plank, plus a weaker grain in runs of 4 pixels along it.
    Rgba c = shade(rgba(150, 104, 62), jitter(plank, 0, 9, 12) + jitter(x / 4, y, 10, 4));
    // The last row of each plank is its gap. The factor 13 staggers the end joints: plank 0 has
    // them at x = 0 and 32, plank 1 at 19 and 51.
    return y % 8 == 7 || (x + plank * 13) % 32 == 0 ? rgba(92, 62, 36) : c;
}
Rgba waterPixel(int x, int y, unsigned phase) {
    Rgba c = shade(rgba(52, 104, 168), jitter(x, y, 11, 4));
    // The glints shift by 4 pixels a phase within a period of 16, so four phases make a full cycle
    // and the animation loops without a jump. The second test breaks the bands up by leaving out a
    // third of the 8 x 4 blocks. The base noise ignores the phase and stays still.
    if ((x + 2 * y + int(phase) * 4) % 16 < 2 && (x / 8 + y / 4) % 3 != 0) c = shade(c, 30);
    return c;
}

// How deep a border reaches in from its side at position t along it.
int borderDepth(int t, std::uint32_t seed) { return 7 + int(hash3(t / 3, 0, seed) % 3); }

// Single bits, so that a corner can be written as two sides joined with |.
enum Side : unsigned { North = 1, East = 2, South = 4, West = 8 };

// The sides narrow each other down, so a corner is the small overlap of its two strips, not an L
// along both edges. No side at all would give the whole cell. Each side uses its own seed, seed to
// seed + 3, and a corner's edges follow the same outline as the matching side items.
bool inBorder(unsigned sides, int x, int y, std::uint32_t seed) {
    bool in = true;
    if (sides & North) in = in && y < borderDepth(x, seed);
    if (sides & East) in = in && x >= 32 - borderDepth(y, seed + 1);
    if (sides & South) in = in && y >= 32 - borderDepth(x, seed + 2);
    if (sides & West) in = in && x < borderDepth(y, seed + 3);
    return in;
}

// Eight border items: the four sides, then the four corners (NE, SE, SW, NW).
void borders(Art& art, std::uint32_t firstIdOfSet, const char* name,
             Rgba (*pixel)(int, int, unsigned), std::uint32_t seed) {
    // The order fixes the ids and has to agree with names: in the grass set, which starts at 106,
    // index 4 is id 110, "grass border ne".
    const unsigned shapes[8] = {North,        East,         South,        West,
                                North | East, South | East, South | West, North | West};
    const char* names[8] = {"n", "e", "s", "w", "ne", "se", "sw", "nw"};
    for (unsigned i = 0; i < 8; ++i) {
        const std::string n = std::string(name) + " border " + names[i];
        ObjectEntry s = art.make(kItems, firstIdOfSet + i, n.c_str(), ObjectFlag::GroundBorder);
        Sheet sheet(s);
        Cell c = sheet.cell(0, 0, 0, 0, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (inBorder(shapes[i], x, y, seed)) c.put(x, y, pixel(x, y, 0));
        art.keep(s, std::move(sheet.image()));
    }
}

// Lays bricks in courses of 6 rows, the last being mortar, and in lengths of 10 columns with the
// joint at the ninth offset; odd courses shift by 5. Counting from (x0, y0) starts the pattern at
// the area's own corner.
void bricks(Cell& c, int x0, int y0, int w, int h, Rgba base) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const int row = (y - y0) / 6, bx = (x - x0 + (row % 2) * 5) % 10;
            const bool joint = (y - y0) % 6 == 5 || bx == 9;
            c.put(x, y,
                  joint ? shade(base, -46)
                        : shade(base, jitter(x / 10, row, 12, 10) + jitter(x, y, 13, 4)));
        }
}

// A wall block seen from above and the south: a lighter top face over a face of bricks.
void wallBlock(Cell& c, int x, int w, int top) {
    const Rgba stone = rgba(136, 130, 124);
    // The face fills what the 6 rows of top surface leave down to the cell's bottom: 26 rows for
    // top = 0, 12 rows for the pillar's top = 14.
    bricks(c, x, top + 6, w, 32 - top - 6, stone);
    c.noise(x, top, w, 6, shade(stone, 34), 5, 14);
}

// Makes a blocking one-cell item with a map colour. The draw parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
void wall(Art& art, std::uint32_t id, const char* name, std::uint32_t hook, void (*draw)(Cell&)) {
    ObjectEntry s = art.make(kItems, id, name,
                             ObjectFlag::Bottom | ObjectFlag::BlocksWalking |
                                 ObjectFlag::Immovable | ObjectFlag::MapColor | hook);
    s.info.mapColor = palette(1, 1, 1);
    Sheet sheet(s);
    Cell c = sheet.cell(0, 0, 0, 0, 0);
    draw(c);
    art.keep(s, std::move(sheet.image()));
}

void doorLeaf(Cell& c, int x, int y, int w, int h) {
    c.rect(x, y, w, h, rgba(112, 72, 40));
    // Board gaps every 4 columns: a leaf at x = 8 with width 16 gets them at 11, 15, 19 and 23,
    // and its handle at column 20.
    for (int i = x + 3; i < x + w; i += 4) c.rect(i, y, 1, h, rgba(86, 54, 30));
    c.rect(x + w - 4, y + h / 2, 2, 2, rgba(220, 190, 80));
}

void addWallsAndDoors(Art& art) {
    wall(art, 122, "wall west-east", ObjectFlag::HookFirst,
         [](Cell& c) { wallBlock(c, 0, 32, 0); });
    wall(art, 123, "wall north-south", ObjectFlag::HookSecond,
         [](Cell& c) { wallBlock(c, 0, 12, 0); });
    wall(art, 124, "wall corner", ObjectFlag::HookFirst, [](Cell& c) {
        wallBlock(c, 0, 32, 0);
        // Lays the top surface of a north-south wall over the west-east block, so the two
        // directions join at the corner.
        c.noise(0, 0, 12, 32, rgba(170, 164, 158), 5, 15);
    });
    wall(art, 125, "wall pillar", 0, [](Cell& c) { wallBlock(c, 0, 12, 14); });
    // The open doors leave out BlocksWalking and keep Immovable; that is the difference in flags
    // between the two states.
    const std::uint32_t closed = ObjectFlag::BlocksWalking | ObjectFlag::Immovable;
    struct Door {
        std::uint32_t id;
        const char* name;
        std::uint32_t flags;
        void (*draw)(Cell&);
    };
    const Door doors[] = {
        {126, "door west-east closed", closed,
         [](Cell& c) {
             wallBlock(c, 0, 32, 0);
             doorLeaf(c, 8, 8, 16, 24);
         }},
        {127, "door west-east open", ObjectFlag::Immovable,
         [](Cell& c) {
             wallBlock(c, 0, 32, 0);
             // The dark opening covers the bricks first, then the leaf is drawn narrow at its left
             // edge as if swung aside.
             c.rect(8, 8, 16, 24, rgba(20, 16, 14));
             doorLeaf(c, 8, 8, 4, 24);
         }},
        {128, "door north-south closed", closed,
         [](Cell& c) {
             wallBlock(c, 0, 12, 0);
             doorLeaf(c, 2, 6, 8, 22);
         }},
        {129, "door north-south open", ObjectFlag::Immovable,
         [](Cell& c) {
             wallBlock(c, 0, 12, 0);
             c.rect(2, 6, 8, 22, rgba(20, 16, 14));
             doorLeaf(c, 10, 6, 12, 4);
         }},
    };
    for (const Door& d : doors) {
        ObjectEntry s = art.make(kItems, d.id, d.name, d.flags);
        Sheet sheet(s);
        Cell c = sheet.cell(0, 0, 0, 0, 0);
        d.draw(c);
        art.keep(s, std::move(sheet.image()));
    }
}

// One picture in a plain 1 x 1 (or given size) cell.
void single(Art& art, std::uint32_t id, const char* name, std::uint32_t flags, std::uint8_t w,
            std::uint8_t h, void (*draw)(Cell&), std::uint16_t mapColor = 0,
            std::uint16_t elevation = 0) {
    // A map colour of 0 means none and leaves the flag off, so palette(0, 0, 0) cannot be given as
    // a map colour through this function.
    ObjectEntry s =
        art.make(kItems, id, name, flags | (mapColor ? std::uint32_t(ObjectFlag::MapColor) : 0u));
    s.info.width = w;
    s.info.height = h;
    s.info.mapColor = mapColor;
    s.info.elevation = elevation;
    Sheet sheet(s);
    Cell c = sheet.cell(0, 0, 0, 0, 0);
    draw(c);
    art.keep(s, std::move(sheet.image()));
}

void addFloorPassages(Art& art) {
    const std::uint32_t fixed = ObjectFlag::Bottom | ObjectFlag::Immovable;
    single(
        art, 130, "stairs down", fixed, 1, 1,
        [](Cell& c) {
            // Six treads of 5 rows fill rows 2 to 31, each 16 darker than the one above, so the
            // stairs sink into shadow. The stairs up below run the other way and brighten towards
            // the bottom.
            for (int i = 0; i < 6; ++i)
                c.rect(2, 2 + i * 5, 28, 5, shade(rgba(120, 112, 100), -i * 16));
            c.rect(2, 2, 28, 1, rgba(60, 56, 50));
        },
        palette(5, 5, 0));
    single(
        art, 131, "stairs up", fixed, 1, 1,
        [](Cell& c) {
            for (int i = 0; i < 6; ++i)
                c.rect(2, 2 + i * 5, 28, 5, shade(rgba(150, 140, 124), (i - 6) * 8));
            // Marks the last row of each tread: tread i covers rows 2 + 5i to 6 + 5i.
            for (int i = 0; i < 6; ++i) c.rect(2, 6 + i * 5, 28, 1, rgba(80, 74, 66));
        },
        palette(5, 5, 0));
    single(
        art, 132, "hole", fixed, 1, 1,
        [](Cell& c) {
            // The earth rim goes first, and the smaller dark disc leaves a ring of it visible.
            c.disc(32, 34, 26, 20, rgba(92, 70, 46));
            c.disc(32, 34, 22, 16, rgba(8, 6, 6));
        },
        palette(5, 5, 0));
    single(
        art, 133, "ladder", fixed, 1, 1,
        [](Cell& c) {
            c.rect(9, 0, 3, 32, rgba(120, 80, 44));
            c.rect(20, 0, 3, 32, rgba(120, 80, 44));
            for (int y = 3; y < 32; y += 6) c.rect(12, y, 8, 2, rgba(150, 104, 60));
        },
        palette(5, 5, 0));
    single(
        art, 134, "roof", ObjectFlag::Bottom | ObjectFlag::Immovable, 1, 1,
        [](Cell& c) {
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    c.put(x, y,
                          y % 8 == 7 || (x + (y / 8) * 5) % 10 == 0
                              ? rgba(96, 36, 30)
                              : shade(rgba(150, 62, 48), jitter(x, y, 16, 8)));
        },
        palette(3, 1, 1));
}

void addPlants(Art& art) {
    const std::uint32_t tree = ObjectFlag::Spans | ObjectFlag::BlocksWalking |
                               ObjectFlag::Immovable | ObjectFlag::HidesBelow |
                               ObjectFlag::MapColor;
    single(
        art, 135, "oak", tree, 2, 2,
        [](Cell& c) {
            // Shadow, trunk, crown and leaf flecks are drawn in this order because each covers
            // part of the one before. The box is 2 x 2 tiles, so disc positions run to 128.
            c.disc(72, 118, 44, 10, rgba(0, 0, 0, 70));
            c.rect(28, 36, 9, 26, rgba(104, 70, 40));
            c.disc(64, 54, 60, 48, rgba(46, 104, 40));
            c.disc(56, 46, 40, 32, rgba(62, 128, 50));
            for (int i = 0; i < 60; ++i) {
                const std::uint32_t h = hash32(std::uint32_t(i) * 77 + 5);
                c.disc(18 + int(h % 92), 18 + int((h >> 8) % 64), 6, 6, rgba(90, 156, 70));
            }
            c.outline(kOutline);
        },
        palette(0, 2, 0));
    single(
        art, 136, "pine", tree, 1, 2,
        [](Cell& c) {
            c.rect(14, 52, 5, 10, rgba(96, 64, 36));
            for (int t = 0; t < 3; ++t)
                for (int y = 0; y < 20; ++y) {
                    // Each tier widens from half = 2 at its tip to 12 at row 19. Tiers are 20 rows
                    // high but start 14 apart, so each lower one covers the last 6 rows of the one
                    // above, and the lowest ends at row 51, right on the trunk.
                    const int half = (y + 4) * 13 / 24, top = 4 + t * 14;
                    c.rect(16 - half, top + y, 2 * half, 1,
                           shade(rgba(36, 96, 52), -t * 8 + (y % 5 == 0 ? 14 : 0)));
                }
            c.outline(kOutline);
        },
        palette(0, 2, 1));
    single(art, 137, "bush", ObjectFlag::BlocksWalking, 1, 1, [](Cell& c) {
        c.disc(32, 40, 26, 18, rgba(52, 112, 44));
        c.disc(24, 32, 12, 10, rgba(72, 140, 58));
        c.disc(42, 34, 10, 8, rgba(68, 134, 56));
        c.outline(kOutline);
    });
    single(art, 138, "flowers", 0, 1, 1, [](Cell& c) {
        const Rgba colors[3] = {rgba(230, 70, 70), rgba(240, 220, 80), rgba(200, 120, 230)};
        for (int i = 0; i < 7; ++i) {
            const std::uint32_t h = hash32(std::uint32_t(i) + 900);
            // The ranges keep flowers inside the cell: y is at most 27, and the stem then ends in
            // row 31.
            const int x = 4 + int(h % 24), y = 6 + int((h >> 8) % 22);
            c.rect(x, y + 2, 1, 3, rgba(40, 110, 40));
            c.disc(2 * x + 1, 2 * y + 1, 4, 4, colors[i % 3]);
        }
    });
    single(art, 139, "rock", ObjectFlag::BlocksWalking | ObjectFlag::Immovable, 1, 1, [](Cell& c) {
        c.disc(32, 38, 26, 20, rgba(120, 118, 114));
        c.disc(26, 32, 12, 10, rgba(150, 148, 142));
        c.outline(kOutline);
    });
}

// Piles of `n` small round things for the stack steps.
void pile(Cell& c, int n, Rgba color, std::uint32_t seed) {
    for (int i = 0; i < n; ++i) {
        // The hash depends on the piece and not on n, so a bigger pile holds the same pieces in
        // the same places plus new ones on top; i / 4 raises later pieces to heap them up.
        const std::uint32_t h = hash32(std::uint32_t(i) * 31 + seed);
        const int x = 9 + int(h % 14) + (i % 3) - 1, y = 12 + int((h >> 8) % 12) - i / 4;
        // A darker, slightly larger disc beneath gives each piece a rim, which keeps neighbours of
        // one colour apart.
        c.disc(2 * x, 2 * y, 8, 6, shade(color, -40));
        c.disc(2 * x, 2 * y - 1, 7, 5, color);
    }
}

void stacked(Art& art, std::uint32_t id, const char* name, Rgba color, std::uint32_t seed) {
    ObjectEntry s = art.make(kItems, id, name, ObjectFlag::Stacked);
    s.info.patternX = 4;
    s.info.patternY = 2;
    Sheet sheet(s);
    // Pieces drawn at each of the eight steps. Step 5, for example, shows 9 pieces in column 1 of
    // row 1.
    const int counts[8] = {1, 2, 3, 4, 6, 9, 13, 18};
    for (unsigned step = 0; step < 8; ++step) {
        Cell c = sheet.cell(0, step % 4, step / 4, 0, 0);
        pile(c, counts[step], color, seed);
        c.outline(kOutline);
    }
    art.keep(s, std::move(sheet.image()));
}

// Colours of the fluid kinds 0 to 10 (0: empty).
constexpr Rgba kFluids[11] = {0,
                              rgba(60, 110, 220),
                              rgba(130, 60, 170),
                              rgba(140, 96, 50),
                              rgba(110, 70, 40),
                              rgba(190, 30, 30),
                              rgba(80, 170, 60),
                              rgba(200, 170, 60),
                              rgba(240, 240, 230),
                              rgba(90, 60, 210),
                              rgba(230, 120, 30)};

// Draws one picture for each fluid kind, four to a row: kind 5 lands in column 1 of row 1. The
// callback gets 0 as the colour of an empty holder and has to handle it.
void fluidHolder(Art& art, std::uint32_t id, const char* name, std::uint32_t flag,
                 void (*draw)(Cell&, Rgba)) {
    ObjectEntry s = art.make(kItems, id, name, flag);
    s.info.patternX = 4;
    s.info.patternY = 3;
    Sheet sheet(s);
    for (unsigned f = 0; f < 12; ++f) {
        Cell c = sheet.cell(0, f % 4, f / 4, 0, 0);
        // The 4 x 3 pattern has twelve cells for eleven colours, so the last one is drawn empty
        // instead of reading past the table.
        draw(c, f < 11 ? kFluids[f] : 0);
    }
    art.keep(s, std::move(sheet.image()));
}

void addStacksAndFluids(Art& art) {
    stacked(art, 140, "gold coins", rgba(232, 196, 64), 41);
    stacked(art, 141, "silver coins", rgba(200, 204, 212), 42);
    stacked(art, 142, "apples", rgba(200, 40, 36), 43);
    fluidHolder(art, 143, "vial", 0x1000000, [](Cell& c, Rgba fluid) {
        c.rect(13, 8, 6, 4, rgba(200, 220, 230, 180));
        c.disc(32, 40, 16, 16, rgba(200, 220, 230, 150));
        // Drawn over the glass, with a smaller radius so that a rim of glass remains round it.
        if (fluid) c.disc(32, 42, 12, 12, fluid);
        c.rect(14, 5, 4, 3, rgba(130, 90, 50));
        c.outline(kOutline);
    });
    fluidHolder(art, 144, "bucket", 0x1000000, [](Cell& c, Rgba fluid) {
        c.rect(8, 12, 16, 16, rgba(120, 84, 48));
        for (int x = 9; x < 24; x += 5) c.rect(x, 12, 1, 16, rgba(90, 60, 34));
        // The strip at the top is the opening, showing the fluid or, when empty, the dark inside.
        c.rect(8, 12, 16, 3, fluid ? fluid : rgba(40, 28, 18));
        c.line(8, 12, 16, 5, rgba(90, 90, 96));
        c.line(16, 5, 23, 12, rgba(90, 90, 96));
        c.outline(kOutline);
    });
    fluidHolder(art, 145, "puddle", 0x2000000, [](Cell& c, Rgba fluid) {
        // An empty puddle has nothing to show, so its cells stay blank.
        if (!fluid) return;
        c.disc(30, 36, 34, 20, withAlpha(fluid, 200));
        c.disc(20, 26, 10, 6, withAlpha(shade(fluid, 40), 200));
    });
}

// A flame of a flickering phase, its base at (x, y).
void flame(Cell& c, int x, int y, unsigned phase) {
    // Sways by -1, 0 and 1 half pixels, repeating every three phases; larger phase numbers simply
    // wrap round.
    const int lean = int(phase % 3) - 1;
    c.disc(2 * x + lean, 2 * y - 6, 8, 12, rgba(240, 120, 30, 220));
    c.disc(2 * x + lean, 2 * y - 4, 5, 7, rgba(255, 220, 90));
}

void addLights(Art& art) {
    ObjectEntry torch = art.make(
        kItems, 146, "torch", ObjectFlag::Hanging | ObjectFlag::Light | ObjectFlag::AlwaysAnimated);
    torch.info.patternX = 3;
    // Matches the three positions of the flame, so the loop closes without a jump.
    torch.info.phases = 3;
    torch.info.lightLevel = 5;
    torch.info.lightColor = palette(5, 3, 1);
    Sheet sheet(torch);
    for (unsigned ph = 0; ph < 3; ++ph) {
        Cell floor = sheet.cell(0, 0, 0, 0, ph); // lying on the floor
        floor.line(8, 24, 20, 18, rgba(110, 72, 40));
        flame(floor, 21, 18, ph);
        Cell south = sheet.cell(0, 1, 0, 0, ph); // on the south face of a west-east wall
        south.rect(15, 14, 3, 10, rgba(110, 72, 40));
        flame(south, 16, 14, ph);
        Cell east = sheet.cell(0, 2, 0, 0, ph); // on the east face of a north-south wall
        east.line(12, 20, 17, 14, rgba(110, 72, 40));
        flame(east, 18, 13, ph);
    }
    art.keep(torch, std::move(sheet.image()));

    ObjectEntry brazier = art.make(kItems, 147, "brazier",
                                   ObjectFlag::BlocksWalking | ObjectFlag::Light |
                                       ObjectFlag::AlwaysAnimated | ObjectFlag::Immovable);
    brazier.info.phases = 4;
    brazier.info.lightLevel = 7;
    brazier.info.lightColor = palette(5, 2, 0);
    Sheet b(brazier);
    for (unsigned ph = 0; ph < 4; ++ph) {
        Cell c = b.cell(0, 0, 0, 0, ph);
        c.rect(9, 18, 14, 6, rgba(70, 66, 64));
        c.rect(11, 24, 2, 6, rgba(60, 56, 54));
        c.rect(19, 24, 2, 6, rgba(60, 56, 54));
        flame(c, 14, 18, ph);
        // One phase ahead of its neighbour, so that the two flames do not sway in step.
        flame(c, 18, 18, ph + 1);
        c.outline(kOutline);
    }
    art.keep(brazier, std::move(b.image()));
}

void addBelongings(Art& art) {
    single(
        art, 148, "chest", 0, 1, 1,
        [](Cell& c) {
            c.rect(5, 12, 22, 16, rgba(124, 80, 42));
            c.rect(5, 12, 22, 5, rgba(150, 100, 56));
            c.rect(14, 16, 4, 4, rgba(230, 196, 70));
            c.outline(kOutline);
        },
        0, 8);
    single(art, 149, "bag", 0, 1, 1, [](Cell& c) {
        c.disc(32, 42, 26, 22, rgba(150, 118, 70));
        c.rect(13, 10, 6, 4, rgba(120, 92, 54));
        c.outline(kOutline);
    });
    single(art, 150, "sword", 0, 1, 1, [](Cell& c) {
        c.line(8, 24, 24, 8, rgba(210, 214, 224));
        // A darker line one pixel to the right shades the blade's edge.
        c.line(9, 24, 25, 8, rgba(160, 164, 176));
        c.line(6, 20, 12, 26, rgba(150, 110, 50));
        c.line(5, 27, 7, 25, rgba(90, 60, 30));
        c.outline(kOutline);
    });
    single(art, 151, "shield", 0, 1, 1, [](Cell& c) {
        c.disc(32, 30, 36, 40, rgba(60, 80, 150));
        c.disc(32, 30, 12, 12, rgba(220, 190, 80));
        c.outline(kOutline);
    });
    single(art, 152, "helmet", 0, 1, 1, [](Cell& c) {
        c.disc(32, 30, 30, 26, rgba(170, 172, 180));
        c.rect(9, 17, 14, 3, rgba(120, 122, 130));
        c.outline(kOutline);
    });
    single(
        art, 153, "table", ObjectFlag::BlocksWalking, 1, 1,
        [](Cell& c) {
            c.rect(3, 8, 26, 14, rgba(140, 96, 56));
            c.rect(4, 22, 3, 8, rgba(100, 66, 38));
            c.rect(25, 22, 3, 8, rgba(100, 66, 38));
            c.outline(kOutline);
        },
        0, 12);
    single(art, 154, "chair", 0, 1, 1, [](Cell& c) {
        c.rect(10, 6, 12, 12, rgba(130, 88, 50));
        c.rect(10, 18, 12, 4, rgba(150, 104, 60));
        c.rect(10, 22, 2, 7, rgba(100, 66, 38));
        c.rect(20, 22, 2, 7, rgba(100, 66, 38));
        c.outline(kOutline);
    });
    single(
        art, 155, "crate", ObjectFlag::BlocksWalking, 1, 1,
        [](Cell& c) {
            c.rect(4, 6, 24, 24, rgba(170, 130, 80));
            // The braces run between opposite corners of the 24 x 24 front, whose last pixel is
            // (27, 29).
            c.line(4, 6, 27, 29, rgba(120, 88, 50));
            c.line(27, 6, 4, 29, rgba(120, 88, 50));
            c.outline(kOutline);
        },
        0, 10);
    single(
        art, 156, "barrel", ObjectFlag::BlocksWalking, 1, 1,
        [](Cell& c) {
            c.disc(32, 36, 28, 40, rgba(130, 86, 46));
            c.rect(3, 10, 26, 2, rgba(80, 80, 86));
            c.rect(3, 26, 26, 2, rgba(80, 80, 86));
            c.outline(kOutline);
        },
        0, 8);
}

} // namespace

void addGrounds(Art& art) {
    ground(art, 100, "grass", 150, palette(1, 3, 1), 0, 1, grassPixel);
    ground(art, 101, "dirt", 160, palette(2, 1, 0), 0, 1, dirtPixel);
    ground(art, 102, "sand", 180, palette(5, 4, 2), 0, 1, sandPixel);
    ground(art, 103, "stone floor", 120, palette(2, 2, 2), 0, 1, stonePixel);
    ground(art, 104, "wooden floor", 110, palette(3, 2, 1), 0, 1, woodPixel);
    // Water is the one ground here that blocks walking and is animated; its four phases are what
    // waterPixel needs for a closed loop.
    ground(art, 105, "water", 0, palette(0, 1, 4),
           ObjectFlag::BlocksWalking | ObjectFlag::AlwaysAnimated, 4, waterPixel);
    // A set takes eight ids, 106 to 113 here and 114 to 121 for sand. The set seeds lie far enough
    // apart that the four side seeds of each do not meet.
    borders(art, 106, "grass", grassPixel, 100);
    borders(art, 114, "sand", sandPixel, 200);
}

void addBuildings(Art& art) {
    addWallsAndDoors(art);
    addFloorPassages(art);
}

void addThings(Art& art) {
    addPlants(art);
    addStacksAndFluids(art);
    addLights(art);
    addBelongings(art);
}

} // namespace kr::assetbuild::demo
