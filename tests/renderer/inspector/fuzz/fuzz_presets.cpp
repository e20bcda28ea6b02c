// Fuzz target: arbitrary bytes as a presets document. A document either reads and then writes out as
// a document that reads back to the same text, or fails and leaves the library as it was.
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "renderer/state_hub/presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, false);
    if (document.is_discarded()) {
        return 0;
    }
    RO64::PresetLibrary library;
    library.materials["kept"].lightScale = 4.0f;
    const std::string before = RO64::presetFileText(library);
    std::string error;
    if (!RO64::readPresets(document, library, error)) {
        if (error.empty() || RO64::presetFileText(library) != before) {
            std::abort();
        }
        return 0;
    }
    const std::string written = RO64::presetFileText(library);
    RO64::PresetLibrary again;
    if (!RO64::readPresets(nlohmann::json::parse(written), again, error) ||
        RO64::presetFileText(again) != written) {
        std::abort();
    }
    return 0;
}
