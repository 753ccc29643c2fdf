// The demo's interface pictures drawn by code: panels, buttons, slots, bars,
// a few icons and the map scene's marks, each at 100 % and 200 %, written as PNG files with the
// picture builder's manifest (names, scales and nine-slice margins).
#include "tools/assetbuild/demo_pictures.hpp"

#include "tools/assetbuild/image.hpp"
#include "tools/assetbuild/paint.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace kr::assetbuild {

namespace {

// A rounded box: fill inside, a border of `border` pixels, corner radius r;
// coverage by 4x4 samples so the corners are smooth at both scales.
void roundBox(Image& im, double r, double border, Rgba fill, Rgba edge) {
    const double w = im.width, h = im.height;
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x) {
            int in = 0, inner = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    auto inside = [&](double inset) {
                        double rr = std::max(r - inset, 0.0);
                        double cx = std::clamp(px, inset + rr, w - inset - rr);
                        double cy = std::clamp(py, inset + rr, h - inset - rr);
                        double dx = px - cx, dy = py - cy;
                        return px >= inset && py >= inset && px <= w - inset && py <= h - inset &&
                               dx * dx + dy * dy <= rr * rr;
                    };
                    in += inside(0);
                    inner += inside(border);
                }
            if (!in) continue;
            Rgba c = inner == 16 ? fill : inner == 0 ? edge : fill;
            unsigned a = (c >> 24) * unsigned(in) / 16;
            if (inner > 0 && inner < 16) {
                // Mix border and fill by how much of the pixel is inside the fill.
                auto mix = [&](int shift) {
                    unsigned f = (fill >> shift) & 255, e = (edge >> shift) & 255;
                    return (f * unsigned(inner) + e * unsigned(16 - inner)) / 16;
                };
                c = rgba(mix(0), mix(8), mix(16), 255);
                a = (mix(24) * unsigned(in)) / 16;
            }
            im.set(int(x), int(y), withAlpha(c, a));
        }
}

// A vertical gradient over the opaque part, lighter at the top.
void sheen(Image& im, int amount) {
    for (std::uint32_t y = 0; y < im.height; ++y) {
        int d = int(std::lround(amount * (0.5 - double(y) / im.height)));
        for (std::uint32_t x = 0; x < im.width; ++x) {
            Rgba c = im.at(int(x), int(y));
            if (c >> 24) im.set(int(x), int(y), shade(c, d));
        }
    }
}

// Paints c where inside(x, y) holds (picture pixels, fractional), each pixel
// weighted by how many of its 4x4 samples are inside.
template <class Inside>
void cover(Image& im, Inside inside, Rgba c) {
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) n += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            if (n) im.blend(int(x), int(y), withAlpha(c, (c >> 24) * unsigned(n) / 16));
        }
}

// A thick line of width t (in pixels) from (x0, y0) to (x1, y1), antialiased.
void stroke(Image& im, double x0, double y0, double x1, double y1, double t, Rgba c) {
    const double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    cover(
        im,
        [&](double px, double py) {
            px -= x0, py -= y0;
            double k = std::clamp((px * vx + py * vy) / len2, 0.0, 1.0);
            double dx = px - k * vx, dy = py - k * vy;
            return dx * dx + dy * dy <= t * t / 4;
        },
        c);
}

void disc(Image& im, double cx, double cy, double r, Rgba c) {
    cover(
        im, [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; },
        c);
}

// A five-pointed star around the picture's centre, its points at radius r.
void star(Image& im, double r, Rgba c) {
    const double cx = im.width / 2.0, cy = im.height / 2.0;
    double vx[10], vy[10];
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5, d = i % 2 ? r * 0.45 : r;
        vx[i] = cx + d * std::cos(a), vy[i] = cy + d * std::sin(a);
    }
    cover(
        im,
        [&](double x, double y) { // even-odd crossing test over the ten edges
            bool in = false;
            for (int i = 0, j = 9; i < 10; j = i++)
                if ((vy[i] > y) != (vy[j] > y) &&
                    x < vx[j] + (vx[i] - vx[j]) * (y - vy[j]) / (vy[i] - vy[j]))
                    in = !in;
            return in;
        },
        c);
}

// A white elliptical glow fading to nothing at its edge; the scene tints it.
void glow(Image& im) {
    const double cx = im.width / 2.0, cy = im.height / 2.0;
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x) {
            const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy;
            const double f = std::max(1 - std::sqrt(dx * dx + dy * dy), 0.0);
            im.set(int(x), int(y), rgba(255, 255, 255, unsigned(std::lround(255 * f * f))));
        }
}

// A skull of colour c with its outline and eyes in `dark`, 11 x 11 at 100 %.
void skull(Image& im, double s, Rgba c, Rgba dark) {
    auto shape = [&](double grow, Rgba colour) {
        disc(im, 5.5 * s, 4.7 * s, 4.2 * s + grow, colour);
        cover(
            im,
            [&](double x, double y) {
                return x >= 3.2 * s - grow && x <= 7.8 * s + grow && y >= 6 * s &&
                       y <= 10 * s + grow;
            },
            colour);
    };
    shape(s, dark);
    shape(0, c);
    disc(im, 3.9 * s, 5 * s, 1.2 * s, dark);
    disc(im, 7.1 * s, 5 * s, 1.2 * s, dark);
    stroke(im, 5.5 * s, 8.2 * s, 5.5 * s, 10 * s, 0.8 * s, dark);
}

struct Picture {
    const char* name;
    int width, height; // at 100 %
    int margin;        // nine-slice margin on every side at 100 %, 0 for none
    void (*draw)(Image&, double scale);
};

