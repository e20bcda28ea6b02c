/*
 * Translates the test game's ELF into host code and enters the result in the function map.
 * prepare_live_code reads the ELF, builds the recompiler's context, runs the generator over its
 * functions and keeps the output in file-level objects. install_live_code later pairs that output
 * with the context by index, so it needs a prepare_live_code that returned true.
 */
#include "testgame/runner/live_code.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "elf/elf_file.h"
#include "elf/fixed_list.h"
#include "game/integration/overlays.h"
#include "guestos/threads.h"
#include "guestos/yield.h"
#include "recompiler/context.h"
#include "recompiler/live/live_generator.h"
#include "recompiler/live/runtime_inputs.h"
#include "runtime/errors.h"
#include "runtime/function_map.h"
#include "runtime/status_register.h"

namespace testgame {

namespace {

// Built once before the runtime starts and kept until the process ends: live code may run until then.
Recompiler::Context live_context;
// Filled by appending, one entry per section in the context's order, so prepare_live_code is meant
// to run once: a second call would leave the first call's entries in front.
std::vector<int32_t> section_addresses;
Recompiler::LiveGeneratorOutput live_output;

// Gives the generator's yield_pending input a 32-bit 0 or 1 instead of a bool.
uint32_t yield_pending_bit() {
    return guestos::yield_pending() ? 1u : 0u;
}

} // namespace

bool prepare_live_code(const std::string& elf_path, const std::string& replacements_path,
                       const std::string& fixed_path, std::string& error) {
    Recompiler::elf::ElfFile elf;
    if (!Recompiler::elf::read_elf_file(elf_path, elf, error)) {
        return false;
    }
    Recompiler::elf::ContextOptions options;
    // The replaced names are read first because add_fixed_routines takes the same list, and
    // build_context then needs both the list and the extended ELF.
    if (!Recompiler::elf::read_replaced_names(replacements_path, options.replaced, error) ||
        !Recompiler::elf::add_fixed_routines(elf, fixed_path, options.replaced, error)) {
        return false;
    }
    std::vector<Recompiler::elf::ContextSectionOrigin> origins;
    if (!Recompiler::elf::build_context(elf, options, live_context, origins, error)) {
        return false;
    }
    // The game's sections stay at their link addresses.
    for (const auto& section : live_context.sections) {
        // The cast keeps the bits: 0x80000400 becomes a negative number, which sign-extends to the
        // form guest addresses have in 64-bit registers.
        section_addresses.push_back(static_cast<int32_t>(section.ram_addr));
    }

    Recompiler::LiveGeneratorInputs inputs = Recompiler::runtime_live_inputs();
    inputs.syscall_handler = &velto::recomp_syscall_handler; // the overlay stubs' system call
    inputs.pause_self = &guestos::idle_thread_loop;
    inputs.yield_pending = &yield_pending_bit;
    inputs.check_yield = &guestos::check_yield;
    // The inputs hold raw pointers into the vector, so it must be complete by now; growing it
    // later could move its storage. Local and reference sections share one table.
    inputs.local_section_addresses = section_addresses.data();
    inputs.reference_section_addresses = section_addresses.data();

    Recompiler::LiveGenerator generator(live_context.functions.size(), inputs);
    for (size_t i = 0; i < live_context.functions.size(); ++i) {
        std::ostringstream text;
        // One function that fails ends the whole preparation, with its name in the message, so a
        // live run does not start with part of the game untranslated.
        if (!Recompiler::recompile_function_live(generator, live_context, i, text, {}, true)) {
            error = "the live generator could not translate " + live_context.functions[i].name;
            return false;
        }
    }
    live_output = generator.finish();
    if (!live_output.good) {
        error = "the live generator refused the game's code";
        return false;
    }
    return true;
}

void install_live_code() {
    // As the boot of the compiled code: the boot megabyte only; the segment past it enters the map when
    // the game loads it.
    constexpr uint32_t kBootCopyEnd = 0x80100400;
    for (size_t i = 0; i < live_context.functions.size(); ++i) {
        // Functions without live code or without instruction words are passed over, and their map
        // entries stay as they are. The address limit is exclusive: 0x801003FC is entered,
        // 0x80100400 is not.
        if (live_output.functions[i] != nullptr && !live_context.functions[i].words.empty() &&
            live_context.functions[i].vram < kBootCopyEnd) {
            recomp::override_function(live_context.functions[i].vram, live_output.functions[i]);
        }
    }
}

} // namespace testgame
