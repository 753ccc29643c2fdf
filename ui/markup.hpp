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

// Whether the engine reads the attribute `name` of elements (one of its
// table, or of the families "class:" and "tr:").
bool knownAttribute(std::string_view name);

// "line N: unknown attribute 'NAME'" for each attribute of the tree the
// engine does not read, in tree order.
void noteUnknownAttributes(const Element& e, std::vector<std::string>& notes);

} // namespace kr::ui
