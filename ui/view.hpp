// kr::ui::View, the interface engine of one interface: the stack of root
// elements (screens, windows, menus, toasts, the tooltip), the hooks through
// which the application and the script host serve it, the style sheet, the
// scale, the styling pass, layout and the state of pointer and keyboard.
// Main thread only.
#pragma once

#include "assets/ui_images.hpp"
#include "text/font.hpp"
#include "ui/animation.hpp"
#include "ui/element.hpp"
#include "ui/expression.hpp"
#include "ui/globe.hpp"
#include "ui/keys.hpp"
#include "ui/shape_atlas.hpp"
#include "ui/style_sheet.hpp"
#include "ui/text_edit.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::render {
class Device;
}
namespace kr::input {
struct InputEvent;
}

namespace kr::ui {

struct CanvasShape;
struct Thing;

class View {
  public:
    // What a module's resolver answers for a data path.
    struct Resolved {
        std::string text;
        bool truthy = false;
        std::uint64_t length = 0; // items when the value is a table
    };
    using Resolver = std::function<Resolved(std::string_view path)>;
    using BoundAttribute = kr::ui::BoundAttribute;
    struct BindingContext {
        Resolver resolver;
        std::vector<BoundAttribute> attributes; // of the module's roots, outside rows
        std::vector<Element*> lists;            // list owners, outside rows
    };
    struct RowRef {
        std::string path;
        std::int32_t index = 0; // 1-based data index, 0 none
    };

    // A value a bound control hands back to its module's data.
    struct Written {
        enum class Kind : std::uint8_t { Text = 0, Number = 1, Truth = 2 };
        Kind kind = Kind::Text;
        std::string text;
        double number = 0;
        bool truth = false;
    };

    // The grid of a minimap or world map: x, y are the top-left of the cell
    // that holds the centre tile.
    struct MinimapGrid {
        std::int32_t pixelsPerCell = 1, tilesPerCell = 1;
        float x = 0, y = 0;
    };

    // Served by the application and the script host; each may be empty.
    struct Hooks {
        // Fills the list, emptied before each call, with a globe's markers
        // of this frame.
        std::function<void(std::vector<CanvasShape>&)> markers;
        std::function<void(int module, const std::string& path, const Written&)> written;
        std::function<bool(std::string&)> readClipboard;        // default: the view's own
        std::function<void(const std::string&)> writeClipboard; // default: the view's own
        std::function<std::string(unsigned id, unsigned count)> itemText;
        std::function<bool(const Element&, float& x, float& y)> placeOf;
        std::function<void(const Element&, float x, float y)> placed;
        // handler: the text of the element's event attribute ("on:click" ...)
        std::function<void(const std::string& handler, Element&)> emit;
        std::function<void(int module, int id, bool finished)> animationDone;
        std::function<void(Element& source, Element& target)> dropped;
        std::function<void(Element& source, float x, float y)> droppedOutside;
        std::function<void(int module, int menu, int item)> menuDone;
        // Empty: translation keys stand for themselves.
        std::function<std::string(const std::string& key)> translate;
    };

    struct Assets {
        std::function<const text::Font*(const std::string& name, int size)> font;
        std::function<const assets::UiImage*(const std::string&name)> image, painting, imageLater;
    };

    struct DrawHooks {
        std::function<void(render::Device&, const Thing&, const Rect&)> drawThing;
        std::function<void(render::Device&, const Rect&)> drawWorld;
        std::function<void(render::Device&, const Element&, const Rect&, const MinimapGrid&)>
            drawMinimap;
    };

