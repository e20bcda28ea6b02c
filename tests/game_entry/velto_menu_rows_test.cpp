// Every row of the long settings pages reaches the screen on the real `velto` (Xvfb, lavapipe), driven
// as a keyboard player drives it and as a controller player does (a virtual pad velto plays from a FIFO,
// VELTO_TEST_PAD, through SDL's controller events as a real pad): Down walks General, Graphics and
// Controls from their first row to their last, and each row's name must be drawn inside the page's list,
// where velto says it laid it out (VELTO_UI_FOCUS_LOG). "Drawn" is judged against the name itself: the
// engine's own text path renders the name in the row's font here, and the window capture at that place
// must match that picture, so a row of boxes, a blank or another row's name fails where mere ink would
// pass. Then, for the keyboard player, the wheel over the list scrolled back to its top brings the last
// row into view again.
#include "game_entry/velto_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "support/screenshot.h"
#include "ui/engine/headless_render_interface.h"
#include "ui/engine/interfaces.h"
#include "ui/engine/markup.h"
#include "ui/engine/rml.h"

using namespace velto_e2e;

namespace {

// What velto said of the focused row: its name's first line, the baseline's left end, the font, and
// the list's visible box, in window pixels.
struct FocusedRow {
    std::string name;
    float x = 0, baseline = 0, width = 0;
    float font_size = 0, letter_spacing = 0;
    int weight = 400;
    float view_x = 0, view_y = 0, view_width = 0, view_height = 0;
};

std::vector<std::string> focus_lines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = log.find("[ui] focus "); at != std::string::npos; at = log.find("[ui] focus ", at + 1)) {
        lines.push_back(log.substr(at, log.find('\n', at) - at));
    }
    return lines;
}

std::optional<FocusedRow> parse_row(const std::string& line) {
    const std::string prefix = "[ui] focus row \"";
    if (line.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    const size_t close = line.rfind("\" at ");
    if (close == std::string::npos) {
        return std::nullopt;
    }
    FocusedRow row;
    row.name = line.substr(prefix.size(), close - prefix.size());
    if (std::sscanf(line.c_str() + close, "\" at %f %f width %f font %f %d %f view %f %f %f %f", &row.x,
                    &row.baseline, &row.width, &row.font_size, &row.weight, &row.letter_spacing, &row.view_x,
                    &row.view_y, &row.view_width, &row.view_height) != 10) {
        return std::nullopt;
    }
    return row;
}

// A name drawn by the engine's own text path in white on black: its coverage, and where its baseline
// starts in the picture.
struct TextStamp {
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;
    float origin_x = 0, origin_y = 0;
    int ink_left = 0, ink_top = 0, ink_right = -1, ink_bottom = -1; // the covered pixels' box
};

class TextStamper {
public:
    TextStamper() {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&raster);
        Rml::Initialise();
        const std::filesystem::path own = kBin + "assets/InterVariable.ttf";
        const std::string font = std::filesystem::exists(own)
                                     ? own.string()
                                     : std::string("/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf");
        loaded = Rml::LoadFontFace(font, false, 0, "Inter Variable");
        context = Rml::CreateContext("stamps", {kWidth, kHeight});
    }
    ~TextStamper() {
        Rml::Shutdown();
        Rml::SetRenderInterface(nullptr);
        Rml::SetSystemInterface(nullptr);
    }

    TextStamp stamp(const FocusedRow& row) {
        std::lock_guard lock(Rml::GetDocumentLock());
        char style[256];
        std::snprintf(style, sizeof style,
                      "position: absolute; left: 16px; top: 8px; font-family: Inter Variable; font-size: "
                      "%.2fpx; font-weight: %d; letter-spacing: %.2fpx; color: #ffffff; white-space: nowrap;",
                      row.font_size, row.weight, row.letter_spacing);
        Rml::ElementDocument* document =
            context->LoadDocumentFromMemory("<body style='margin: 0px;'><div style='" + std::string(style) +
                                            "'>" + Rml::Markup::Escape(row.name) + "</div></body>");
        document->Show();
        context->Update();
        raster.Clear({0, 0, 0, 255});
        context->Render();
        TextStamp s;
        s.width = kWidth;
        s.height = kHeight;
        // The name's text node, wherever the document put the markup's elements.
        std::function<Rml::ElementText*(Rml::Element*)> find = [&](Rml::Element* e) -> Rml::ElementText* {
            for (int i = 0; i < e->GetNumChildren(); ++i) {
                Rml::Element* child = e->GetChild(i);
                if (child->IsTextNode())
                    return static_cast<Rml::ElementText*>(child);
                if (Rml::ElementText* found = find(child))
                    return found;
            }
            return nullptr;
        };
        if (Rml::ElementText* text = find(document); text != nullptr && !text->fragments().empty()) {
            const Rml::Vector2f origin = text->GetParentNode()->GetAbsoluteOffset(Rml::BoxArea::Content) +
                                         text->fragments().front().position;
            s.origin_x = origin.x;
            s.origin_y = origin.y;
        }
        s.coverage.resize(size_t(kWidth) * kHeight);
        s.ink_left = kWidth;
        s.ink_top = kHeight;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t c = raster.GetPixel(x, y).red;
                s.coverage[size_t(y) * kWidth + size_t(x)] = c;
                if (c > 64) {
                    s.ink_left = std::min(s.ink_left, x);
                    s.ink_right = std::max(s.ink_right, x);
                    s.ink_top = std::min(s.ink_top, y);
                    s.ink_bottom = std::max(s.ink_bottom, y);
                }
            }
        }
        document->Close();
        context->Update();
        return s;
    }

    bool loaded = false;

