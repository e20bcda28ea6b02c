// Theme colours in style sheets: the engine's "color" value parser extended with the rgb()/rgba()
// forms, twenty named colours and the 93 theme colour names (case-insensitive), and the
// "recomp-color" element that colours a run of text in a theme signal colour.
#pragma once

#include <unordered_map>

#include "ui/engine/property.h"

namespace recompui {

class PropertyParserColorHack : public Rml::PropertyParser {
public:
    // Fills the name table from the named colours and the theme's values at this moment.
    PropertyParserColorHack();
    bool ParseValue(Rml::Property& property, const Rml::String& value,
                    const std::map<Rml::String, int>& parameters) const override;

    // Parses without a property: false when the value is refused.
    bool parse(std::string_view value, Rml::Colourb& out) const;

private:
    std::unordered_map<Rml::String, Rml::Colourb> color_names;
};

// Both are called once per UI start, after the engine is initialised and before any document loads.
void register_color_element();
void install_color_property_parser();

} // namespace recompui