    // Pointers into the trees, cleared by whatever removes the element.
    struct Interaction {
        Element *hover = nullptr, *pressed = nullptr, *movingRoot = nullptr, *focus = nullptr;
        Element *dragSource = nullptr, *dropTarget = nullptr;
        bool dragging = false;
        float grabX = 0, grabY = 0, pressX = 0, pressY = 0;
        float pointerX = 0, pointerY = 0, lastPointerX = 0, lastPointerY = 0;
        Element* panElement = nullptr;
        bool panMoved = false;
        float panPressX = 0, panPressY = 0, panLastX = 0, panLastY = 0, panRestX = 0, panRestY = 0;
        Element *tooltipCandidate = nullptr, *tooltipDone = nullptr, *tooltip = nullptr;
        double tooltipSince = 0;
        float tooltipX = 0, tooltipY = 0;
        Element* sliderDrag = nullptr;
        Element *selecting = nullptr, *thumbList = nullptr, *thumbScroll = nullptr;
        float thumbGrab = 0;
        double caretBlinkOrigin = 0, lastClickTime = -10.0;
        Element* lastClickElement = nullptr;
        std::int32_t lastClickRow = 0;
    };

    struct Toast {
        Element* root = nullptr;
        double start = 0, end = 0;
    };

    // One entry of a popup menu.
    struct MenuItem {
        std::string text;
        std::string shortcut; // shown at the right; empty for none
        bool separator = false;
        bool disabled = false;
        std::int32_t checked = -1; // -1 no mark, 0 unchecked, 1 checked
        std::int32_t action = 0;   // reported when chosen; 0: its 1-based position
        std::vector<MenuItem> submenu;
    };
    // An open popup menu level: its root and its level (0 the first,
    // submenus above, which carry the id and module of the level below).
    struct OpenMenu {
        Element* root = nullptr;
        std::int32_t id = 0, level = 0;
        float x = 0, y = 0;       // the point it opened at (0 for submenus)
        Element* combo = nullptr; // the combo it lists, on the bottom level of a combo's menu
        std::int32_t module = 0;
        Element* parent = nullptr; // the item of the level below that opened this submenu
        std::vector<MenuItem> items;
        // The entry an item element of this level stands for, or null.
        const MenuItem* itemOf(const Element& element) const;
    };
    struct MenuState {
        std::int32_t nextId = 1;
        bool armed = false; // a release may choose: moved away or pressed since opening
        float openX = 0, openY = 0;
    };

    // A running animation: the key now running, the element's values when
    // it began, and the keys still to come.
    struct Animation {
        Element* element = nullptr;
        std::int32_t module = 0; // of the element's root
        std::int32_t id = 0;
        AnimationKey key;
        float startFade = 1, startX = 0, startY = 0;
        double started = 0;
        std::vector<AnimationKey> next;
    };

    // The thin bar at the right edge of a list or scroll area, in screen
    // pixels; when not shown only `height` is set.
    struct ScrollBar {
        bool shown = false;
        float x = 0, top = 0, height = 0, thumbTop = 0, thumbHeight = 0, range = 0;
    };

    struct SliderRange {
        double min = 0, max = 100, step = 1, value = 0;
    };

    // A list's row picked by the keyboard (scrolled into view, handler only
    // on a change) or by a click (handler every time).
    enum class RowPick : std::uint8_t { Key, Click };

    View();
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Hooks hooks;
    Assets assets;
    DrawHooks drawHooks;
    Interaction interaction;
    std::vector<Toast> toasts;
    std::vector<OpenMenu> menus;
    MenuState menuState;
    std::vector<Animation> animations; // in the order they started
    std::int32_t nextAnimationId = 1;

    // Settings. The scale is held in 0.5..4 and the text scale in 0.8..1.5;
    // non-finite values are ignored (scale) or count as 1 (text scale).
    void setScale(float scale);
    float scale() const { return scale_; }
    void setTextScale(float textScale);
    float textScale() const { return textScale_; }
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    bool reduceMotion() const { return reduceMotion_; }
    void setNow(double seconds) { now_ = seconds; }
    double now() const { return now_; }
    void setDecimalSeparator(char c) { decimalSeparator_ = c; }
    char decimalSeparator() const { return decimalSeparator_; }

    StyleSheet& styleSheet() { return styleSheet_; }
    const StyleSheet& styleSheet() const { return styleSheet_; }

