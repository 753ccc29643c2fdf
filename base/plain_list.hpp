// kw::PlainList: the vector under plain values' fields and items, one pointer
// wide. Its size and capacity sit in front of the elements, in the same single
// allocation, so an empty list costs eight bytes and a filled one one block.
// Element moves must not throw (Plain's do not).
#pragma once

#include "base/checks.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kw {

// Keeps a growable run of elements behind a single pointer that stays null until room is needed.
// Appending, assigning, inserting and growing by resize go through emplace_back, which takes a
// larger block when the present one is full and has adopt move the old elements over. Growth
// therefore invalidates pointers and iterators into the list. The size in the block's head says
// how many slots hold constructed elements, so code that builds or destroys elements must keep it
// in step.
template <class T>
class PlainList {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    PlainList() noexcept = default;
    PlainList(std::initializer_list<T> init) { assign(init.begin(), init.end()); }
    template <class It>
    PlainList(It first, It last) {
        assign(first, last);
    }
    PlainList(const PlainList& o) { assign(o.begin(), o.end()); }
    PlainList(PlainList&& o) noexcept : data_(std::exchange(o.data_, nullptr)) {}
    ~PlainList() { release(); }

    // Both assignments hold `o` apart first: it may live among our elements.
    PlainList& operator=(const PlainList& o) {
        // The swap leaves the old block in the temporary, which frees it once the copy is
        // complete.
        if (this != &o) PlainList(o).swap(*this);
        return *this;
    }
    PlainList& operator=(PlainList&& o) noexcept {
        if (this != &o) {
            // Taking the block leaves o empty. o is not touched after release, which destroys it
            // if it is nested in one of our elements.
            T* taken = std::exchange(o.data_, nullptr);
            release();
            data_ = taken;
        }
        return *this;
    }
    PlainList& operator=(std::initializer_list<T> init) {
        assign(init.begin(), init.end());
        return *this;
    }

