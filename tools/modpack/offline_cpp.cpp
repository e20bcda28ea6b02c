// A packed mod's code as the C++ of a native library: the files the loader would read are parsed as the
// loader parses them, and every function goes through the C++ generator's mod-library output, under
// the symbol the loader looks it up by.
#include "modpack/offline_cpp.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cppgen/cpp_generator.h"
#include "mods/mod_symbols.h"
#include "recompiler/recompilation.h"

namespace modpack {

bool write_offline_cpp(const PackedMod& mod, const std::string& path, std::string& error) {
    Recompiler::Context context;
    const auto result =
        recomp::mods::parse_mod_symbol_file(mod.symbols, mod.binary, mod.game_sections, context);
    if (result != recomp::mods::SymbolFileResult::Good) {
        error = fmt::format("the packed symbol file does not parse (result {})", static_cast<int>(result));
        return false;
    }
    context.skip_reference_checks = true;
    const auto symbol = [&](size_t i) { return Recompiler::CppGenerator::mod_function_symbol(context, i); };

    std::ostringstream text;
    text << Recompiler::CppGenerator::mod_library_prologue(context, symbol);
    Recompiler::CppGenerator generator(context, symbol, &text, Recompiler::CppOutput::ModLibrary);
    std::ostringstream unused;
    for (size_t i = 0; i < context.functions.size(); ++i) {
        if (!Recompiler::recompile_mips_function(generator, context, i, unused, {}, true)) {
            error = "cannot translate " + symbol(i);
            return false;
        }
    }
    if (!generator.good()) {
        error = "cannot generate C++: " + generator.errors().front();
        return false;
    }
    // Written through a temporary name, so a failed run leaves no half file for the build to compile.
    const std::filesystem::path temp = path + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    std::error_code ec;
    if (!out || (std::filesystem::rename(temp, path, ec), ec)) {
        std::filesystem::remove(temp, ec);
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace modpack
