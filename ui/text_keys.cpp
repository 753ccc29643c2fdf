// Key presses in a focused text input: caret and selection moves, deleting
// by character or word, the clipboard, and the keys that fire the input's
// handlers or move the focus. Every key but Escape is used, so none reaches
// the game while an input has the focus.
#include "ui/view.hpp"

#include <algorithm>

namespace kr::ui {

namespace {

// The first shown, enabled button marked "default", depth-first.
Element* defaultButton(Element& e) {
    // A hidden element rules out its whole subtree, so a default button on a hidden page is not
    // found.
    if (!e.shown) return nullptr;
    if (e.is("button") && e.has("default") && !e.disabled) return &e;
    for (ElementPtr& c : e.children)
        if (Element* hit = defaultButton(*c)) return hit;
    return nullptr;
}

} // namespace

// Clears the flag on the element as well as the view's pointers, which have to agree. It may be
// called when nothing has the focus.
void View::dropFocus() {
    if (interaction.focus) interaction.focus->focused = false;
    interaction.focus = nullptr;
    interaction.selecting = nullptr;
    interaction.caretBlinkOrigin = now_;
    dirty_ = true;
}

// Returns true even when there is no such button, so Enter counts as used either way.
bool View::pressDefaultButton(Element& input) {
    if (Element* button = defaultButton(input.root()))
        emitHandler(button->attribute("on:click"), *button);
    return true;
}

// Measures the caret's x within its line and lets caretAt find the nearest boundary at that x in
// the line above or below. Only the caret is set here; the caller scrolls it into view.
void View::moveCaretVertically(Element& input, const KeyPress& key) {
    const std::string& value = input.attribute("value");
    const text::Font* font = fontOf(input);
    const std::vector<InputLine>& lines = inputLines(input);
    std::size_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1].start <= input.caret) ++line;
    std::size_t count = lines.size();
    float x = 0;
    if (font && line < count)
        x = font->width(
            std::string_view(value).substr(lines[line].start, input.caret - lines[line].start));
    double at = double(line) + (key.code == vk::kUp ? -0.5 : 1.5);
    if (at < 0)
        input.caret = 0;
    else if (at > double(count))
        input.caret = value.size();
    else if (font)
        input.caret = caretAt(input, input.box.x + input.style.paddingLeft + x,
                              input.box.y + input.style.paddingTop - input.scroll +
                                  float(font->lineHeight) * float(at));
    if (!key.shift()) input.anchor = input.caret;
}

