// Key presses in a focused text input, as one table: the value, caret and
// anchor before and after, the handlers fired, the clipboard, where the
// focus goes and whether the key was used.
#include "tests/ui/core/ui_fixture.hpp"

#include <gtest/gtest.h>

using namespace kr::ui;
using uitest::build;
using uitest::Node;

namespace {

// Sends one key per table row to a focused input and compares all that the key may change. Apply
// builds a fresh View for each row, with the input under test, three default buttons and a second
// input, then sets focus, caret and clipboard, calls editText once and checks the results. The
// row's name becomes the test's name. The test after the table binds an input's value to a path
// and watches what edits write back to it.
constexpr std::uint8_t S = kShiftKey, C = kCtrlKey, A = kAltKey;

// Rows fill the fields by position: one that needs a late field, such as rootKind, has to spell
// out all those before it. Caret and anchor are byte offsets, and the selection is what lies
// between them, whichever comes first.
struct KeyCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> attributes; // of the input
    std::string value;
    std::uint64_t caret, anchor;
    std::int32_t code;
    std::uint8_t modifiers;
    std::string valueAfter;
    std::uint64_t caretAfter, anchorAfter;
    // Handlers are joined in the order they fire, so a row with two would also fix their order.
    std::string fired = ""; // handlers emitted, joined by ","
    // The return value of editText; it is true even for keys that change nothing, such as
    // Backspace at the start.
    bool used = true;
    std::string clipboard = "";       // before; "" empty
    std::string clipboardAfter = "="; // "=": unchanged
    const char* focusAfter = "input"; // "input", "other", "none"
    const char* rootKind = "panel";
};

// Three bytes, with characters starting at 0 and 1: a step left from 3 lands on 1, never on 2
// inside the second character.
const std::string kAe = "a\xC3\xA9"; // a, e acute