private:
    static constexpr int kWidth = 1400, kHeight = 120;
    Rml::SystemInterface system;
    Rml::HeadlessRenderInterface raster{kWidth, kHeight};
    Rml::Context* context = nullptr;
};

float luminance(const velto_test::Rgb& c) {
    return 0.299f * float(c.r) + 0.587f * float(c.g) + 0.114f * float(c.b);
}

// How well the capture, with the stamp's baseline put at (x, baseline) in screen pixels, shows the
// stamped text: the best normalised correlation between the stamp's coverage and the capture's contrast
// with the surrounding background, within `slack` pixels of that place. 1 is the same picture.
float match(const velto_test::Screenshot& shot, const TextStamp& s, int x, int baseline, int slack = 3) {
    if (s.ink_right < s.ink_left) {
        return 0;
    }
    const int left = x + s.ink_left - int(std::lround(s.origin_x));
    const int top = baseline + s.ink_top - int(std::lround(s.origin_y));
    const int w = s.ink_right - s.ink_left + 1, h = s.ink_bottom - s.ink_top + 1;
    float best = -1;
    for (int dy = -slack; dy <= slack; ++dy) {
        for (int dx = -slack; dx <= slack; ++dx) {
            const int x0 = left + dx, y0 = top + dy;
            if (x0 < 2 || y0 < 2 || x0 + w + 2 >= int(shot.width) || y0 + h + 2 >= int(shot.height)) {
                continue;
            }
            // The background: the median of the ring just outside the text's box.
            std::vector<float> ring;
            for (int i = -2; i < w + 2; ++i) {
                ring.push_back(luminance(shot.at(uint32_t(x0 + i), uint32_t(y0 - 2))));
                ring.push_back(luminance(shot.at(uint32_t(x0 + i), uint32_t(y0 + h + 1))));
            }
            std::nth_element(ring.begin(), ring.begin() + ptrdiff_t(ring.size() / 2), ring.end());
            const float background = ring[ring.size() / 2];
            double sa = 0, sc = 0, saa = 0, scc = 0, sac = 0;
            const double n = double(w) * h;
            for (int y = 0; y < h; ++y) {
                for (int i = 0; i < w; ++i) {
                    const double a =
                        s.coverage[size_t(s.ink_top + y) * size_t(s.width) + size_t(s.ink_left + i)];
                    const double c =
                        std::fabs(luminance(shot.at(uint32_t(x0 + i), uint32_t(y0 + y))) - background);
                    sa += a;
                    sc += c;
                    saa += a * a;
                    scc += c * c;
                    sac += a * c;
                }
            }
            const double cov = sac - sa * sc / n;
            const double var = (saa - sa * sa / n) * (scc - sc * sc / n);
            if (var > 0) {
                best = std::max(best, float(cov / std::sqrt(var)));
            }
        }
    }
    return best;
}

