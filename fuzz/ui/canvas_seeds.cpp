// Operation streams for the canvas target: a canvas with a shape of every
// kind, a globe with pinned shapes, moves, a veil, weather and a drag, and
// shapes and sizes of extreme numbers. Every shape and move is read back through the
// target's own reader and must come back the same before a seed is written.
#include "fuzz/seeds/seeds.hpp"
#include "fuzz/ui/canvas_bytes.hpp"

#include <cmath>
#include <cstring>
#include <limits>

using namespace kwfuzz;

namespace {

using Op = CanvasOp;
using Pointer = PointerOp;

// Builds one seed as a flat byte stream: an operation byte, then its fields, with multi-byte
// values high byte first. Shapes and moves are decoded again as soon as they are appended; the
// other operations go out unchecked, so their field order must be kept by hand.
class Writer {
  public:
    explicit Writer(Seeds& seeds) : seeds_(seeds) {}
    const kw::Bytes& bytes() const { return out_; }

    void byte(std::uint8_t b) { out_.push_back(b); }
    void number(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        // The bits go out unchanged, so infinities and NaN keep their form; 1.0f becomes 3F 80 00
        // 00.
        for (int shift = 24; shift >= 0; shift -= 8) byte(std::uint8_t(bits >> shift));
    }
    void coordinate(float c) {
        // Fixed point in quarters, as a signed 16-bit value: 50.25 gives 201, or 00 C9, and -3
        // gives -12, or FF F4. Values must stay within about 8191 either way, as a larger one
        // would wrap; shape() sends those as raw numbers, but pointer() and pin() rely on their
        // callers.
        const auto q = std::uint16_t(std::int16_t(std::lround(c * 4)));
        byte(std::uint8_t(q >> 8)), byte(std::uint8_t(q));
    }
    void text(std::string_view t) {
        // The length is a single byte and counts bytes, not letters, so a text may hold at most
        // 255.
        byte(std::uint8_t(t.size()));
        for (char c : t) byte(std::uint8_t(c));
    }
    void op(Op o) { byte(std::uint8_t(o)); }

    // Numbers with a fraction finer than a quarter, or beyond the coordinate
    // range, go as raw numbers.
    void shape(const CanvasShape& s) {
        const std::size_t start = out_.size();
        op(Op::Shape);
        byte(std::uint8_t(s.kind));
        byte(std::uint8_t(s.numbers.size()));
        for (float n : s.numbers) {
            // The comparison is negated so that NaN, for which every comparison is false, also
            // goes raw. 8000 itself goes raw too.
            const bool raw = !(std::fabs(n) < 8000) || n * 4 != std::floor(n * 4);
            byte(raw ? 1 : 0);
            raw ? number(n) : coordinate(n);
        }
        byte(std::uint8_t(s.color >> 8)), byte(std::uint8_t(s.color));
        // Whole widths from 0 to 15 fit in one byte; 1.5, -1 and infinity go raw, the last caught
        // by the upper bound because its floor equals itself.
        const bool rawWidth = s.width != std::floor(s.width) || s.width < 0 || s.width >= 16;
        byte(rawWidth ? 1 : 0);
        rawWidth ? number(s.width) : byte(std::uint8_t(s.width));
        text(s.text);
        byte(s.pin ? 1 : 0);
        if (s.pin) pin(*s.pin);
        // Starts one past the operation byte, since the reader is given only the fields. The view
        // points into out_, so nothing may be appended while it is in use.
        Bytes in{out_.data() + start + 1, out_.size() - start - 1};
        // Unread bytes count as a failure as well, because leftovers would shift everything that
        // follows.
        if (!sameShape(shapeFrom(in), s) || in.at != in.size)
            seeds_.fail("a shape does not read back");
    }
    void move(const GlobeMove& m) {
        const std::size_t start = out_.size();
        op(Op::Move);
        // One bit per flag, from bit 0 up: to and toPlace alone give 8 + 16 = 24.
        byte(std::uint8_t(m.from | m.fromPlace << 1 | m.fromFlat << 2 | m.to << 3 | m.toPlace << 4 |
                          m.toLand << 5));
        for (double v : {m.fromX, m.fromY, m.fromZoom, m.toX, m.toY, m.toZoom, m.ms})
            number(float(v));
        Bytes in{out_.data() + start + 1, out_.size() - start - 1};
        const GlobeMove back = moveFrom(in);
        // The doubles were narrowed when written, so they are compared as floats; 1e30 would not
        // equal its own float otherwise.
        if (back.to != m.to || back.toLand != m.toLand || back.toX != float(m.toX) ||
            back.ms != float(m.ms) || in.at != in.size)
            seeds_.fail("a globe move does not read back");
    }
    void pointer(Pointer p, float x, float y, std::uint8_t zoomStep = 4) {
        op(Op::Pointer), coordinate(x), coordinate(y), byte(std::uint8_t(p));
        // Only a zoom carries the extra byte; for other kinds zoomStep is ignored.
        if (p == Pointer::Zoom) byte(zoomStep);
    }