    // The root stack, bottom first.
    const std::vector<ElementPtr>& roots() const { return roots_; }
    // Pushes a root at the top and raises it to its place.
    Element& addRoot(ElementPtr root);
    // Takes a root off the stack (null when it is not a root).
    ElementPtr takeRoot(const Element& root);
    // Moves a root to its place: "front" roots above the others, "dock"
    // roots below every window; others the highest among their peers.
    void raise(const Element& root);

    void markDirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    float layoutWidth() const { return layoutWidth_; }
    float layoutHeight() const { return layoutHeight_; }
    // The screen size that the first layout will take, given before it so
    // that modules read it while they load; that layout still counts as a
    // change of size.
    void setScreenSize(float width, float height);
    std::uint64_t layoutCount() const { return layoutCount_; }

    // Styling. A design length at the interface scale (halves away from zero).
    float scaled(float length) const;
    // The element's and its shown descendants' styles: the sheet's computed
    // style, attribute overrides, scaling, then the transition tracks.
    void applyStyle(Element& element, const Style* parent);
    void scaleStyle(Style& style) const;
    void startTransitions(Element& element);
    // The style to draw with now: the element's, or a copy in `scratch`
    // holding the running tracks' colours and opacity.
    const Style& shownStyle(const Element& element, Style& scratch) const;
    // "$token" or "#rrggbb[aa]"; false with the colour unchanged otherwise.
    bool parseColor(std::string_view text, Color& color) const;

    // Text. The font at a size already scaled, times the text scale.
    const text::Font* sizedFont(const std::string& name, int size) const;
    // The element's text laid out at a width (0: no wrapping), kept until
    // its text, font, width or options ("plain", "wrap", "ellipsis",
    // "lines") change.
    const TextBlock& textBlock(Element& element, const text::Font& font, float width);
    // A window's "title", any other element's "text".
    const std::string& displayText(const Element& element) const;
    // A text cut into lines of a width in unscaled pixels, the first line
    // narrower by the indent; one line when the font does not exist.
    std::vector<std::string> wrapText(std::string_view text, const std::string& fontName,
                                      std::int32_t size, float width, float indent) const;
    float titleHeight(const Element& window) const;
    const assets::UiImage* iconOf(const Element& element) const;
    float iconAdvance(const Element& element, const assets::UiImage& icon) const;

    // Layout of every shown root for a screen size; clears dirty.
    void layout(float width, float height);
    void measure(Element& element);
    void arrange(Element& element, float x, float y, float width, float height);
    void placeDocked(Element& root);
    // Places the shown children of a stack (or of a gauge or cooldown, over
    // it) in its content box by their "at", "dx" and "dy".
    void arrangeStack(Element& stack);
    std::int32_t selectedTab(const Element& tabs) const;
    float tabStripHeight(const Element& tabs) const;
    std::vector<Rect> tabRects(const Element& tabs) const;
    // Shows `count` rows of a repeated list from the 0-based `first`: rows
    // are made from the template as needed, bound when they start showing
    // another data row, styled and measured; rows past them are hidden.
    void showRows(Element& list, std::int32_t first, std::int32_t count);
    // Scrolls a text input (`scroll` with "lines", else `scrollX`) so that
    // its caret shows.
    void ensureCaretVisible(Element& input);
    // Places open menu level `menu` with its measured size inside the screen:
    // a submenu beside its item, a combo's list under (or above) the combo,
    // a point menu beside its point.
    void placeMenu(std::size_t menu, float width, float height);
    // Gives a table's header cells the columns of its first shown row.
    void alignTableHeader(Element& table);

    // Screens of modules. Nothing of a failed screen stays.
    bool openMarkup(std::string_view markup, std::string& error, std::int32_t module);
    bool loadStyle(std::string_view sheet, std::string& error, std::int32_t module);
    // Preparation of a parsed root: repeated lists, then a check of every binding.
    bool expandEach(Element& element, std::string& error);
    bool checkBindings(const Element& element, std::string& error) const;
    void translateTree(Element& element);
    void retranslate();

