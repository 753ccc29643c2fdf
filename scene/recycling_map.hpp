// A hash map that keeps the nodes of erased entries for later insertions, so
// that a steady number of entries coming and going costs no allocation once
// the map has grown to its largest size.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

namespace kr {

template <class Key, class Value, class Hash>
class RecyclingMap {
    using Map = std::unordered_map<Key, Value, Hash>;

  public:
    // The entry of that key and whether it was added (with a fresh Value).
    std::pair<Value&, bool> tryEmplace(const Key& key) {
        if (auto it = map_.find(key); it != map_.end()) return {it->second, false};
        if (spare_.empty()) return {map_.try_emplace(key).first->second, true};
        typename Map::node_type node = std::move(spare_.back());
        spare_.pop_back();
        node.key() = key;
        node.mapped() = Value{};
        return {map_.insert(std::move(node)).position->second, true};
    }

    // Removes the entries for which drop(entry) holds, keeping their nodes.
    template <class Drop>
    void eraseIf(Drop drop) {
        for (auto it = map_.begin(); it != map_.end();) {
            auto next = std::next(it);
            if (drop(*it)) spare_.push_back(map_.extract(it));
            it = next;
        }
    }

    std::size_t size() const { return map_.size(); }

  private:
    Map map_;
    std::vector<typename Map::node_type> spare_;
};

} // namespace kr
