// Property values, the property table and declaration parsing (including shorthands).
#include "ui/engine/property.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "ui/engine/core.h"
#include "ui/engine/string_utilities.h"
#include "ui/engine/transform.h"

namespace Rml {

// ---- Variant ---------------------------------------------------------------------------------------

String Property::ToString() const {
    char buf[64];
    // A keyword prints as its stored number, not its name: display "flex" gives "5". The text is
    // therefore not always something ParseProperty would read back the same way.
    switch (unit) {
    case COLOUR: {
        auto c = value.Get<Colourb>();
        std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%d)", c.red, c.green, c.blue, c.alpha);
        return buf;
    }
    case KEYWORD: {
        return std::to_string(value.Get<int>());
    }
    case STRING:
        return value.Get<String>();
    case TRANSFORM:
        return "transform";
    default:
        break;
    }
    const char* suffix = unit == PX        ? "px"
                         : unit == DP      ? "dp"
                         : unit == PERCENT ? "%"
                         : unit == EM      ? "em"
                         : unit == DEG     ? "deg"
                                           : "";
    // The %g format drops trailing zeros and keeps six significant digits, so 12.0 in PX prints as
    // "12px" and 0.5 as "0.5px".
    std::snprintf(buf, sizeof buf, "%g%s", double(value.Get<float>()), suffix);
    return buf;
}

// ---- PropertyDictionary ----------------------------------------------------------------------------

void PropertyDictionary::SetProperty(PropertyId id, const Property& p) {
    // Overwriting in place keeps the property at its first position and leaves the presence bits
    // as they are. Specificity is not compared here; callers that care, such as Merge, check it
    // first.
    if (Has(id)) {
        Find(id)->second = p;
        return;
    }
    // Elements get a dozen properties one by one: room for them at once spares the regrowth (and its
    // copies) each time, in a block small enough for the allocator's quick lists.
    if (props_.capacity() == 0)
        props_.reserve(12);
    // The list and the presence bits must change together. Each word of present_ covers 64 ids: id
    // 70 sets bit 6 of word 1.
    props_.emplace_back(id, p);
    present_[size_t(id) >> 6] |= uint64_t(1) << (size_t(id) & 63);
}

// Removing an absent property does nothing.
void PropertyDictionary::RemoveProperty(PropertyId id) {
    if (!Has(id))
        return;
    // The order is the order of first setting: the rest keep theirs.
    props_.erase(props_.begin() + (Find(id) - props_.data()));
    present_[size_t(id) >> 6] &= ~(uint64_t(1) << (size_t(id) & 63));
}

// Copies over the properties of other that are at least as specific as the ones held here, after
// adding the offset. On a tie the incoming value wins, so sheets merged later override earlier
// ones. With 10 held here, an incoming 5 with offset 5 replaces it, and with offset 4 it does not.
void PropertyDictionary::Merge(const PropertyDictionary& other, int specificity_offset) {
    for (const auto& [id, p] : other.props_) {
        Property q = p;
        q.specificity += specificity_offset;
        const Property* cur = GetProperty(id);
        if (!cur || cur->specificity <= q.specificity)
            SetProperty(id, q);
    }
}

// ---- The table -------------------------------------------------------------------------------------

