#include "mods/manifest_json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace recomp::mods {

namespace {

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `p`, or 0. Overlong forms,
// surrogates and code points beyond U+10FFFF are not well formed.
size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    unsigned char low = 0x80, high = 0xBF;
    size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; i++) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Byte classes for the two loops that see most of a text: white space between tokens, and plain string
// text (printable ASCII but the quote and the backslash).
struct ByteClasses {
    bool space[256] = {};
    bool plain[256] = {};
    constexpr ByteClasses() {
        for (int c = 0; c < 256; c++) {
            space[c] = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
        }
    }
};
constexpr ByteClasses kBytes;

// Runs of eight spaces (a manifest's indentation) at a time.
const unsigned char* skip_space_from(const unsigned char* p, const unsigned char* end) {
    constexpr uint64_t kSpaces = 0x2020202020202020ull;
    while (p != end && kBytes.space[*p]) {
        uint64_t v;
        if (*p == ' ' && end - p >= 8 && (std::memcpy(&v, p, sizeof v), v == kSpaces)) {
            p += 8;
        } else {
            p++;
        }
    }
    return p;
}

// The end of the run of plain string text from `p`: eight bytes at a time, the first byte that ends the
// run (a quote, a backslash, a control byte or a byte of a longer UTF-8 sequence) found from the masks
// below; the last few bytes of the text one by one.
const unsigned char* skip_plain_from(const unsigned char* p, const unsigned char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        // The high bit of each zero byte of `v`. A byte above a zero byte may be marked too, never one
        // below the first, so the lowest mark is exact.
        const auto zero_bytes = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
        while (end - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, sizeof v);
            const uint64_t stops = zero_bytes(v ^ (kOnes * '"')) | zero_bytes(v ^ (kOnes * '\\')) |
                                   ((v - kOnes * 0x20) & ~v & kHigh) | (v & kHigh);
            if (stops != 0) {
                return p + (std::countr_zero(stops) >> 3);
            }
            p += 8;
        }
    }
    while (p != end && kBytes.plain[*p]) {
        p++;
    }
    return p;
}

void append_utf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// For a number out of a double's range: whether it is too large (else it is too small and reads as
// zero). The decimal exponent of its first significant digit tells; the token is never all zeros here.
bool beyond_double(std::string_view token) {
    size_t i = token.front() == '-' ? 1 : 0;
    int64_t lead = 0; // decimal exponent of the first significant digit, before the written exponent
    bool found = false;
    int64_t integer_digits = 0;
    for (; i < token.size() && is_digit(static_cast<unsigned char>(token[i])); i++) {
        if (found || token[i] != '0') {
            found = true;
            integer_digits++;
        }
    }
    if (found) {
        lead = integer_digits - 1;
    }
    if (i < token.size() && token[i] == '.') {
        for (i++; i < token.size() && is_digit(static_cast<unsigned char>(token[i])); i++) {
            if (!found) {
                lead--;
                found = token[i] != '0';
            }
        }
    }
    int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        i++;
        const bool negative = token[i] == '-';
        if (token[i] == '+' || token[i] == '-') {
            i++;
        }
        for (; i < token.size(); i++) {
            exponent = std::min<int64_t>(exponent * 10 + (token[i] - '0'), int64_t{1} << 40);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return lead + exponent > 0;
}

} // namespace

// One pass over the text; containers still open wait on `open_`.
class JsonParser {
public:
    JsonParser(JsonDocument& document, std::string_view text)
        : document_(document), base_(reinterpret_cast<const unsigned char*>(text.data())), p_(base_),
          end_(base_ + text.size()) {
        open_.reserve(16);
    }

    bool run() {
        if (p_ != end_ && *p_ == 0xEF) {
            if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) {
                return false;
            }
            p_ += 3;
        }
        while (true) {
            // A value (or an object's first key and the value after it).
            skip_space();
            if (p_ == end_) {
                return false;
            }
            const unsigned char c = *p_;
            if (c == '{' || c == '[') {
                const bool object = c == '{';
                open_.push_back(add(object ? JsonKind::Object : JsonKind::Array));
                p_++;
                skip_space();
                if (p_ != end_ && *p_ == (object ? '}' : ']')) {
                    p_++;
                    close();
                } else if (!object) {
                    continue;
                } else if (!key()) {
                    return false;
                } else {
                    continue;
                }
            } else if (c == '"') {
                if (!string()) {
                    return false;
                }
            } else if (c == 't' || c == 'f' || c == 'n') {
                if (!literal()) {
                    return false;
                }
            } else if (c == '-' || is_digit(c)) {
                if (!number()) {
                    return false;
                }
            } else {
                return false;
            }

            // After a value: close what ends here, then find the next value.
            while (true) {
                skip_space();
                if (open_.empty()) {
                    return p_ == end_ || *p_ == '\0'; // a NUL byte ends the text, as it does for the library
                }
                if (p_ == end_) {
                    return false;
                }
                const bool object = document_.nodes_[open_.back()].kind == JsonKind::Object;
                if (*p_ == (object ? '}' : ']')) {
                    p_++;
                    close();
                    continue;
                }
                if (*p_ != ',') {
                    return false;
                }
                p_++;
                if (object) {
                    skip_space();
                    if (!key()) {
                        return false;
                    }
                }
                break;
            }
        }
    }

