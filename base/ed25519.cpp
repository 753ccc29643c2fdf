// Ed25519 signature verification (RFC 8032) on the twisted Edwards curve
// -x^2 + y^2 = 1 + d x^2 y^2 over p = 2^255 - 19, in extended coordinates.
// Everything here is public data, so the code may branch freely; decoding is
// strict and the final equation is checked after multiplying by 8.
#include "base/field25519.hpp"
#include "base/hash.hpp"

#include <cstring>

namespace kw {
namespace {

using namespace crypto;

// (X : Y : Z : T) with x = X/Z, y = Y/Z and x y = T/Z.
struct Point {
    Fe x, y, z, t;
};

struct Curve {
    Fe d, d2, sqrtm1;
    Point base;
};

const Point identity = {feFromInt(0), feFromInt(1), feFromInt(1), feFromInt(0)};

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::uint8_t orderBytes[32] = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// The standard base point: y = 4/5 with x even.
constexpr std::uint8_t baseEncoding[32] = {
    0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
    0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

// RFC 8032 section 5.1.3, refusing y >= p, a y without a matching x, and
// x = 0 with the sign bit set.
bool decodePoint(const std::uint8_t* s, Point& out, const Curve& c) {
    Fe y = feFromBytes(s);
    std::uint8_t canonical[32];
    feToBytes(canonical, y);
    canonical[31] |= s[31] & 0x80;
    if (std::memcmp(canonical, s, 32) != 0) return false;
    const std::uint8_t sign = s[31] >> 7;

    Fe yy = feSquare(y);
    Fe u = feSub(yy, feFromInt(1));
    Fe v = feAdd(feMul(c.d, yy), feFromInt(1));
    Fe v3 = feMul(feSquare(v), v);
    Fe v7 = feMul(feSquare(v3), v);
    Fe x = feMul(feMul(u, v3), fePow22523(feMul(u, v7))); // (u/v)^((p+3)/8)
    Fe vxx = feMul(v, feSquare(x));
    if (!feEqual(vxx, u)) {
        if (!feIsZero(feAdd(vxx, u))) return false; // u/v is not a square
        x = feMul(x, c.sqrtm1);
    }
    if (feIsZero(x) && sign) return false;
    if (feLowBit(x) != sign) x = feNeg(x);
    out = {x, y, feFromInt(1), feMul(x, y)};
    return true;
}

Curve makeCurve() {
    Curve c;
    c.d = feNeg(feMul(feFromInt(121665), feInvert(feFromInt(121666))));
    c.d2 = feAdd(c.d, c.d);
    feCarry(c.d2);
    c.sqrtm1 = feMul(feFromInt(2), fePow22523(feFromInt(4))); // 2^((p - 1) / 4)
    decodePoint(baseEncoding, c.base, c);
    return c;
}

// Made once; the initialisation of a function's static is safe when first uses race.
const Curve& curve() {
    static const Curve c = makeCurve();
    return c;
}

// add-2008-hwcd-3, complete for a = -1.
Point add(const Point& p, const Point& q, const Curve& c) {
    Fe a = feMul(feSub(p.y, p.x), feSub(q.y, q.x));
    Fe b = feMul(feAdd(p.y, p.x), feAdd(q.y, q.x));
    Fe cc = feMul(feMul(p.t, c.d2), q.t);
    Fe zz = feMul(p.z, q.z);
    Fe d = feAdd(zz, zz);
    Fe e = feSub(b, a), f = feSub(d, cc), g = feAdd(d, cc), h = feAdd(b, a);
    return {feMul(e, f), feMul(g, h), feMul(f, g), feMul(e, h)};
}

// dbl-2008-hwcd with a = -1.
Point dbl(const Point& p) {
    Fe a = feSquare(p.x), b = feSquare(p.y), zz = feSquare(p.z);
    Fe c = feAdd(zz, zz);
    Fe e = feSub(feSub(feSquare(feAdd(p.x, p.y)), a), b);
    Fe g = feSub(b, a);
    Fe f = feSub(g, c);
    Fe h = feNeg(feAdd(a, b));
    return {feMul(e, f), feMul(g, h), feMul(f, g), feMul(e, h)};
}

// [n]p for a 256-bit little-endian n, four bits at a time from the top.
Point multiply(const Point& p, const std::uint8_t* n, const Curve& c) {
    Point table[16];
    table[0] = identity;
    for (int i = 1; i < 16; ++i) table[i] = add(table[i - 1], p, c);
    Point r = identity;
    for (int i = 63; i >= 0; --i) {
        for (int k = 0; k < 4; ++k) r = dbl(r);
        int nibble = (n[i / 2] >> (4 * (i & 1))) & 15;
        if (nibble) r = add(r, table[nibble], c);
    }
    return r;
}

void encodePoint(std::uint8_t* s, const Point& p) {
    Fe zinv = feInvert(p.z);
    feToBytes(s, feMul(p.y, zinv));
    s[31] |= static_cast<std::uint8_t>(feLowBit(feMul(p.x, zinv)) << 7);
}

bool belowOrder(const std::uint8_t* s) {
    for (int i = 31; i >= 0; --i) {
        if (s[i] != orderBytes[i]) return s[i] < orderBytes[i];
    }
    return false; // S = L
}

// A little-endian number of n bytes modulo L, by binary long division: the
// remainder stays below 2L < 2^254, so four 64-bit words hold it.
void reduceModOrder(const std::uint8_t* in, std::size_t n, std::uint8_t out[32]) {
    std::uint64_t order[4], r[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) order[i] = load64le(orderBytes + 8 * i);
    for (std::size_t bit = 8 * n; bit-- > 0;) {
        for (int i = 3; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 63);
        r[0] = (r[0] << 1) | ((in[bit / 8] >> (bit % 8)) & 1);
        bool atLeast = true;
        for (int i = 3; i >= 0; --i) {
            if (r[i] != order[i]) {
                atLeast = r[i] > order[i];
                break;
            }
        }
        if (!atLeast) continue;
        std::uint64_t borrow = 0;
        for (int i = 0; i < 4; ++i) {
            u128 diff = u128(r[i]) - order[i] - borrow;
            r[i] = static_cast<std::uint64_t>(diff);
            borrow = static_cast<std::uint64_t>(diff >> 64) & 1;
        }
    }
    for (int i = 0; i < 4; ++i) store64le(out + 8 * i, r[i]);
}

} // namespace

bool ed25519Verify(std::span<const std::uint8_t, 32> publicKey, ByteView message,
                   std::span<const std::uint8_t, 64> signature) {
    const Curve& c = curve();
    Point a, r;
    if (!decodePoint(publicKey.data(), a, c)) return false;
    if (!decodePoint(signature.data(), r, c)) return false;
    const std::uint8_t* s = signature.data() + 32;
    if (!belowOrder(s)) return false;

    sha512 h;
    h.update(signature.first<32>());
    h.update(publicKey);
    h.update(message);
    std::array<std::uint8_t, 64> digest = h.final();
    std::uint8_t k[32];
    reduceModOrder(digest.data(), digest.size(), k);

    Point left = multiply(c.base, s, c);
    Point right = add(r, multiply(a, k, c), c);
    for (int i = 0; i < 3; ++i) left = dbl(left), right = dbl(right);
    std::uint8_t leftBytes[32], rightBytes[32];
    encodePoint(leftBytes, left);
    encodePoint(rightBytes, right);
    return std::memcmp(leftBytes, rightBytes, 32) == 0;
}

} // namespace kw