namespace {

// Bit flags for the value forms a property accepts; a table row joins them with '|', and
// ParseProperty tries them in its own fixed order.
enum Kind : uint32_t {
    K_KEYWORD = 1,
    K_LENGTH = 2,
    K_PERCENT = 4,
    K_NUMBER = 8,
    K_COLOUR = 16,
    K_STRING = 32,
    K_TRANSFORM = 64,
    K_WEIGHT = 128,
};

// One row of the property table. A keyword value is stored as its index in keywords, so reordering
// a list, or inserting a word before its end, changes what the stored numbers mean. The initial
// text is parsed on the first call of GetDefaultValue.
struct Def {
    const char* name;
    bool inherited;
    uint32_t kinds;
    StringList keywords;
    const char* initial;
    Property initial_value;
};

// Builds the table once, on first use, indexed by the number of the id. Each id from 1 up needs a
// row, because GetPropertyId makes a string from each name and a null name would break that.
std::vector<Def>& Table() {
    static std::vector<Def> table = [] {
        std::vector<Def> t(kNumPropertyIds);
        auto def = [&](PropertyId id, const char* name, bool inh, uint32_t kinds, StringList kw,
                       const char* initial) {
            t[size_t(id)] = Def{name, inh, kinds, std::move(kw), initial, {}};
        };
        using P = PropertyId;
        // The two common sets: lengths and percentages, with or without a keyword such as "auto"
        // or "none".
        const uint32_t LPA = K_KEYWORD | K_LENGTH | K_PERCENT;
        const uint32_t LP = K_LENGTH | K_PERCENT;
        def(P::MarginTop, "margin-top", false, LPA, {"auto"}, "0px");
        def(P::MarginRight, "margin-right", false, LPA, {"auto"}, "0px");
        def(P::MarginBottom, "margin-bottom", false, LPA, {"auto"}, "0px");
        def(P::MarginLeft, "margin-left", false, LPA, {"auto"}, "0px");
        def(P::PaddingTop, "padding-top", false, LP, {}, "0px");
        def(P::PaddingRight, "padding-right", false, LP, {}, "0px");
        def(P::PaddingBottom, "padding-bottom", false, LP, {}, "0px");
        def(P::PaddingLeft, "padding-left", false, LP, {}, "0px");
        // Border widths take no percentage, unlike the padding and radius rows around them.
        def(P::BorderTopWidth, "border-top-width", false, K_LENGTH, {}, "0px");
        def(P::BorderRightWidth, "border-right-width", false, K_LENGTH, {}, "0px");
        def(P::BorderBottomWidth, "border-bottom-width", false, K_LENGTH, {}, "0px");
        def(P::BorderLeftWidth, "border-left-width", false, K_LENGTH, {}, "0px");
        def(P::BorderTopColor, "border-top-color", false, K_COLOUR, {}, "black");
        def(P::BorderRightColor, "border-right-color", false, K_COLOUR, {}, "black");
        def(P::BorderBottomColor, "border-bottom-color", false, K_COLOUR, {}, "black");
        def(P::BorderLeftColor, "border-left-color", false, K_COLOUR, {}, "black");
        def(P::BorderTopLeftRadius, "border-top-left-radius", false, LP, {}, "0px");
        def(P::BorderTopRightRadius, "border-top-right-radius", false, LP, {}, "0px");
        def(P::BorderBottomRightRadius, "border-bottom-right-radius", false, LP, {}, "0px");
        def(P::BorderBottomLeftRadius, "border-bottom-left-radius", false, LP, {}, "0px");
        def(P::Display, "display", false, K_KEYWORD,
            {"none", "block", "inline", "inline-block", "flow-root", "flex", "inline-flex", "table",
             "inline-table", "table-row", "table-row-group", "table-column", "table-column-group",
             "table-cell"},
            "inline");
        def(P::Position, "position", false, K_KEYWORD, {"static", "relative", "absolute", "fixed"}, "static");
        def(P::Top, "top", false, LPA, {"auto"}, "auto");
        def(P::Right, "right", false, LPA, {"auto"}, "auto");
        def(P::Bottom, "bottom", false, LPA, {"auto"}, "auto");
        def(P::Left, "left", false, LPA, {"auto"}, "auto");
        def(P::BoxSizing, "box-sizing", false, K_KEYWORD, {"content-box", "border-box"}, "content-box");
        // Accepts "auto" or a plain number; "10px" is rejected because the row has no length flag.
        def(P::ZIndex, "z-index", false, K_KEYWORD | K_NUMBER, {"auto"}, "auto");
        def(P::Width, "width", false, LPA, {"auto"}, "auto");
        def(P::MinWidth, "min-width", false, LPA, {"auto"}, "auto");
        def(P::MaxWidth, "max-width", false, LPA, {"none"}, "none");
        def(P::Height, "height", false, LPA, {"auto"}, "auto");
        def(P::MinHeight, "min-height", false, LPA, {"auto"}, "auto");
        def(P::MaxHeight, "max-height", false, LPA, {"none"}, "none");
        // Since plain numbers are allowed here, "1.5" keeps the NUMBER unit and stays distinct
        // from "1.5px".
        def(P::LineHeight, "line-height", true, K_KEYWORD | K_LENGTH | K_PERCENT | K_NUMBER, {"normal"},
            "normal");
        // Has the length flag but not the number flag, so an offset of "5" is read as 5px.
        def(P::VerticalAlign, "vertical-align", false, K_KEYWORD | K_LENGTH,
            {"baseline", "middle", "top", "bottom"}, "baseline");
        def(P::OverflowX, "overflow-x", false, K_KEYWORD, {"visible", "hidden", "auto", "scroll"}, "visible");
        def(P::OverflowY, "overflow-y", false, K_KEYWORD, {"visible", "hidden", "auto", "scroll"}, "visible");
        def(P::Visibility, "visibility", true, K_KEYWORD, {"visible", "hidden"}, "visible");
        def(P::BackgroundColor, "background-color", false, K_COLOUR, {}, "transparent");
        def(P::Color, "color", true, K_COLOUR, {}, "white");
        def(P::ImageColor, "image-color", false, K_COLOUR, {}, "white");
        def(P::Opacity, "opacity", false, K_NUMBER, {}, "1");
        def(P::FontFamily, "font-family", true, K_STRING, {}, "");
        def(P::FontStyle, "font-style", true, K_KEYWORD, {"normal", "italic"}, "normal");
        // Weights have their own kind, because they mix two words with a range of numbers that a
        // keyword list could not hold.
        def(P::FontWeight, "font-weight", true, K_WEIGHT, {}, "normal");
        def(P::FontSize, "font-size", true, K_LENGTH | K_PERCENT, {}, "16px");
        def(P::LetterSpacing, "letter-spacing", true, K_KEYWORD | K_LENGTH, {"normal"}, "normal");
        def(P::TextAlign, "text-align", true, K_KEYWORD, {"left", "right", "center", "justify"}, "left");
        def(P::TextDecoration, "text-decoration", false, K_KEYWORD,
            {"none", "underline", "overline", "line-through"}, "none");
        def(P::TextTransform, "text-transform", true, K_KEYWORD,
            {"none", "capitalize", "uppercase", "lowercase"}, "none");
        def(P::WhiteSpace, "white-space", true, K_KEYWORD,
            {"normal", "pre", "nowrap", "pre-wrap", "pre-line"}, "normal");
        def(P::Cursor, "cursor", true, K_STRING, {}, "");
        def(P::Drag, "drag", false, K_KEYWORD, {"none", "drag", "drag-drop", "block", "clone"}, "none");
        def(P::TabIndex, "tab-index", false, K_KEYWORD, {"none", "auto"}, "none");
        def(P::Focus, "focus", true, K_KEYWORD, {"none", "auto"}, "auto");
        def(P::PointerEvents, "pointer-events", true, K_KEYWORD, {"none", "auto"}, "auto");
        // The keyword "none" is tried before the text is read as a list of transform functions.
        def(P::Transform, "transform", false, K_KEYWORD | K_TRANSFORM, {"none"}, "none");
        // The four nav rows try their keywords first and take other text as a string. In quotes,
        // "auto" is no longer a keyword and is stored as the string auto.
        def(P::NavUp, "nav-up", false, K_KEYWORD | K_STRING, {"none", "auto"}, "none");
        def(P::NavRight, "nav-right", false, K_KEYWORD | K_STRING, {"none", "auto"}, "none");
        def(P::NavDown, "nav-down", false, K_KEYWORD | K_STRING, {"none", "auto"}, "none");
        def(P::NavLeft, "nav-left", false, K_KEYWORD | K_STRING, {"none", "auto"}, "none");
        def(P::FlexDirection, "flex-direction", false, K_KEYWORD,
            {"row", "row-reverse", "column", "column-reverse"}, "row");
        def(P::FlexWrap, "flex-wrap", false, K_KEYWORD, {"nowrap", "wrap", "wrap-reverse"}, "nowrap");
        def(P::FlexGrow, "flex-grow", false, K_NUMBER, {}, "0");
        def(P::FlexShrink, "flex-shrink", false, K_NUMBER, {}, "1");
        // A plain "0" becomes 0px here, while the "flex" shorthand fills in "0%" when no basis is
        // given.
        def(P::FlexBasis, "flex-basis", false, LPA, {"auto"}, "auto");
        def(P::AlignItems, "align-items", false, K_KEYWORD,
            {"flex-start", "flex-end", "center", "baseline", "stretch"}, "stretch");
        def(P::AlignContent, "align-content", false, K_KEYWORD,
            {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly", "stretch"},
            "stretch");
        // The row has its own "auto" in front, so the index of a shared word differs from the one
        // in align-items: "center" is 3 here and 2 there. The two numbers can't be compared
        // directly.
        def(P::AlignSelf, "align-self", false, K_KEYWORD,
            {"auto", "flex-start", "flex-end", "center", "baseline", "stretch"}, "auto");
        def(P::JustifyContent, "justify-content", false, K_KEYWORD,
            {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"},
            "flex-start");
        def(P::RowGap, "row-gap", false, LP, {}, "0px");
        def(P::ColumnGap, "column-gap", false, LP, {}, "0px");
        return t;
    }();
    return table;
}

struct Aliases {
    // Keyword spellings that map onto a listed keyword ("start" for "flex-start" and the like).
    static std::string_view Canonical(std::string_view k) {
        // The mapping ignores which property is being read. For text-align, "start" turns into
        // "flex-start", which that row does not list, so the value is refused. The returned view
        // is either a literal or the argument itself, and so lives as long as the argument.
        if (k == "start")
            return "flex-start";
        if (k == "end")
            return "flex-end";
        if (k == "normal")
            return "normal";
        return k;
    }
};

// Created on first call, so registration works even from other static initialisers. The map stores
// plain pointers and nothing here deletes them: a registered parser must outlive its use.
std::map<String, PropertyParser*>& Parsers() {
    static std::map<String, PropertyParser*> parsers;
    return parsers;
}

// Keys are lower case, and ParseColour looks them up in that form.
std::unordered_map<String, Colourb>& RegisteredColours() {
    static std::unordered_map<String, Colourb> names;
    return names;
}

// Splits text such as "12px" into a number and a unit. Units must be in lower case and follow the
// number directly, so "12 px" fails. On failure number may already have been overwritten, so
// callers must check the result before using it.
bool ParseNumberWithUnit(std::string_view s, float& number, Property::Unit& unit) {
    s = StringUtilities::Trim(s);
    if (s.empty())
        return false;
    // from_chars does not accept a leading '+'.
    if (s[0] == '+')
        s.remove_prefix(1);
    const char* begin = s.data();
    const char* end = begin + s.size();
    // Parsing stops at the first character that can't belong to the number. In "1em" the 'e' has
    // no digits after it, so it is not taken as an exponent and the suffix is "em".
    auto res = std::from_chars(begin, end, number);
    // from_chars also accepts "inf" and "nan"; the finite check keeps them out of layout.
    if (res.ec != std::errc() || !std::isfinite(number))
        return false;
    std::string_view suffix(res.ptr, size_t(end - res.ptr));
    if (suffix.empty())
        unit = Property::NUMBER;
    else if (suffix == "px")
        unit = Property::PX;
    else if (suffix == "dp")
        unit = Property::DP;
    else if (suffix == "%")
        unit = Property::PERCENT;
    else if (suffix == "em")
        unit = Property::EM;
    else if (suffix == "rem")
        unit = Property::REM;
    else if (suffix == "vw")
        unit = Property::VW;
    else if (suffix == "vh")
        unit = Property::VH;
    else if (suffix == "deg")
        unit = Property::DEG;
    else if (suffix == "rad")
        unit = Property::RAD;
    else if (suffix == "x")
        unit = Property::X;
    else
        return false;
    return true;
}

// Reads functions one after another, such as "translate(10px, 5px) rotate(45deg)", and keeps their
// order. One bad function rejects the whole list, and out is left untouched in that case.
bool ParseTransform(std::string_view s, TransformPtr& out) {
    Transform::PrimitiveList list;
    s = StringUtilities::Trim(s);
    while (!s.empty()) {
        // The first ')' ends the function, so arguments can't contain brackets of their own.
        size_t open = s.find('(');
        size_t close = s.find(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            return false;
        // Names are matched by exact case, as in "translateX", which is why ParseProperty passes
        // the original text and not its lower-case copy.
        std::string name(StringUtilities::Trim(s.substr(0, open)));
        StringList args = StringUtilities::SplitArguments(s.substr(open + 1, close - open - 1));
        std::vector<NumericValue> v;
        for (auto& a : args) {
            NumericValue n;
            if (!ParseNumberWithUnit(a, n.number, n.unit))
                return false;
            v.push_back(n);
        }
        // Translations read a plain number as pixels: "translate(10)" moves by 10px across and,
        // with the second value absent, 0px down. Rotations get no such default, and an angle
        // needs its unit.
        auto len = [](NumericValue n) {
            if (n.unit == Property::NUMBER)
                n.unit = Property::PX;
            return n;
        };
        if ((name == "translate" && (v.size() == 1 || v.size() == 2)))
            list.push_back(Transforms::Translate2D{len(v[0]), v.size() == 2 ? len(v[1])
                                                                            : NumericValue{0, Property::PX}});
        else if (name == "translateX" && v.size() == 1)
            list.push_back(Transforms::Translate2D{len(v[0]), {0, Property::PX}});
        else if (name == "translateY" && v.size() == 1)
            list.push_back(Transforms::Translate2D{{0, Property::PX}, len(v[0])});
        else if (name == "scale" && (v.size() == 1 || v.size() == 2))
            list.push_back(Transforms::Scale2D{v[0].number, v.size() == 2 ? v[1].number : v[0].number});
        else if (name == "rotate" && v.size() == 1 && (v[0].unit & Property::ANGLE))
            list.push_back(Transforms::Rotate2D{v[0]});
        else
            return false;
        // Moves on to the text after the bracket. Functions are parted by white space or nothing;
        // a comma would become part of the next name and fail to match.
        s = StringUtilities::Trim(s.substr(close + 1));
    }
    out = std::make_shared<Transform>(std::move(list));
    return true;
}

} // namespace

// Expects a lower-case, trimmed name. The index is built once from the table, starting at 1 to
// leave out slot 0; unknown names, shorthands among them, give Invalid.
PropertyId StyleSheetSpecification::GetPropertyId(std::string_view name) {
    static const std::unordered_map<std::string, PropertyId> index = [] {
        std::unordered_map<std::string, PropertyId> m;
        for (size_t i = 1; i < kNumPropertyIds; ++i)
            m[Table()[i].name] = PropertyId(i);
        return m;
    }();
    auto it = index.find(std::string(name));
    return it == index.end() ? PropertyId::Invalid : it->second;
}

// Gives an empty string, never null, for an id outside the table, so the result can be printed
// directly.
const char* StyleSheetSpecification::GetPropertyName(PropertyId id) {
    return size_t(id) > 0 && size_t(id) < kNumPropertyIds ? Table()[size_t(id)].name : "";
}

bool StyleSheetSpecification::IsInherited(PropertyId id) {
    return size_t(id) < kNumPropertyIds && size_t(id) > 0 && Table()[size_t(id)].inherited;
}

// Does no range check, unlike the name lookup: the id must be a valid one.
const StringList& StyleSheetSpecification::GetKeywords(PropertyId id) {
    return Table()[size_t(id)].keywords;
}

// Compares exact spellings, so the keyword must already be in lower case. For flex-direction,
// "column" gives 2; a word outside the list gives -1.
int StyleSheetSpecification::GetKeywordIndex(PropertyId id, std::string_view keyword) {
    const auto& kw = GetKeywords(id);
    keyword = Aliases::Canonical(keyword);
    for (size_t i = 0; i < kw.size(); ++i)
        if (kw[i] == keyword)
            return int(i);
    return -1;
}

// Parses the initial texts once, on the first call, and hands out references that stay valid from
// then on. Colours go through ParseProperty too, so a "color" parser registered after that first
// call no longer affects the defaults. The id must be in range.
const Property& StyleSheetSpecification::GetDefaultValue(PropertyId id) {
    static const std::vector<Property> defaults = [] {
        std::vector<Property> d(kNumPropertyIds);
        for (size_t i = 1; i < kNumPropertyIds; ++i) {
            // ParseProperty writes its result only on success, so a text it refuses leaves a
            // default-constructed Property in the slot.
            bool ok = ParseProperty(PropertyId(i), Table()[i].initial, d[i]);
            (void)ok;
        }
        return d;
    }();
    return defaults[size_t(id)];
}

// A second parser under the same name replaces the first. ParseProperty asks for the name "color"
// and no other.
void StyleSheetSpecification::RegisterParser(const String& name, PropertyParser* parser) {
    Parsers()[name] = parser;
}

PropertyParser* StyleSheetSpecification::GetParser(const String& name) {
    auto it = Parsers().find(name);
    return it == Parsers().end() ? nullptr : it->second;
}

// Tries the kinds of the row in a fixed order: keyword, weight, colour, transform, number, string.
// The string comes last because it accepts whatever text is left, and out is written only when
// true is returned.
bool StyleSheetSpecification::ParseProperty(PropertyId id, std::string_view text, Property& out) {
    if (id == PropertyId::Invalid || size_t(id) >= kNumPropertyIds)
        return false;
    const Def& d = Table()[size_t(id)];
    std::string_view v = StringUtilities::Trim(text);
    if (v.empty())
        return false;
    // Keywords and numbers are matched in lower case, while strings, transforms and custom parsers
    // receive the original spelling.
    String lower = StringUtilities::ToLower(v);
    if (d.kinds & K_KEYWORD) {
        int k = GetKeywordIndex(id, lower);
        if (k >= 0) {
            out = Property(k, Property::KEYWORD);
            return true;
        }
    }
    // The weight itself is stored under the KEYWORD unit, not an index: "bold" gives 700. Digits
    // must fill the whole text and lie in 1 to 1000, so "700px" and "0" are refused.
    if (d.kinds & K_WEIGHT) {
        int w = 0;
        if (lower == "normal")
            w = 400;
        else if (lower == "bold")
            w = 700;
        else {
            auto r = std::from_chars(lower.data(), lower.data() + lower.size(), w);
            if (r.ec != std::errc() || r.ptr != lower.data() + lower.size() || w < 1 || w > 1000)
                return false;
        }
        out = Property(w, Property::KEYWORD);
        return true;
    }
    if (d.kinds & K_COLOUR) {
        Colourb c;
        // A registered parser takes over completely. If it refuses the text, the built-in colour
        // forms are not tried.
        if (PropertyParser* custom = GetParser("color")) {
            Property p;
            if (custom->ParseValue(p, String(v), {})) {
                out = p;
                return true;
            }
            return false;
        }
        if (ParseColour(lower, c)) {
            out = Property(c, Property::COLOUR);
            return true;
        }
        return false;
    }
    if (d.kinds & K_TRANSFORM) {
        TransformPtr t;
        if (ParseTransform(v, t)) {
            out = Property(t, Property::TRANSFORM);
            return true;
        }
        return false;
    }
    if (d.kinds & (K_LENGTH | K_NUMBER | K_PERCENT)) {
        float n;
        Property::Unit u;
        // A plain number turns into pixels only where the row takes lengths but not numbers: "10"
        // for width is 10px, while "2" for flex-grow stays 2. The unit is then checked against the
        // row, so "50%" for a border width is refused.
        if (ParseNumberWithUnit(lower, n, u)) {
            if (u == Property::NUMBER && !(d.kinds & K_NUMBER) && (d.kinds & K_LENGTH))
                u = Property::PX;
            bool ok = (u == Property::NUMBER && (d.kinds & K_NUMBER)) ||
                      (u == Property::PERCENT && (d.kinds & K_PERCENT)) ||
                      ((u & Property::LENGTH) && (d.kinds & K_LENGTH));
            if (ok) {
                out = Property(n, u);
                return true;
            }
            return false;
        }
    }
    if (d.kinds & K_STRING) {
        String s(v);
        // Strips one pair of matching quotes; the size check keeps a lone quote character from
        // counting as both ends.
        if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
            s = s.substr(1, s.size() - 2);
        out = Property(s, Property::STRING);
        return true;
    }
    return false;
}

namespace {

// Expands a 1-4 value box shorthand (top, right, bottom, left).
bool ParseBox(PropertyDictionary& out, const StringList& values, const PropertyId ids[4], int spec) {
    // The row of pick is the number of values less one, and the column is the side. With "4px
    // 8px", row 1 is {0, 1, 0, 1}, so top and bottom get 4px, right and left 8px.
    if (values.empty() || values.size() > 4)
        return false;
    static const int pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    Property p[4];
    // All four values are parsed before the first one is stored, so a bad value leaves out
    // unchanged.
    for (int i = 0; i < 4; ++i) {
        if (!StyleSheetSpecification::ParseProperty(ids[i], values[size_t(pick[values.size() - 1][i])], p[i]))
            return false;
        p[i].specificity = spec;
    }
    for (int i = 0; i < 4; ++i)
        out.SetProperty(ids[i], p[i]);
    return true;
}

// Style words are recognised so that the border declarations accept them, but no property in the
// table stores them.
bool IsBorderStyle(std::string_view v) {
    return v == "solid" || v == "none" || v == "hidden" || v == "dashed" || v == "dotted" || v == "double";
}

} // namespace

// Adds one "name: value" declaration to dict, at the given specificity. A name from the table is
// parsed directly; other names are tried as shorthands, which expand into several table
// properties. A false result leaves dict unchanged.
bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyDictionary& dict, std::string_view name_in,
                                                       std::string_view value, int spec) {
    String name = StringUtilities::ToLower(StringUtilities::Trim(name_in));
    using P = PropertyId;
    PropertyId id = GetPropertyId(name);
    if (id != P::Invalid) {
        Property p;
        if (!ParseProperty(id, value, p))
            return false;
        p.specificity = spec;
        dict.SetProperty(id, p);
        return true;
    }
    StringList parts = StringUtilities::SplitSpaces(value);
    // Shorthands collect their parts here first and copy them over only once the whole value has
    // been read. Without this, "flex-flow: row bogus" would leave a direction behind in dict.
    PropertyDictionary tmp;
    // Overwrites what dict holds without comparing specificity, so of two declarations added to
    // the same dictionary the later one wins.
    auto commit = [&] {
        for (const auto& [pid, p] : tmp.GetProperties())
            dict.SetProperty(pid, p);
        return true;
    };
    auto set = [&](PropertyId pid, std::string_view v) {
        Property p;
        if (!ParseProperty(pid, v, p))
            return false;
        p.specificity = spec;
        tmp.SetProperty(pid, p);
        return true;
    };
    // The order of these arrays is fixed by ParseBox, which goes clockwise from the top. The
    // radius array follows the same pattern, starting at the top left corner.
    static const P margin[4] = {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft};
    static const P padding[4] = {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft};
    static const P bwidth[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth,
                                P::BorderLeftWidth};
    static const P bcolour[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor,
                                 P::BorderLeftColor};
    static const P radius[4] = {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius,
                                P::BorderBottomLeftRadius};
    static const P inset[4] = {P::Top, P::Right, P::Bottom, P::Left};
    if (name == "margin")
        return ParseBox(tmp, parts, margin, spec) && commit();
    if (name == "padding")
        return ParseBox(tmp, parts, padding, spec) && commit();
    if (name == "border-width")
        return ParseBox(tmp, parts, bwidth, spec) && commit();
    if (name == "border-color")
        return ParseBox(tmp, parts, bcolour, spec) && commit();
    if (name == "border-radius")
        return ParseBox(tmp, parts, radius, spec) && commit();
    if (name == "inset")
        return ParseBox(tmp, parts, inset, spec) && commit();
    // Checks the words and stores nothing; an empty value is refused.
    if (name == "border-style") {
        for (auto& v : parts)
            if (!IsBorderStyle(v))
                return false;
        return !parts.empty();
    }
    // Works on the half-open range of sides from side_begin to side_end, numbered as in the arrays
    // above: 0 to 4 is the whole border, 2 to 3 just the bottom.
    auto border_side = [&](int side_begin, int side_end) {
        if (parts.empty() || parts.size() > 3)
            return false;
        for (auto& v : parts) {
            if (IsBorderStyle(v))
                continue;
            Property p;
            // Width and colour may come in either order, so each word is tried as a width and then
            // as a colour. Testing against the top side is enough, because the four rows of each
            // array accept the same kinds.
            if (ParseProperty(bwidth[0], v, p)) {
                for (int s = side_begin; s < side_end; ++s)
                    set(bwidth[s], v);
            } else if (ParseProperty(bcolour[0], v, p)) {
                for (int s = side_begin; s < side_end; ++s)
                    set(bcolour[s], v);
            } else
                return false;
        }
        return commit();
    };
    if (name == "border")
        return border_side(0, 4);
    if (name == "border-top")
        return border_side(0, 1);
    if (name == "border-right")
        return border_side(1, 2);
    if (name == "border-bottom")
        return border_side(2, 3);
    if (name == "border-left")
        return border_side(3, 4);
    // Accepts a single colour and sets background-color; images or several values are refused.
    if (name == "background")
        return parts.size() == 1 && set(P::BackgroundColor, parts[0]) && commit();
    if (name == "overflow") {
        if (parts.empty() || parts.size() > 2)
            return false;
        // With one value, the first and last part are the same, so both axes receive it. The "gap"
        // shorthand relies on this too: "4px 8px" sets rows to 4px and columns to 8px.
        return set(P::OverflowX, parts[0]) && set(P::OverflowY, parts.back()) && commit();
    }
    if (name == "gap") {
        if (parts.empty() || parts.size() > 2)
            return false;
        return set(P::RowGap, parts[0]) && set(P::ColumnGap, parts.back()) && commit();
    }
    if (name == "flex-flow") {
        // Each word is tried as a direction, then as a wrap mode. The two keyword lists share no
        // word, so the order in which they are written doesn't matter.
        for (auto& v : parts)
            if (!set(P::FlexDirection, v) && !set(P::FlexWrap, v))
                return false;
        return !parts.empty() && commit();
    }
    if (name == "flex") {
        // The words "none" and "auto" must be caught before the general form, which would read
        // "auto" as a basis with the wrong meaning for "none" and fail on it.
        if (parts.size() == 1 && parts[0] == "none")
            return set(P::FlexGrow, "0") && set(P::FlexShrink, "0") && set(P::FlexBasis, "auto") && commit();
        if (parts.size() == 1 && parts[0] == "auto")
            return set(P::FlexGrow, "1") && set(P::FlexShrink, "1") && set(P::FlexBasis, "auto") && commit();
        if (parts.empty() || parts.size() > 3)
            return false;
        // grow [shrink] [basis]; a single length is a basis with grow 1.
        float n;
        Property::Unit u;
        size_t i = 0;
        bool grow_set = false;
        // These stand in for omitted parts: "flex: 2" becomes 2 1 0%, and "flex: 100px" becomes 1
        // 1 100px.
        String grow = "1", shrink = "1", basis = "0%";
        // Only plain numbers count as grow and shrink; the first value with a unit, or a word,
        // ends them and is taken as the basis. In "1 0 0" the third number is the basis and
        // becomes 0px.
        if (ParseNumberWithUnit(parts[0], n, u) && u == Property::NUMBER) {
            grow = parts[0];
            grow_set = true;
            i = 1;
            if (i < parts.size() && ParseNumberWithUnit(parts[i], n, u) && u == Property::NUMBER)
                shrink = parts[i++];
        }
        if (i < parts.size())
            basis = parts[i++];
        // Words left over mean a wrong order, as in "100px 2", where the basis comes first and the
        // number has no place.
        if (i != parts.size())
            return false;
        (void)grow_set;
        return set(P::FlexGrow, grow) && set(P::FlexShrink, shrink) && set(P::FlexBasis, basis) && commit();
    }
    if (name == "font")
        return false;
    // The name is neither in the table nor a shorthand handled above.
    return false;
}

// ---- Colours ---------------------------------------------------------------------------------------

void RegisterColourName(const String& name, Colourb colour) {
    // Stored in lower case because ParseColour lowers its input before the lookup; a name
    // registered twice keeps the later colour.
    RegisteredColours()[StringUtilities::ToLower(name)] = colour;
}
// Properties parsed earlier hold the colour value and not the name, so they keep their colour.
void ClearRegisteredColourNames() {
    RegisteredColours().clear();
}

// Tries the '#' form, then rgb() and rgba(), then registered names, then the built-in ones. Letter
// case and outer white space don't matter, and out is written only on success.
bool ParseColour(std::string_view text, Colourb& out) {
    String s = StringUtilities::ToLower(StringUtilities::Trim(text));
    if (s.empty())
        return false;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (s[0] == '#') {
        std::string_view h(s);
        h.remove_prefix(1);
        for (char c : h)
            if (hex(c) < 0)
                return false;
        // Alpha starts at 255, so the forms without an alpha part are opaque.
        uint8_t ch[4] = {0, 0, 0, 255};
        if (h.size() == 3 || h.size() == 4) {
            // Multiplying by 17 repeats the digit, since 0x8 * 17 is 0x88: "#f80" gives 255, 136,
            // 0.
            for (size_t i = 0; i < h.size(); ++i)
                ch[i] = uint8_t(hex(h[i]) * 17);
        } else if (h.size() == 6 || h.size() == 8) {
            for (size_t i = 0; i < h.size() / 2; ++i)
                ch[i] = uint8_t(hex(h[2 * i]) * 16 + hex(h[2 * i + 1]));
        } else
            return false;
        out = Colourb(ch[0], ch[1], ch[2], ch[3]);
        return true;
    }
    // A text that starts with "rgb" is settled in this branch, so a registered name with that
    // beginning is never looked up.
    if (s.rfind("rgb", 0) == 0) {
        size_t open = s.find('('), close = s.rfind(')');
        if (open == String::npos || close == String::npos || close < open || close != s.size() - 1)
            return false;
        String fn = s.substr(0, open);
        if (fn != "rgb" && fn != "rgba")
            return false;
        StringList args =
            StringUtilities::SplitArguments(std::string_view(s).substr(open + 1, close - open - 1));
        // Both spellings take three or four values, so rgb() may carry an alpha and rgba() may
        // leave it out.
        if (args.size() != 3 && args.size() != 4)
            return false;
        float v[4] = {0, 0, 0, 255};
        for (size_t i = 0; i < args.size(); ++i) {
            float n;
            Property::Unit u;
            if (!ParseNumberWithUnit(args[i], n, u))
                return false;
            // A percentage is scaled to the 0 to 255 range, so 20% becomes 51; other units are
            // refused.
            if (u == Property::PERCENT)
                n = n * 2.55f;
            else if (u != Property::NUMBER)
                return false;
            // Alpha is written 0-255 in our sheets; a fraction in (0,1] reads as CSS opacity.
            if (i == 3 && u == Property::NUMBER && n > 0 && n <= 1 && args[i].find('.') != String::npos)
                n *= 255.f;
            // Clamping before the conversion to a byte turns 300 into 255 instead of wrapping it.
            // An alpha of "0.5" arrives as 127.5 and rounds to 128, while "1" without a point
            // stays 1 out of 255.
            v[i] = std::clamp(n, 0.f, 255.f);
        }
        out = Colourb(uint8_t(std::lround(v[0])), uint8_t(std::lround(v[1])), uint8_t(std::lround(v[2])),
                      uint8_t(std::lround(v[3])));
        return true;
    }
    // Registered names come before the built-in table, so a theme can redefine a word such as
    // "red".
    auto reg = RegisteredColours().find(s);
    if (reg != RegisteredColours().end()) {
        out = reg->second;
        return true;
    }
    // Keys must be written in lower case, or the lowered input would never match them.
    static const std::unordered_map<String, Colourb> names = {
        {"transparent", {0, 0, 0, 0}}, {"black", {0, 0, 0}},           {"white", {255, 255, 255}},
        {"red", {255, 0, 0}},          {"lime", {0, 255, 0}},          {"green", {0, 128, 0}},
        {"blue", {0, 0, 255}},         {"yellow", {255, 255, 0}},      {"cyan", {0, 255, 255}},
        {"aqua", {0, 255, 255}},       {"magenta", {255, 0, 255}},     {"fuchsia", {255, 0, 255}},
        {"gray", {128, 128, 128}},     {"grey", {128, 128, 128}},      {"silver", {192, 192, 192}},
        {"maroon", {128, 0, 0}},       {"olive", {128, 128, 0}},       {"navy", {0, 0, 128}},
        {"purple", {128, 0, 128}},     {"teal", {0, 128, 128}},        {"orange", {255, 165, 0}},
        {"pink", {255, 192, 203}},     {"brown", {165, 42, 42}},       {"gold", {255, 215, 0}},
        {"darkgray", {169, 169, 169}}, {"lightgray", {211, 211, 211}}, {"coral", {255, 127, 80}},
        {"salmon", {250, 128, 114}},   {"indigo", {75, 0, 130}},       {"violet", {238, 130, 238}},
        {"tomato", {255, 99, 71}},     {"skyblue", {135, 206, 235}},
    };
    auto it = names.find(s);
    if (it == names.end())
        return false;
    out = it->second;
    return true;
}

} // namespace Rml