    // Bindings to module data. Installs the module's resolver, collects the
    // bindings of its roots (keeping those of screens bound before) and
    // evaluates them all.
    void bindModule(std::int32_t module, Resolver resolver);
    // Evaluates the module's bindings and lists again; dirty when any changed.
    void refreshModule(std::int32_t module);
    // A list's path, length and shown rows again; true when anything changed.
    bool refreshList(Element& list, const Resolver& resolver);
    // One bound attribute: its text, or the flag or class it switches.
    bool interpolate(const BoundAttribute& bound, const Resolver& resolver);
    const Resolver* resolverOf(const Element& element) const;
    const BindingContext* bindingsOf(std::int32_t module) const;
    // A path rewritten by the innermost row around the element whose alias
    // it begins with (to the list's path and the row's data index).
    static std::string resolvePath(const Element& element, std::string_view path);
    static std::string rewriteInRow(std::string_view path, const ListState& list, std::int32_t row);
    static ElementPtr cloneTree(const Element& source, Element* parent);
    // The data path an attribute is bound to when it is one binding alone.
    bool boundPath(const Element& element, std::string_view attribute, std::string& path) const;
    // The nearest list path and 1-based data index around the element.
    RowRef rowOf(const Element& element) const;
    // The data path a dragged element carries: its "carry" binding, else its row's item.
    std::string carryPath(const Element& element) const;
    // Flattens a tree list into its rows in pre-order (at most 100,000 rows
    // and 32 levels); true when they changed.
    bool flattenTree(Element& list, const Resolver& resolver);
    // Stores a branch state by key and flattens again; false when the id
    // names no tree of the module.
    bool setTreeOpen(std::string_view id, std::int32_t module, std::string_view key, bool open);
    enum class TreeToggle : std::int8_t { Toggle = -1, Close = 0, Open = 1 };
    void toggleTreeRow(Element& list, std::int32_t row, TreeToggle mode);
    // Left and Right on a focused tree; false when not used.
    bool treeKey(Element& list, const KeyPress& key);
    void fillTwisty(Element& row, const ListState& list, std::int32_t number, std::int32_t indent);

    // Tables. Rewrites a table into a header row and a body list; false
    // with the error text on a malformed table.
    bool expandTable(Element& table, std::string& error);
    // Sorts a table's body again when the table's sort attribute changed.
    bool applySort(Element& list, const Resolver& resolver);
    bool sortRows(Element& list, const Resolver& resolver);
    void sortByHeader(Element& header);

    // Popup menus.
    std::int32_t popupMenu(const std::vector<MenuItem>& items, float x, float y,
                           std::int32_t module);
    enum class MenuReport : std::uint8_t { Silent, Report };
    void closeMenu(MenuReport report);
    void closeMenusFrom(std::size_t level);
    bool menuEvent(const input::InputEvent& event);
    bool menuItemRect(std::string_view text, Rect& rect) const;
    std::vector<std::string> menuTexts() const;
    ElementPtr buildMenu(const std::vector<MenuItem>& items, std::int32_t module) const;
    void chooseMenuItem(std::size_t level, Element& item);
    void openSubmenu(std::size_t level, Element& item);
    void highlightMenuItem(std::size_t level, const Element* item);
    void moveMenuHighlight(std::int32_t step);
    // The level under a point (-1 none) and the item element there (or null).
    std::int32_t menuAt(float x, float y, Element*& item) const;

    // Combos and radios.
    void openCombo(Element& combo);
    void chooseRadio(Element& radio);
    // Writes a picked value back: a number when the text is a number's own
    // text form, else the text.
    void writeValue(Element& element, std::string_view text);

    // Docked windows: stores the anchor-relative place of a dragged window
    // from its requested top-left; answers the vertical offset.
    float moveWindow(Element& root, float x, float y);

