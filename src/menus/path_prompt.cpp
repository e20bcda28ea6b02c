/*
 * Keeps one modal for the whole program and reuses it for each path request. Opening stores the
 * caller's action, empties the input and shows the modal; OK splits the typed text into paths,
 * closes the modal and only then runs the action. Callbacks and accessors reach the same state
 * through prompt(). Widgets are touched only between opening and closing the modal's context, and
 * the caller's own context is released first.
 */
#include "menus/path_prompt.h"

#include "ui/core/ui_context.h"

namespace recompui {

namespace {

// The widget pointers belong to the modal's context and are good only as long as it exists, so the
// context id is kept beside them to test that before reuse.
struct PathPrompt {
    Modal* modal = nullptr;
    ContextId context = ContextId::null();
    Label* title = nullptr;
    TextInput* input = nullptr;
    Button* ok = nullptr;
    Button* cancel = nullptr;
    std::function<void(std::vector<std::filesystem::path>)> on_ok;
};

PathPrompt& prompt() {
    static PathPrompt state;
    return state;
}

// Cuts at each ";" and trims spaces and tabs, dropping blank parts. "a; b" gives "a", then " b"
// trimmed to "b"; start then becomes 5, past the size of 4, and the loop ends.
std::vector<std::filesystem::path> split_paths(const std::string& text) {
    std::vector<std::filesystem::path> out;
    size_t start = 0;
    // With <= the part after a final ";" is visited too; it is empty and is dropped below, so "a;"
    // gives one path.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string part = text.substr(start, end - start);
        size_t first = part.find_first_not_of(" \t");
        size_t last = part.find_last_not_of(" \t");
        if (first != std::string::npos) {
            std::string trimmed = part.substr(first, last - first + 1);
            // The bytes go through u8string so that the path reads them as UTF-8 rather than in
            // the system's narrow encoding.
            out.emplace_back(std::u8string(trimmed.begin(), trimmed.end()));
        }
        start = end + 1;
    }
    return out;
}

// Expects no context to be open, and closes the new one before returning; open_path_prompt opens
// it again to fill it in.
void build() {
    PathPrompt& p = prompt();
    p.modal = Modal::create(ModalType::Default);
    p.context = p.modal->get_context();
    p.context.open();
    p.title = p.context.create_element<Label>(p.modal->header->left_container, "", LabelStyle::Header);
    Element* column =
        p.context.create_element<Container>(p.modal->body, FlexDirection::Column, JustifyContent::FlexStart);
    column->set_padding(24);
    column->set_gap(16);
    column->set_as_navigation_container(NavigationType::Vertical);
    p.input = p.context.create_element<TextInput>(column, true);
    p.input->set_width(100, Unit::Percent);
    Container* buttons =
        p.context.create_element<Container>(column, FlexDirection::Row, JustifyContent::FlexEnd);
    buttons->set_gap(16);
    buttons->set_as_navigation_container(NavigationType::Horizontal);
    p.cancel = p.context.create_element<Button>(buttons, "Cancel", ButtonStyle::Tertiary, 48);
    p.ok = p.context.create_element<Button>(buttons, "OK", ButtonStyle::Primary, 48);
    p.ok->set_as_primary_focus();
    p.cancel->add_pressed_callback([] {
        PathPrompt& state = prompt();
        state.on_ok = nullptr;
        state.modal->close();
    });
    p.ok->add_pressed_callback([] {
        PathPrompt& state = prompt();
        // The action is moved out before anything else runs, so an action that opens the prompt
        // again can store a new one without it being cleared here.
        auto action = std::move(state.on_ok);
        state.on_ok = nullptr;
        std::vector<std::filesystem::path> paths = split_paths(state.input->get_text());
        state.modal->close();
        // Text with no path in it, such as " ; ", closes the prompt without calling the action.
        if (action && !paths.empty()) {
            // The modal's context is released while the action runs, so the action may open
            // contexts of its own.
            ScopedContextRelease release;
            action(std::move(paths));
        }
    });
    p.modal->add_menu_action(
        MenuAction::Back, [] { prompt().modal->close(); }, "Cancel");
    p.context.close();
}

} // namespace

void open_path_prompt(const std::string& title,
                      std::function<void(std::vector<std::filesystem::path>)> on_ok) {
    ScopedContextRelease release;
    PathPrompt& p = prompt();
    // A context that has gone takes its widgets with it, so the old pointers are dropped and the
    // modal is built afresh.
    if (p.modal == nullptr || !context_exists(p.context)) {
        p = PathPrompt{};
        build();
    }
    p.on_ok = std::move(on_ok);
    p.context.open();
    p.title->set_text(title);
    p.input->set_text("");
    p.modal->open();
    p.input->focus();
    p.context.close();
}

Modal* get_path_prompt() {
    return context_exists(prompt().context) ? prompt().modal : nullptr;
}

TextInput* get_path_prompt_input() {
    return prompt().input;
}

Button* get_path_prompt_ok() {
    return prompt().ok;
}

Button* get_path_prompt_cancel() {
    return prompt().cancel;
}

} // namespace recompui
