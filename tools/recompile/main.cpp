// velto-recompile: the static recompiler's command line.
//
//   velto-recompile ELF --output DIR [--replaced FILE] [--fixed FILE] [--namespace NS] [--rom-base N]
//                   [--functions-per-file N] [--c-entry NAME] [--patchable] [--wrapped FILE]
//
// --fixed names a list of routines at fixed addresses ("0xADDRESS NAME" lines, see elf/fixed_list.h):
// each must be a function of that name at that address, and calls to them go through the function map
// like calls to the --replaced names, so that whatever the program installs there is reached. Their
// translations stay in the section table.
//
// --wrapped names host wrappers ("0xADDRESS QUALIFIED_NAME" lines, see recompile/wrapped_list.h): the
// section table lists each wrapper at its address, calls of the wrapped function go through the function
// map, and the translation is reachable only through the generated wrapped_translation_rows(), from which
// the program binds the wrapper to it.
//
// Writes DIR/funcs.h, DIR/funcs_<n>.cpp and DIR/sections.cpp. Exit status 0 on success, 1 when the
// ELF cannot be read or a function cannot be translated (the message names it), 2 on bad usage.
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "elf/elf_file.h"
#include "elf/fixed_list.h"
#include "recompile/static_recompiler.h"
#include "recompile/wrapped_list.h"

namespace {

int usage() {
    fmt::print(stderr, "usage: velto-recompile ELF --output DIR [--replaced FILE] [--fixed FILE] "
                       "[--namespace NS] [--rom-base N] "
                       "[--functions-per-file N] [--c-entry NAME] [--patchable] [--wrapped FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string elf_path;
    std::string replaced_path;
    std::string fixed_path;
    std::string wrapped_path;
    Recompiler::StaticOutputOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--output" && (v = value())) {
            options.output_dir = v;
        } else if (arg == "--replaced" && (v = value())) {
            replaced_path = v;
        } else if (arg == "--fixed" && (v = value())) {
            fixed_path = v;
        } else if (arg == "--wrapped" && (v = value())) {
            wrapped_path = v;
        } else if (arg == "--namespace" && (v = value())) {
            options.name_space = v;
        } else if (arg == "--rom-base" && (v = value())) {
            options.rom_base = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--functions-per-file" && (v = value())) {
            options.functions_per_file = std::max(1ul, std::strtoul(v, nullptr, 0));
        } else if (arg == "--patchable") {
            options.patchable = true;
        } else if (arg == "--c-entry" && (v = value())) {
            options.c_entry = v;
        } else if (!arg.starts_with("--") && elf_path.empty()) {
            elf_path = arg;
        } else {
            return usage();
        }
    }
    if (elf_path.empty() || options.output_dir.empty()) {
        return usage();
    }
    std::string error;
    Recompiler::elf::ElfFile elf;
    if (!Recompiler::elf::read_elf_file(elf_path, elf, error)) {
        fmt::print(stderr, "Error: {}\n", error);
        return 1;
    }
    Recompiler::elf::ContextOptions context_options;
    if (!replaced_path.empty() &&
        !Recompiler::elf::read_replaced_names(replaced_path, context_options.replaced, error)) {
        fmt::print(stderr, "Error: {}\n", error);
        return 1;
    }
    if (!fixed_path.empty() &&
        !Recompiler::elf::add_fixed_routines(elf, fixed_path, context_options.replaced, error)) {
        fmt::print(stderr, "Error: {}\n", error);
        return 1;
    }
    if (!wrapped_path.empty() && !Recompiler::read_wrapped_list(wrapped_path, options.wrapped, error)) {
        fmt::print(stderr, "Error: {}\n", error);
        return 1;
    }
    Recompiler::Context context;
    std::vector<Recompiler::elf::ContextSectionOrigin> origins;
    if (!Recompiler::elf::build_context(elf, context_options, context, origins, error)) {
        fmt::print(stderr, "Error: {}: {}\n", elf_path, error);
        return 1;
    }
    if (!Recompiler::mark_wrapped_functions(context, options.wrapped, error)) {
        fmt::print(stderr, "Error: {}: {}\n", wrapped_path, error);
        return 1;
    }
    return Recompiler::write_static_output(context, options) ? 0 : 1;
}
