// Element trees written as nested initialisers for the interface suites,
// and a view with a sheet already loaded.
#pragma once

#include "ui/view.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace uitest {

// kind, "#id.class.class" and attributes, children.
struct Node {
    std::string kind;
    std::vector<std::pair<std::string, std::string>> attributes = {};
    std::vector<Node> children = {};
    std::string id = {};
    std::vector<std::string> classes = {};
};

inline kr::ui::ElementPtr build(const Node& n) {
    kr::ui::ElementPtr e = kr::ui::Element::make(n.kind);
    e->id = n.id;
    e->classes = n.classes;
    for (const auto& [name, value] : n.attributes) e->attributes.set(name, value);
    for (const Node& c : n.children) e->add(build(c));
    return e;
}

inline void loadSheet(kr::ui::View& view, const std::string& text, int module = 0) {
    std::string error;
    ASSERT_TRUE(view.styleSheet().parse(text, error, module)) << error;
}

inline kr::ui::Rect boxOf(const kr::ui::Element& e) { return e.box; }

} // namespace uitest

namespace kr::ui {
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
} // namespace kr::ui
