#include "recompile/static_recompiler.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

#include "cppgen/cpp_generator.h"
#include "recompiler/recompilation.h"

namespace Recompiler {
namespace {

bool write_file(const std::filesystem::path& path, const std::vector<std::string>& parts) {
    // Written through a temporary name so an interrupted run never leaves a half file behind.
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary);
        for (const std::string& part : parts) {
            out << part;
        }
        if (!out) {
            fmt::print(stderr, "cannot write {}\n", temp.string());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        fmt::print(stderr, "cannot rename {} to {}: {}\n", temp.string(), path.string(), ec.message());
        return false;
    }
    return true;
}

const std::set<std::string>& keywords() {
    static const std::set<std::string> words = {
        "alignas",  "alignof",   "and",      "asm",      "auto",      "bool",     "break",    "case",
        "catch",    "char",      "class",    "const",    "constexpr", "continue", "default",  "delete",
        "do",       "double",    "else",     "enum",     "explicit",  "export",   "extern",   "false",
        "float",    "for",       "friend",   "goto",     "if",        "inline",   "int",      "long",
        "mutable",  "namespace", "new",      "noexcept", "not",       "nullptr",  "operator", "or",
        "private",  "protected", "public",   "register", "return",    "short",    "signed",   "sizeof",
        "static",   "struct",    "switch",   "template", "this",      "throw",    "true",     "try",
        "typedef",  "typeid",    "typename", "union",    "unsigned",  "using",    "virtual",  "void",
        "volatile", "while",     "xor",      "main",     "rdram",     "ctx",      "hi",       "lo"};
    return words;
}

// Names the generated code uses unqualified: its helpers (through a using-directive, which a
// function of the same name in the generated namespace would hide), its locals, the runtime
// services it calls and the tables' own names.
const std::set<std::string>& generated_code_names() {
    static const std::set<std::string> names = {"add32",
                                                "ceil_l",
                                                "ceil_w",
                                                "cvt_l",
                                                "cvt_w",
                                                "ddiv",
                                                "ddivu",
                                                "div",
                                                "divu",
                                                "dmult",
                                                "dmultu",
                                                "floor_l",
                                                "floor_w",
                                                "get_f32",
                                                "get_f64",
                                                "get_word",
                                                "lb",
                                                "lbu",
                                                "ld",
                                                "ldl",
                                                "ldr",
                                                "lh",
                                                "lhu",
                                                "load_u16",
                                                "load_u32",
                                                "load_u64",
                                                "load_u8",
                                                "lt_signed",
                                                "lt_unsigned",
                                                "lui",
                                                "lw",
                                                "lwl",
                                                "lwr",
                                                "lwu",
                                                "mult",
                                                "multu",
                                                "read_rounding_mode",
                                                "round_half_even",
                                                "round_to_even_long_double",
                                                "round_to_even_long_single",
                                                "round_to_even_word_double",
                                                "round_to_even_word_single",
                                                "sb",
                                                "sd",
                                                "sdl",
                                                "sdr",
                                                "set_f32",
                                                "set_f64",
                                                "set_word",
                                                "sh",
                                                "sll32",
                                                "sll64",
                                                "sra32",
                                                "sra64",
                                                "srl32",
                                                "srl64",
                                                "store_u16",
                                                "store_u32",
                                                "store_u64",
                                                "store_u8",
                                                "sub32",
                                                "sw",
                                                "swl",
                                                "swr",
                                                "sx16",
                                                "sx32",
                                                "sx8",
                                                "trunc_l",
                                                "trunc_w",
                                                "word_view",
                                                "write_rounding_mode",
                                                "host",
                                                "HiLo",
                                                "hl",
                                                "fpcond",
                                                "jump_target",
                                                "generated_code_services",
                                                "get_function",
                                                "switch_error",
                                                "do_break",
                                                "cop0_status_read",
                                                "cop0_status_write",
                                                "GuestCpuContext",
                                                "GuestFunction",
                                                "Recompiler",
                                                "recomp",
                                                "guestos",
                                                "std",
                                                "register_sections",
                                                "section_table",
                                                "section_table_rows",
                                                "section_table_row_count",
                                                "section_index_count",
                                                "wrapped_translations",
                                                "wrapped_translation_rows",
                                                "wrapped_translation_count"};
    return names;
}

} // namespace

