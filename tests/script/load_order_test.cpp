// The load order over small fixed graphs: requirements first in card order,
// shared requirements once, circles and missing modules named.
#include "script/load_order.hpp"

#include <gtest/gtest.h>
#include <map>

namespace kr::script {
namespace {

using Graph = std::map<std::string, std::vector<std::string>>;

// Folds both outcomes of loadOrder into one string, so a single comparison checks either the names
// joined by blanks or the message after "error: ".
std::string orderOf(const Graph& graph, const std::vector<std::string>& names) {
    auto ask = [&](const std::string& name, std::vector<std::string>& required) {
        auto found = graph.find(name);
        // False means the module is not registered, which loadOrder reports as an error; a
        // registered module without requirements, such as base, gives true and an empty list.
        if (found == graph.end()) return false;
        required = found->second;
        return true;
    };
    std::vector<std::string> order;
    std::string error;
    if (!loadOrder(names, ask, order, error)) return "error: " + error;
    std::string text;
    for (const auto& n : order) text += (text.empty() ? "" : " ") + n;
    return text;
}

TEST(LoadOrder, Cases) {
    const Graph hud{
        {"hud", {"chat", "bars"}}, {"chat", {"base"}}, {"bars", {"base"}}, {"base", {}}};
    EXPECT_EQ(orderOf(hud, {"hud"}), "base chat bars hud");
    EXPECT_EQ(orderOf(hud, {"chat", "bars"}), "base chat bars");
    // The circle is named from the module where it closes: going from a to b to c meets b again,
    // so a, which only leads into it, is left out.
    EXPECT_EQ(orderOf({{"a", {"b"}}, {"b", {"c"}}, {"c", {"b"}}}, {"a"}),
              "error: modules require each other: b -> c -> b");
    EXPECT_EQ(orderOf({{"a", {"a"}}}, {"a"}), "error: modules require each other: a -> a");
    EXPECT_EQ(orderOf({{"hud", {"chat"}}}, {"hud"}),
              "error: module 'hud' requires 'chat', which is not there");
    EXPECT_EQ(orderOf({{"hud", {}}}, {"ghost"}), "error: there is no module 'ghost'");
    EXPECT_EQ(orderOf({{"solo", {}}}, {"solo"}), "solo");
}

} // namespace
} // namespace kr::script
