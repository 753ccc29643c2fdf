// The object table reader on arbitrary bytes, and on valid tables made from
// the input with some of their bytes overwritten (so the fuzzer reaches the
// record and rectangle rules without a corpus). An accepted table must keep
// every sprite of every object inside the table and on a page.
#include "assets/object_table.hpp"
#include "tools/assetbuild/object_table_writer.hpp"

#include <cstdlib>

namespace {

using kr::assets::ObjectTable;

// A small valid table whose shape comes from the first input bytes.
kw::Bytes validTable(kw::Reader& in) {
    ObjectTable t;
    const unsigned objects = 1 + in.readU8() % 6;
    t.pages = 1 + in.readU8() % 3;
    for (unsigned i = 0; i < objects; ++i) {
        kr::assets::ObjectInfo o;
        o.firstSprite = static_cast<std::uint32_t>(t.rects.size());
        o.layers = 1 + in.readU8() % 2;
        o.patternX = 1 + in.readU8() % 4;
        o.phases = 1 + in.readU8() % 3;
        o.artScale = in.readU8() % 3;
        o.flags = in.readU32();
        t.objects.push_back(o);
        for (std::uint64_t s = 0; s < o.spriteCount(); ++s)
            t.rects.push_back(kr::assets::SpriteRect{std::uint16_t(s % t.pages),
                                                     std::uint16_t(s * 8), 0, 8, 8, 0, 0});
        ++t.counts[i % 4];
    }
    return kr::assetbuild::writeObjectTable(t, 2 + (in.readU8() & 1));
}

void checkAccepted(const ObjectTable& t) {
    for (unsigned k = 0; k < kr::assets::kObjectKinds; ++k) {
        const auto kind = static_cast<kr::assets::ObjectKind>(k);
        for (std::uint32_t id = kr::assets::firstId(kind); id <= t.lastId(kind) && id < 1000;
             ++id) {
            const kr::assets::ObjectInfo* o = t.find(kind, id);
            if (!o) std::abort();
            for (std::uint32_t ph = 0; ph < o->phases; ++ph) {
                const std::uint32_t s = o->spriteIndex(ph * 7, ph, ph + 1, ph + 2, ph, ph);
                if (s + (o->layers - 1) >= t.rects.size()) std::abort();
                const kr::assets::SpriteRect& r = t.rects[s];
                if (!r.empty() && (r.page >= t.pages || r.x + r.width > 1024)) std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    kw::Bytes bytes;
    if (data[0] & 1) {
        bytes.assign(data + 1, data + size);
    } else {
        kw::Reader in(data + 1, size - 1);
        bytes = validTable(in);
        while (in.left() >= 3) { // (offset, value) patches
            const std::uint16_t at = in.readU16();
            bytes[at % bytes.size()] = in.readU8();
        }
    }
    ObjectTable t;
    if (t.read(bytes)) checkAccepted(t);
    return 0;
}