// Ctrl with Alt is no shortcut: the key counts as used but selects, fires or pastes nothing. A
// password input takes a paste but gives nothing to the clipboard, and a cut then keeps the text
// too. Enter prefers a line break in a multi-line input, then on:submit, then the default button;
// Ctrl+Enter skips the line break. Escape drops the focus in each of its rows, but inside a window
// it counts as used just for a plain input that holds text.
const KeyCase kCases[] = {
    {"backspace at the start", {}, "ab", 0, 0, vk::kBackspace, 0, "ab", 0, 0},
    {"backspace a two-byte character", {}, kAe, 3, 3, vk::kBackspace, 0, "a", 1, 1, "changed"},
    {"backspace the selection", {}, "abcd", 1, 3, vk::kBackspace, 0, "ad", 1, 1, "changed"},
    {"ctrl+backspace a word", {}, "one two", 7, 7, vk::kBackspace, C, "one ", 4, 4, "changed"},
    {"delete a two-byte character", {}, "\xC3\xA9 b", 0, 0, vk::kDelete, 0, " b", 0, 0, "changed"},
    {"ctrl+delete a word", {}, "one two", 0, 0, vk::kDelete, C, "two", 0, 0, "changed"},
    {"delete at the end", {}, "ab", 2, 2, vk::kDelete, 0, "ab", 2, 2},
    {"ctrl+left from the end", {}, "one two", 7, 7, vk::kLeft, C, "one two", 4, 4},
    {"ctrl+right from the start", {}, "one two", 0, 0, vk::kRight, C, "one two", 4, 4},
    {"ctrl+right passes a line break", {{"lines", ""}}, "a\nb", 0, 0, vk::kRight, C, "a\nb", 3, 3},
    {"left over a two-byte character", {}, kAe, 3, 3, vk::kLeft, 0, kAe, 1, 1},
    {"shift+left grows", {}, "abc", 2, 3, vk::kLeft, S, "abc", 1, 3},
    {"left collapses to the left end", {}, "abc", 1, 3, vk::kLeft, 0, "abc", 1, 1},
    {"right collapses to the right end", {}, "abc", 3, 1, vk::kRight, 0, "abc", 3, 3},
    {"ctrl+left moves a selection", {}, "ab cd", 5, 3, vk::kLeft, C, "ab cd", 3, 3},
    {"shift+home", {}, "abc", 3, 3, vk::kHome, S, "abc", 0, 3},
    {"end", {}, "abc", 1, 2, vk::kEnd, 0, "abc", 3, 3},
    {"caret past the value is clamped", {}, "ab", 9, 9, vk::kLeft, 0, "ab", 1, 1},
    {"ctrl+a", {}, "abc", 1, 1, vk::kA, C, "abc", 3, 0},
    {"ctrl+alt+a types, selects nothing", {}, "abc", 1, 1, vk::kA, C | A, "abc", 1, 1},
    {"ctrl+s fires", {{"on:ctrl-s", "save"}}, "x", 1, 1, 'S', C, "x", 1, 1, "save"},
    {"ctrl+alt+s fires nothing", {{"on:ctrl-s", "save"}}, "x", 1, 1, 'S', C | A, "x", 1, 1},
    {"ctrl+c copies", {}, "abc", 0, 2, vk::kC, C, "abc", 0, 2, "", true, "", "ab"},
    {"ctrl+c with no selection", {}, "abc", 1, 1, vk::kC, C, "abc", 1, 1, "", true, "old", "="},
    {"ctrl+c in a password",
     {{"password", ""}},
     "abc",
     0,
     2,
     vk::kC,
     C,
     "abc",
     0,
     2,
     "",
     true,
     "old",
     "="},
    {"ctrl+x cuts", {}, "abc", 0, 2, vk::kX, C, "c", 0, 0, "changed", true, "", "ab"},
    {"ctrl+x in a password keeps the text",
     {{"password", "yes"}},
     "abc",
     0,
     2,
     vk::kX,
     C,
     "abc",
     0,
     2,
     "",
     true,
     "old",
     "="},
    {"ctrl+v pastes into a password",
     {{"password", ""}},
     "ac",
     1,
     1,
     vk::kV,
     C,
     "axyc",
     3,
     3,
     "changed",
     true,
     "xy",
     "="},
    {"ctrl+v replaces the selection",
     {},
     "abcd",
     1,
     3,
     vk::kV,
     C,
     "axyd",
     3,
     3,
     "changed",
     true,
     "xy",
     "="},
    {"ctrl+v with an empty clipboard", {}, "ab", 1, 1, vk::kV, C, "ab", 1, 1},
    {"ctrl+alt+v pastes nothing", {}, "ab", 1, 1, vk::kV, C | A, "ab", 1, 1, "", true, "xy", "="},
    {"password flag off",
     {{"password", "false"}},
     "abc",
     0,
     2,
     vk::kC,
     C,
     "abc",
     0,
     2,
     "",
     true,
     "",
     "ab"},
    {"tab moves the focus", {}, "", 0, 0, vk::kTab, 0, "", 0, 0, "", true, "", "=", "other"},
    {"shift+tab wraps around", {}, "", 0, 0, vk::kTab, S, "", 0, 0, "", true, "", "=", "other"},
    {"on:tab fires", {{"on:tab", "next"}}, "", 0, 0, vk::kTab, 0, "", 0, 0, "next"},
    {"empty on:tab swallows tab", {{"on:tab", ""}}, "", 0, 0, vk::kTab, 0, "", 0, 0},
    {"on:backtab fires", {{"on:backtab", "back"}}, "", 0, 0, vk::kTab, S, "", 0, 0, "back"},
    {"enter breaks a line", {{"lines", ""}}, "ab", 1, 1, vk::kEnter, 0, "a\nb", 2, 2, "changed"},
    {"ctrl+enter submits",
     {{"lines", ""}, {"on:submit", "send"}},
     "ab",
     1,
     1,
     vk::kEnter,
     C,
     "ab",
     1,
     1,
     "send"},
    {"enter submits", {{"on:submit", "send"}}, "ab", 1, 1, vk::kEnter, 0, "ab", 1, 1, "send"},
    {"enter clicks the default button", {}, "ab", 1, 1, vk::kEnter, 0, "ab", 1, 1, "ok"},
    {"up fires on:up", {{"on:up", "older"}}, "ab", 1, 1, vk::kUp, 0, "ab", 1, 1, "older"},
    {"down fires on:down", {{"on:down", "newer"}}, "ab", 1, 1, vk::kDown, 0, "ab", 1, 1, "newer"},
    {"other keys are used", {}, "ab", 1, 1, 112, 0, "ab", 1, 1},
    {"escape with text",
     {},
     "ab",
     1,
     1,
     vk::kEscape,
     0,
     "ab",
     1,
     1,
     "",
     true,
     "",
     "=",
     "none",
     "window"},
    {"escape in a search in a window",
     {{"search", ""}},
     "ab",
     1,
     1,
     vk::kEscape,
     0,
     "ab",
     1,
     1,
     "",
     false,
     "",
     "=",
     "none",
     "window"},
    {"escape when empty in a window",
     {},
     "",
     0,
     0,
     vk::kEscape,
     0,
     "",
     0,
     0,
     "",
     false,
     "",
     "=",
     "none",
     "window"},
    {"escape in a search outside windows",
     {{"search", ""}},
     "ab",
     1,
     1,
     vk::kEscape,
     0,
     "ab",
     1,
     1,
     "",
     true,
     "",
     "=",
     "none"},
};