    // Cooldowns, gauges and paintings.
    struct GaugeShown {
        float value = 0, ghost = 0; // fractions 0..1
    };
    GaugeShown gaugeValues(Element& gauge);
    // The text a cooldown shows and the part of the circle its shade covers.
    struct CooldownFace {
        float part = 0; // 0 nothing runs
        std::string text;
        double left = 0;   // seconds still to wait, 0 for a charge
        double flash = -1; // progress 0..1 of the closing flash, -1 none
    };
    CooldownFace cooldownFace(const Element& cooldown) const;
    // The face at the view's time with the flash state stepped.
    CooldownFace stepCooldown(Element& cooldown);
    static std::int32_t gaugeSegments(const Element& gauge);
    void drawCooldown(render::Device& device, Element& cooldown, const Style& style);
    void drawGauge(render::Device& device, Element& gauge, const Style& style);
    // The picture's part shown in the box (left, top, right, bottom, 0..1).
    std::array<float, 4> paintingCrop(Element& painting, float pictureAspect);
    void drawPainting(render::Device& device, Element& painting);
    Color markColor(const Element& element, const Style& style) const;

    // Write-back: the record goes to the written hook when the attribute is
    // bound to one path. A changed input writes its value and emits on:change.
    void notifyWritten(Element& element, std::string_view attribute, const Written& value);
    void inputChanged(Element& input);
    // Calls the emit hook for a non-empty handler name.
    void emitHandler(const std::string& handler, Element& element);

    // Removes the module's rules, bindings and roots, and clears every
    // pointer of the interaction state that could point into them.
    void unloadModule(std::int32_t module);
    // Null clears the filter; module 0 is never hidden.
    void showOnlyModules(const std::vector<std::int32_t>* modules);
    bool hasMapView() const;

    // Finding, focus and closing. A negative module finds in every module.
    Element* find(std::string_view id, std::int32_t module) const;
    // The count-th (from 1) shown element with the id among the module's roots.
    Element* findShown(std::string_view id, std::int32_t module, std::int32_t count) const;
    // Only a shown, enabled input or list takes the focus; anything else clears it.
    void setFocus(Element* element);
    // The scripted focus: an input's whole text selected, the caret at its end.
    void focus(Element& element);
    // Tab order: inputs and lists of the focused root, wrapping around.
    void focusNext(bool backward);
    bool closeTopWindow();
    void closeWindow(Element& window);
    void setHover(Element* element);
    void dismissPopup();
    bool overActive() const;
    float measureText(std::string_view text, const std::string& fontName, std::int32_t size) const;
    void dragItem(std::uint32_t item, std::uint32_t count, float x, float y);
    const Element& dragGhost() const { return dragGhost_; }
    MinimapGrid minimapGrid(const Element& map) const;
    void mapCellAt(Element& map, float x, float y) const;
    static bool isMapKind(const Element& e) { return e.is("minimap") || e.is("worldmap"); }

    // Canvases and globes. Every box of the interface is drawn through the
    // shape atlas; `prepareShapes` makes or renews it at the start of a
    // frame, frees the release list and readies the requested globes.
    struct ElementRef {
        std::string id;
        std::int32_t module = 0;
    };
    ShapeAtlas shapeAtlas;
    std::vector<ElementRef> globeRequests; // globes to get ready at the next draw
    std::vector<ElementRef> landings;      // globes whose landing ended: "on:land" is due
    std::shared_ptr<ReleaseList> releaseList = std::make_shared<ReleaseList>();
    void prepareShapes(render::Device& device);

    // Replaces the shapes of a canvas or globe (at most 4096 kept); false,
    // dropping them, for any other element.
    bool setCanvas(std::int32_t module, std::string_view id, std::vector<CanvasShape> shapes);
    void drawCanvas(render::Device& device, const Element& canvas, const Style& style);
    void canvasLine(render::Device& device, float x1, float y1, float x2, float y2, float width,
                    Color color);

