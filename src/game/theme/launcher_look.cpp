#include "game/theme/launcher_look.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "menus/launcher.h"
#include "ui/core/ui_context.h"

namespace launcher_look {

using recompui::Unit;

namespace {

enum SpriteIndex { Pomki, Skerrow, Color, Shine, Hole, Logo, Cloud1, Cloud2, Cloud3, Cloud4, SpriteCount };

// What a frame reads first comes first, in one cache line; each sprite's own line follows.
struct Intro {
    std::function<int64_t()> clock;
    int64_t previous_ns = 0;
    recompui::Element* layer = nullptr;
    IntroState state;
    bool has_previous = false;
    bool skip_triggered = false;
    std::array<LauncherSprite, SpriteCount> sprites;
};

Intro& intro() {
    static Intro state;
    return state;
}

std::atomic<bool> skip_request{false};

int64_t now_ns() {
    if (intro().clock) {
        return intro().clock();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float smootherstep(float u) {
    return ((6 * u - 15) * u + 10) * u * u * u;
}

// A sprite's pose as its engine element's transform: moved from the area's centre, scaled, then turned.
void set_pose(Rml::Element* base, const std::array<float, 5>& pose) {
    if (base)
        base->SetTransform(
            {Rml::Transforms::Translate2D{{pose[0], Rml::Property::DP}, {pose[1], Rml::Property::DP}},
             Rml::Transforms::Scale2D{pose[2], pose[3]},
             Rml::Transforms::Rotate2D{{pose[4], Rml::Property::DEG}}});
}

LauncherSprite make_sprite(recompui::Element* parent, const char* file, float width, float height) {
    LauncherSprite sprite;
    sprite.element = recompui::get_current_context().create_element<recompui::Svg>(parent, file);
    sprite.base = sprite.element->get_base();
    // The transform before the properties of its place: every frame of the intro looks it up among the
    // element's own, in the order they were set.
    set_pose(sprite.base, {0, 0, 1, 1, 0});
    // Centred on its area by layout: the tracks' offsets from the centre are the whole transform, so a
    // frame needs no size of the area.
    sprite.element->set_position(recompui::Position::Absolute);
    sprite.element->set_left(50, Unit::Percent);
    sprite.element->set_top(50, Unit::Percent);
    sprite.element->set_margin_left(-width / 2);
    sprite.element->set_margin_top(-height / 2);
    sprite.element->set_width(width);
    sprite.element->set_height(height);
    sprite.width = width;
    sprite.height = height;
    return sprite;
}

void fill_tracks(std::array<LauncherSprite, SpriteCount>& s) {
    auto smooth = [](TrackState& t, int32_t loop = -1) {
        t.smooth = 1;
        t.loop_key_index = loop;
    };
    s[Pomki].position_track = {{0, -1200, 0}, {1, -220, 0}, {2, -220, -5}, {5, -220, 5}, {8, -220, -5}};
    smooth(s[Pomki].position_state, 2);
    s[Pomki].scale_track = {{0, 0, 0}, {0.1f, 1, 1}};
    s[Pomki].rotation_track = {{0, -20}, {1, 0}};
    smooth(s[Pomki].rotation_state);

    s[Skerrow].position_track = {{0, 1200, 0}, {1, 220, 0}, {3.5f, 220, -5}, {6.5f, 220, 5}, {9.5f, 220, -5}};
    smooth(s[Skerrow].position_state, 2);
    s[Skerrow].scale_track = {{0, 0, 0}, {0.1f, 1, 1}};
    s[Skerrow].rotation_track = {{0, 20}, {1, 0}};
    smooth(s[Skerrow].rotation_state);

    for (SpriteIndex i : {Color, Hole}) {
        s[i].position_track = {{0, 0, 0}, {3, 0, -5}, {6, 0, 5}, {9, 0, -5}};
        smooth(s[i].position_state, 1);
        s[i].scale_track = {{0, 0, 0}, {0, 0, 0}, {0.75f, 1, 1}};
        smooth(s[i].scale_state);
        s[i].rotation_track = {{0, -45}, {0, -45}, {0.75f, 0}};
        smooth(s[i].rotation_state);
    }

    s[Shine].position_track = {{0, 700, 0}, {2.6f, 700, 0}, {3.4f, -700, 0}};
    smooth(s[Shine].position_state);
    s[Shine].scale_track = {{0, 0, 0}, {2.6f, 0, 0}, {2.6f, 1, 1}, {3.4f, 1, 1}, {3.4f, 0, 0}};

    s[Logo].position_track = {{0, 0, -900}, {1, 0, -900}, {2, 0, -365}};
    smooth(s[Logo].position_state);

    struct CloudKeys {
        SpriteIndex sprite;
        float x, y0, y1, period, pop;
    } clouds[] = {{Cloud1, 600, -445, -455, 3, 2},
                  {Cloud2, -720, 355, 365, 5, 2.2f},
                  {Cloud3, -600, -295, -305, 2, 2.4f},
                  {Cloud4, 670, 395, 405, 4, 2.6f}};
    for (const CloudKeys& c : clouds) {
        s[c.sprite].position_track = {{0, c.x, c.y0}, {c.period, c.x, c.y1}, {2 * c.period, c.x, c.y0}};
        smooth(s[c.sprite].position_state, 0);
        s[c.sprite].scale_track = {{0, 0, 0}, {c.pop, 0, 0}, {c.pop + 0.3f, 1, 1}};
    }
}

void for_each_row(recompui::LauncherMenu* launcher, const std::function<void(recompui::GameOption*)>& f) {
    if (launcher->game_options_menu == nullptr) {
        return;
    }
    for (recompui::GameOption* row : launcher->game_options_menu->get_options()) {
        f(row);
    }
}

} // namespace

// Step the key index forward (wrapping a looping track at most once); `time_of(i)` is key i's time.
template <typename TimeOf>
static uint32_t advance(size_t n, TimeOf time_of, TrackState& state, float dt, bool may_wrap) {
    state.time += dt;
    while (true) {
        if (state.key_index >= n - 1) {
            if (may_wrap && state.loop_key_index >= 0) {
                state.time = state.time - time_of(n - 1) + time_of(size_t(state.loop_key_index));
                state.key_index = uint8_t(state.loop_key_index);
            }
            break;
        }
        if (state.time >= time_of(state.key_index + 1)) {
            ++state.key_index;
            continue;
        }
        break;
    }
    return state.key_index;
}

// How far the track's time is between key i and the next, eased when the track is smooth.
template <typename Key>
static float key_progress(std::span<const Key> track, const TrackState& state, uint32_t i) {
    float u = (state.time - track[i].time) / (track[i + 1].time - track[i].time);
    return state.smooth == 1 ? smootherstep(u) : u;
}

void evaluate_track(std::span<const Key2> track, TrackState& state, float dt, float& a, float& b) {
    if (track.empty()) {
        return;
    }
    uint32_t i = advance(
        track.size(), [&](size_t k) { return track[k].time; }, state, dt, true);
    if (i < track.size() - 1) {
        float u = key_progress(track, state, i);
        a = track[i].a + (track[i + 1].a - track[i].a) * u;
        b = track[i].b + (track[i + 1].b - track[i].b) * u;
    } else {
        a = track[i].a;
        b = track[i].b;
    }
}

float evaluate_rotation(std::span<const Key1> track, TrackState& state, float dt) {
    if (track.empty()) {
        return 0;
    }
    uint32_t i = advance(
        track.size(), [&](size_t k) { return track[k].time; }, state, dt, false);
    if (i < track.size() - 1) {
        return track[i].value + (track[i + 1].value - track[i].value) * key_progress(track, state, i);
    }
    return track[i].value;
}

// Whether a track gives its last key from now on.
static bool ended(size_t n, const TrackState& state, bool may_wrap) {
    return n == 0 || (state.key_index >= n - 1 && !(may_wrap && state.loop_key_index >= 0));
}

void update_launcher_sprite(LauncherSprite& sprite, float dt) {
    // A sprite whose tracks all ended and whose last pose is written keeps it: nothing to work out.
    if (sprite.at_rest)
        return;
    // A track that ended gives its last value from now on, which the pose holds once written (an empty
    // track ends at once, with the pose's own start: no move, scale 1, no turn).
    float x = sprite.pose[0], y = sprite.pose[1], sx = sprite.pose[2], sy = sprite.pose[3];
    float angle = sprite.pose[4];
    if (!sprite.position_ended)
        evaluate_track(sprite.position_track, sprite.position_state, dt, x, y);
    if (!sprite.scale_ended)
        evaluate_track(sprite.scale_track, sprite.scale_state, dt, sx, sy);
    if (!sprite.rotation_ended)
        angle = evaluate_rotation(sprite.rotation_track, sprite.rotation_state, dt);
    // (An element's engine part comes with it: the test reads the element only when there is none.)
    if (sprite.base == nullptr && sprite.element == nullptr) {
        return;
    }
    sprite.position_ended =
        sprite.position_ended || ended(sprite.position_track.size(), sprite.position_state, true);
    sprite.scale_ended = sprite.scale_ended || ended(sprite.scale_track.size(), sprite.scale_state, true);
    sprite.rotation_ended =
        sprite.rotation_ended || ended(sprite.rotation_track.size(), sprite.rotation_state, false);
    sprite.at_rest = sprite.position_ended && sprite.scale_ended && sprite.rotation_ended;
    // A sprite at rest (ended tracks) keeps its style, so its document is not restyled.
    const std::array<float, 5> pose{x, y, sx, sy, angle};
    if (sprite.posed && pose == sprite.pose) {
        return;
    }
    sprite.pose = pose;
    sprite.posed = true;
    // One transform for the three parts, set on the engine's element: it changes that element's
    // transform where it is, and the next update takes in nothing else.
    set_pose(sprite.base, pose);
}

int skip_intro_event_watch(void*, SDL_Event* event) {
    Intro& state = intro();
    if (state.skip_triggered) {
        return 1;
    }
    bool trigger = false;
    switch (event->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_MOUSEBUTTONDOWN:
        trigger = true;
        break;
    case SDL_KEYDOWN: {
        SDL_Scancode code = event->key.keysym.scancode;
        if (code == SDL_SCANCODE_SPACE || code == SDL_SCANCODE_ESCAPE) {
            trigger = true;
        } else if (code == SDL_SCANCODE_RETURN) {
            trigger = (event->key.keysym.mod & (KMOD_LALT | KMOD_RALT)) == 0;
        }
        break;
    }
    default:
        break;
    }
    if (!trigger) {
        return 1;
    }
    state.skip_triggered = true;
    skip_request.exchange(true);
    return 0;
}

const IntroState& intro_state() {
    return intro().state;
}

const std::array<LauncherSprite, 10>& sprites() {
    return intro().sprites;
}

recompui::Element* animation_layer() {
    return intro().layer;
}

void set_clock(std::function<int64_t()> now) {
    intro().clock = std::move(now);
}

void reset() {
    if (intro().state.watch_registered) {
        SDL_DelEventWatch(skip_intro_event_watch, nullptr);
    }
    std::function<int64_t()> clock = std::move(intro().clock);
    intro() = Intro{};
    intro().clock = std::move(clock);
    skip_request = false;
}

} // namespace launcher_look

using namespace launcher_look;

void customize_launcher_screen(recompui::LauncherMenu* launcher) {
    Intro& state = intro();
    recompui::ContextId ctx = recompui::get_current_context();
    recompui::Element* background = launcher->background_container;
    background->set_background_color(recompui::Color{0x1F, 0x63, 0xC2, 255});
    state.layer = ctx.create_element<recompui::Element>(background, 0u, "div", false);
    state.layer->set_position(recompui::Position::Absolute);
    state.layer->set_width(100, Unit::Percent);
    state.layer->set_height(100, Unit::Percent);
    state.layer->set_top(0);

    for_each_row(launcher, [](recompui::GameOption* row) {
        row->set_font_family("Suplexmentary Comic NC");
        row->set_enabled(false);
        row->set_opacity(0);
        row->set_padding(24);
        row->get_label()->set_font_size(56);
        row->get_label()->set_letter_spacing(4);
    });

    auto& s = state.sprites;
    s[Color] = make_sprite(state.layer, "BrimoColor.svg", 1054, 1044);
    s[Shine] = make_sprite(state.layer, "BrimoShine.svg", 219, 1080);
    s[Hole] = make_sprite(state.layer, "BrimoHole.svg", 2180, 2160);
    s[Pomki] = make_sprite(state.layer, "Pomki.svg", 649, 622);
    s[Skerrow] = make_sprite(state.layer, "Skerrow.svg", 626, 774);
    s[Cloud1] = make_sprite(background, "Cloud1.svg", 461, 154);
    s[Cloud2] = make_sprite(background, "Cloud2.svg", 461, 167);
    s[Cloud3] = make_sprite(background, "Cloud3.svg", 295, 167);
    s[Cloud4] = make_sprite(background, "Cloud1.svg", 461, 154);
    s[Logo] = make_sprite(background, "VeltoLogo.svg", 773.8f, 259.7f);
    fill_tracks(s);

    SDL_AddEventWatch(skip_intro_event_watch, nullptr);
    state.state.watch_registered = true;
}

void animate_launcher_screen(recompui::LauncherMenu* launcher) {
    Intro& state = intro();
    int64_t now = now_ns();
    float dt = 0;
    if (state.has_previous) {
        dt = float((now - state.previous_ns) / 1000000) / 1000.0f;
    }
    // Read before it is cleared: most frames find no request and leave the flag's line as it is.
    if (skip_request.load(std::memory_order_relaxed) && skip_request.exchange(false)) {
        dt = std::max(0.0f, 10.0f - state.state.elapsed);
    }
    state.state.elapsed += dt;
    state.previous_ns = now;
    state.has_previous = true;

    for (LauncherSprite& sprite : state.sprites) {
        update_launcher_sprite(sprite, dt);
    }

    float p = std::clamp((state.state.elapsed - 1.25f) / 0.75f, 0.0f, 1.0f);
    if (p != state.state.last_progress) {
        float u = smootherstep(p);
        if (state.layer != nullptr) {
            state.layer->set_translate_2D(-288 * u, 0, Unit::Dp);
            state.layer->set_top(96 * u);
            state.layer->set_scale_2D(1 - 0.334f * u, 1 - 0.334f * u);
        }
        for_each_row(launcher, [u](recompui::GameOption* row) { row->set_opacity(u); });
        if (launcher->game_options_menu != nullptr) {
            launcher->game_options_menu->set_right(96 + 24 * u);
        }
        state.state.last_progress = p;
    }

    if (!state.state.finished && state.state.elapsed >= 2) {
        if (state.state.watch_registered) {
            SDL_DelEventWatch(skip_intro_event_watch, nullptr);
            state.state.watch_registered = false;
        }
        for_each_row(launcher, [](recompui::GameOption* row) {
            row->set_enabled(true);
            row->set_opacity(1);
        });
        state.state.finished = true;
    }
}