const Rgba kPanel = rgba(28, 30, 38, 235), kPanelEdge = rgba(120, 104, 72);
const Rgba kButton = rgba(70, 78, 96), kButtonEdge = rgba(150, 132, 90);
const Rgba kGold = rgba(222, 190, 110), kLight = rgba(236, 236, 240);
const Rgba kDark = rgba(20, 18, 16);

const Picture kPictures[] = {
    {"panel", 48, 48, 12,
     [](Image& im, double s) { roundBox(im, 8 * s, 2 * s, kPanel, kPanelEdge); }},
    {"button", 48, 24, 8,
     [](Image& im, double s) {
         roundBox(im, 5 * s, 1.5 * s, kButton, kButtonEdge);
         sheen(im, 24);
     }},
    {"button-hover", 48, 24, 8,
     [](Image& im, double s) {
         roundBox(im, 5 * s, 1.5 * s, shade(kButton, 24), kGold);
         sheen(im, 24);
     }},
    {"button-pressed", 48, 24, 8,
     [](Image& im, double s) {
         roundBox(im, 5 * s, 1.5 * s, shade(kButton, -20), kButtonEdge);
         sheen(im, -16);
     }},
    {"slot", 36, 36, 6,
     [](Image& im, double s) {
         roundBox(im, 3 * s, 1 * s, rgba(16, 17, 22, 230), rgba(88, 84, 76));
     }},
    {"bar", 16, 10, 4,
     [](Image& im, double s) {
         roundBox(im, 4 * s, 1 * s, rgba(12, 12, 16, 220), rgba(70, 66, 60));
     }},
    {"bar-fill", 16, 10, 4,
     [](Image& im, double s) {
         roundBox(im, 4 * s, 0, kLight, kLight);
         sheen(im, -40);
     }},
    {"icon-close", 16, 16, 0,
     [](Image& im, double s) {
         stroke(im, 4 * s, 4 * s, 12 * s, 12 * s, 2 * s, kLight);
         stroke(im, 12 * s, 4 * s, 4 * s, 12 * s, 2 * s, kLight);
     }},
    {"icon-up", 16, 16, 0,
     [](Image& im, double s) {
         stroke(im, 3 * s, 10 * s, 8 * s, 5 * s, 2 * s, kLight);
         stroke(im, 8 * s, 5 * s, 13 * s, 10 * s, 2 * s, kLight);
     }},
    {"icon-check", 16, 16, 0,
     [](Image& im, double s) {
         stroke(im, 3 * s, 8 * s, 7 * s, 12 * s, 2 * s, kGold);
         stroke(im, 7 * s, 12 * s, 13 * s, 4 * s, 2 * s, kGold);
     }},
    // The map scene's marks: the glow under a targeted creature, the stars
    // and skulls above a name plate, the glint beside a marked one's name.
    {"marca/brilho", 32, 12, 0, [](Image& im, double) { glow(im); }},
    {"marca/estrela", 9, 9, 0,
     [](Image& im, double s) {
         star(im, 4.5 * s, kDark);
         star(im, 3.4 * s, kGold);
     }},
    {"marca/caveira1", 11, 11, 0, [](Image& im, double s) { skull(im, s, kLight, kDark); }},
    {"marca/caveira2", 11, 11, 0,
     [](Image& im, double s) { skull(im, s, rgba(232, 212, 74), kDark); }},
    {"marca/caveira3", 11, 11, 0,
     [](Image& im, double s) { skull(im, s, rgba(92, 196, 84), kDark); }},
    {"marca/caveira4", 11, 11, 0,
     [](Image& im, double s) { skull(im, s, rgba(232, 140, 48), kDark); }},
    {"marca/caveira5", 11, 11, 0,
     [](Image& im, double s) { skull(im, s, rgba(212, 56, 48), kDark); }},
    {"marca/caveira6", 11, 11, 0,
     [](Image& im, double s) { skull(im, s, rgba(30, 30, 34), rgba(180, 180, 186)); }},
    {"marca/glint", 7, 7, 0,
     [](Image& im, double s) {
         stroke(im, 3.5 * s, 0.5 * s, 3.5 * s, 6.5 * s, 1 * s, kLight);
         stroke(im, 0.5 * s, 3.5 * s, 6.5 * s, 3.5 * s, 1 * s, kLight);
         disc(im, 3.5 * s, 3.5 * s, 1.3 * s, kGold);
     }},
};

} // namespace

bool writeDemoPictures(const std::string& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string manifest = "# name percent file [left top right bottom]\n";
    for (const Picture& p : kPictures)
        for (int percent : {100, 200}) {
            const double s = percent / 100.0;
            Image im(std::uint32_t(p.width * s), std::uint32_t(p.height * s));
            p.draw(im, s);
            std::string file = std::string(p.name) + "@" + std::to_string(percent) + ".png";
            std::replace(file.begin(), file.end(), '/', '-'); // "marca/..." in one folder
            if (!writePng(folder + "/" + file, im, error)) return false;
            manifest += std::string(p.name) + " " + std::to_string(percent) + " " + file;
            if (p.margin) {
                std::string m = std::to_string(int(p.margin * s));
                manifest += " " + m + " " + m + " " + m + " " + m;
            }
            manifest += "\n";
        }
    std::ofstream out(folder + "/pictures.txt", std::ios::binary);
    out << manifest;
    if (!out) return (error = "cannot write " + folder + "/pictures.txt", false);
    return true;
}

} // namespace kr::assetbuild
