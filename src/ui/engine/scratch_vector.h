// A list a layout or geometry pass borrows for one call and hands back with its room kept. Those passes
// run over every element each time a menu opens or relays out, and recurse: a list of their own per
// call would be allocated and freed again for every element. Each thread keeps the lists given back,
// one per level of recursion at most, so after the first pass over a tree none of them allocates.
#pragma once

#include <utility>
#include <vector>

namespace Rml {

template <typename T> class ScratchVector {
public:
    ScratchVector() {
        std::vector<std::vector<T>>& pool = Pool();
        if (!pool.empty()) {
            items_ = std::move(pool.back());
            pool.pop_back();
        }
    }
    ~ScratchVector() {
        items_.clear();
        Pool().push_back(std::move(items_));
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

    std::vector<T>& operator*() { return items_; }
    std::vector<T>* operator->() { return &items_; }

private:
    static std::vector<std::vector<T>>& Pool() {
        thread_local std::vector<std::vector<T>> pool;
        return pool;
    }
    std::vector<T> items_;
};

} // namespace Rml