    size_type size() const noexcept { return data_ ? head()->size : 0; }
    size_type capacity() const noexcept { return data_ ? head()->capacity : 0; }
    bool empty() const noexcept { return size() == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }

    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size(); }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    T& operator[](size_type i) noexcept {
        KW_CHECK(i < size(), "plain list index out of range");
        return data_[i];
    }
    const T& operator[](size_type i) const noexcept {
        KW_CHECK(i < size(), "plain list index out of range");
        return data_[i];
    }
    T& front() noexcept { return (*this)[0]; }
    const T& front() const noexcept { return (*this)[0]; }
    // On an empty list size() - 1 wraps to the largest size_type, so the check in operator[]
    // fails.
    T& back() noexcept { return (*this)[size() - 1]; }
    const T& back() const noexcept { return (*this)[size() - 1]; }

    void reserve(size_type n) {
        // Grows to exactly n, without the doubling of emplace_back.
        if (n > capacity()) grow(n);
    }
    void clear() noexcept {
        if (data_) {
            std::destroy(begin(), end());
            // The block stays with its capacity, so refilling up to that needs no allocation.
            head()->size = 0;
        }
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        const size_type n = size();
        // Capacities run 4, 8, 16 when a list grows by appending alone; a full block of 3 made by
        // assign goes to 6.
        if (n == capacity()) {
            // Built before the move, so arguments that live in this list stay valid.
            T* fresh = allocate(n ? 2 * n : 4);
            ::new (fresh + n) T(std::forward<Args>(args)...);
            adopt(fresh, n);
        } else {
            ::new (data_ + n) T(std::forward<Args>(args)...);
        }
        // adopt leaves the new block's size at 0, so the count is written on both paths, after the
        // new element exists.
        head()->size = n + 1;
        return data_[n];
    }
    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    void pop_back() noexcept {
        KW_CHECK(!empty(), "pop from an empty plain list");
        // The count drops first and then names the last element: with three held it becomes 2 and
        // data_[2] is destroyed.
        std::destroy_at(data_ + --head()->size);
    }

    void resize(size_type n) {
        while (size() > n) pop_back();
        // Reserving first limits growth to one allocation of exactly n.
        reserve(n);
        while (size() < n) emplace_back();
    }

    template <class It>
    void assign(It first, It last) {
        // The range must lie outside this list, since the old elements are destroyed before the
        // first one is read.
        clear();
        // Forward iterators can be counted without using up the input; for single-pass ones the
        // list grows as elements arrive.
        if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>)
            reserve(static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    void assign(size_type n, const T& v) {
        clear();
        reserve(n);
        while (size() < n) emplace_back(v);
    }

    // Inserts at `at` by appending and rotating into place.
    iterator insert(const_iterator at, T v) {
        // An index is kept because appending may move the elements and leave `at` dangling.
        const size_type i = static_cast<size_type>(at - begin());
        emplace_back(std::move(v));
        // Inserting x at 1 in a b c: after the append the list is a b c x, and the rotation makes
        // it a x b c.
        std::rotate(begin() + i, end() - 1, end());
        return begin() + i;
    }
    template <class It>
    iterator insert(const_iterator at, It first, It last) {
        const size_type i = static_cast<size_type>(at - begin()), old = size();
        for (; first != last; ++first) emplace_back(*first);
        // The appended run starts at old: with x y put at 1, a b c x y turns into a x y b c.
        std::rotate(begin() + i, begin() + old, end());
        return begin() + i;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        iterator f = begin() + (first - begin()), l = begin() + (last - begin());
        // Erasing [1, 3) of five moves elements 3 and 4 to 1 and 2. kept is then index 3, and the
        // slots from there on are destroyed while end() still counts five.
        iterator kept = std::move(l, end(), f);
        const size_type gone = static_cast<size_type>(l - f);
        std::destroy(kept, end());
        // A list without a block has no head to write to; gone is 0 there.
        if (gone) head()->size -= gone;
        return f;
    }

    // Elements stay where they are, so pointers to them now lead into the other list.
    void swap(PlainList& o) noexcept { std::swap(data_, o.data_); }
    friend void swap(PlainList& a, PlainList& b) noexcept { a.swap(b); }

    friend bool operator==(const PlainList& a, const PlainList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // In front of the elements; its sixteen bytes keep them aligned as the
    // allocation is.
    struct Head {
        std::size_t size, capacity;
    };
    // Meaningful only while data_ is not null.
    Head* head() const noexcept { return reinterpret_cast<Head*>(data_) - 1; }

    // Room for n elements (size not yet set); the caller fills it.
    static T* allocate(size_type n) {
        // Elements start right behind the head, so a type with stricter alignment than the head's
        // size could be misplaced.
        static_assert(alignof(T) <= sizeof(Head));
        void* block = ::operator new(sizeof(Head) + n * sizeof(T));
        Head* h = static_cast<Head*>(block);
        h->size = 0;
        h->capacity = n;
        return reinterpret_cast<T*>(h + 1);
    }
    // Moves the first n elements into `fresh` and frees the old block.
    void adopt(T* fresh, size_type n) noexcept {
        if (data_) {
            // The new slots are raw memory, so elements are move-constructed there, not assigned.
            // Slot n may already hold the element emplace_back has built.
            std::uninitialized_move(data_, data_ + n, fresh);
            std::destroy(data_, data_ + n);
            ::operator delete(head());
        }
        data_ = fresh;
    }
    void grow(size_type n) {
        // Read before adopt, after which head() is the new block's and says 0.
        const size_type count = size();
        T* fresh = allocate(n);
        adopt(fresh, count);
        head()->size = count;
    }
    void release() noexcept {
        if (!data_) return;
        std::destroy(begin(), end());
        ::operator delete(head());
        data_ = nullptr;
    }

    // Points at the first element, not at the start of the block. Null means no block; a cleared
    // list may still have one.
    T* data_ = nullptr;
};

} // namespace kw
