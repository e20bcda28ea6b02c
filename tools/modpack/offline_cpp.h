// velto-modpack --offline-cpp: the C++ source of a mod's code compiled ahead of time. Built into
// "NAME.offline.so" beside a package named "NAME.offline.nrm", the loader runs it instead of translating
// the mod's code while loading.
#pragma once

#include <string>

#include "modpack/mod_pack.h"

namespace modpack {

// Writes the source to `path`; false with `error` when the code cannot be expressed.
bool write_offline_cpp(const PackedMod& mod, const std::string& path, std::string& error);

} // namespace modpack