// Returns whether the key was used; false comes only from the Escape case.
bool View::editText(Element& input, const KeyPress& key) {
    std::string& value = input.attributes.edit("value");
    // The cases below index the value with these offsets, so they are clamped before anything
    // else.
    input.caret = std::min<std::uint64_t>(input.caret, value.size());
    input.anchor = std::min<std::uint64_t>(input.anchor, value.size());
    const bool shift = key.shift(), ctrl = key.ctrl();
    const bool password = input.flag("password");
    // The common end of caret moves: restarting the blink makes it count from this key press, and
    // the scroll follows the caret.
    auto caretStep = [&] {
        interaction.caretBlinkOrigin = now_;
        ensureCaretVisible(input);
        dirty_ = true;
        return true;
    };
    // With shift the anchor stays where it is, which extends the selection.
    auto moveTo = [&](std::size_t target) {
        input.caret = target;
        if (!shift) input.anchor = target;
        return caretStep();
    };
    // Returns true whether or not the input has the handler, so the key goes no further.
    auto fire = [&](std::string_view name) {
        emitHandler(input.attribute(name), input);
        return true;
    };
    std::size_t lo = std::min(input.caret, input.anchor), hi = std::max(input.caret, input.anchor);
    switch (key.code) {
    case vk::kBackspace:
    case vk::kDelete: {
        // A selection is deleted as it is, whatever the key or Ctrl would otherwise reach.
        if (deleteSelection(input)) {
            inputChanged(input);
            return true;
        }
        std::size_t c = input.caret;
        std::size_t from = c, to = c;
        if (key.code == vk::kBackspace)
            from = ctrl ? prevWordStart(value, c) : prevCharacter(value, c);
        else
            to = ctrl ? nextWordStart(value, c) : nextCharacter(value, c);
        // At the edge of the value there is nothing to delete, and inputChanged is not called.
        if (from == to) return true;
        value.erase(from, to - from);
        input.caret = input.anchor = from;
        inputChanged(input);
        return true;
    }
    case vk::kTab: {
        // A handler on the input takes the place of the focus move.
        std::string_view name = shift ? "on:backtab" : "on:tab";
        if (input.has(name)) return fire(name);
        focusNext(shift);
        return true;
    }
    case vk::kEnter:
        // In a multi-line input Enter writes a newline, and Ctrl+Enter goes on to submit.
        if (input.has("lines") && !ctrl) {
            if (insertText(input, "\n")) inputChanged(input);
            return true;
        }
        if (input.has("on:submit")) return fire("on:submit");
        return pressDefaultButton(input);
    case vk::kEscape: {
        // Read before the focus is dropped. In a window, Escape from an empty or search input is
        // passed on to the caller; with other text in it, the first Escape only leaves the input.
        bool passOn = (value.empty() || input.flag("search")) && input.root().is("window");
        input.focused = false;
        dropFocus();
        return !passOn;
    }
    case vk::kEnd:
        return moveTo(value.size());
    case vk::kHome:
        return moveTo(0);
    case vk::kLeft:
    case vk::kRight: {
        bool left = key.code == vk::kLeft;
        std::size_t c = input.caret;
        std::size_t target = left ? (ctrl ? prevWordStart(value, c) : prevCharacter(value, c))
                                  : (ctrl ? nextWordStart(value, c) : nextCharacter(value, c));
        // Without shift or Ctrl, an arrow collapses a selection to its edge instead of stepping:
        // with caret 5 and anchor 2, Left gives 2 and Right gives 5. With Ctrl it moves by a word
        // from the caret.
        if (shift)
            input.caret = target;
        else if (lo == hi || ctrl)
            input.caret = input.anchor = target;
        else
            input.caret = input.anchor = left ? lo : hi;
        return caretStep();
    }
    case vk::kUp:
    case vk::kDown:
        // A single-line input has no line to move to, so the arrows go to its handlers, for
        // instance to move through a list beside it.
        if (!input.has("lines")) return fire(key.code == vk::kUp ? "on:up" : "on:down");
        moveCaretVertically(input, key);
        return caretStep();
    default:
        break;
    }
    // Past this point only letters pressed as a shortcut remain; every other key is used up
    // without effect.
    if (!key.shortcut() || key.code < vk::kA || key.code > vk::kZ) return true;
    switch (key.code) {
    case vk::kA:
        input.anchor = 0;
        input.caret = value.size();
        return caretStep();
    case vk::kC:
    case vk::kX:
        // A password input gives nothing away, and so cuts nothing either.
        if (lo == hi || password) return true;
        // Copied before the cut, since deleteSelection erases these bytes.
        if (hooks.writeClipboard) hooks.writeClipboard(value.substr(lo, hi - lo));
        if (key.code == vk::kX && deleteSelection(input)) inputChanged(input);
        return caretStep();
    case vk::kV: {
        std::string pasted;
        // An empty or failed read leaves the selection alone, because insertText would delete it
        // even with nothing to insert.
        if (hooks.readClipboard && hooks.readClipboard(pasted) && !pasted.empty() &&
            insertText(input, pasted))
            inputChanged(input);
        return true;
    }
    default: {
        char name[] = "on:ctrl-?";
        // The array's last element is the terminator, so size minus 2 is the question mark: the S
        // key gives "on:ctrl-s". A, C, V and X are handled above and never get here.
        name[sizeof name - 2] = char('a' + (key.code - vk::kA));
        return fire(name);
    }
    }
}

} // namespace kr::ui
