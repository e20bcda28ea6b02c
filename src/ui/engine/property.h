// Style properties: ids, units, values and the table that parses declarations.
//
// A property is a value with a unit. Keywords are stored as their index in the property's keyword
// list; lengths as floats with a length unit; colours as Colourb; transforms as a shared Transform.
// The property table (StyleSheetSpecification) knows, per property id, its name, keywords,
// initial value, whether it inherits and how to parse it, plus the shorthands that expand to
// several properties. Parsers can be registered by name (e.g. "color") to extend colour parsing.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "ui/engine/recycled_blocks.h"
#include "ui/engine/types.h"

namespace Rml {

class Transform;
using TransformPtr = std::shared_ptr<Transform>;

// Loose value container, converting between the numeric kinds on read. Numbers, flags and colours
// are copied as plain bytes; a text or a transform is shared, not copied (properties are copied and
// moved about a lot while elements are built and styled, and most hold a number or a colour).
class Variant {
public:
    Variant() = default;
    template <typename T> Variant(T v) { Set(Normalise(std::move(v))); }
    Variant(const Variant& o) { CopyFrom(o); }
    Variant(Variant&& o) noexcept { MoveFrom(std::move(o)); }
    Variant& operator=(const Variant& o) {
        if (this != &o) {
            Reset();
            CopyFrom(o);
        }
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            Reset();
            MoveFrom(std::move(o));
        }
        return *this;
    }
    ~Variant() { Reset(); }

    template <typename T> T Get(T fallback = T{}) const;
    bool IsEmpty() const { return kind_ == Kind::Empty; }
    // The value when it is held as a T (no conversion), else null.
    template <typename T> const T* GetIf() const;
    bool operator==(const Variant& o) const;

private:
    enum class Kind : uint8_t { Empty, Int, Int64, Float, Bool, Colour, Text, Transform };
    template <typename T> static auto Normalise(T v) {
        if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
            return String(v);
        else if constexpr (std::is_same_v<T, double>)
            return float(v);
        else if constexpr (std::is_same_v<T, unsigned> || std::is_same_v<T, uint8_t>)
            return int(v);
        else if constexpr (std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>)
            return int64_t(v);
        else
            return v;
    }
    void Set(int v) { SetPlain(Kind::Int, v); }
    void Set(int64_t v) { SetPlain(Kind::Int64, v); }
    void Set(float v) { SetPlain(Kind::Float, v); }
    void Set(bool v) { SetPlain(Kind::Bool, v); }
    void Set(Colourb v) { SetPlain(Kind::Colour, v); }
    void Set(String v) {
        new (bytes_) TextPtr(std::make_shared<const String>(std::move(v)));
        kind_ = Kind::Text;
    }
    void Set(TransformPtr v) {
        new (bytes_) TransformPtr(std::move(v));
        kind_ = Kind::Transform;
    }
    template <typename T> void SetPlain(Kind kind, T v) {
        static_assert(sizeof(T) <= 8 && std::is_trivially_copyable_v<T>);
        new (bytes_) T(v);
        kind_ = kind;
    }
    using TextPtr = std::shared_ptr<const String>;
    template <typename T> const T& As() const { return *std::launder(reinterpret_cast<const T*>(bytes_)); }
    template <typename T> T& As() { return *std::launder(reinterpret_cast<T*>(bytes_)); }
    void CopyFrom(const Variant& o) {
        if (o.kind_ == Kind::Text)
            new (bytes_) TextPtr(o.As<TextPtr>());
        else if (o.kind_ == Kind::Transform)
            new (bytes_) TransformPtr(o.As<TransformPtr>());
        else
            std::memcpy(bytes_, o.bytes_, 8);
        kind_ = o.kind_;
    }
    void MoveFrom(Variant&& o) {
        if (o.kind_ == Kind::Text)
            new (bytes_) TextPtr(std::move(o.As<TextPtr>()));
        else if (o.kind_ == Kind::Transform)
            new (bytes_) TransformPtr(std::move(o.As<TransformPtr>()));
        else
            std::memcpy(bytes_, o.bytes_, 8);
        kind_ = o.kind_;
    }
    void Reset() {
        if (kind_ == Kind::Text)
            As<TextPtr>().~TextPtr();
        else if (kind_ == Kind::Transform)
            As<TransformPtr>().~TransformPtr();
        kind_ = Kind::Empty;
    }

    alignas(8) unsigned char bytes_[16] = {};
    static_assert(sizeof(TextPtr) <= sizeof(bytes_) && sizeof(TransformPtr) <= sizeof(bytes_));
    Kind kind_ = Kind::Empty;
};

