// Building the object table and the sprite pages: ids laid out per kind,
// sheets cut into sprites, identical sprites shared, sprites packed onto
// pages, and the result checked by the client's own table reader.
#include "tools/assetbuild/asset_builder.hpp"

#include "assets/page_name.hpp"
#include "base/bytes.hpp"
#include "base/fnv.hpp"
#include "tools/assetbuild/object_table_writer.hpp"
#include "tools/assetbuild/sprite_pages.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace kr::assetbuild {

namespace {

using assets::ObjectInfo;
using assets::ObjectKind;

std::string label(const ObjectEntry& s) {
    std::string t = std::string(kindName(s.kind)) + " " + std::to_string(s.id);
    return s.name.empty() ? t : t + " (" + s.name + ")";
}

// The entries of every kind in id order, blanks filling the gaps.
bool layOut(const Description& d, std::vector<ObjectEntry>& out,
            std::array<std::uint32_t, 4>& counts, std::string& error) {
    std::vector<const ObjectEntry*> sorted;
    for (const ObjectEntry& s : d.objects) sorted.push_back(&s);
    // Sorting puts entries of the same kind and id side by side, so comparing neighbours below
    // finds every duplicate.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ObjectEntry* a, const ObjectEntry* b) {
        return a->kind != b->kind ? a->kind < b->kind : a->id < b->id;
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const ObjectEntry& s = *sorted[i];
        if (i > 0 && sorted[i - 1]->kind == s.kind && sorted[i - 1]->id == s.id)
            return error = label(s) + " is given twice", false;
        if (s.id < assets::firstId(s.kind))
            return error = label(s) + ": id below the kind's first id", false;
        const unsigned k = static_cast<unsigned>(s.kind);
        // The next id expected is the first id plus the entries so far, so counts must come in as
        // zeros. With a first id of 100 and objects 100 and 103, the count is 1 after the first,
        // the loop adds blanks 101 and 102, and 103 makes it 4. An entry's place within its kind
        // is thus its id less the first id.
        for (std::uint32_t id = assets::firstId(s.kind) + counts[k]; id < s.id; ++id, ++counts[k]) {
            ObjectEntry blank;
            blank.kind = s.kind;
            blank.id = id;
            out.push_back(blank);
        }
        out.push_back(s);
        ++counts[k];
    }
    return true;
}

// Most sprites an asset set may hold (a bound on the builder's memory).
constexpr std::uint64_t kLargestSprites = 1u << 24;

bool checkSpec(const ObjectEntry& s, std::uint32_t version, std::string& error) {
    // An artScale of 0 or 1 passes in version 2; only a larger one is refused.
    if (version == 2 && (s.info.frameMs || s.info.animFlags || s.info.artScale > 1))
        return error = label(s) + ": frameMs, animFlags and artScale need version 3", false;
    if (s.info.width * s.info.scale() > 32 || s.info.height * s.info.scale() > 32)
        return error = label(s) + ": the box is wider or higher than 1024 art pixels", false;
    return true;
}

// The size goes into the seed, width in the upper half and height in the lower, so that pictures
// with the same bytes but another shape, such as 2x8 and 4x4, start from different values.
std::uint64_t fnv1a(const Image& img) {
    return kw::fnv1a(kw::asText(img.pixels),
                     kw::kFnvOffset ^ (std::uint64_t(img.width) << 32 | img.height));
}

// Unique sprite pictures, each cut shared by every sprite that shows it.
class SpritePool {
  public:
    // The hash only narrows the search; the comparison decides. Equal width and equal pixel bytes
    // imply equal height, which is why height is not compared. Pictures are only ever appended, so
    // an index once handed out stays valid.
    std::uint32_t add(CutSprite&& cut) {
        const std::uint64_t h = fnv1a(cut.pixels);
        for (std::uint32_t i : byHash_[h])
            if (pictures_[i].width == cut.pixels.width && pictures_[i].pixels == cut.pixels.pixels)
                return i;
        pictures_.push_back(std::move(cut.pixels));
        byHash_[h].push_back(std::uint32_t(pictures_.size() - 1));
        return std::uint32_t(pictures_.size() - 1);
    }
    const std::vector<Image>& pictures() const { return pictures_; }

  private:
    std::vector<Image> pictures_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byHash_;
};

// The offsets belong to the use and not to the picture, so sprites that differ only in their
// offsets share one picture.
struct SpriteUse {
    std::uint32_t picture = UINT32_MAX; // none: an empty sprite
    std::uint16_t offsetX = 0, offsetY = 0;
};

class Cutter {
  public:
    // Only a reference is kept, so the picture source must outlive the cutter.
    Cutter(const PictureSource& pictures) : pictures_(pictures) {}