constexpr float kDrawn = 0.7f; // the correlation a name drawn there reaches; another text stays below

// How the player walks the menus: the keyboard (xdotool) or the pad alone.
enum class Walker { Keys, Pad };

class VeltoMenuRows : public Velto, public testing::WithParamInterface<Walker> {
protected:
    // The rows' names are found at their places in the window as a desktop shows it.
    static void SetUpTestSuite() { start_display(kDesktopScreen); }

    ~VeltoMenuRows() override {
        if (pad >= 0) {
            ::close(pad);
        }
    }

    static std::string walker_name() { return GetParam() == Walker::Keys ? "keys" : "pad"; }

    // Starts velto on the launcher; with the pad, the FIFO its test pad reads is made first.
    pid_t start_velto() {
        if (GetParam() == Walker::Pad) {
            const std::filesystem::path fifo = folder / "pad";
            EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
            // Open for both ends, so that neither side waits for the other to open it.
            pad = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_GE(pad, 0) << std::strerror(errno);
            environment["VELTO_TEST_PAD"] = fifo.string();
        }
        return start(kBin + "velto", {}, folder / "output.txt");
    }

    // The keyboard's keys the walk uses, or what the menus' default bindings give them on a pad: the
    // D-pad for the arrows, A for Return.
    void press(std::initializer_list<const char*> keys) {
        if (GetParam() == Walker::Keys) {
            for (const char* key : keys) {
                press_keys({key});
            }
            return;
        }
        static const std::map<std::string, std::string> buttons = {
            {"Up", "dpup"}, {"Down", "dpdown"}, {"Left", "dpleft"}, {"Right", "dpright"}, {"Return", "a"}};
        for (const char* key : keys) {
            const std::string line = "press " + buttons.at(key) + "\n";
            ASSERT_NO_FATAL_FAILURE(press_and_settle("pad " + buttons.at(key), [&] {
                ASSERT_EQ(::write(pad, line.data(), line.size()), ssize_t(line.size()))
                    << std::strerror(errno);
            }));
        }
    }

    // From the launcher to the settings (open_settings); the pad has no Space, so a first Right skips
    // the launcher's intro if it still runs, and does nothing else after it.
    void to_the_settings() {
        if (GetParam() == Walker::Keys) {
            open_settings();
            return;
        }
        eventually([&] { return log().find("[velto] test pad plugged in") != std::string::npos; }, 60);
        ASSERT_NE(log().find("Controller added"), std::string::npos) << "the test pad never reached velto";
        press({"Right", "Right", "Down", "Down", "Return"});
    }

    struct Walked {
        std::vector<FocusedRow> rows;
        std::vector<TextStamp> stamps;
    };

    std::string log() { return read_output(folder / "output.txt"); }

    // Where velto said the focus went after a key, once the key settled (press): the new line, or empty
    // when the key moved nothing. The focus line comes in the frame that moved it, before the menus stand
    // still.
    std::string next_focus_line(size_t seen) {
        const std::vector<std::string> lines = focus_lines(log());
        return lines.size() > seen ? lines.back() : "";
    }

    // The capture once the row's name shows at its place (a deadline for frames still on their way).
    bool shown(const FocusedRow& row, const TextStamp& stamp, velto_test::Screenshot& shot) {
        return velto_test::waitForScreenshot(
            display->name(),
            [&](const velto_test::Screenshot& s) {
                return match(s, stamp, window.x + int(std::lround(row.x)),
                             window.y + int(std::lround(row.baseline))) >= kDrawn;
            },
            30, shot);
    }

