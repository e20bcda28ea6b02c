#include "link_script.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "testgame/overlays.h"

namespace testgame {

namespace {

using Recompiler::elf::FixedList;
using Recompiler::elf::FixedRoutine;
using Recompiler::elf::FixedWord;

struct Boundary {
    uint32_t address;
    std::string what;
};

// Every address a routine must end before: the listed entries and the ends of the regions.
std::vector<Boundary> boundaries(const FixedList& list) {
    std::vector<Boundary> all;
    for (const FixedRoutine& r : list.routines) {
        all.push_back({r.address, r.name});
    }
    for (const FixedWord& w : list.words) {
        all.push_back({w.address, w.name});
    }
    all.push_back({kOrdinaryStart, "the ordinary code"});
    all.push_back({kSegmentStart, "the end of the boot megabyte"});
    all.push_back({kBssStart, "the zero-initialised data"});
    std::sort(all.begin(), all.end(),
              [](const Boundary& a, const Boundary& b) { return a.address < b.address; });
    return all;
}

const Boundary& next_after(const std::vector<Boundary>& all, uint32_t address) {
    return *std::upper_bound(all.begin(), all.end(), address,
                             [](uint32_t a, const Boundary& b) { return a < b.address; });
}

std::string section_name(uint32_t address) {
    return fmt::format(".fixed.{:08X}", address);
}

} // namespace

bool check_layout(const FixedList& list, std::string& error) {
    auto check = [&](uint32_t address, uint64_t end, const std::string& name, int line) {
        const char* problem = nullptr;
        if (address <= kBootStart || end > kBssStart) {
            problem = "lies outside 0x80000404..0x8013FFFF";
        } else if (address < kOrdinaryStart && end > kOrdinaryStart) {
            problem = "runs across the start of the ordinary code (0x80001A00)";
        }
        if (problem != nullptr) {
            error = fmt::format("line {}: {} at 0x{:08X} {}", line, name, address, problem);
            return false;
        }
        return true;
    };
    for (const FixedRoutine& r : list.routines) {
        if (!check(r.address, r.address + 4ull, r.name, r.line)) {
            return false;
        }
    }
    for (const FixedWord& w : list.words) {
        if (!check(w.address, uint64_t{w.address} + w.size, w.name, w.line)) {
            return false;
        }
    }
    return true;
}

std::string make_link_script(const FixedList& list, const std::string& list_name) {
    const std::vector<Boundary> all = boundaries(list);
    std::string text =
        fmt::format("/* Generated from {} by the test game's build: do not edit. */\n", list_name);
    text += "OUTPUT_FORMAT(\"elf32-tradbigmips\")\nOUTPUT_ARCH(mips)\nENTRY(_start)\n\nSECTIONS\n{\n";

    // The boot code sits at the entry and must end before the first listed address.
    const Boundary& after_boot = next_after(all, kBootStart);
    text += fmt::format("    .boot 0x{:08X} : {{ KEEP(*(.text.boot)) }}\n", kBootStart);
    text += fmt::format(
        "    ASSERT(ADDR(.boot) + SIZEOF(.boot) <= 0x{:08X}, \"boot code runs into 0x{:08X} ({})\")\n",
        after_boot.address, after_boot.address, after_boot.what);

    auto routine = [&](const FixedRoutine& r) {
        const std::string section = section_name(r.address);
        const Boundary& next = next_after(all, r.address);
        text += fmt::format("    {0} 0x{1:08X} : {{ KEEP(*({0})) }}\n", section, r.address);
        text += fmt::format("    ASSERT(DEFINED({0}), \"{1} line {2}: no routine {0} (section {3})\")\n",
                            r.name, list_name, r.line, section);
        text += fmt::format(
            "    ASSERT((DEFINED({0}) ? {0} : 0x{1:08X}) == 0x{1:08X}, \"{2} line {3}: {0} is not at "
            "0x{1:08X} (section {4})\")\n",
            r.name, r.address, list_name, r.line, section);
        text +=
            fmt::format("    ASSERT(ADDR({0}) + SIZEOF({0}) <= 0x{1:08X}, \"{2} line {3}: {4} at 0x{5:08X} "
                        "runs into 0x{1:08X} ({6})\")\n",
                        section, next.address, list_name, r.line, r.name, r.address, next.what);
    };
    auto below = [](uint32_t limit) { return [limit](const FixedRoutine& r) { return r.address < limit; }; };
    const auto ordinary_from =
        std::find_if_not(list.routines.begin(), list.routines.end(), below(kOrdinaryStart));
    std::for_each(list.routines.begin(), ordinary_from, routine);

    text += fmt::format("    .text 0x{:08X} : {{ *(.text .text.*) }}\n", kOrdinaryStart);
    text += "    .rodata : ALIGN(16) { *(.rodata .rodata.*) }\n";
    text += "    .data : ALIGN(16) { *(.data .data.*) *(.sdata .sdata.*) }\n";
    text += "    __ordinary_end = .;\n";
    // A listed address inside the ordinary code's region ends it there.
    const Boundary& limit = next_after(all, kOrdinaryStart);
    if (limit.address < kOrdinaryEnd) {
        text +=
            fmt::format("    ASSERT(__ordinary_end <= 0x{0:08X}, \"ordinary code and data run into 0x{0:08X} "
                        "({1})\")\n",
                        limit.address, limit.what);
    } else {
        text += fmt::format(
            "    ASSERT(__ordinary_end <= 0x{0:08X}, \"ordinary code and data run into 0x{0:08X}\")\n",
            kOrdinaryEnd);
    }
    std::for_each(ordinary_from, list.routines.end(), routine);
    // The end of the last listed routine: the segment past the boot megabyte ends here.
    text += "    __fixed_end = .;\n";

    for (const FixedWord& w : list.words) {
        text += fmt::format("    {} = 0x{:08X}; /* {} bytes */\n", w.name, w.address, w.size);
    }

    text += fmt::format("    .bss 0x{:08X} (NOLOAD) : ALIGN(16) {{\n", kBssStart);
    text += "        __bss_start = .;\n        *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)\n"
            "        . = ALIGN(16);\n        __bss_end = .;\n    }\n";
    text += fmt::format("    ASSERT(__bss_end <= 0x{0:08X}, \"zero-initialised data runs into 0x{0:08X}\")\n",
                        kBssLimit);
    // The overlays of the game's own code run at the overlay area and are stored at their image offsets
    // (the packer's rule for a load address: image offset 0x1000 + (address - 0x80000400)).
#define TG_OVERLAY_SECTION(number, rom, update, size, name)                                                  \
    text += fmt::format("    .overlay.{0:08X} 0x{1:08X} : AT(0x{2:08X}) {{ KEEP(*(.overlay.{0:08X})) }}\n",  \
                        rom, TG_OVERLAY_AREA, kBootStart - 0x1000u + (rom));                                 \
    text += fmt::format(                                                                                     \
        "    ASSERT(SIZEOF(.overlay.{0:08X}) <= 0x{1:X}, \"overlay {2} runs past its 0x{1:X} bytes\")\n",    \
        rom, size, number);
    TG_CODE_OVERLAYS(TG_OVERLAY_SECTION)
#undef TG_OVERLAY_SECTION
    // A routine whose section the list does not name would otherwise land wherever the linker likes.
    text += "    .fixed.unlisted : { *(.fixed.*) }\n";
    text += fmt::format(
        "    ASSERT(SIZEOF(.fixed.unlisted) == 0, \"a .fixed.* section is not listed in {}\")\n", list_name);
    text += "    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note "
            ".note.*) "
            "*(.mdebug.*) }\n}\n";
    return text;
}

std::string make_routine_header(const FixedList& list) {
    std::string text =
        "// Generated from the test game's fixed.txt: the routines at fixed addresses.\n#pragma once\n\n"
        "#include <array>\n#include <cstdint>\n\nnamespace testgame {\n\nstruct FixedRoutine {\n"
        "    uint32_t address;\n    const char* name;\n};\n\n";
    text += fmt::format("inline constexpr std::array<FixedRoutine, {}> kFixedRoutines{{{{\n",
                        list.routines.size());
    for (const FixedRoutine& r : list.routines) {
        text += fmt::format("    {{0x{:08X}u, \"{}\"}},\n", r.address, r.name);
    }
    text += "}};\n\n} // namespace testgame\n";
    return text;
}

} // namespace testgame