private:
    using Node = JsonDocument::Node;

    void skip_space() { p_ = skip_space_from(p_, end_); }

    uint32_t add(JsonKind kind) {
        const auto index = static_cast<uint32_t>(document_.nodes_.size());
        Node& node = document_.nodes_.emplace_back();
        node.kind = kind;
        node.end = index + 1;
        return index;
    }

    void close() {
        document_.nodes_[open_.back()].end = static_cast<uint32_t>(document_.nodes_.size());
        open_.pop_back();
    }

    // A member's name and the colon after it.
    bool key() {
        if (p_ == end_ || *p_ != '"' || !string()) {
            return false;
        }
        skip_space();
        if (p_ == end_ || *p_ != ':') {
            return false;
        }
        p_++;
        return true;
    }

    bool literal() {
        static constexpr std::string_view kWords[] = {"true", "false", "null"};
        for (std::string_view word : kWords) {
            if (static_cast<size_t>(end_ - p_) >= word.size() &&
                std::memcmp(p_, word.data(), word.size()) == 0) {
                Node& node = document_.nodes_[add(word == "null" ? JsonKind::Null : JsonKind::Bool)];
                node.boolean = word == "true";
                p_ += word.size();
                return true;
            }
        }
        return false;
    }

    bool number() {
        const unsigned char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) {
            p_++;
        }
        if (p_ == end_ || !is_digit(*p_)) {
            return false;
        }
        if (*p_++ != '0') {
            skip_digits();
        }
        bool integer = true;
        if (p_ != end_ && *p_ == '.') {
            p_++;
            if (p_ == end_ || !is_digit(*p_)) {
                return false;
            }
            skip_digits();
            integer = false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            p_++;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                p_++;
            }
            if (p_ == end_ || !is_digit(*p_)) {
                return false;
            }
            skip_digits();
            integer = false;
        }
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(p_);
        Node& node = document_.nodes_[add(JsonKind::Float)];
        if (integer && !negative && std::from_chars(first, last, node.unsigned_value).ec == std::errc{}) {
            node.kind = JsonKind::Unsigned;
            return true;
        }
        if (integer && negative && std::from_chars(first, last, node.integer_value).ec == std::errc{}) {
            node.kind = JsonKind::Integer;
            return true;
        }
        // Integers beyond 64 bits become doubles too.
        node.float_value = 0;
        if (std::from_chars(first, last, node.float_value).ec == std::errc::result_out_of_range) {
            if (beyond_double(std::string_view(first, static_cast<size_t>(last - first)))) {
                return false;
            }
            node.float_value = negative ? -0.0 : 0.0;
        }
        return true;
    }

    void skip_digits() {
        const unsigned char* p = p_;
        while (p != end_ && is_digit(*p)) {
            p++;
        }
        p_ = p;
    }

    bool code_unit(uint32_t& out) {
        if (end_ - p_ < 4) {
            return false;
        }
        out = 0;
        for (int i = 0; i < 4; i++) {
            const int digit = hex_digit(*p_++);
            if (digit < 0) {
                return false;
            }
            out = out * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

    // Most strings are plain text up to their closing quote: one scan, no decoding state, and the rest
    // out of line.
    bool string() {
        const uint32_t index = add(JsonKind::String);
        const unsigned char* start = ++p_;
        if (const unsigned char* close = skip_plain_from(start, end_); close != end_ && *close == '"') {
            Node& node = document_.nodes_[index];
            node.offset = static_cast<uint32_t>(start - base_);
            node.length = static_cast<uint32_t>(close - start);
            p_ = close + 1;
            return true;
        }
        return string_with_escapes(index, start);
    }

    // The string of node `index` from `start` (just past its opening quote), where the plain scan
    // stopped short of the closing quote.
    [[gnu::noinline]] bool string_with_escapes(uint32_t index, const unsigned char* start) {
        std::string& decoded = document_.decoded_;
        size_t decoded_start = 0;
        bool decoding = false;
        while (true) {
            // A run of plain text in one go, then whatever stopped it.
            const unsigned char* run = p_;
            p_ = skip_plain_from(p_, end_);
            if (decoding && p_ != run) {
                decoded.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
            }
            if (p_ == end_) {
                return false;
            }
            const unsigned char c = *p_;
            if (c == '"') {
                Node& node = document_.nodes_[index];
                if (decoding) {
                    node.decoded = true;
                    node.offset = static_cast<uint32_t>(decoded_start);
                    node.length = static_cast<uint32_t>(decoded.size() - decoded_start);
                } else {
                    node.offset = static_cast<uint32_t>(start - base_);
                    node.length = static_cast<uint32_t>(p_ - start);
                }
                p_++;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (!decoding) {
                    decoding = true;
                    decoded_start = decoded.size();
                    decoded.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
                }
                if (!escape()) {
                    return false;
                }
                continue;
            }
            size_t length = 1;
            if (c >= 0x80 && (length = utf8_sequence(p_, end_)) == 0) {
                return false;
            }
            if (decoding) {
                decoded.append(reinterpret_cast<const char*>(p_), length);
            }
            p_ += length;
        }
    }

    // One escape at `p_` (the backslash), decoded onto the document's text.
    bool escape() {
        if (++p_ == end_) {
            return false;
        }
        std::string& decoded = document_.decoded_;
        const unsigned char c = *p_++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            decoded += static_cast<char>(c);
            return true;
        case 'b':
            decoded += '\b';
            return true;
        case 'f':
            decoded += '\f';
            return true;
        case 'n':
            decoded += '\n';
            return true;
        case 'r':
            decoded += '\r';
            return true;
        case 't':
            decoded += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        uint32_t unit = 0;
        if (!code_unit(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs its low one in the very next escape.
            uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                return false;
            }
            p_ += 2;
            if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(decoded, unit);
        return true;
    }

    JsonDocument& document_;
    const unsigned char* base_;
    const unsigned char* p_;
    const unsigned char* end_;
    std::vector<uint32_t> open_;
};

bool JsonDocument::parse(std::string_view text) {
    nodes_.clear();
    decoded_.clear();
    text_ = text;
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    nodes_.reserve(text.size() / 8 + 4); // a rough guess at one node per eight bytes
    if (!JsonParser(*this, text).run()) {
        nodes_.clear();
        decoded_.clear();
        return false;
    }
    return true;
}

bool JsonRef::is_number() const {
    const JsonKind k = kind();
    return document_ != nullptr &&
           (k == JsonKind::Unsigned || k == JsonKind::Integer || k == JsonKind::Float);
}

bool JsonRef::boolean() const {
    return document_->nodes_[index_].boolean;
}

double JsonRef::number() const {
    const JsonDocument::Node& node = document_->nodes_[index_];
    switch (node.kind) {
    case JsonKind::Unsigned:
        return static_cast<double>(node.unsigned_value);
    case JsonKind::Integer:
        return static_cast<double>(node.integer_value);
    default:
        return node.float_value;
    }
}

uint64_t JsonRef::unsigned_value() const {
    return document_->nodes_[index_].unsigned_value;
}

int64_t JsonRef::integer_value() const {
    return document_->nodes_[index_].integer_value;
}

JsonRef JsonRef::find(std::string_view key) const {
    if (!is_object()) {
        return {};
    }
    // Every member is visited, as the last of a name wins; most differ from `key` in length already.
    const auto& nodes = document_->nodes_;
    const uint32_t end = nodes[index_].end;
    uint32_t found = 0;
    for (uint32_t at = index_ + 1; at < end; at = nodes[at + 1].end) {
        const JsonDocument::Node& name = nodes[at];
        if (name.length == key.size() &&
            std::memcmp(document_->string_data(name), key.data(), key.size()) == 0) {
            found = at + 1;
        }
    }
    return found != 0 ? JsonRef(document_, found) : JsonRef{};
}

void JsonRef::find_all(const std::string_view* keys, size_t count, JsonRef* found) const {
    std::fill(found, found + count, JsonRef{});
    if (!is_object()) {
        return;
    }
    const auto& nodes = document_->nodes_;
    const uint32_t end = nodes[index_].end;
    for (uint32_t at = index_ + 1; at < end; at = nodes[at + 1].end) {
        const JsonDocument::Node& name = nodes[at];
        const char* text = document_->string_data(name);
        for (size_t i = 0; i < count; i++) {
            // Names of one length rarely share their first byte: most candidates end before the compare.
            if (keys[i].size() == name.length && (name.length == 0 || keys[i].front() == *text) &&
                std::memcmp(keys[i].data(), text, name.length) == 0) {
                found[i] = JsonRef(document_, at + 1);
                break;
            }
        }
    }
}

std::vector<std::pair<std::string_view, JsonRef>> JsonRef::members_by_name() const {
    std::vector<std::pair<std::string_view, JsonRef>> members;
    if (!is_object()) {
        return members;
    }
    const auto& nodes = document_->nodes_;
    for (uint32_t at = index_ + 1; at < nodes[index_].end; at = nodes[at + 1].end) {
        members.emplace_back(JsonRef(document_, at).text(), JsonRef(document_, at + 1));
    }
    // Stable, so of equal names the last in the text ends up last and stays.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string_view, JsonRef>> unique;
    for (size_t i = 0; i < members.size(); i++) {
        if (i + 1 == members.size() || members[i + 1].first != members[i].first) {
            unique.push_back(members[i]);
        }
    }
    return unique;
}

JsonRef::Iterator& JsonRef::Iterator::operator++() {
    index_ = document_->nodes_[index_].end;
    return *this;
}

JsonRef::Iterator JsonRef::begin() const {
    return is_array() ? Iterator(document_, index_ + 1) : end();
}

JsonRef::Iterator JsonRef::end() const {
    return Iterator(document_, document_ == nullptr ? 0 : document_->nodes_[index_].end);
}

} // namespace recomp::mods
