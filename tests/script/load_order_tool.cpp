// Reads graphs from standard input, one a line: the name to order, then
// "name=req,req" for each registered module, separated by blanks; prints
// "ok" and the order, or "error" and the text, one line per graph. The
// load-order oracle drives it.
#include "script/load_order.hpp"

#include <iostream>
#include <map>
#include <sstream>

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string root, item;
        in >> root;
        std::map<std::string, std::vector<std::string>> graph;
        while (in >> item) {
            auto eq = item.find('=');
            auto& required = graph[item.substr(0, eq)];
            std::istringstream list(item.substr(eq + 1));
            for (std::string r; std::getline(list, r, ',');)
                if (!r.empty()) required.push_back(r);
        }
        auto ask = [&](const std::string& name, std::vector<std::string>& required) {
            auto found = graph.find(name);
            if (found == graph.end()) return false;
            required = found->second;
            return true;
        };
        std::vector<std::string> order;
        std::string error;
        if (kr::script::loadOrder({root}, ask, order, error)) {
            std::cout << "ok";
            for (const auto& name : order) std::cout << ' ' << name;
            std::cout << '\n';
        } else {
            std::cout << "error " << error << '\n';
        }
    }
}