    // Down from the tab bar to the page's last row; each row's name checked inside the list and drawn.
    Walked walk_page(const std::string& page) {
        Walked walked;
        for (int step = 0; step < 80; ++step) {
            const size_t seen = focus_lines(log()).size();
            press({"Down"});
            const std::string line = next_focus_line(seen);
            if (line.empty()) {
                break; // Down moved nothing more
            }
            const std::optional<FocusedRow> row = parse_row(line);
            if (!row) {
                if (!walked.rows.empty()) {
                    break; // past the list, to the page's buttons
                }
                continue;
            }
            if (std::any_of(walked.rows.begin(), walked.rows.end(),
                            [&](const FocusedRow& r) { return r.name == row->name; })) {
                break; // round to a row already seen
            }
            const TextStamp stamp = stamper.stamp(*row);
            SCOPED_TRACE(page + ": \"" + row->name + "\"");
            velto_test::Screenshot shot;
            const bool drawn = shown(*row, stamp, shot);
            const float score = match(shot, stamp, window.x + int(std::lround(row->x)),
                                      window.y + int(std::lround(row->baseline)));
            if (!drawn) {
                velto_test::saveScreenshot(shot,
                                           (std::filesystem::path(VELTO_BINARY_DIR) /
                                            ("menu-rows-" + walker_name() + "-" + page + "-missing.ppm"))
                                               .string());
            }
            EXPECT_TRUE(drawn) << "the name is not drawn where velto laid it out (best match " << score
                               << ")";
            // The name's ink lies inside the list's visible box.
            const float top = row->baseline + float(stamp.ink_top) - stamp.origin_y;
            const float bottom = row->baseline + float(stamp.ink_bottom) - stamp.origin_y;
            EXPECT_GE(top, row->view_y) << line;
            EXPECT_LE(bottom, row->view_y + row->view_height) << line;
            EXPECT_GE(row->x, row->view_x) << line;
            EXPECT_LE(row->x + row->width, row->view_x + row->view_width + 1) << line;
            walked.rows.push_back(*row);
            walked.stamps.push_back(stamp);
            last_shot = shot;
        }
        velto_test::saveScreenshot(last_shot, (std::filesystem::path(VELTO_BINARY_DIR) /
                                               ("menu-rows-" + walker_name() + "-" + page + "-last.ppm"))
                                                  .string());
        return walked;
    }

    // The best match of a name anywhere down the list's column (its rows' names start at one x).
    float found_in_view(const velto_test::Screenshot& shot, const FocusedRow& row, const TextStamp& stamp) {
        float best = -1;
        for (int y = int(row.view_y); y < int(row.view_y + row.view_height); y += 4) {
            best = std::max(best, match(shot, stamp, window.x + int(std::lround(row.x)), window.y + y, 2));
        }
        return best;
    }

    void xdotool(const std::string& arguments) {
        const std::string command = "DISPLAY=" + display->name() + " xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << arguments;
    }

    // With the last row in view: the wheel up over the list hides it, the wheel down brings it back.
    void wheel_to_last_row(const std::string& page, const Walked& walked) {
        const FocusedRow& last = walked.rows.back();
        const TextStamp& stamp = walked.stamps.back();
        const int cx = window.x + int(last.view_x + last.view_width / 2);
        const int cy = window.y + int(last.view_y + last.view_height / 2);
        xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy));
        xdotool("click --repeat 40 --delay 40 4");
        velto_test::Screenshot top;
        const bool hidden = velto_test::waitForScreenshot(
            display->name(),
            [&](const velto_test::Screenshot& s) { return found_in_view(s, last, stamp) < kDrawn; }, 30, top);
        EXPECT_TRUE(hidden) << page << ": the wheel up left \"" << last.name << "\" in view";
        xdotool("click --repeat 40 --delay 40 5");
        velto_test::Screenshot bottom;
        const bool back = velto_test::waitForScreenshot(
            display->name(),
            [&](const velto_test::Screenshot& s) { return found_in_view(s, last, stamp) >= kDrawn; }, 30,
            bottom);
        velto_test::saveScreenshot(bottom, (std::filesystem::path(VELTO_BINARY_DIR) /
                                            ("menu-rows-" + walker_name() + "-" + page + "-wheel.ppm"))
                                               .string());
        EXPECT_TRUE(back) << page << ": the wheel down did not bring \"" << last.name << "\" into view";
    }

    // Up to the tab bar, then Right to the next tab and Return to open its page.
    void to_the_next_tab() {
        for (int step = 0; step < 80; ++step) {
            const std::vector<std::string> lines = focus_lines(log());
            if (!lines.empty() && !parse_row(lines.back())) {
                break;
            }
            press({"Up"});
        }
        press({"Right", "Return"});
    }

    TextStamper stamper;
    Area window;
    velto_test::Screenshot last_shot;
    int pad = -1; // the test pad's FIFO, written to
};

