/*
 * Builds one shared style sheet from generated text and a file, and has an engine plugin add it to
 * documents as they load. Loading parses the text first, merges the file over it, then publishes
 * the result in base_sheet and registers the plugin. The plugin reads base_sheet at each document
 * load, so loading again changes what later documents get without registering again. The sheet
 * pointer and the registered flag are plain globals with no lock, so calls must not overlap.
 */
#include "ui/render/base_styles.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "ui/core/theme.h"
#include "ui/core/ui_state.h"
#include "ui/engine/core.h"
#include "ui/engine/element_document.h"
#include "ui/engine/style_sheet.h"

namespace recompui {
namespace {

// Hover leaves out the pressed state, so a bar being dragged matches the 0.3 opacity rule and not
// the 0.2 one as well.
constexpr const char* kFixedRules = R"(
*, *:before, *:after {
  box-sizing: border-box;
}
div, p, h1 { display: block; }
em { font-style: italic; }
strong { font-weight: bold; }
select { text-align: left; }
p { text-align: left; }
input.text,
input.password,
select,
textarea {
  height: auto;
}
input.radio {
  flex: 0;
  width: 0dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}
input.checkbox {
  width: 20dp;
  height: 20dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}
scrollbarvertical, scrollbarhorizontal {
  margin: 0;
  border: 0;
}
scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {
  background: PrimaryL;
  opacity: 0.05;
}
scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {
  border-radius: 5dp;
  background: PrimaryL;
  opacity: 0.1;
}
scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {
  opacity: 0.2;
}
scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {
  opacity: 0.3;
}
scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {
  width: 0;
  height: 0;
}
scrollbarvertical {
  width: 12dp;
}
scrollbarvertical slidertrack {
  width: 12dp;
}
scrollbarvertical sliderbar {
  width: 12dp;
}
scrollbarhorizontal {
  height: 12dp;
}
scrollbarhorizontal slidertrack {
  height: 12dp;
}
scrollbarhorizontal sliderbar {
  height: 12dp;
}
)";

std::shared_ptr<Rml::StyleSheetContainer> base_sheet;
// Keeps repeated loads from registering the plugin twice, and unloading from unregistering one the
// engine has already dropped.
bool registered = false;

class BaseStylePlugin final : public Rml::Plugin {
public:
    int GetEventClasses() override { return EVT_DOCUMENT; }
    // The engine forgets its plugins when it shuts down.
    void OnShutdown() override { registered = false; }
    void OnDocumentLoad(Rml::ElementDocument* document) override {
        if (!base_sheet)
            return;
        // A document without sheets gets its own copy of the container, so it does not hold the
        // one base_sheet points to.
        const auto& own = document->GetStyleSheetContainer();
        if (own)
            document->SetStyleSheetContainer(own->CombineStyleSheetContainer(*base_sheet));
        else
            document->SetStyleSheetContainer(std::make_shared<Rml::StyleSheetContainer>(*base_sheet));
    }
};
// The engine is handed this object's address, so it has static storage and outlives any
// registration.
BaseStylePlugin plugin;

} // namespace

const std::string& get_base_document_rcss() {
    // Filled once and not changed again, so the returned reference stays good. The theme and the
    // primary font must be set before the first call.
    static std::string text;
    if (!text.empty())
        return text;
    const TypographyEntry& body = get_typography(Typography::Body);
    std::string t = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: ";
    // The cast drops any fraction: 14.5 would be written as 14dp.
    t += std::to_string(int(body.font_size));
    t += "dp;\n  letter-spacing: ";
    t += std::to_string(int(body.letter_spacing));
    t += "dp;\n  line-height: ";
    t += std::to_string(int(body.line_height));
    t += "dp;\n  font-style: ";
    t += body.font_style != FontStyle(0) ? "italic" : "normal";
    t += ";\n  font-weight: ";
    t += std::to_string(uint32_t(body.font_weight));
    t += ";\n  font-family: \"";
    t += get_primary_font_family();
    t += "\";\n}\n";
    t += "\n";
    t += kFixedRules;
    // Stored only when complete: if building throws, the cache stays empty and the next call
    // starts over.
    text = std::move(t);
    return text;
}

void load_base_styles(const std::filesystem::path& style_file) {
    auto sheet = std::make_shared<Rml::StyleSheetContainer>();
    sheet->LoadStyleSheetContainer(get_base_document_rcss(), "recompui base styles");
    std::ifstream in(style_file, std::ios::binary);
    if (in) {
        std::ostringstream contents;
        contents << in.rdbuf();
        Rml::StyleSheetContainer program;
        program.LoadStyleSheetContainer(contents.str(), style_file.filename().string());
        // Merged after the built-in text, so the program's rules come later than the fixed ones.
        sheet->MergeStyleSheetContainer(program);
    } else {
        Rml::Log::Message(Rml::Log::LT_ERROR, "Could not read the style sheet '%s'; going on without it",
                          style_file.string().c_str());
    }
    // Replaced only once fully built; until then, documents that load get the previous sheet.
    base_sheet = std::move(sheet);
    if (!registered) {
        Rml::RegisterPlugin(&plugin);
        registered = true;
    }
}

void unload_base_styles() {
    // False when the engine has already shut down and called OnShutdown; then only the sheet is
    // left to drop.
    if (registered) {
        Rml::UnregisterPlugin(&plugin);
        registered = false;
    }
    base_sheet.reset();
}

} // namespace recompui
