// How the canvas target reads its bytes: raw numbers, coordinates in
// quarter units, short texts, and shapes and globe moves built from them.
// The seed maker reads its seeds back through the same functions.
#pragma once

#include "ui/canvas_shape.hpp"
#include "ui/view.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace kwfuzz {

using kr::ui::CanvasShape;
using kr::ui::GlobeMove;
using kr::ui::GlobePin;
using kr::ui::ShapeKind;

// Operation codes, one byte each (taken modulo their count), and the
// pointer operations after the pointer code and its two coordinates.
enum class CanvasOp : std::uint8_t {
    Shape,
    SetCanvas,
    Move,
    Veil,
    Weather,
    Pointer,
    Draw,
    Scale,
    Spot,
    Size, // the globe's box: two raw numbers
    Count
};
enum class PointerOp : std::uint8_t { Start, Drag, Release, Zoom, Click, Point, Hit, Count };

struct Bytes {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    float number() { // raw bits: NaN, infinities and extremes included
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    float coordinate() {
        const int high = byte();
        return float(std::int16_t(high << 8 | byte())) / 4;
    }
    std::string text() {
        std::string out;
        for (std::size_t n = byte() % 8; n > 0; --n) out.push_back(char(byte()));
        return out;
    }
};

inline CanvasShape shapeFrom(Bytes& in) {
    CanvasShape s;
    s.kind = ShapeKind(in.byte() % 9);
    for (std::size_t n = in.byte() % 12; n > 0; --n)
        s.numbers.push_back(in.byte() & 1 ? in.number() : in.coordinate());
    const std::uint32_t green = in.byte();
    s.color = 0xFF000000u | green << 8 | in.byte();
    s.width = in.byte() & 1 ? in.number() : float(in.byte() % 16);
    s.text = in.text();
    if (in.byte() & 1) {
        auto pin = std::make_shared<GlobePin>();
        pin->from = in.number(), pin->to = in.number();
        pin->dx = in.coordinate(), pin->dy = in.coordinate();
        pin->area = in.number(), pin->pulse = in.number(), pin->run = in.number();
        pin->edge = 0xFF000000u | in.byte();
        pin->free = in.byte() & 1;
        pin->frames = std::int8_t(in.byte());
        pin->key = in.text(), pin->font = in.text();
        s.pin = std::move(pin);
    }
    return s;
}

inline GlobeMove moveFrom(Bytes& in) {
    GlobeMove m;
    const std::uint8_t flags = in.byte();
    m.from = flags & 1, m.fromPlace = flags & 2, m.fromFlat = flags & 4;
    m.to = flags & 8, m.toPlace = flags & 16, m.toLand = flags & 32;
    m.fromX = in.number(), m.fromY = in.number(), m.fromZoom = in.number();
    m.toX = in.number(), m.toY = in.number(), m.toZoom = in.number(), m.ms = in.number();
    return m;
}

} // namespace kwfuzz