TEST_P(VeltoMenuRows, EveryRowOfTheLongPagesIsBroughtIntoView) {
    ASSERT_TRUE(stamper.loaded) << "the menus' font could not be loaded here";
    environment.erase("VELTO_AUTO_START");
    environment["VELTO_UI_FOCUS_LOG"] = "1";
    const pid_t pid = start_velto();
    launcher_shown(300);
    const std::string id = shown_game_window(60);
    ASSERT_FALSE(id.empty());
    window = window_area(display->name(), id);
    ASSERT_GT(window.width, 0);
    to_the_settings();

    // The rows Down stops on (a disabled row takes no focus and shows beside its neighbours; the menu
    // inputs, under their heading, each on their own).
    struct Page {
        const char* name;
        std::vector<std::string> rows;
    };
    const Page pages[] = {
        {"general",
         {"Rumble Strength", "Joystick Deadzone", "Background Input Mode", "Multiplayer (up to 4 players)",
          "Game Language", "Analog Camera", "Analog Camera Sensitivity", "Invert Camera",
          "Expanded Memory (experimental)"}},
        {"graphics",
         {"Resolution", "Aspect Ratio", "Window Mode", "MS Anti-Aliasing", "Graphics API", "Object Distance",
          "Distant Detail", "Texture Streaming", "Show Present FPS", "Interpolation"}},
        {"controls",
         {"Up",
          "Down",
          "Left",
          "Right",
          "A",
          "B",
          "Z",
          "L",
          "R",
          "Start",
          "C Up",
          "C Down",
          "C Left",
          "C Right",
          "D-Pad Up",
          "D-Pad Down",
          "D-Pad Left",
          "D-Pad Right",
          "Debug Button",
          "Toggle Menu",
          "Accept (Menu)",
          "Back (Menu)",
          "Apply (Menu)",
          "Tab Left (Menu)",
          "Tab Right (Menu)"}},
    };
    for (const Page& page : pages) {
        const Walked walked = walk_page(page.name);
        ASSERT_GE(walked.rows.size(), 2u) << page.name << ": Down reached no list\n" << log();
        std::vector<std::string> names;
        for (const FocusedRow& row : walked.rows) {
            names.push_back(row.name);
        }
        EXPECT_EQ(names, page.rows) << page.name;
        // The first row's name at the last row's place is no match: the check reads the text itself.
        EXPECT_LT(match(last_shot, walked.stamps.front(), window.x + int(std::lround(walked.rows.back().x)),
                        window.y + int(std::lround(walked.rows.back().baseline))),
                  kDrawn)
            << page.name << ": \"" << walked.rows.front().name << "\" matched at \""
            << walked.rows.back().name << "\"";
        if (&page == &pages[2]) {
            // The pointer's first move puts the menus in mouse mode, where the keys no longer walk on
            // from the focus: the wheel comes last.
            if (GetParam() == Walker::Keys) {
                wheel_to_last_row(page.name, walked);
            }
        } else {
            to_the_next_tab();
        }
    }
    wait(pid, 0, [] { return true; });
}

INSTANTIATE_TEST_SUITE_P(ByKeysOrPad, VeltoMenuRows, testing::Values(Walker::Keys, Walker::Pad),
                         [](const testing::TestParamInfo<Walker>& info) {
                             return info.param == Walker::Keys ? "Keys" : "Pad";
                         });

} // namespace
