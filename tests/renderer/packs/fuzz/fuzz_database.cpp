// Fuzz target: arbitrary text read as a replacement database, written back and read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "renderer/packs/replacement_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RO64::ReplacementDatabase database;
    std::string error;
    if (!RO64::readReplacementDatabase(std::string(reinterpret_cast<const char*>(data), size), database,
                                       error)) {
        return 0;
    }
    std::string text;
    try {
        text = database.toText();
    } catch (const nlohmann::json::exception&) {
        return 0; // a string that is not UTF-8
    }
    RO64::ReplacementDatabase again;
    if (!RO64::readReplacementDatabase(text, again, error) || again.toText() != text) {
        std::abort(); // what we write must read back to the same text
    }
    for (const RO64::ReplacementTexture& texture : database.textures) {
        database.resolveOperation(texture.path, texture.operation);
        database.resolveShift(texture.path, texture.shift);
    }
    return 0;
}
