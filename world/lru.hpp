// A fixed-capacity map from 64-bit keys to values, most recently used first,
// that drops the least recently used value to make room. Values live in
// slots that are reused, never moved, so a reference stays valid until its
// slot is given to another key; nothing is allocated once the cache is full.
#pragma once

#include "world/keys.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kr::world {

template <class Value>
class LruCache {
  public:
    // A capacity of 0 counts as 1.
    explicit LruCache(std::size_t capacity) : capacity_(capacity ? capacity : 1) {
        index_.reserve(std::min<std::size_t>(capacity_, 4096));
    }

    std::size_t size() const { return index_.size(); }
    std::size_t capacity() const { return capacity_; }

    // The value of a key, moved to the front; null when absent.
    Value* find(std::uint64_t key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        toFront(it->second);
        return &slots_[it->second]->value;
    }
    // A slot for a key that is absent, at the front: a new one, or the least
    // recently used one when the cache is full. fresh tells which: a reused
    // slot still holds its old value.
    Value& insert(std::uint64_t key, bool& fresh) {
        std::uint32_t s;
        fresh = slots_.size() < capacity_;
        if (fresh) {
            s = std::uint32_t(slots_.size());
            slots_.push_back(std::make_unique<Slot>());
            index_.emplace(key, s);
        } else {
            // The evicted key's index node is taken out and given the new
            // key, so that an eviction allocates nothing.
            s = tail_;
            unlink(s);
            auto node = index_.extract(slots_[s]->key);
            node.key() = key;
            index_.insert(std::move(node));
        }
        slots_[s]->key = key;
        linkFront(s);
        return slots_[s]->value;
    }
    void clear() {
        slots_.clear();
        index_.clear();
        head_ = tail_ = kNone;
    }

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    struct Slot {
        Value value{};
        std::uint64_t key = 0;
        std::uint32_t prev = kNone, next = kNone;
    };

    void unlink(std::uint32_t s) {
        Slot& n = *slots_[s];
        (n.prev == kNone ? head_ : slots_[n.prev]->next) = n.next;
        (n.next == kNone ? tail_ : slots_[n.next]->prev) = n.prev;
        n.prev = n.next = kNone;
    }
    void linkFront(std::uint32_t s) {
        Slot& n = *slots_[s];
        n.prev = kNone;
        n.next = head_;
        if (head_ != kNone) slots_[head_]->prev = s;
        head_ = s;
        if (tail_ == kNone) tail_ = s;
    }
    void toFront(std::uint32_t s) {
        if (head_ == s) return;
        unlink(s);
        linkFront(s);
    }

    std::size_t capacity_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::unordered_map<std::uint64_t, std::uint32_t, KeyHash> index_;
    std::uint32_t head_ = kNone, tail_ = kNone;
};

} // namespace kr::world