bool is_reserved_identifier(const std::string& name) {
    return keywords().contains(name) || generated_code_names().contains(name);
}

std::vector<std::string> function_symbols(const Context& context) {
    std::unordered_map<std::string, size_t> uses;
    std::vector<std::string> names;
    names.reserve(context.functions.size());
    for (const Function& f : context.functions) {
        std::string name;
        for (char c : f.name) {
            name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
        }
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
            name = "f_" + name;
        }
        names.push_back(name);
        ++uses[name];
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (uses[names[i]] > 1 || is_reserved_identifier(names[i]) || names[i].starts_with("__")) {
            names[i] = fmt::format("{}_{:08X}", names[i], context.functions[i].vram);
        }
    }
    return names;
}

bool write_static_output(const Context& context, const StaticOutputOptions& options) {
    const std::filesystem::path dir(options.output_dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::vector<std::string> symbols = function_symbols(context);
    const std::string ns = options.name_space;
    // What the section table names at each function: the translation, or the wrapper standing there.
    std::vector<std::string> table_names = symbols;
    std::string wrapper_declarations;
    std::string wrapped_rows;
    for (const WrappedFunction& entry : options.wrapped) {
        const std::vector<size_t> found = functions_starting_at(context, entry.address);
        if (found.size() != 1) {
            fmt::print(stderr, "Error: {} cannot wrap 0x{:08X}: {} functions start there\n", entry.wrapper,
                       entry.address, found.size());
            return false;
        }
        table_names[found.front()] = "::" + entry.wrapper;
        wrapped_rows += fmt::format("    {{0x{:08X}, {}}},\n", entry.address, symbols[found.front()]);
        const size_t last = entry.wrapper.rfind("::");
        const std::string declaration =
            fmt::format("void {}(uint8_t* rdram, GuestCpuContext* ctx);",
                        last == std::string::npos ? entry.wrapper : entry.wrapper.substr(last + 2));
        wrapper_declarations +=
            last == std::string::npos
                ? declaration + "\n"
                : fmt::format("namespace {} {{\n{}\n}}\n", entry.wrapper.substr(0, last), declaration);
    }

    std::string header = "// Generated by the static recompiler. Do not edit.\n#pragma once\n\n"
                         "#include <cstddef>\n\n#include \"runtime/guest_context.h\"\n\n"
                         "namespace recomp {\nstruct SectionEntry;\nstruct WrappedTranslation;\n}\n\n" +
                         (wrapper_declarations.empty()
                              ? std::string()
                              : "// Host wrappers the section table lists in place of translations.\n" +
                                    wrapper_declarations + "\n") +
                         "namespace " + ns + " {\n\n";
    const char* attributes =
        options.patchable ? "__attribute__((noipa, aligned(16), section(\"velto_game_text\"))) " : "";
    for (const std::string& s : symbols) {
        header += fmt::format("{}void {}(uint8_t* rdram, GuestCpuContext* ctx);\n", attributes, s);
    }
    header +=
        "\n// Registers the section table with the runtime (recomp::register_sections).\nvoid "
        "register_sections();\n\n"
        "// The section table itself (rows ascending by image offset, `section_table_row_count()` of them)\n"
        "// and the number of section indices of the link, for a registration of its own.\n"
        "const recomp::SectionEntry* section_table_rows();\nsize_t section_table_row_count();\n"
        "size_t section_index_count();\n\n"
        "// The translations of the wrapped functions, by address (`wrapped_translation_count()` of them; "
        "null\n"
        "// and 0 when nothing is wrapped). Only these reach them: the table and the lookup hold the "
        "wrappers.\n"
        "const recomp::WrappedTranslation* wrapped_translation_rows();\nsize_t wrapped_translation_count();\n"
        "\n} // namespace " +
        ns + "\n";
    if (!write_file(dir / "funcs.h", {header})) {
        return false;
    }

    bool ok = true;
    size_t file_index = 0;
    for (size_t start = 0; start < context.functions.size(); start += options.functions_per_file) {
        const size_t stop = std::min(context.functions.size(), start + options.functions_per_file);
        // Each file is written through a temporary name, so an interrupted run leaves no half file.
        const std::filesystem::path path = dir / fmt::format("funcs_{}.cpp", file_index++);
        const std::filesystem::path temp = path.string() + ".tmp";
        std::ofstream out(temp, std::ios::binary);
        out << CppGenerator::file_prologue() << "#include \"funcs.h\"\n\nnamespace " << ns << " {\n\n";
        CppGenerator generator(
            context, [&](size_t i) { return symbols[i]; }, &out);
        std::ostringstream unused_text;
        for (size_t i = start; i < stop; ++i) {
            if (!recompile_mips_function(generator, context, i, unused_text, {}, false)) {
                fmt::print(stderr, "Error: failed to recompile function {}\n", context.functions[i].name);
                ok = false;
            }
        }
        if (!generator.good()) {
            for (const std::string& message : generator.errors()) {
                fmt::print(stderr, "Error: cannot generate C++ for {}\n", message);
            }
            ok = false;
        }
        out << "} // namespace " << ns << "\n";
        out.close();
        if (!ok || !out) {
            std::filesystem::remove(temp, ec);
            if (ok) {
                fmt::print(stderr, "cannot write {}\n", temp.string());
                return false;
            }
            continue;
        }
        std::filesystem::rename(temp, path, ec);
        if (ec) {
            fmt::print(stderr, "cannot rename {} to {}: {}\n", temp.string(), path.string(), ec.message());
            return false;
        }
    }
    if (!ok) {
        return false;
    }
    // Remove sources of an earlier, larger run so a glob of the folder sees only this run's files.
    for (size_t stale = file_index;; ++stale) {
        const std::filesystem::path path = dir / fmt::format("funcs_{}.cpp", stale);
        if (!std::filesystem::remove(path, ec)) {
            break;
        }
    }

    std::string tables = "// Generated by the static recompiler. Do not edit.\n#include \"funcs.h\"\n"
                         "#include \"runtime/function_map.h\"\n\nnamespace " +
                         ns + " {\nnamespace {\n\n";
    std::vector<size_t> rows;
    for (size_t s = 0; s < context.sections.size(); ++s) {
        const Section& section = context.sections[s];
        if (!section.executable) {
            continue;
        }
        rows.push_back(s);
        tables += fmt::format("const recomp::SectionFunctionEntry section_{}_functions[] = {{\n", s);
        for (uint32_t index : section.function_indices) {
            const Function& f = context.functions[index];
            tables += fmt::format("    {{{}, 0x{:X}, 0x{:X}}},\n", table_names[index],
                                  f.vram - section.ram_addr, 4 * f.words.size());
        }
        if (section.function_indices.empty()) {
            tables += "    {nullptr, 0, 0},\n";
        }
        tables += "};\n\n";
    }
    tables += "const recomp::SectionEntry section_table[] = {\n";
    for (size_t s : rows) {
        const Section& section = context.sections[s];
        tables += fmt::format("    {{0x{:X}, 0x{:08X}, 0x{:X}, section_{}_functions, {}, nullptr, 0, {}}},\n",
                              section.rom_addr + options.rom_base, section.ram_addr, section.size, s,
                              section.function_indices.size(), s);
    }
    tables += "};\n\n";
    if (!wrapped_rows.empty()) {
        tables += "const recomp::WrappedTranslation wrapped_translations[] = {\n" + wrapped_rows + "};\n\n";
    }
    tables += "} // namespace\n\n";
    tables += fmt::format("void register_sections() {{\n    recomp::register_sections(section_table, {}, {}, "
                          "nullptr, 0);\n}}\n\n",
                          rows.size(), context.sections.size());
    tables +=
        fmt::format("const recomp::SectionEntry* section_table_rows() {{\n    return section_table;\n}}\n\n"
                    "size_t section_table_row_count() {{\n    return {};\n}}\n\n"
                    "size_t section_index_count() {{\n    return {};\n}}\n\n",
                    rows.size(), context.sections.size());
    tables +=
        fmt::format("const recomp::WrappedTranslation* wrapped_translation_rows() {{\n    return {};\n}}\n\n"
                    "size_t wrapped_translation_count() {{\n    return {};\n}}\n\n",
                    wrapped_rows.empty() ? "nullptr" : "wrapped_translations", options.wrapped.size());
    tables += "} // namespace " + ns + "\n";
    if (!options.c_entry.empty()) {
        tables +=
            fmt::format("\nextern \"C\" void {}() {{ {}::register_sections(); }}\n", options.c_entry, ns);
    }
    return write_file(dir / "sections.cpp", {tables});
}

} // namespace Recompiler