template <typename T> const T* Variant::GetIf() const {
    Kind want = std::is_same_v<T, int>            ? Kind::Int
                : std::is_same_v<T, int64_t>      ? Kind::Int64
                : std::is_same_v<T, float>        ? Kind::Float
                : std::is_same_v<T, bool>         ? Kind::Bool
                : std::is_same_v<T, Colourb>      ? Kind::Colour
                : std::is_same_v<T, String>       ? Kind::Text
                : std::is_same_v<T, TransformPtr> ? Kind::Transform
                                                  : Kind::Empty;
    if (want == Kind::Empty || kind_ != want)
        return nullptr;
    if constexpr (std::is_same_v<T, String>)
        return As<TextPtr>().get();
    else
        return &As<T>();
}

template <typename T> T Variant::Get(T fallback) const {
    auto number = [&](auto v) -> T {
        if constexpr (std::is_arithmetic_v<T>)
            return static_cast<T>(v);
        else if constexpr (std::is_same_v<T, String>) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", double(v));
            return buf;
        } else
            return fallback;
    };
    switch (kind_) {
    case Kind::Int:
        return number(As<int>());
    case Kind::Int64:
        return number(As<int64_t>());
    case Kind::Float:
        return number(As<float>());
    case Kind::Bool:
        return number(As<bool>());
    case Kind::Colour:
        if constexpr (std::is_same_v<T, Colourb>)
            return As<Colourb>();
        return fallback;
    case Kind::Text:
        if constexpr (std::is_same_v<T, String>)
            return *As<TextPtr>();
        return fallback;
    case Kind::Transform:
        if constexpr (std::is_same_v<T, TransformPtr>)
            return As<TransformPtr>();
        return fallback;
    case Kind::Empty:
        break;
    }
    return fallback;
}

inline bool Variant::operator==(const Variant& o) const {
    if (kind_ != o.kind_)
        return false;
    switch (kind_) {
    case Kind::Empty:
        return true;
    case Kind::Int:
        return As<int>() == o.As<int>();
    case Kind::Int64:
        return As<int64_t>() == o.As<int64_t>();
    case Kind::Float:
        return As<float>() == o.As<float>();
    case Kind::Bool:
        return As<bool>() == o.As<bool>();
    case Kind::Colour:
        return As<Colourb>() == o.As<Colourb>();
    case Kind::Text:
        return As<TextPtr>() == o.As<TextPtr>() || *As<TextPtr>() == *o.As<TextPtr>();
    case Kind::Transform:
        return As<TransformPtr>() == o.As<TransformPtr>();
    }
    return false;
}

// Property ids (8-bit). 0 is the invalid id, which elements refuse.
enum class PropertyId : uint8_t {
    Invalid = 0,
    MarginTop,
    MarginRight,
    MarginBottom,
    MarginLeft,
    PaddingTop,
    PaddingRight,
    PaddingBottom,
    PaddingLeft,
    BorderTopWidth,
    BorderRightWidth,
    BorderBottomWidth,
    BorderLeftWidth,
    BorderTopColor,
    BorderRightColor,
    BorderBottomColor,
    BorderLeftColor,
    BorderTopLeftRadius,
    BorderTopRightRadius,
    BorderBottomRightRadius,
    BorderBottomLeftRadius,
    Display,
    Position,
    Top,
    Right,
    Bottom,
    Left,
    BoxSizing,
    ZIndex,
    Width,
    MinWidth,
    MaxWidth,
    Height,
    MinHeight,
    MaxHeight,
    LineHeight,
    VerticalAlign,
    OverflowX,
    OverflowY,
    Visibility,
    BackgroundColor,
    Color,
    ImageColor,
    Opacity,
    FontFamily,
    FontStyle,
    FontWeight,
    FontSize,
    LetterSpacing,
    TextAlign,
    TextDecoration,
    TextTransform,
    WhiteSpace,
    Cursor,
    Drag,
    TabIndex,
    Focus,
    PointerEvents,
    Transform,
    NavUp,
    NavRight,
    NavDown,
    NavLeft,
    FlexDirection,
    FlexWrap,
    FlexGrow,
    FlexShrink,
    FlexBasis,
    AlignItems,
    AlignContent,
    AlignSelf,
    JustifyContent,
    RowGap,
    ColumnGap,
    NumDefinedIds
};
constexpr size_t kNumPropertyIds = size_t(PropertyId::NumDefinedIds);

struct Property {
    enum Unit : uint32_t {
        UNKNOWN = 0,
        KEYWORD = 1 << 0,
        STRING = 1 << 1,
        NUMBER = 1 << 2,
        PX = 1 << 3,
        DEG = 1 << 4,
        RAD = 1 << 5,
        COLOUR = 1 << 6,
        DP = 1 << 7,
        X = 1 << 8,
        VW = 1 << 9,
        VH = 1 << 10,
        EM = 1 << 11,
        PERCENT = 1 << 12,
        REM = 1 << 13,
        TRANSFORM = 1 << 24,
        LENGTH = PX | DP | VW | VH | EM | REM,
        LENGTH_PERCENT = LENGTH | PERCENT,
        ANGLE = DEG | RAD,
    };
    Property() = default;
    template <typename T>
    Property(T v, Unit u, int spec = -1) : value(std::move(v)), unit(u), specificity(spec) {}
    template <typename T> T Get() const { return value.Get<T>(); }
    String ToString() const;
    bool operator==(const Property& o) const { return value == o.value && unit == o.unit; }

