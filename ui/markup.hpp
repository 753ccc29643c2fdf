// The markup of interface screens (.krui): element trees written as a kind,
// an optional #id and .classes, attributes (bare names, name=word,
// name="text", name=tr"key", name={binding}) and children in braces, with
// "//" comments. The parser checks only the form.
#pragma once

#include "ui/element.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kr::ui {

// Roots below this depth may nest (65 levels in all).
constexpr int kMarkupDepthLimit = 64;

// The roots in the order written; on failure none, with
// error = "line N: message".
std::vector<ElementPtr> parseMarkup(std::string_view text, std::string& error);

} // namespace kr::ui
