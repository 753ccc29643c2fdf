// The demo's interface pictures drawn by code: panels, buttons, slots, bars
// and a few icons, each at 100 % and 200 %, written as PNG files with the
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

// A thick line of width t (in pixels) from (x0, y0) to (x1, y1), antialiased.
void stroke(Image& im, double x0, double y0, double x1, double y1, double t, Rgba c) {
    const double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = 0; x < im.width; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double px = x + (sx + 0.5) / 4 - x0, py = y + (sy + 0.5) / 4 - y0;
                    double k = std::clamp((px * vx + py * vy) / len2, 0.0, 1.0);
                    double dx = px - k * vx, dy = py - k * vy;
                    n += dx * dx + dy * dy <= t * t / 4;
                }
            if (n) im.blend(int(x), int(y), withAlpha(c, (c >> 24) * unsigned(n) / 16));
        }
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
