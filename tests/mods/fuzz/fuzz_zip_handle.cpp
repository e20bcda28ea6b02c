// Archive bytes from memory: open, search the content root, read the files a mod opening reads.
#include <cstddef>
#include <cstdint>

#include "mods/file_handle.h"

// Opens the bytes as an archive, drops those that fail to open, then reads a fixed set of names
// under the content root that was found. A second pass goes through the archive's own entry names,
// reaching entries the fixed names miss.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recomp::mods;
    ModOpenError error;
    ZipModFileHandle handle(data, size, error);
    if (error != ModOpenError::Good) {
        return 0;
    }
    const ZipContentRootResult root = find_zip_content_root(handle, {"ro64.json", "audio.json"});
    if (root.code == ZipContentRootCode::Found) {
        handle.set_content_root(root.root);
    }
    bool exists = false;
    for (const char* name : {"mod.json", "ro64.json", "audio.json", "thumb.dds", "thumb.png"}) {
        handle.read_file(name, exists);
        handle.file_exists(name);
    }
    // Entry names count from the archive's top, so the root is cleared before they are read back.
    handle.set_content_root("");
    std::string name;
    const uint64_t count = handle.entry_count();
    // The cap bounds the time one input with a huge directory can take.
    for (uint64_t i = 0; i < count && i < 64; i++) {
        if (handle.entry_name(i, name)) {
            handle.read_file(name, exists);
        }
    }
    return 0;
}