    Variant value;
    Unit unit = UNKNOWN;
    int specificity = -1;
};

// A small set of properties, kept in the order they were first set: setting one appends or replaces
// in place, and a mask of the ids present answers most lookups without looking at the list.
class PropertyDictionary {
public:
    using Entries =
        std::vector<std::pair<PropertyId, Property>, RecycledAllocator<std::pair<PropertyId, Property>>>;
    void SetProperty(PropertyId id, const Property& p);
    void RemoveProperty(PropertyId id);
    const Property* GetProperty(PropertyId id) const { return Has(id) ? &Find(id)->second : nullptr; }
    bool Has(PropertyId id) const { return (present_[size_t(id) >> 6] >> (size_t(id) & 63)) & 1; }
    // Whether both hold properties of the same ids (values aside).
    bool SameIds(const PropertyDictionary& o) const {
        return present_[0] == o.present_[0] && present_[1] == o.present_[1];
    }
    // In the order first set (no other order is promised).
    const Entries& GetProperties() const { return props_; }
    size_t GetNumProperties() const { return props_.size(); }
    void Merge(const PropertyDictionary& other, int specificity_offset = 0);
    void Clear() {
        props_.clear();
        present_[0] = present_[1] = 0;
    }

private:
    static_assert(kNumPropertyIds <= 128);
    // Only for an id present.
    const std::pair<PropertyId, Property>* Find(PropertyId id) const {
        const auto* p = props_.data();
        while (p->first != id)
            ++p;
        return p;
    }
    std::pair<PropertyId, Property>* Find(PropertyId id) {
        return const_cast<std::pair<PropertyId, Property>*>(std::as_const(*this).Find(id));
    }
    Entries props_;
    uint64_t present_[2] = {0, 0};
};

// A parser for one kind of value; "color" is the one programs replace or extend.
class PropertyParser {
public:
    virtual ~PropertyParser() = default;
    virtual bool ParseValue(Property& property, const String& value,
                            const std::map<String, int>& parameters) const = 0;
};

// Keyword lists, in the numbering every caller relies on.
namespace Style {
enum class Display : uint8_t {
    None,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell
};
enum class Position : uint8_t { Static, Relative, Absolute, Fixed };
enum class BoxSizing : uint8_t { ContentBox, BorderBox };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class Visibility : uint8_t { Visible, Hidden };
enum class FontStyle : uint8_t { Normal, Italic };
enum class TextAlign : uint8_t { Left, Right, Center, Justify };
enum class TextTransform : uint8_t { None, Capitalize, Uppercase, Lowercase };
enum class WhiteSpace : uint8_t { Normal, Pre, Nowrap, Prewrap, Preline };
enum class Drag : uint8_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint8_t { None, Auto };
enum class Focus : uint8_t { None, Auto };
enum class PointerEvents : uint8_t { None, Auto };
enum class FlexDirection : uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : uint8_t { Nowrap, Wrap, WrapReverse };
enum class AlignItems : uint8_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignSelf : uint8_t { Auto, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : uint8_t {
    FlexStart,
    FlexEnd,
    Center,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly,
    Stretch
};
enum class JustifyContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
// Layout shares one free-space distribution between the two: their common keywords must line up.
static_assert(static_cast<int>(AlignContent::SpaceEvenly) == static_cast<int>(JustifyContent::SpaceEvenly));
} // namespace Style

// The table of every property and shorthand the engine understands.
class StyleSheetSpecification {
public:
    static PropertyId GetPropertyId(std::string_view name);
    static const char* GetPropertyName(PropertyId id);
    static bool IsInherited(PropertyId id);
    static const Property& GetDefaultValue(PropertyId id);
    // Index of a keyword of a property, -1 if the property has no such keyword.
    static int GetKeywordIndex(PropertyId id, std::string_view keyword);
    static const StringList& GetKeywords(PropertyId id);

    // Parses one declaration (property or shorthand) into the dictionary. Returns false and leaves
    // the dictionary unchanged when the name is unknown or the value does not parse.
    static bool ParsePropertyDeclaration(PropertyDictionary& dict, std::string_view name,
                                         std::string_view value, int specificity = -1);
    static bool ParseProperty(PropertyId id, std::string_view value, Property& out);

    // Replaces a named value parser (only "color" is consulted by the engine).
    static void RegisterParser(const String& name, PropertyParser* parser);
    static PropertyParser* GetParser(const String& name);
};

// Built-in colour parsing: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), CSS names, and names
// registered by the program.
bool ParseColour(std::string_view text, Colourb& out);
void RegisterColourName(const String& name, Colourb colour);
void ClearRegisteredColourNames();

} // namespace Rml
