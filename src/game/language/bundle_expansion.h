// Turns a language bundle (differences against the converted USA image) into an ordinary pack of
// finished compressed assets, against the image in memory. Runs at every start that uses a bundle.
#pragma once

#include <span>
#include <string>

#include "game/language/language_pack.h"

namespace velto::language {

bool expand_language_bundle(const LanguageBundle& bundle, std::span<const uint8_t> image, LanguagePack& out,
                            std::string& error);

} // namespace velto::language
