// The frame every settings page shares: a header bar, a body of two equal columns and a footer bar.
// Header and footer start hidden; a page shows them when it needs them. While the footer shows, its
// rounded bottom corners replace the page's own.
#pragma once

#include "ui/widgets/tabs.h"

namespace recompui {

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "ConfigBody"; }

    Element* left_column = nullptr;
    Element* right_column = nullptr;
};

class ConfigPage : public Element {
public:
    ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled = 0);
    std::string_view get_type_name() const override { return "ConfigPage"; }

    ConfigHeaderFooter* show_header();
    void hide_header();
    ConfigHeaderFooter* show_footer();
    void hide_footer();

    ConfigHeaderFooter* header = nullptr;
    ConfigBody* body = nullptr;
    ConfigHeaderFooter* footer = nullptr;
};

} // namespace recompui