// Holds no state of its own; it gives the test its parameter type.
class EditKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EditKeys, Apply) {
    const KeyCase& k = GetParam();
    View view;
    // A copy, since the table row is constant and two more attributes are added below.
    std::vector<std::pair<std::string, std::string>> attributes = k.attributes;
    // Each row listens for changes, so an empty fired also states that no change was reported.
    attributes.push_back({"on:change", "changed"});
    attributes.push_back({"value", k.value});
    // The default buttons: a disabled one and a hidden one come first.
    Element& root = view.addRoot(
        build({k.rootKind,
               {},
               {{"input", attributes},
                {"button", {{"default", ""}, {"on:click", "disabled"}}},
                {"column", {}, {{"button", {{"default", ""}, {"on:click", "hidden"}}}}},
                {"button", {{"default", ""}, {"on:click", "ok"}}},
                {"input", {}, {}, "other"}}}));
    Element& input = *root.children[0];
    root.children[1]->disabled = true;
    // The column is hidden, not the button in it. A search for the default button that looked at
    // the button alone would fire "hidden", and one that ignored disabled would fire "disabled",
    // where the row expects "ok".
    root.children[2]->shown = false;
    view.setFocus(&input);
    ASSERT_EQ(view.interaction.focus, &input);
    // Set after the focus, so that the row's offsets stand whatever focusing does to them.
    input.caret = k.caret;
    input.anchor = k.anchor;
    std::string fired;
    // Attached once the focus is set, so fired holds just what the key itself caused.
    view.hooks.emit = [&](const std::string& handler, Element&) {
        fired += (fired.empty() ? "" : ",") + handler;
    };
    if (!k.clipboard.empty()) view.hooks.writeClipboard(k.clipboard);
    std::string before;
    // Read before the key, so "=" compares with what the clipboard really held, also in rows that
    // put nothing there.
    view.hooks.readClipboard(before);

    EXPECT_EQ(view.editText(input, {k.code, k.modifiers}), k.used);
    EXPECT_EQ(input.attribute("value"), k.valueAfter);
    EXPECT_EQ(input.caret, k.caretAfter);
    EXPECT_EQ(input.anchor, k.anchorAfter);
    EXPECT_EQ(fired, k.fired);
    std::string after;
    view.hooks.readClipboard(after);
    EXPECT_EQ(after, k.clipboardAfter == "=" ? before : k.clipboardAfter);
    std::string_view focus = k.focusAfter;
    // Child 4 is the second input; "none" becomes a null pointer, which is what the view's focus
    // must then be.
    Element* expected = focus == "input"   ? &input
                        : focus == "other" ? root.children[4].get()
                                           : nullptr;
    EXPECT_EQ(view.interaction.focus, expected);
    // The element's own flag has to agree with the view's focus pointer.
    EXPECT_EQ(input.focused, expected == &input);
}

INSTANTIATE_TEST_SUITE_P(Table, EditKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             std::string n = info.param.name;
                             // Test names may hold just letters, digits and underscores, so
                             // "ctrl+x cuts" becomes "ctrl_x_cuts". Two rows whose names differ in
                             // punctuation alone would clash.
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// A value written back from an edit reaches the bound path; a failed
// edit (nothing to delete) writes nothing.
TEST(EditWriteBack, ChangesWriteTheValue) {
    View view;
    Element& root = view.addRoot(build({"panel", {}, {{"input", {{"value", "{name}"}}}}}));
    root.module = 3;
    // Answers "ab" for any path asked.
    view.bindModule(3, [](std::string_view) { return View::Resolved{"ab", true, 0}; });
    Element& input = *root.children[0];
    ASSERT_EQ(input.attribute("value"), "ab");
    std::vector<std::string> written;
    // Attached after the binding has filled in the value, so just the edits below can add to
    // written.
    view.hooks.written = [&](int module, const std::string& path, const View::Written& w) {
        EXPECT_EQ(module, 3);
        written.push_back(path + "=" + w.text);
    };
    view.setFocus(&input);
    // With the caret at the start Backspace has nothing to delete.
    input.caret = input.anchor = 0;
    view.editText(input, {vk::kBackspace, 0});
    EXPECT_TRUE(written.empty());
    input.caret = input.anchor = 2;
    view.editText(input, {vk::kBackspace, 0});
    // The path is the name between the braces, and the text is the whole new value, not the part
    // that was deleted.
    EXPECT_EQ(written, std::vector<std::string>{"name=a"});
}

} // namespace
