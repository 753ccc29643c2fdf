// kr::ui::Element, one node of an interface tree: its kind, id, classes and
// attributes (iterated in name order), owned children, selector states, the
// computed style with its transition tracks, the laid-out box, and the state
// of the kinds that keep some (scroll, text input, maps, lists). Elements
// have no virtual operations; the view does the work.
#pragma once

#include "text/text_block.hpp"
#include "ui/canvas_shape.hpp"
#include "ui/style.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kr::ui {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(float px, float py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    bool operator==(const Rect&) const = default;
};

// Attribute values by name, kept sorted so that they iterate in name order.
class Attributes {
  public:
    using Entry = std::pair<std::string, std::string>;

    const std::string* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // True when the value changed (or the attribute is new).
    bool set(std::string_view name, std::string_view value);
    void take(std::string_view name, std::string&& value); // sets, taking the value over
    std::string& edit(std::string_view name);              // the value, made empty when absent
    bool erase(std::string_view name);
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    std::vector<Entry>::const_iterator lower(std::string_view name) const;
    std::vector<Entry>::iterator slot(std::string_view name); // found or made empty
    std::vector<Entry> entries_;
};

struct Element;
struct Globe;
using ElementPtr = std::unique_ptr<Element>;

// One attribute that holds bindings: its element, name and the text as
// written in the markup (braces included).
struct BoundAttribute {
    Element* element = nullptr;
    std::string name;
    std::string text;
};

// One shown tree row of a tree list: the data path of its parent collection,
// its 1-based child number there, its depth and its identity (the item's key
// text, else its path).
struct TreeRow {
    std::string path;
    std::int32_t index = 0;
    std::int32_t depth = 0;
    bool branch = false, open = false;
    std::string key;
};

// The state of an element whose children repeat rows of bound data.
struct ListState {
    std::string path, sourcePath, alias;
    ElementPtr rowTemplate;
    std::int32_t length = 0; // data rows
    float rowHeight = 1.0f;
    float viewHeight = 0, scroll = 0;
    bool stickToEnd = true;
    std::int32_t selected = 0;          // 1-based display row, 0 none
    std::vector<std::int32_t> rowOrder; // display row -> data index; empty: identity
    std::vector<std::vector<BoundAttribute>> rowBindings; // per made row, in row order
    std::vector<std::vector<Element*>> rowLists;          // the lists inside each made row
    std::string sortKey;
    bool descending = false;
    bool tree = false;
    std::string childrenField = "items", keyField, openField = "open";
    std::vector<TreeRow> treeRows;
    std::map<std::string, bool, std::less<>> openMap; // branch states chosen by key
    std::int32_t firstShown = 0, shownCount = 0;      // rows showRows last made visible

    ListState();
    ~ListState();
};

struct Element {
    std::string kind;
    std::string id;
    std::vector<std::string> classes;
    Attributes attributes;
    std::vector<ElementPtr> children;
    Element* parent = nullptr;

    bool shown = true;
    bool disabled = false;
    bool on = false;
    std::int32_t module = 0; // on a root: the module that opened it (0 none, -1 toasts, tooltip)
    bool filterHidden = false, filterSaved = true;
    std::int32_t rowIndex = 0; // on a list row: the display row it shows, 0 none
    std::int32_t line = 0;     // the markup line of its head, 0 when made by code

    Rect box;
    Style style;
    float scroll = 0, contentHeight = 0, viewHeight = 0;

    struct MapState {
        std::int32_t cellX = 0, cellY = 0, wheelSteps = 0, panX = 0, panY = 0;
    } map;
    struct GaugeState {
        bool started = false;
        float from = 0, to = 0, ghostFrom = 0;
        double start = 0;
    } gauge;
    struct CooldownState {
        bool flash = false;
        double end = 0;
    } cooldown;
    bool paintingReady = false;
    struct PaintingView {
        float zoom = 1, centerX = 0.5f, centerY = 0.5f;
        float targetZoom = 1, targetX = 0.5f, targetY = 0.5f;
        double start = 0;
    } paintingView;

    bool hover = false, pressed = false, focused = false, selected = false, target = false;
    bool styled = false;
    ColorTrack backgroundTrack, borderTrack, colorTrack, glowTrack;
    FadeTrack opacityTrack;
    float glowSize = 0;
    float offsetX = 0, offsetY = 0, fade = 1;

    float measuredWidth = 0, measuredHeight = 0;
    float windowX = 0, windowY = 0;
    std::int32_t fontSize = 14; // before scaling; children inherit it
    bool placed = false;
    std::uint64_t caret = 0, anchor = 0;
    float scrollX = 0;

    CachedTextBlock textBlock;
    float textBlockWidth = -2; // the width the block was last asked for
    std::unique_ptr<ListState> list;
    std::vector<CanvasShape> shapes; // of a canvas or globe
    std::shared_ptr<Globe> globe;    // of a globe, once drawn or asked about

    Element();
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    static ElementPtr make(std::string_view kind = {});

    // The value, or an empty text shared by every absent attribute.
    const std::string& attribute(std::string_view name) const;
    bool has(std::string_view name) const { return attributes.has(name); }
    bool hasClass(std::string_view name) const;
    // Absent: the default; else the leading decimal number, 0 when none. A
    // text reading as NaN or infinite counts as absent. The three readers
    // hold a number to kLargestNumber (ui/numbers.hpp).
    float number(std::string_view name, float fallback) const;
    // Present and none of "false", "nil", "0" (an empty value counts as set).
    bool flag(std::string_view name) const;
    bool flagOr(std::string_view name, bool fallback) const;
    // Only a present value that is wholly a finite number; else the default.
    double strictNumber(std::string_view name, double fallback) const;
    // The leading number; the default when absent, empty or holding none.
    double decimal(std::string_view name, double fallback) const;

    bool is(std::string_view k) const { return std::string_view(kind) == k; }
    bool isVertical() const { return !is("row") && !is("menuitem"); }
    bool stacksVertically() const { return isVertical(); }
    bool isSortHeader() const { return is("th") && has("field"); }
    bool acceptsDrop() const { return !disabled && attribute("accept") != "none"; }
    // Kinds whose children layout leaves where they are (a gauge's or a
    // cooldown's lie over it, placed as a stack's).
    bool keepsChildren() const { return is("painting") || is("globe"); }
    bool hasEachRows() const {
        return (is("grid") || is("column") || is("row") || is("stack")) && has("each");
    }
    bool holdsList() const;
    // The first child of kind list (a table's body), or null.
    Element* firstList() const;
    // A combo's first option whose value equals its own; null when it has
    // no value or none matches.
    Element* selectedOption() const;

    Element& add(ElementPtr child); // appends, setting its parent
    const Element& root() const;
    Element& root();
    std::uint8_t stateBits() const;
    // The globe options of a shape by its signed index (0 and up the shapes,
    // -2 and down the globe's marker shapes); null when there are none.
    const GlobePin* globePin(std::int32_t index) const;
};

} // namespace kr::ui
