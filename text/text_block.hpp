// Text blocks of the interface: a marked-up text turned into its shown text
// and coloured runs, broken into lines that fit a width, cut to a number of
// lines with an ellipsis, and drawn aligned, run by run, optionally outlined.
// CachedTextBlock keeps a laid-out block until its inputs change.
#pragma once

#include "render/device.hpp"
#include "text/font.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::ui {

struct TextRun {
    std::uint64_t start = 0, end = 0; // byte offsets into the shown text, end exclusive
    std::uint32_t color = 0;          // RGBA, red in the lowest byte

    bool operator==(const TextRun&) const = default;
};

struct TextLine {
    std::uint64_t start = 0, end = 0;
    float width = 0;           // as Font::width measures the line, plus the ellipsis
    std::uint8_t ellipsis = 0; // 1: an ellipsis is drawn after the line
};

struct WrapOptions {
    float width = 0;           // pixels; 0 or less: no limit
    std::uint8_t wrap = 0;     // break lines to fit the width
    std::int32_t maxLines = 0; // 0: no limit
    std::uint8_t ellipsis = 0; // end every line wider than the width with an ellipsis

    bool operator==(const WrapOptions&) const = default;
};

// The colour of a named colour token; false for a name it does not know.
using ColorLookup = std::function<bool(std::string_view name, std::uint32_t& color)>;

struct TextBlock {
    std::string text; // UTF-8, marks removed
    std::vector<TextRun> runs;
    std::vector<TextLine> lines;
};

enum Align : int { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };

constexpr render::Color kOutlineBlack = 0xff000000u;

// Fills the block's shown text and runs from a text with colour marks
// "[#rrggbb]", "[#rrggbbaa]", "[$name]" and "[/]"; carriage returns are
// dropped. An empty lookup leaves "[$...]" marks as text.
void buildTextBlock(TextBlock& block, std::string_view text, const ColorLookup& lookup);

std::vector<TextLine> wrapLines(const text::Font& font, std::string_view text,
                                const WrapOptions& options);

// "…" when the font has that glyph, else "...".
std::string_view ellipsisText(const text::Font& font);

// Alignment 0 left, 1 centre, 2 right within `width`; outlined text gets a
// one-pixel opaque black outline.
void drawTextBlock(render::Device& device, const text::Font& font, float x, float y, float width,
                   const TextBlock& block, std::span<const TextLine> lines,
                   render::Color defaultColor, int alignment, bool outlined);

// A block as a text element keeps it: built and wrapped again only when the
// font, the source text, the options or the plain flag change.
class CachedTextBlock {
  public:
    // True when the block was laid out anew.
    bool update(const text::Font& font, std::string_view source, const WrapOptions& options,
                const ColorLookup& lookup, bool plain = false);
    const TextBlock& block() const { return block_; }

  private:
    const text::Font* font_ = nullptr;
    std::string source_;
    WrapOptions options_;
    bool plain_ = false;
    TextBlock block_;
};

} // namespace kr::ui
