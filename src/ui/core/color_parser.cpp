/*
 * Reads colour values from style sheets and supplies an element that takes its text colour from
 * the theme. parse chooses by prefix between hex digits, the rgb forms and a table of lower-case
 * names, and ParseValue wraps its result as an engine property. The parsing helpers write their
 * output only on success, so a refused value leaves the caller's colour as it was. The table
 * copies the theme when the parser is built, whereas ElementColor asks the theme again at each
 * attribute change.
 */
#include "ui/core/color_parser.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ui/core/theme.h"
#include "ui/engine/rml.h"
#include "ui/engine/string_utilities.h"

namespace recompui {
namespace {

struct NamedColor {
    const char* name;
    Rml::Colourb color;
};
// Names must be written in lower case, since parse lowers the value before looking it up.
const NamedColor kNamedColors[] = {
    {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}},     {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},      {"maroon", {128, 0, 0, 255}},
    {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},       {"purple", {128, 0, 128, 255}},
    {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},          {"lime", {0, 255, 0, 255}},
    {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},       {"navy", {0, 0, 128, 255}},
    {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},         {"aqua", {0, 255, 255, 255}},
    {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The negative result lets parse_hex refuse the whole value at the first bad character.
    return -1;
}

// Accepts '#' followed by 3, 4, 6 or 8 digits; the length alone decides how many digits make a
// channel and whether alpha is present.
bool parse_hex(std::string_view v, Rml::Colourb& out) {
    size_t n = v.size();
    if (n != 4 && n != 5 && n != 7 && n != 9)
        return false;
    size_t per_channel = n <= 5 ? 1 : 2;
    size_t channels = (n - 1) / per_channel;
    // Alpha starts opaque and keeps that value in the forms with three channels.
    uint8_t c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < channels; ++i) {
        int hi = hex_digit(v[1 + i * per_channel]);
        // A short form uses its digit twice, so "#f80" gives 255, 136, 0, the same as "#ff8800".
        int lo = per_channel == 2 ? hex_digit(v[2 + i * per_channel]) : hi;
        if (hi < 0 || lo < 0)
            return false;
        c[i] = uint8_t(hi * 16 + lo);
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

// Clamping comes before narrowing: 300 becomes 255, where a bare cast to uint8_t would wrap to 44.
uint8_t clamp_channel(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// "50%" is 50 × 2.55 (single precision, truncated); otherwise `plain` reads the item.
template <typename F> uint8_t read_channel(const std::string& item, F plain) {
    if (!item.empty() && item.back() == '%') {
        float v = float(std::atof(item.substr(0, item.size() - 1).c_str())) * 2.55f;
        // Bounds the float first, because converting one outside the range of int is undefined.
        // "50%" gives 127.5 and so 127.
        return clamp_channel(int(std::clamp(v, -1e9f, 1e9f)));
    }
    return clamp_channel(plain(item));
}

bool parse_rgb(std::string_view v, Rml::Colourb& out) {
    size_t open = v.find('(');
    if (open == std::string_view::npos)
        return false;
    size_t close = v.rfind(')');
    // A missing ')' is tolerated: everything after '(' is then taken as the list.
    std::string_view inner =
        v.substr(open + 1,
                 close == std::string_view::npos || close < open ? std::string_view::npos : close - open - 1);
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = inner.find(',', start);
        items.emplace_back(Rml::StringUtilities::Trim(
            inner.substr(start, comma == inner.npos ? inner.npos : comma - start)));
        if (comma == inner.npos)
            break;
        start = comma + 1;
    }
    // One trailing comma is accepted, so "rgb(1, 2, 3,)" still has three items. "rgb()" yields a
    // single empty item, which is dropped here, and the count check then refuses it.
    if (!items.empty() && items.back().empty())
        items.pop_back();
    // The prefix fixes the item count: "rgba" needs exactly four and "rgb" exactly three.
    bool with_alpha = v.size() > 3 && v[3] == 'a';
    if (items.size() != (with_alpha ? 4u : 3u))
        return false;
    if (!with_alpha)
        items.push_back("255");
    // strtol stops at the first character it can't use and gives 0 when there are no digits, so
    // "12.7" reads as 12 and "abc" as 0 without the colour being refused. The clamp makes the long
    // fit an int.
    auto integer = [](const std::string& s) {
        long v = std::strtol(s.c_str(), nullptr, 10);
        return int(std::clamp(v, -100000L, 100000L));
    };
    // Alpha is a fraction of 1: "0.5" gives 127.5, truncated to 127, and "1" gives 255. Larger
    // values end at 255 through clamp_channel.
    auto fraction = [](const std::string& s) {
        double v = std::atof(s.c_str()) * 255.0;
        return int(std::clamp(v, -1e6, 1e6));
    };
    uint8_t r = read_channel(items[0], integer);
    uint8_t g = read_channel(items[1], integer);
    uint8_t b = read_channel(items[2], integer);
    // The appended "255" of the three-item form is read as a whole number, not a fraction.
    uint8_t a = with_alpha ? read_channel(items[3], fraction) : 255;
    out = {r, g, b, a};
    return true;
}

// Colours its text by the first theme attribute it carries.
class ElementColor : public Rml::Element {
public:
    explicit ElementColor(const std::string& tag) : Rml::Element(tag) { SetProperty("display", "inline"); }
    void OnAttributeChange(const Rml::ElementAttributes& changed) override {
        Rml::Element::OnAttributeChange(changed);
        static const std::pair<const char*, ThemeColor> kinds[] = {{"primary", ThemeColor::Primary},
                                                                   {"secondary", ThemeColor::Secondary},
                                                                   {"warning", ThemeColor::Warning},
                                                                   {"danger", ThemeColor::Danger},
                                                                   {"success", ThemeColor::Success}};
        // The order of the table, not of the attributes in the markup, decides which one wins when
        // an element carries several.
        for (auto& [name, colour] : kinds) {
            if (HasAttribute(name)) {
                const Color& c = get_theme_color(colour);
                SetProperty(Rml::PropertyId::Color,
                            Rml::Property(Rml::Colourb(c.r, c.g, c.b, c.a), Rml::Property::COLOUR));
                return;
            }
        }
    }
};

// Owns the parser registered with the engine, which is given only a raw pointer; the static keeps
// the object alive between calls.
std::unique_ptr<PropertyParserColorHack>& installed() {
    static std::unique_ptr<PropertyParserColorHack> parser;
    return parser;
}

} // namespace

PropertyParserColorHack::PropertyParserColorHack() {
    for (const NamedColor& c : kNamedColors)
        color_names[c.name] = c.color;
    // Runs after the fixed names, so a theme colour with the same lower-case name replaces the
    // fixed one.
    for (uint32_t i = 0; i < kThemeColorCount; ++i) {
        const Color& c = get_theme_color(ThemeColor(i));
        color_names[Rml::StringUtilities::ToLower(get_theme_color_name(ThemeColor(i)))] = {c.r, c.g, c.b,
                                                                                           c.a};
    }
}

// Values beginning with '#' or "rgb" are settled by their own reader and never fall back to the
// name table.
bool PropertyParserColorHack::parse(std::string_view value, Rml::Colourb& out) const {
    if (value.empty())
        return false;
    if (value[0] == '#')
        return parse_hex(value, out);
    if (value.substr(0, 3) == "rgb")
        return parse_rgb(value, out);
    auto it = color_names.find(Rml::StringUtilities::ToLower(value));
    if (it == color_names.end())
        return false;
    out = it->second;
    return true;
}

bool PropertyParserColorHack::ParseValue(Rml::Property& property, const Rml::String& value,
                                         const std::map<Rml::String, int>&) const {
    Rml::Colourb c;
    if (!parse(value, c))
        return false;
    property = Rml::Property(c, Rml::Property::COLOUR);
    return true;
}

void register_color_element() {
    // Static because the factory keeps the pointer without taking ownership, so the instancer must
    // outlive the elements made through it.
    static Rml::ElementInstancerGeneric<ElementColor> instancer;
    Rml::Factory::RegisterElementInstancer("recomp-color", &instancer);
}

void install_color_property_parser() {
    auto& parser = installed();
    auto fresh = std::make_unique<PropertyParserColorHack>();
    // Registration comes before the assignment below, which destroys the parser of an earlier
    // call.
    Rml::StyleSheetSpecification::RegisterParser("color", fresh.get());
    parser = std::move(fresh);
}

} // namespace recompui
