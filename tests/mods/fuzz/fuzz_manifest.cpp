// "mod.json" bytes through the manifest parser, with a configuration receiving the schema.
#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "mods/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    recomp::mods::ModManifest manifest;
    recomp::config::Config config;
    std::string param;
    const std::vector<char> bytes(data, data + size);
    recomp::mods::parse_manifest(manifest, bytes, param, &config);
    recomp::mods::ModManifest unchecked;
    recomp::mods::parse_manifest(unchecked, bytes, param, nullptr);
    return 0;
}
