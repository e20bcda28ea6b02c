// The "audio.json" content type's callbacks: enabling a mod that holds an audio pack parses and checks
// the pack and hands it to the runtime; disabling and reordering forward to the runtime. A pack that
// fails is not used; the player is told why once, and the mod stays enabled.
#pragma once

namespace recomp::mods {
class ModContext;
class ModHandle;
} // namespace recomp::mods

namespace velto_audio_mod {

void on_enabled(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod);
void on_disabled(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod);
void on_reordered(recomp::mods::ModContext& context);

} // namespace velto_audio_mod