    Globe& globeOf(Element& globe);
    GlobeContext globeContext(const Element& globe) const;
    GlobeProjection globeProjection(const Element& globe) const;
    double leastZoom(const Element& globe) const;
    void stepGlobe(Element& globe);
    bool moveGlobe(std::int32_t module, std::string_view id, const GlobeMove& move);
    std::optional<GlobeState> globeState(std::int32_t module, std::string_view id);
    // The screen point of a map position and its facing weight; nothing on
    // the far side. Never makes the globe state.
    std::optional<ScreenSpot> globeSpot(std::int32_t module, std::string_view id, double x,
                                        double y) const;
    bool setGlobeVeil(std::int32_t module, std::string_view id, std::int32_t wide,
                      std::int32_t high, double square, std::string_view seen);
    bool setGlobeWeather(std::int32_t module, std::string_view id, std::vector<GlobeCell> cells);
    // Pointer operations the input handling calls on a globe element.
    void startGlobeDrag(Element& globe, float x, float y);
    void dragGlobe(Element& globe, float x, float y);
    void releaseGlobe(Element& globe);
    void zoomGlobeAt(Element& globe, float x, float y, double factor);
    bool clickGlobe(Element& globe, float x, float y);
    void pointGlobe(Element& globe, float x, float y);
    std::int32_t globeHitAt(Element& globe, float x, float y);
    // Loads the globe's pictures and prepares the globe program; true when ready.
    bool updateGlobe(render::Device& device, Element& globe);
    void drawGlobe(render::Device& device, Element& globe, const Style& style);
    void drawGlobeShapes(render::Device& device, Element& globe, const Style& style,
                         const GlobeProjection& projection);

    // Drawing of a frame: atlas and globes readied, layout when needed, the
    // roots bottom first, then the ghost of a dragged item.
    void draw(render::Device& device);
    void drawElement(render::Device& device, Element& element);
    // The children of a scroll area or list inside its clip.
    void drawClipped(render::Device& device, Element& element, const Rect& clip);
    void drawBox(render::Device& device, const Element& element, const Style& style);
    void drawKind(render::Device& device, Element& element, const Style& style);
    void drawInput(render::Device& device, Element& input, const Style& style);
    void drawSlot(render::Device& device, const Element& element, const Rect& rect,
                  std::uint8_t alpha);
    // What a slot or sprite shows, read from its attributes.
    Thing thingOf(const Element& element) const;

    // Input. True when the interface used the event.
    bool handleEvent(const input::InputEvent& event);
    // Whether a root takes the pointer at the point.
    bool covers(float x, float y) const;
    // The root that takes the point, with whether it lies on a window's
    // title bar or close box; null when the point belongs to the game.
    Element* hitTest(float x, float y, bool& onTitle, bool& onClose) const;
    // The deepest shown element under the point inside `element`, or null.
    Element* elementAt(Element& element, float x, float y) const;
    bool rootTakesPointer(Element& root, float x, float y) const;
    // The element under the point among a stack's layers; the stack itself
    // when nothing is chosen.
    Element* stackHit(Element& stack, float x, float y) const;
    // Grows with every module unload; an element held across an emit is
    // touched again only when it did not change.
    std::uint64_t unloadCount() const { return unloadCount_; }

    // Animations: one per element (a new one stops the old), stepped by
    // advance; ends are reported through animationDone.
    std::int32_t animate(Element& element, const AnimationKey& key);
    // 0 when the sheet has no such sequence or it holds no step.
    std::int32_t playSequence(Element& element, std::string_view name);
    std::vector<AnimationKey> sequenceKeys(std::string_view name) const;
    void stopAnimations(Element& element);
    // The per-frame step: globe landings ("on:land" with the landing spot
    // picked), tooltip, toasts, animations.
    void advance();
    void toast(std::string_view text, float seconds);
    Element* tooltipOwner(Element* element) const;
    std::string tooltipTextOf(const Element& candidate) const;
    std::string tooltipText() const;

    // Text inputs. The value changes only through these and the keys.
    bool insertText(Element& input, std::string_view text);
    bool deleteSelection(Element& input);
    std::size_t caretAt(const Element& input, float x, float y) const;
    // The wrapped lines, kept for the latest inputs; the reference holds
    // until the next call for another input.
    const std::vector<InputLine>& inputLines(const Element& input) const;
    // What a password input shows in place of its value, and where an
    // offset of the value lands in it.
    std::string shownText(const Element& input) const;
    std::size_t shownOffset(const Element& input, std::size_t offset) const;
    // One key press in the focused input; false only for a key the game or
    // the window may take (Escape in some cases).
    bool editText(Element& input, const KeyPress& key);

