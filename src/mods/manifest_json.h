// The JSON reader behind manifests: one pass over the text into a flat array of nodes, and light
// handles to walk them.
//
// It accepts exactly the JSON the configuration files' library accepts with comments off and numbers
// that must fit a double: strict syntax, a UTF-8 byte order mark only at the very start, UTF-8 checked
// byte for byte, "\u" escapes with surrogate pairs, nothing but white space after the value (or a NUL
// byte, which ends the text there). Numbers keep their kind: an integer without sign that fits 64 bits is
// unsigned, a negative one that fits is signed, anything else is a double (a double beyond range fails
// the whole text, one too small reads as zero). Objects keep every member in text order; `find` answers
// the last member of a name, as a repeated key replaces the earlier one there, and `members_by_name`
// lists the members by name in byte order, each name once with its last value.
//
// Nodes sit in text order: a container is followed by everything inside it and records where that ends,
// an object's children alternate key and value. Strings without escapes point into the text, which must
// outlive the document; the others are decoded into the document. Nesting depth costs heap, not stack.
// Texts of 4 GiB or more are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recomp::mods {

class JsonDocument;

enum class JsonKind : uint8_t { Null, Bool, Unsigned, Integer, Float, String, Array, Object };

// A node of a document, or nothing (a member that is not there). Valid while the document is.
class JsonRef {
public:
    JsonRef() = default;
    JsonRef(const JsonDocument* document, uint32_t index) : document_(document), index_(index) {}

    explicit operator bool() const { return document_ != nullptr; }
    JsonKind kind() const;
    bool is_object() const { return kind() == JsonKind::Object; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_bool() const { return kind() == JsonKind::Bool; }
    bool is_number() const;
    bool is_integer() const { return kind() == JsonKind::Unsigned || kind() == JsonKind::Integer; }
    bool is_unsigned() const { return kind() == JsonKind::Unsigned; }

    // Each of these assumes the kind it reads.
    std::string_view text() const;
    std::string string() const { return std::string(text()); }
    bool boolean() const;
    double number() const; // any kind of number
    uint64_t unsigned_value() const;
    int64_t integer_value() const;

    // The last member named `key` of an object; nothing for other kinds or when there is none.
    JsonRef find(std::string_view key) const;
    // `find` for each of `count` distinct names in one pass over the members: found[i] for keys[i].
    void find_all(const std::string_view* keys, size_t count, JsonRef* found) const;
    // An object's members by name (bytes), each name once with its last value.
    std::vector<std::pair<std::string_view, JsonRef>> members_by_name() const;

    // The elements of an array (nothing for other kinds), for range-for.
    class Iterator {
    public:
        Iterator(const JsonDocument* document, uint32_t index) : document_(document), index_(index) {}
        JsonRef operator*() const { return {document_, index_}; }
        Iterator& operator++();
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        const JsonDocument* document_;
        uint32_t index_;
    };
    Iterator begin() const;
    Iterator end() const;

private:
    const JsonDocument* document_ = nullptr;
    uint32_t index_ = 0;
};

class JsonDocument {
public:
    // Reads `text`; false (and an empty document) when it is not one whole JSON value.
    bool parse(std::string_view text);
    JsonRef root() const { return nodes_.empty() ? JsonRef{} : JsonRef{this, 0}; }

private:
    friend class JsonRef;
    friend class JsonParser;

    struct Node {
        JsonKind kind = JsonKind::Null;
        bool boolean = false;
        bool decoded = false; // a string whose text sits in `decoded_`
        uint32_t end = 0;     // one past the last node inside it (the next index for a leaf)
        uint32_t offset = 0;  // a string's text: where it starts
        uint32_t length = 0;  // and its length in bytes
        union {
            uint64_t unsigned_value;
            int64_t integer_value;
            double float_value = 0;
        };
    };

    // Where a string node's text starts.
    const char* string_data(const Node& node) const {
        return (node.decoded ? decoded_.data() : text_.data()) + node.offset;
    }

    std::string_view text_;
    std::vector<Node> nodes_;
    std::string decoded_;
};

// The readers of a manifest ask these for every member they look at.
inline JsonKind JsonRef::kind() const {
    return document_ == nullptr ? JsonKind::Null : document_->nodes_[index_].kind;
}

inline std::string_view JsonRef::text() const {
    const JsonDocument::Node& node = document_->nodes_[index_];
    return {document_->string_data(node), node.length};
}

} // namespace recomp::mods
