// The depth-first walk behind loadOrder: a state for each name (unseen, in
// progress, placed) and the stack of names in progress, which names the
// circle when a name in progress is reached again.
#include "script/load_order.hpp"

#include <algorithm>
#include <map>

namespace kr::script {
namespace {

enum class Mark : std::uint8_t { InProgress, Placed };

struct Walk {
    const RequiresOf& requiresOf;
    std::vector<std::string>& order;
    std::string& error;
    std::map<std::string, Mark, std::less<>> marks;
    std::vector<std::string> stack;

    bool circle(const std::string& name) {
        auto first = std::find(stack.begin(), stack.end(), name);
        error = "modules require each other: ";
        for (auto it = first; it != stack.end(); ++it) error += *it + " -> ";
        error += name;
        return false;
    }

    bool visit(const std::string& name, const std::string* asking) {
        auto found = marks.find(name);
        if (found != marks.end()) return found->second == Mark::Placed || circle(name);
        std::vector<std::string> required;
        if (!requiresOf(name, required)) {
            error = asking ? "module '" + *asking + "' requires '" + name + "', which is not there"
                           : "there is no module '" + name + "'";
            return false;
        }
        marks.emplace(name, Mark::InProgress);
        stack.push_back(name);
        for (const std::string& r : required)
            if (!visit(r, &name)) return false;
        stack.pop_back();
        marks[name] = Mark::Placed;
        order.push_back(name);
        return true;
    }
};

} // namespace

bool loadOrder(const std::vector<std::string>& names, const RequiresOf& requiresOf,
               std::vector<std::string>& order, std::string& error) {
    order.clear();
    Walk walk{requiresOf, order, error, {}, {}};
    for (const std::string& name : names)
        if (!walk.visit(name, nullptr)) return false;
    return true;
}

} // namespace kr::script