    // Lists and scroll areas.
    bool listKey(Element& list, const KeyPress& key);
    void selectRow(Element& list, std::int32_t row, RowPick pick);
    bool scrollList(Element& list, float distance); // answers stick-to-end
    void scrollToEnd(Element& list);
    float scrollBy(Element& scroll, float distance); // answers the new offset
    static bool atEnd(const Element& element);
    static bool updateStick(ListState& list);
    ScrollBar listBarOf(const Element& list, const ListState& state, float scale) const;
    ScrollBar scrollBarOf(const Element& scroll, float scale) const;

    // Tabs, checks and sliders; each change writes back and fires on:change.
    void selectTab(Element& tabs, std::int32_t page);
    void toggleCheck(Element& check);
    SliderRange sliderRange(const Element& slider) const;
    Rect sliderTrack(const Element& slider) const;
    void sliderAt(Element& slider, float x);
    void setSliderValue(Element& slider, double value);

  private:
    friend struct Layouter;
    struct LineMemo {
        const Element* owner = nullptr;
        WrapCache cache;
    };
    void dropFocus();
    // Ends the animations, toasts and tooltip of a root about to go.
    void forgetTree(const Element& root);
    void stepAnimation(std::size_t index, std::vector<std::pair<std::int32_t, std::int32_t>>& done);
    void advanceLandings();
    void advanceTooltip();
    void advanceToasts();
    void moveCaretVertically(Element& input, const KeyPress& key);
    bool pressDefaultButton(Element& input);
    const text::Font* fontOf(const Element& element) const;

    void applyAttributes(Element& element) const;

    StyleSheet styleSheet_;
    std::vector<ElementPtr> roots_;
    float scale_ = 1.0f, layoutScale_ = 1.0f;
    float textScale_ = 1.0f;
    bool reduceMotion_ = false;
    bool dirty_ = true;
    double now_ = 0;
    char decimalSeparator_ = ',';
    float layoutWidth_ = 0, layoutHeight_ = 0;
    std::uint64_t layoutCount_ = 0;
    std::uint64_t unloadCount_ = 0;
    std::optional<Rect> drawClip_; // the clip of the scroll area or list being drawn
    std::string ownClipboard_;
    std::map<std::int32_t, BindingContext> bindings_;
    bool filterOn_ = false;
    std::vector<std::int32_t> filterModules_;
    Element dragGhost_;
    std::string scratch_;     // the text interpolate builds, kept to spare allocations
    Style inherited_;         // what a child inherits at a scale other than 1
    ColorLookup tokenLookup_; // colour marks of text blocks: the sheet's tokens
    mutable std::vector<LineMemo> lineMemos_; // wrapped lines of the latest inputs
    std::vector<std::pair<std::int32_t, std::int32_t>> finished_; // module, id
};

// The expression value of a resolved path: nil, true, false, a number when
// the whole text is a decimal number (kept with its text), else the text.
ExprValue valueOfResolved(const View::Resolved& resolved);

// One binding's value: a plain path straight from the resolver, anything
// else evaluated; a failed evaluation gives an empty, untrue value.
View::Resolved evaluateIn(std::string_view binding, const View::Resolver& resolver);

// The element's box less its padding.
Rect contentRect(const Element& element);

// The nearest list (with a list state), scroll area, or row of a list at
// or above the element; null when none.
Element* listAncestor(Element* element);
Element* scrollAncestor(Element* element);
Element* listRowOf(Element* element);
// Without leading and trailing spaces (32 only).
std::string_view trimSpaces(std::string_view text);

// The ascending order of two table cells: numbers (the whole text a
// finite decimal number) by value before texts, texts byte by byte with
// A-Z folded to lower case.
bool cellLess(std::string_view a, std::string_view b);

// "{path as alias}", blanks around the parts allowed; false when malformed.
bool parseEach(std::string_view value, std::string& path, std::string& alias);

} // namespace kr::ui
