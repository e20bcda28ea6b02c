// Every option key the program reads or writes, defined once. A key is the option's id and its member
// name in the page's file.
#pragma once

namespace velto_options {

// General page (the program's own)
inline constexpr const char kMultiplayerMode[] = "multiplayer_mode";
inline constexpr const char kLanguage[] = "language";
inline constexpr const char kNoteSavingMode[] = "note_saving_mode";
inline constexpr const char kAnalogCamMode[] = "analog_cam_mode";
inline constexpr const char kAnalogCameraSensitivity[] = "analog_camera_sensitivity";
inline constexpr const char kThirdPersonCameraInvertMode[] = "third_person_camera_invert_mode";
inline constexpr const char kFirstPersonInvertMode[] = "first_person_invert_mode";
inline constexpr const char kFlyingAndSwimmingInvertMode[] = "flying_and_swimming_invert_mode";
inline constexpr const char kExpandedMemory[] = "expanded_memory";
// General page (the settings pages')
inline constexpr const char kJoystickDeadzone[] = "joystick_deadzone";

// Graphics page (the program's own)
inline constexpr const char kCutsceneAspectRatioMode[] = "cutscene_aspect_ratio_mode";
inline constexpr const char kShowFpsCounter[] = "show_fps_counter";
inline constexpr const char kInterpolation[] = "interpolation";
inline constexpr const char kObjectDistance[] = "object_distance";
inline constexpr const char kDistantDetail[] = "distant_detail";
inline constexpr const char kTextureStreaming[] = "texture_streaming";
// Graphics page (the settings pages')
inline constexpr const char kRefreshRateOption[] = "rr_option";
inline constexpr const char kRefreshRateManualValue[] = "rr_manual_value";
inline constexpr const char kAspectRatioOption[] = "ar_option";
inline constexpr const char kHudRatioOption[] = "hr_option";

// Sound page
inline constexpr const char kBgmVolume[] = "bgm_volume";

// A texture-pack mod's own switch
inline constexpr const char kTexturePackEnabled[] = "_recomp_texture_pack_enabled";

} // namespace velto_options
