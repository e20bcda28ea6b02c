/*
 * Keeps one selection menu per player and turns controller polls into cursor moves, picks and
 * cancels. update_player supplies availability and the current form, handle_input steers and tells
 * whether the poll is swallowed, and take_selection hands a pick over once. A request from
 * request_open waits in the record until update_player finds the player available. Methods that
 * can alter what snapshot copies also raise a change counter under the lock, so a reader can skip
 * unchanged snapshots.
 */
#include "game/dev_mode/character_menu.h"

#include <cmath>

namespace velto_dev_cheats {

namespace {

// Counts a change when the locked step ends (before the lock is let go).
struct CountChange {
    // Declare it after the lock_guard: locals die in reverse order, so the count then rises before
    // the unlock, on early returns too.
    explicit CountChange(std::atomic<uint64_t>& counter) : counter(counter) {}
    ~CountChange() { counter.fetch_add(1, std::memory_order_release); }
    CountChange(const CountChange&) = delete;
    CountChange& operator=(const CountChange&) = delete;
    std::atomic<uint64_t>& counter;
};

constexpr uint16_t kButtonA = 0x8000;
constexpr uint16_t kButtonB = 0x4000;
constexpr uint16_t kDpadUp = 0x0800;
constexpr uint16_t kDpadDown = 0x0400;
constexpr uint16_t kNeutralMask = 0xCF00; // A, B and the D-pad
constexpr double kFirstRepeat = 0.45;
constexpr double kRepeat = 0.12;
// A stick value between 0.25 and 0.6 counts neither as released nor as a push.
constexpr float kCentred = 0.25f;
constexpr float kDeflected = 0.6f;

bool valid(int player) {
    return player == 0 || player == 1;
}

bool centred(float x, float y) {
    return std::fabs(x) < kCentred && std::fabs(y) < kCentred;
}

// Also drops an untaken pick and a waiting open request; the cursor stays.
void close_menu(PlayerMenu& menu) {
    menu.open = 0;
    menu.selection_pending = 0;
    menu.open_requested = 0;
    menu.release_wait = 0;
}

} // namespace

const std::array<CharacterForm, kCharacterFormCount> character_forms = {{
    {1, "Pomki & Skerrow", false},
    {1, "Pomki & Dragon Skerrow", true},
    {10, "Pomki", false},
    {11, "Skerrow", false},
    {11, "Dragon Skerrow", true},
    {13, "Zevaz", false},
    {2, "Snowball", false},
    {6, "Bee", false},
    {7, "Washing machine", false},
    {8, "Stony", false},
    {9, "Dozeruzi Blaster", false},
    {12, "Submarine", false},
    {14, "Golden Goliath", false},
    {15, "Detonator", false},
    {16, "Van", false},
    {18, "Small T. rex", false},
    {19, "Large T. rex", false},
}};

// The dragon flag matters just for 1 and 11, which have two rows: (11, true) gives row 4, while
// (2, true) still gives row 6.
std::optional<int> character_form_row(uint8_t transformation, bool dragon) {
    const bool has_dragon_row = transformation == 1 || transformation == 11;
    for (int row = 0; row < kCharacterFormCount; row++) {
        const CharacterForm& form = character_forms[row];
        if (form.transformation == transformation && (!has_dragon_row || form.dragon == dragon)) {
            return row;
        }
    }
    return std::nullopt;
}

// Mid-list, the cursor sits on the fourth visible row: cursor 9 starts the view at 6. From 14 on
// the start stays at 17 - 7 = 10, so row 16 is the last one shown.
int first_visible_row(int cursor) {
    if (cursor < 4) {
        return 0;
    }
    return cursor < 14 ? cursor - 3 : kCharacterFormCount - kMenuVisibleRows;
}

void CharacterMenuState::update_player(int player, bool available, const float viewport[4],
                                       uint8_t transformation, bool dragon) {
    if (!valid(player)) {
        return;
    }
    std::lock_guard lock(mutex_);
    const CountChange counted(changes_);
    PlayerMenu& menu = players_[player];
    menu.available = available;
    for (int i = 0; i < 4; i++) {
        menu.viewport[i] = viewport[i];
    }
    if (!available) {
        close_menu(menu);
    }
    // A closed menu follows the player's current form, while an open one keeps the cursor the user
    // moved. A form without a row changes nothing.
    if (!(available && menu.open)) {
        if (const std::optional<int> row = character_form_row(transformation, dragon)) {
            menu.cursor = *row;
        }
    }
    // Comes after the cursor step, so a requested menu opens on the current form.
    if (available && menu.open_requested) {
        menu.open = 1;
        menu.open_requested = 0;
    }
}

bool CharacterMenuState::handle_input(int player, bool enabled, bool modifier, uint16_t buttons, float x,
                                      float y, double now, uint16_t open_mask) {
    if (!valid(player)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    const CountChange counted(changes_);
    PlayerMenu& menu = players_[player];
    const uint16_t previous = menu.previous_buttons;
    // Stored ahead of the early returns, so a button held through a disabled or waiting spell is
    // not a new press afterwards.
    menu.previous_buttons = buttons;
    if (!enabled || !menu.available) {
        close_menu(menu);
        return false;
    }
    // Input passes through to the game during this wait, and the poll that ends it does not yet
    // open the menu.
    if (menu.neutral_wait) {
        if (centred(x, y) && (buttons & kNeutralMask) == 0 && !modifier) {
            menu.neutral_wait = 0;
        }
        return false;
    }
    // Swallows the press that closed the menu until all buttons are up and the stick is centred,
    // including the poll that sees the release.
    if (menu.release_wait) {
        if (buttons != 0) {
            return true;
        }
        if (centred(x, y)) {
            menu.release_wait = 0;
        }
        return true;
    }
    const uint16_t pressed = static_cast<uint16_t>(buttons & ~previous);
    if (!menu.open) {
        if (modifier && (pressed & open_mask) != 0) {
            menu.open = 1;
            // The direction that opened the menu counts as already held, so it does not move the
            // cursor until 0.45 seconds have passed.
            menu.held_direction =
                (buttons & kDpadUp) != 0 ? kDpadUp : static_cast<uint16_t>(buttons & kDpadDown);
            menu.next_repeat = now + kFirstRepeat;
            return true;
        }
        return false;
    }
    if (pressed & kButtonB) {
        menu.open = 0;
        menu.release_wait = 1;
        return true;
    }
    if (pressed & kButtonA) {
        menu.selection = menu.cursor;
        menu.selection_pending = 1;
        menu.open = 0;
        menu.release_wait = 1;
        return true;
    }
    uint16_t direction = 0;
    if (y > kDeflected || (buttons & kDpadUp) != 0) {
        direction = kDpadUp;
    } else if ((buttons & kDpadDown) != 0 || y < -kDeflected) {
        direction = kDpadDown;
    } else {
        menu.held_direction = 0;
        return true;
    }
    // A new direction moves at once and then waits 0.45 seconds; holding it repeats every 0.12. A
    // push at 10.00 moves at 10.00, 10.45 and 10.57 if polls fall on those times.
    double wait = kFirstRepeat;
    if (direction == menu.held_direction) {
        if (now < menu.next_repeat) {
            return true;
        }
        wait = kRepeat;
    }
    // Wraps at both ends: up from 0 gives (0 + 17 - 1) % 17 = 16, and down from 16 gives 0. Adding
    // the count first avoids a negative remainder.
    menu.cursor = direction == kDpadUp ? (menu.cursor + kCharacterFormCount - 1) % kCharacterFormCount
                                       : (menu.cursor + 1) % kCharacterFormCount;
    menu.next_repeat = now + wait;
    menu.held_direction = direction;
    return true;
}

std::optional<int> CharacterMenuState::take_selection(int player) {
    if (!valid(player)) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    PlayerMenu& menu = players_[player];
    if (!menu.selection_pending) {
        return std::nullopt;
    }
    menu.selection_pending = 0;
    return menu.selection;
}

// No change is counted, since neither field is part of a snapshot. The release wait keeps buttons
// already held from steering the menu once it opens.
void CharacterMenuState::request_open(int player) {
    if (!valid(player)) {
        return;
    }
    std::lock_guard lock(mutex_);
    players_[player].open_requested = 1;
    players_[player].release_wait = 1;
}

std::array<PlayerView, 2> CharacterMenuState::snapshot() {
    std::lock_guard lock(mutex_);
    std::array<PlayerView, 2> views;
    for (int p = 0; p < 2; p++) {
        views[p].available = players_[p].available;
        views[p].open = players_[p].open;
        views[p].cursor = players_[p].cursor;
        for (int i = 0; i < 4; i++) {
            views[p].viewport[i] = players_[p].viewport[i];
        }
    }
    return views;
}

void CharacterMenuState::reset(bool wait_for_neutral) {
    std::lock_guard lock(mutex_);
    const CountChange counted(changes_);
    for (PlayerMenu& menu : players_) {
        menu = PlayerMenu{};
        menu.neutral_wait = wait_for_neutral;
    }
}

void CharacterMenuState::reset_player(int player) {
    if (!valid(player)) {
        return;
    }
    std::lock_guard lock(mutex_);
    const CountChange counted(changes_);
    PlayerMenu& menu = players_[player];
    const int32_t selection = menu.selection;
    menu = PlayerMenu{};
    menu.selection = selection;
    // The reset also forgot the previous buttons, so without this wait a held button would look
    // newly pressed.
    menu.neutral_wait = 1;
}

CharacterMenuState& character_menu_state() {
    static CharacterMenuState state;
    return state;
}

} // namespace velto_dev_cheats