    // Appends exactly spriteCount() uses on success, empty ones for an object without a sheet.
    // buildAssets needs this, as it takes the next object's firstSprite from the size of uses.
    bool cut(const ObjectEntry& s, std::vector<SpriteUse>& uses, std::string& error) {
        const std::uint64_t count = s.info.spriteCount();
        if (s.sheet.empty()) return uses.resize(uses.size() + count), true;
        const Image* sheet = load(s.sheet, error);
        if (!sheet) return error = label(s) + ": " + error, false;
        const std::uint32_t cellW = assets::kTile * s.info.width * s.info.scale();
        const std::uint32_t cellH = assets::kTile * s.info.height * s.info.scale();
        // Without a given column count, as many cells as fit across are used, and 1 for a sheet
        // narrower than a cell, which the check below then refuses. A 256x128 sheet with 64x64
        // cells gives 4 columns and 2 rows, so 8 cells; with 3 columns given it counts 6.
        const std::uint32_t columns =
            s.columns ? s.columns : std::max<std::uint32_t>(sheet->width / cellW, 1);
        const std::uint64_t cells =
            std::uint64_t(std::min(columns, sheet->width / cellW)) * (sheet->height / cellH);
        if (columns * cellW > sheet->width || cells < count)
            return error = label(s) + ": sheet " + s.sheet + " holds " + std::to_string(cells) +
                           " cells of " + std::to_string(cellW) + "x" + std::to_string(cellH) +
                           ", the object needs " + std::to_string(count),
                   false;
        for (std::uint32_t i = 0; i < count; ++i) {
            CutSprite c = cutCell(*sheet, columns, cellW, cellH, i);
            SpriteUse u;
            // add() takes at most the pixels out of c, so the offsets can still be read after it.
            if (!c.empty) u = SpriteUse{pool_.add(std::move(c)), c.offsetX, c.offsetY};
            uses.push_back(u);
        }
        return true;
    }
    const std::vector<Image>& pictures() const { return pool_.pictures(); }

  private:
    const Image* load(const std::string& name, std::string& error) {
        auto it = sheets_.find(name);
        if (it != sheets_.end()) return &it->second;
        Image img;
        if (!pictures_(name, img, error)) return nullptr;
        // A map's elements stay in place when others are added, so the pointer stays valid, and a
        // sheet used by several objects is read once.
        return &sheets_.emplace(name, std::move(img)).first->second;
    }
    const PictureSource& pictures_;
    std::map<std::string, Image> sheets_;
    SpritePool pool_;
};

bool makePages(const std::vector<Image>& pictures, const std::vector<SpriteUse>& uses,
               AssetSet& out, std::string& error) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const Image& p : pictures) sizes.emplace_back(p.width, p.height);
    std::uint32_t pageCount = 0;
    const std::vector<Placement> places = packSprites(sizes, pageCount);
    // kEmpty is kept out of the range of page numbers, so that no real page can be taken for the
    // empty mark.
    if (pageCount >= assets::SpriteRect::kEmpty)
        return error = "the sprites need too many pages", false;
    out.pages.assign(pageCount, kw::Bytes(assets::kPageBytes, 0));
    for (std::size_t i = 0; i < pictures.size(); ++i)
        blit(out.pages[places[i].page], pictures[i], places[i].x, places[i].y);
    out.table.pages = pageCount;
    out.table.rects.reserve(uses.size());
    for (const SpriteUse& u : uses) {
        // One rect is written per use and in the same order, so firstSprite indexes the rects as
        // well; an empty sprite keeps the default rect.
        assets::SpriteRect r;
        if (u.picture != UINT32_MAX) {
            const Placement& p = places[u.picture];
            r = assets::SpriteRect{p.page,
                                   p.x,
                                   p.y,
                                   std::uint16_t(pictures[u.picture].width),
                                   std::uint16_t(pictures[u.picture].height),
                                   u.offsetX,
                                   u.offsetY};
        }
        out.table.rects.push_back(r);
    }
    return true;
}

} // namespace

kw::Bytes AssetSet::objectsEntry() const { return writeObjectTable(table, version); }

PictureSource picturesFromFolder(const std::string& folder) {
    // The folder is captured by copy, so the returned source can outlive the caller's string. With
    // an empty folder the sheet name is the whole path.
    return [folder](const std::string& sheet, Image& out, std::string& error) {
        return readPng(folder.empty() ? sheet : folder + "/" + sheet, out, error);
    };
}

bool buildAssets(const Description& description, const PictureSource& pictures, AssetSet& out,
                 std::string& error) {
    // Everything is built in a local set and moved to out only after the written table has been
    // read back, so a failure leaves out as it was.
    AssetSet set;
    set.version = description.version;
    std::vector<ObjectEntry> specs;
    if (!layOut(description, specs, set.table.counts, error)) return false;
    Cutter cutter(pictures);
    std::vector<SpriteUse> uses;
    for (ObjectEntry& s : specs) {
        if (!checkSpec(s, set.version, error)) return false;
        // Checked before cutting, so that uses never grows past the bound.
        if (uses.size() + s.info.spriteCount() > kLargestSprites)
            return error = label(s) + ": too many sprites", false;
        // uses holds the sprites of all objects before this one: objects with 4, 1 and 6 sprites
        // start at 0, 4 and 5.
        s.info.firstSprite = static_cast<std::uint32_t>(uses.size());
        if (!cutter.cut(s, uses, error)) return false;
        set.table.objects.push_back(s.info);
    }
    if (!makePages(cutter.pictures(), uses, set, error)) return false;
    assets::ObjectTable check;
    std::string why;
    if (!check.read(set.objectsEntry(), &why)) return error = "objects: " + why, false;
    out = std::move(set);
    return true;
}

} // namespace kr::assetbuild