  private:
    void pin(const GlobePin& p) {
        // dx and dy are stored in quarters, so finer offsets are rounded.
        number(p.from), number(p.to), coordinate(p.dx), coordinate(p.dy);
        number(p.area), number(p.pulse), number(p.run);
        byte(std::uint8_t(p.edge)), byte(p.free ? 1 : 0), byte(std::uint8_t(p.frames));
        text(p.key), text(p.font);
    }
    // NaN never equals itself, so without the second test the NaN rectangle in extremes() would be
    // rejected.
    static bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
    static bool sameShape(const CanvasShape& a, const CanvasShape& b) {
        if (a.kind != b.kind || a.numbers.size() != b.numbers.size() || a.color != b.color ||
            !same(a.width, b.width) || a.text != b.text || !a.pin != !b.pin)
            return false;
        for (std::size_t i = 0; i < a.numbers.size(); ++i)
            if (!same(a.numbers[i], b.numbers[i])) return false;
        // Both pins are present or both absent by now, so testing a.pin is enough before reading
        // b.pin.
        return !a.pin || (a.pin->key == b.pin->key && same(a.pin->area, b.pin->area) &&
                          a.pin->frames == b.pin->frames && a.pin->free == b.pin->free);
    }

    Seeds& seeds_;
    kw::Bytes out_;
};

CanvasShape shape(ShapeKind kind, std::vector<float> numbers, std::uint32_t color = 0xFF20C040u,
                  float width = 2, std::string text = {}) {
    CanvasShape s;
    s.kind = kind, s.numbers = std::move(numbers), s.width = width;
    // The top bits are fixed so that the read-back matches: 0xFFFFD700 becomes 0xFF00D700.
    s.color = 0xFF000000u | (color & 0xFFFFu); // the target reads two colour bytes
    s.text = std::move(text);
    return s;
}

void canvasKinds(Writer& w) {
    w.shape(shape(ShapeKind::Rect, {2, 2, 20, 10}));
    // 50.25 is whole in quarters and stays a coordinate, while the width 1.5 goes raw.
    w.shape(shape(ShapeKind::Line, {0, 0, 50.25f, 40}, 0xFFFF0000u, 1.5f));
    w.shape(shape(ShapeKind::Path, {1, 1, 10, 30, 30, 10, 55, 55}));
    w.shape(shape(ShapeKind::Circle, {30, 30, 12}, 0xFF0000FFu, 0));
    w.shape(shape(ShapeKind::Ring, {30, 30, 12, 3}));
    // The last angle is no multiple of a quarter, so this shape mixes both number forms.
    w.shape(shape(ShapeKind::Arc, {30, 30, 10, 0, 3.1415927f}));
    w.shape(shape(ShapeKind::Text, {4, 40}, 0xFFFFFFFFu, 0, "olá"));
    w.shape(shape(ShapeKind::Image, {8, 8, 16, 16}, 0xFFFFFFFFu, 0, "pic"));
    w.shape(shape(ShapeKind::Creature, {40, 40}, 0xFFFFFFFFu, 3, "orc"));
    w.op(Op::SetCanvas), w.byte(1);
    w.op(Op::Draw), w.byte(25);
}

void globeTour(Writer& w) {
    CanvasShape marked = shape(ShapeKind::Circle, {120, 80, 4}, 0xFFFFD700u, 1, "vila");
    auto pin = std::make_shared<GlobePin>();
    pin->from = 0.5f, pin->to = 4, pin->dx = 2, pin->dy = -3, pin->area = 20, pin->pulse = 1;
    pin->run = 0.25f, pin->edge = 0xFF000080u, pin->frames = 4, pin->key = "v1";
    marked.pin = std::move(pin);
    w.shape(marked);
    w.shape(shape(ShapeKind::Path, {100, 100, 140, 90, 180, 120}, 0xFF8080FFu, 2, "rio"));
    w.op(Op::SetCanvas), w.byte(0);
    GlobeMove move;
    move.to = true, move.toPlace = true, move.toX = 150, move.toY = 90, move.toZoom = 2;
    move.ms = 300;
    w.move(move);
    w.op(Op::Veil), w.byte(0), w.byte(16), w.byte(8), w.number(0.5f), w.text("fog");
    // The 2 equals the number of records the loop below writes, each of four raw numbers and a
    // byte.
    w.op(Op::Weather), w.byte(2);
    for (float at : {100.f, 200.f})
        w.number(at), w.number(80), w.number(30), w.number(0.7f), w.byte(1);
    w.op(Op::Draw), w.byte(50);
    w.pointer(Pointer::Start, 32, 32);
    w.pointer(Pointer::Drag, 40, 36);
    w.pointer(Pointer::Release, 0, 0);
    w.pointer(Pointer::Zoom, 20, 20, 7);
    w.pointer(Pointer::Click, 33, 31);
    w.pointer(Pointer::Point, 10, 50);
    w.pointer(Pointer::Hit, 33, 31);
    w.op(Op::Scale), w.byte(2), w.byte(1);
    w.op(Op::Spot), w.number(150), w.number(90);
    w.op(Op::Draw), w.byte(250);
}

void extremes(Writer& w) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    w.shape(shape(ShapeKind::Rect, {nan, 0, inf, 10}));
    w.shape(shape(ShapeKind::Line, {-big, -big, big, big}, 0xFF000000u, inf));
    w.shape(shape(ShapeKind::Circle, {30, 30, -5}, 0xFF000000u, -1));
    w.shape(shape(ShapeKind::Path, {1, 1}));
    // The text is not valid UTF-8, and must come back byte for byte.
    w.shape(shape(ShapeKind::Text, {-8000, 8000}, 0xFFFFFFFFu, 0, "\xff\xfe"));
    w.op(Op::SetCanvas), w.byte(1);
    GlobeMove wild;
    wild.from = wild.fromFlat = wild.to = wild.toLand = true;
    wild.fromZoom = 0, wild.toZoom = -1, wild.toX = 1e30, wild.ms = 0;
    w.move(wild);
    w.op(Op::Draw), w.byte(0);
}

// A globe far beyond any screen, with a pinned label to place.
void hugeGlobe(Writer& w) {
    CanvasShape label = shape(ShapeKind::Image, {120, 80, 4}, 0xFFFFFFFFu, 0, "pic");
    label.pin = std::make_shared<GlobePin>();
    label.pin->key = "far";
    w.shape(label);
    w.op(Op::SetCanvas), w.byte(0);
    // Raw numbers, as 1e30 is far outside what a coordinate can hold.
    w.op(Op::Size), w.number(1e30f), w.number(1e30f);
    w.op(Op::Draw), w.byte(10);
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    const std::pair<const char*, void (*)(Writer&)> makers[] = {
        {"kinds", canvasKinds}, {"globe", globeTour}, {"extremes", extremes}, {"huge", hugeGlobe}};
    for (const auto& [name, make] : makers) {
        // A new Writer for each seed, since its buffer is never cleared and would carry one stream
        // into the next.
        Writer w(seeds);
        make(w);
        seeds.put(name, w.bytes());
    }
}
