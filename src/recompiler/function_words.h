// A function's instruction words, big-endian as stored in the image. A front end that builds functions
// one word at a time owns them here; a loader that keeps the whole image (a mod's code file) lets each
// function view its words there instead of copying megabytes.
//
// A view stays a view when moved, so a context moved with its image keeps working. A copy always owns
// its words: it must not depend on an image kept by whatever it was copied from. Changing the words of a
// view copies them first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace Recompiler {

class FunctionWords {
public:
    FunctionWords() = default;
    FunctionWords(std::initializer_list<uint32_t> words) : owned_(words) {}
    FunctionWords(const FunctionWords& other) : owned_(other.begin(), other.end()) {}
    FunctionWords(FunctionWords&& other) noexcept
        : owned_(std::move(other.owned_)), view_(std::exchange(other.view_, nullptr)),
          view_size_(std::exchange(other.view_size_, 0)) {}
    FunctionWords& operator=(const FunctionWords& other) {
        if (this != &other) {
            std::vector<uint32_t> copy(other.begin(), other.end());
            owned_ = std::move(copy);
            view_ = nullptr;
            view_size_ = 0;
        }
        return *this;
    }
    FunctionWords& operator=(FunctionWords&& other) noexcept {
        owned_ = std::move(other.owned_);
        view_ = std::exchange(other.view_, nullptr);
        view_size_ = std::exchange(other.view_size_, 0);
        return *this;
    }
    FunctionWords& operator=(std::initializer_list<uint32_t> words) {
        clear();
        owned_ = words;
        return *this;
    }
    ~FunctionWords() = default;

    // `count` words at `words`, which must stay in place and unchanged for as long as the view is used.
    static FunctionWords view(const uint32_t* words, size_t count) {
        FunctionWords viewed;
        viewed.view_ = words;
        viewed.view_size_ = count;
        return viewed;
    }
    bool is_view() const { return view_ != nullptr; }

    size_t size() const { return view_ != nullptr ? view_size_ : owned_.size(); }
    bool empty() const { return size() == 0; }
    const uint32_t* data() const { return view_ != nullptr ? view_ : owned_.data(); }
    const uint32_t* begin() const { return data(); }
    const uint32_t* end() const { return data() + size(); }
    uint32_t operator[](size_t index) const { return data()[index]; }

    // Changes; a view takes a copy of its words first.
    void clear() {
        view_ = nullptr;
        view_size_ = 0;
        owned_.clear();
    }
    void reserve(size_t count) { own().reserve(count); }
    void resize(size_t count) { own().resize(count); }
    void push_back(uint32_t word) { own().push_back(word); }
    void insert(const uint32_t* at, std::initializer_list<uint32_t> words) {
        const size_t index = static_cast<size_t>(at - begin());
        std::vector<uint32_t>& owned = own();
        owned.insert(owned.begin() + static_cast<std::ptrdiff_t>(index), words);
    }
    void set(size_t index, uint32_t word) { own()[index] = word; }
    uint32_t* mutable_data() { return own().data(); }

private:
    std::vector<uint32_t>& own() {
        if (view_ != nullptr) {
            owned_.assign(view_, view_ + view_size_);
            view_ = nullptr;
            view_size_ = 0;
        }
        return owned_;
    }

    std::vector<uint32_t> owned_;
    const uint32_t* view_ = nullptr; // null: the words are owned
    size_t view_size_ = 0;
};

} // namespace Recompiler
