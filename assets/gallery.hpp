// kr::assets::Gallery, the object gallery: the object types of one kind in a
// grid of 72-pixel cells, animated, paged with the arrow keys, so an asset
// pack can be looked at without a world.
#pragma once

#include "assets/sprites.hpp"

namespace kr::assets {

class Gallery {
  public:
    explicit Gallery(Sprites& sprites) : sprites_(sprites) {}

    // Sets the kind and the first id shown (clamped into the kind's ids);
    // answers the kind's last id.
    std::uint32_t start(ObjectKind kind, std::int64_t firstId);
    void switchKind(int step);
    void scroll(int rows);
    void draw(render::Device& device);

    ObjectKind kind() const { return kind_; }
    std::int32_t first() const { return first_; }
    std::int32_t lastDrawn() const { return lastDrawn_; }
    std::int32_t columns() const { return columns_; }
    double clock = 0; // seconds, set by the application every frame

    static const char* kindName(ObjectKind kind);

  private:
    Sprites& sprites_;
    ObjectKind kind_ = ObjectKind::Items;
    std::int32_t first_ = 100;
    std::int32_t lastDrawn_ = 0;
    std::int32_t columns_ = 16;
};

} // namespace kr::assets
