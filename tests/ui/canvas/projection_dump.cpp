// Answers projection questions for the Python oracle, one a line:
//   S mx my upr x y                  -> the unit vector of a map point
//   M mx my upr vx vy vz             -> the map point of a unit vector
//   P mx my upr lon lat r cx cy x y  -> the screen point of a map point on a
//                                       round globe, or "none"
#include "ui/globe.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    using namespace kr::ui;
    std::string op;
    while (std::cin >> op) {
        GlobeProjection p;
        std::cin >> p.middleX >> p.middleY >> p.unitsPerRadian;
        if (op == "S") {
            double x, y;
            std::cin >> x >> y;
            const Vec3 v = toSphere(p, x, y);
            std::printf("%.17g %.17g %.17g\n", v.x, v.y, v.z);
        } else if (op == "M") {
            Vec3 v;
            std::cin >> v.x >> v.y >> v.z;
            const MapSpot m = toMap(p, v);
            std::printf("%.17g %.17g\n", m.x, m.y);
        } else {
            double lon, lat, x, y;
            std::cin >> lon >> lat >> p.radius >> p.centreX >> p.centreY >> x >> y;
            turn(p, lon, lat);
            const auto s = toScreen(p, x, y);
            if (s)
                std::printf("%.17g %.17g %.17g\n", s->x, s->y, s->weight);
            else
                std::printf("none\n");
        }
    }
    return 0;
}
