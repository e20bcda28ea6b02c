// Regeneration of hooked game functions (see base_patching.cpp).
#pragma once

#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mods/code_handles.h"
#include "mods/mod_loading.h"
#include "recompiler/context.h"

namespace recomp::mods {

// Walks the hooks (sorted by section image address, then function address) and gathers the game
// functions to translate again; error records name the first hook that has no hookable function.
std::vector<ModLoadErrorDetails> collect_hooked_base_functions(
    const std::vector<PendingBaseHook>& hooks, const std::unordered_map<uint32_t, uint16_t>& section_map,
    const std::unordered_map<GuestFunction*, std::pair<uint16_t, size_t>>& overridden, BasePatchInput& input);

// The same over the program's patch sections (never relocatable, no overridden test).
std::vector<ModLoadErrorDetails>
collect_hooked_patch_functions(const std::vector<PendingBaseHook>& hooks,
                               const std::unordered_map<uint32_t, uint16_t>& patch_section_map,
                               BasePatchInput& input);

// The context of a regeneration: section i "patch_section_i", function j "patch_function_j", words
// from the image. False when the image does not hold a function.
bool build_patch_context(Recompiler::Context& context, const BasePatchInput& input,
                         std::span<const uint8_t> image);

// Translates the input and makes each original function jump to its new code, appending every jump
// with the bytes it covered to `redirects`. Null, with no jump left written, on failure.
std::unique_ptr<LiveRecompilerCodeHandle>
regenerate_base_functions(const BasePatchInput& input, std::span<const uint8_t> image,
                          std::vector<RegeneratedRedirect>& redirects);

} // namespace recomp::mods
