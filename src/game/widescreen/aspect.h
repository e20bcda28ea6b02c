// The aspect-ratio helpers of the widescreen view, and the view settings the game hooks read: the
// renderer's aspect setting ("ar_option") and the game window's size in pixels. The options and the
// window publish them; hooks on guest threads read them without a lock or a window-system call, and
// always see a setting and a window that were published together.
#pragma once

#include <cstdint>

namespace velto {

inline constexpr float kAspect4x3 = 1.3333334f;  // 0x3FAAAAAB
inline constexpr float kAspect16x9 = 1.7777778f; // 0x3FE38E39

// Raises *width and *height to the minimums (a minimum below 2 counts as 1).
void clamp_min_resolution(int* width, int* height, int min_width, int min_height);
// mode 1 (Expand): the larger of the aspect and width / height when both are positive; otherwise the
// aspect. An aspect that is not a positive finite number becomes 4:3 first.
float expanded_aspect_ratio(int mode, int width, int height, float aspect);
// The cutscene aspect: mode 0 the aspect, 2 as Expand above, any other mode 16:9.
float target_aspect_ratio(int mode, int width, int height, float aspect);

} // namespace velto

namespace velto_widescreen {

// The setting and the window at once (the program's host frame).
void set_view(int mode, int width, int height);
// Either alone, keeping the other (the setting as soon as the options apply it).
void set_aspect_mode(int mode);
int aspect_mode();
void set_window_size(int width, int height);
// Both 0 while there is no window. Before anything is published: Original, no window.
void window_size(int& width, int& height);
// expanded_aspect_ratio for the current setting and window, from 4:3.
float current_expanded_aspect();

} // namespace velto_widescreen
