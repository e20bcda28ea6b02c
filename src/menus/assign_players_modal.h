// The dialog in which the players of a multiplayer game receive their devices. While the input
// mapping's player assignment runs, each controller button press gives that controller to the next
// player without a device and a key press gives it the keyboard; the modal shows a compact card per
// player and, in its footer, "Keep players" / "Reassign" outside an assignment and "Retry" / "Confirm"
// during one.
//
// The modal lives in a context of its own, created once when the menus start. Opening happens on the
// menus' thread. Closing is asked for by the input mapping's event thread while it holds its player
// lock: the close only raises a request that the modal's next update (menus' thread, its context
// open) carries out, so that thread never waits for the modal's context.
#pragma once

#include <atomic>
#include <vector>

#include "menus/player_card.h"

namespace recompui {

class AssignPlayersModal : public Element {
public:
    AssignPlayersModal(ResourceId id, Element* parent);
    ~AssignPlayersModal() override;
    std::string_view get_type_name() const override { return "AssignPlayersModal"; }
    void process_event(const Event& e) override;

    void update_buttons();
    void hold_focus(bool hold);
    void create_player_cards();
    void retry();

    bool is_open() const { return open; }
    void set_open(bool on) { open = on; }
    Element* get_body() const { return body; }
    Element* get_focus_holder() const { return focus_holder; }
    const std::vector<PlayerCard*>& get_cards() const { return cards; }
    Button* get_keep_button() const { return keep_button; }
    Button* get_retry_button() const { return retry_button; }
    Button* get_confirm_button() const { return confirm_button; }

private:
    bool open = false;
    Element* body = nullptr;
    Element* focus_holder = nullptr;
    std::vector<PlayerCard*> cards;
    Button* keep_button = nullptr;
    Button* retry_button = nullptr;
    Button* confirm_button = nullptr;
};

// Menus' thread, once at start-up: the modal's context and the modal in it, hidden.
void init_assign_players_modal();
// Menus' thread: shows the modal with fresh cards and buttons. Nothing before init.
void open_assign_players_modal();
// Any thread, any locks held: the modal hides at its next update.
void close_assign_players_modal();

ContextId get_assign_players_modal_context();
AssignPlayersModal* get_assign_players_modal();
// Forgets the modal and its context (the tests' menus end between tests).
void reset_assign_players_modal_for_tests();

} // namespace recompui
