// The loaded code of one mod, as the loader and the import resolution see it.
//
// Implementations (a native library compiled ahead of time, or code translated at load time) belong
// to the code loader; the mod context only owns handles through this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "mods/mod_errors.h"
#include "runtime/guest_context.h"

namespace Recompiler {
struct Context;
}

namespace recomp::mods {

using GenericFunction = std::variant<GuestFunction*>;

class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual int32_t get_api_version() = 0;
    // Binds import `import_index` of the mod to a native function.
    virtual void set_imported_function(size_t import_index, GenericFunction func) = 0;
    virtual CodeModLoadError populate_reference_symbols(const Recompiler::Context& context,
                                                        std::string& error_param) = 0;
    // The mod's first global event index.
    virtual uint32_t get_base_event_index() = 0;
    // Tells the code where one of its own sections was placed.
    virtual void set_local_section_address(size_t section_index, int32_t address) = 0;
    virtual GenericFunction get_function_handle(size_t function_index) = 0;
};

} // namespace recomp::mods
