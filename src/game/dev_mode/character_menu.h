// The in-game character selection menu's state, one record per player: opened with the modifier plus
// the menu's D-pad direction (or from the Dev Mode tab), steered with the D-pad or the stick, A picks
// a form and B cancels. While a menu is open, and until the controller is released after it closes,
// that player's input is swallowed.
//
// Threads: the input callback and the player-form hook (game thread) feed it; the overlay and the Dev
// Mode tab (menus' thread) read snapshots and request opening. All meet under one mutex, held for one
// method at a time. Lock order: the co-op lock before this mutex. Player indices other than 0 and 1
// are ignored everywhere.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace velto_dev_cheats {

struct CharacterForm {
    uint8_t transformation;
    const char* label;
    bool dragon;
};
inline constexpr int kCharacterFormCount = 17;
extern const std::array<CharacterForm, kCharacterFormCount> character_forms;
// The row of a transformation (for 1 and 11 the row with that dragon flag); empty without a row.
std::optional<int> character_form_row(uint8_t transformation, bool dragon);

inline constexpr int kMenuVisibleRows = 7;
// The first form shown in the menu's seven rows for a cursor.
int first_visible_row(int cursor);

struct PlayerView {
    uint8_t available = 0;
    uint8_t open = 0;
    int32_t cursor = 0;
    float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

struct PlayerMenu {
    uint8_t available = 0;
    uint8_t open = 0;
    int32_t cursor = 0;
    float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    uint16_t previous_buttons = 0;
    uint8_t release_wait = 0;
    uint8_t neutral_wait = 0;
    uint8_t open_requested = 0;
    double next_repeat = 0.0;
    uint16_t held_direction = 0;
    int32_t selection = 0;
    uint8_t selection_pending = 0;
};

class CharacterMenuState {
public:
    void update_player(int player, bool available, const float viewport[4], uint8_t transformation,
                       bool dragon);
    bool handle_input(int player, bool enabled, bool modifier, uint16_t buttons, float stick_x, float stick_y,
                      double now_seconds, uint16_t open_mask);
    std::optional<int> take_selection(int player);
    void request_open(int player);
    std::array<PlayerView, 2> snapshot();
    // Counts the calls that may change what a snapshot shows; unchanged means the last snapshot holds.
    uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
    void reset(bool wait_for_neutral);
    void reset_player(int player);

private:
    std::mutex mutex_;
    std::atomic<uint64_t> changes_{0};
    PlayerMenu players_[2];
};

CharacterMenuState& character_menu_state();

} // namespace velto_dev_cheats
