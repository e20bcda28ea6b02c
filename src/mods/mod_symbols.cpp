#include "mods/mod_symbols.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mods/parallel_parts.h"
#include "mods/stream_copy.h"
#include "recompiler/decoder.h"

namespace recomp::mods {

namespace {

using Recompiler::Context;

constexpr size_t kHeaderSize = 52;
constexpr uint32_t kTargetImport = 0xFFFFFFFE;
constexpr uint32_t kTargetEvent = 0xFFFFFFFD;

struct Header {
    uint32_t sections, dependencies, imports, dependency_events, replacements, exports, callbacks, events,
        hooks, string_size;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t u32(size_t at) const {
        uint32_t value;
        std::memcpy(&value, bytes_.data() + at, 4); // little-endian file on a little-endian host
        return value;
    }
    // Whether `count` records of `size` bytes fit between the position and the end of the file.
    bool fits(uint64_t count, uint64_t size) const { return count <= (bytes_.size() - position_) / size; }
    // The next record's words; the caller checked that it fits.
    uint32_t field(size_t index) const { return u32(position_ + 4 * index); }
    const uint8_t* here() const { return bytes_.data() + position_; }
    void advance(size_t bytes) { position_ += bytes; }
    size_t position() const { return position_; }
    size_t size() const { return bytes_.size(); }
    std::string name(uint32_t start, uint32_t size) const {
        const char* data = reinterpret_cast<const char*>(bytes_.data()) + kHeaderSize + start;
        return std::string(data, size);
    }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// A name must lie inside the string data; start + size is computed without wrapping.
bool name_fits(uint32_t start, uint32_t size, uint32_t string_size) {
    return uint64_t{start} + size <= string_size;
}

// Record counts come from the file: reserving for more records than the bytes left can hold would let a
// short file ask for gigabytes.
size_t bounded(uint32_t count, const Reader& reader, size_t record_size) {
    return std::min<size_t>(count, (reader.size() - reader.position()) / record_size);
}

// The relocation storage of an earlier parse into the same context, handed to the new one: loading a
// large mod again reuses its pages instead of faulting in fresh ones.
struct SpareStorage {
    std::vector<std::vector<Recompiler::Reloc>> relocs;

    // Kept so that the first section gets back what the first one had.
    explicit SpareStorage(Context& context) {
        for (auto it = context.sections.rbegin(); it != context.sections.rend(); ++it) {
            relocs.push_back(std::move(it->relocs));
        }
    }
    // Storage with its old elements, for a caller that sizes it and then writes every element: cutting
    // it to size costs nothing, where clearing and growing it again would zero every element first.
    template <typename T> static std::vector<T> take(std::vector<std::vector<T>>& pool) {
        std::vector<T> storage;
        if (!pool.empty()) {
            storage = std::move(pool.back());
            pool.pop_back();
        }
        return storage;
    }
};

// What is wrong with a relocation record, if anything.
enum class RelocFault : uint8_t { None, Import, Event, LocalSection, UnknownVrom };

// A relocation record (offset, type, target offset, target) as the recompiler keeps it, in the two
// halves of its 16 bytes on a little-endian host: the address and the target offset, then the symbol
// index and the section index, type and flag.
struct DecodedReloc {
    uint64_t low = 0, high = 0;
    RelocFault fault = RelocFault::None;
    bool local = false; // names one of the mod's own sections
};

// The header's counts a relocation is checked against.
struct RelocLimits {
    uint32_t sections, imports, events;
};

// Base-game sections by image address, remembering the last one found: a mod's relocations into the game
// name a handful of sections, each many times in a row.
class VromLookup {
public:
    explicit VromLookup(const SectionVromMap& map) : map_(map) {}

    bool find(uint32_t vrom, uint32_t& section) {
        if (!found_any_ || vrom != last_vrom_) {
            const auto found = map_.find(vrom);
            if (found == map_.end()) {
                return false;
            }
            found_any_ = true;
            last_vrom_ = vrom;
            last_section_ = found->second;
        }
        section = last_section_;
        return true;
    }

private:
    const SectionVromMap& map_;
    uint32_t last_vrom_ = 0;
    uint32_t last_section_ = 0;
    bool found_any_ = false;
};

// Any record: imports, events, base-game sections and local ones alike.
DecodedReloc decode_reloc(const uint32_t field[4], uint32_t ram, RelocLimits limits, VromLookup& vroms) {
    DecodedReloc out;
    const uint32_t type = field[1] & 0xFF, target = field[3];
    uint32_t target_offset = field[2], symbol_index = 0, target_section;
    bool reference_symbol = true;
    if (target == kTargetImport || target == kTargetEvent) {
        // A file that parses declares exactly the imports and events its header counts.
        const bool import = target == kTargetImport;
        target_section = import ? Recompiler::kSectionImport : Recompiler::kSectionEvent;
        symbol_index = target_offset;
        target_offset = 0;
        if (symbol_index >= (import ? limits.imports : limits.events)) {
            out.fault = import ? RelocFault::Import : RelocFault::Event;
        }
    } else if (target & 0x80000000u) {
        target_section = target & 0xFFFF;
        reference_symbol = false;
        out.local = true;
        if (target_section >= limits.sections) {
            out.fault = RelocFault::LocalSection;
        }
    } else if (!vroms.find(target, target_section)) {
        out.fault = RelocFault::UnknownVrom;
        target_section = 0;
    }
    out.low = uint32_t{ram + field[0]} | uint64_t{target_offset} << 32;
    out.high = symbol_index | uint64_t{target_section | type << 16 | uint32_t{reference_symbol} << 24} << 32;
    return out;
}

void say_reloc_fault(const uint32_t field[4], size_t index, size_t section_index, const Header& header) {
    const uint32_t target = field[3];
    if (target == kTargetImport || target == kTargetEvent) {
        const bool import = target == kTargetImport;
        std::printf("Reloc %zu in section %zu references %s %u, but only %zu exist\n", index, section_index,
                    import ? "import" : "event", field[2],
                    static_cast<size_t>(import ? header.imports : header.events));
    } else if (target & 0x80000000u) {
        std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", index,
                    section_index, target & 0xFFFF, static_cast<size_t>(header.sections));
    } else {
        std::printf(
            "Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any original "
            "section\n",
            index, section_index, target);
    }
}

// Where the placed sections' words are relocated while their relocations are read: for each section
// the host address of its placed bytes (null: not relocated here) and the amount each section's
// addresses move by.
struct Placed {
    std::vector<uint8_t*> bytes;
    std::vector<uint32_t> deltas;
    bool word_outside = false;
};

// Adds the target section's delta to the word a local 32-bit relocation at `offset` names; false, with
// nothing written, when that is not an aligned word of the section.
bool relocate_word(uint8_t* placed, uint32_t ram, uint32_t size, uint32_t offset, uint32_t delta) {
    if (uint64_t{ram} + offset > UINT32_MAX || offset % 4 != 0 || uint64_t{offset} + 4 > size) {
        return false;
    }
    uint32_t word;
    std::memcpy(&word, placed + offset, 4);
    word += delta;
    std::memcpy(placed + offset, &word, 4);
    return true;
}

constexpr uint32_t kWordType = static_cast<uint32_t>(Recompiler::RelocType::R_MIPS_32);

// What one part of a section's relocation records works with. Passed by value, so that the part's loop
// keeps it in registers: its stores write bytes, which as far as the compiler knows could change
// anything reached through a pointer, and every record would read it again.
struct RelocPart {
    const uint8_t* records;
    uint8_t* out;           // the section's relocations
    uint8_t* words;         // the section's placed bytes, or null when its words are not relocated
    const uint32_t* deltas; // per section, when words are relocated
    RelocLimits limits;
    uint32_t ram, size;
    uint64_t low_offset, high_offset; // the window of word offsets this part relocates
};

struct PartResult {
    size_t fault = SIZE_MAX;    // the first faulty record, if any
    size_t deferred = SIZE_MAX; // the first record relocating a word outside the part's window
    bool word_outside = false;
};

// Converts records [first, end), stopping at the first faulty one. Records naming one of the mod's own
// sections, nearly all of a large mod's, take the short way; the others are decoded in full.
template <bool kRelocate, bool kStream>
PartResult convert_part(const RelocPart part, VromLookup vroms, size_t first, size_t end) {
    PartResult result;
    for (size_t j = first; j < end; ++j) {
        uint32_t field[4];
        std::memcpy(field, part.records + 16 * j, sizeof(field));
        const uint32_t offset = field[0], type = field[1] & 0xFF, target = field[3];
        uint64_t low, high;
        bool local;
        // A local section: the top bit set, and not an import, an event or the last local section 0xFFFF
        // (the full decode takes those three).
        if (target - 0x80000000u <= kTargetEvent - 1 - 0x80000000u) {
            const uint32_t section = target & 0xFFFF;
            if (section >= part.limits.sections) {
                result.fault = j;
                break;
            }
            low = uint32_t{part.ram + offset} | uint64_t{field[2]} << 32;
            high = uint64_t{section | type << 16} << 32;
            local = true;
        } else {
            const DecodedReloc reloc = decode_reloc(field, part.ram, part.limits, vroms);
            if (reloc.fault != RelocFault::None) {
                result.fault = j;
                break;
            }
            low = reloc.low, high = reloc.high, local = reloc.local;
        }
        if constexpr (kRelocate) {
            if (local && type == kWordType) {
                if (offset < part.low_offset || offset >= part.high_offset) {
                    result.deferred = std::min(result.deferred, j);
                } else if (!relocate_word(part.words, part.ram, part.size, offset,
                                          part.deltas[target & 0xFFFF])) {
                    result.word_outside = true;
                }
            }
        }
        const __m128i converted = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
        if constexpr (kStream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(part.out + 16 * j), converted);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(part.out + 16 * j), converted);
        }
    }
    if constexpr (kStream) {
        stream_fence();
    }
    return result;
}

// Fills the section's relocations, already sized to their count, from their records at `records`, which
// the caller checked to lie inside the file, and relocates the placed words they name. Large mods have a
// million relocations: the records are read in place, in parts side by side, each checked as it goes
// and written with stores that bypass the caches. The first faulty record (in file order) is reported.
//
// Parts relocate words side by side without two ever touching the same word: part p relocates only
// words whose offset lies in its own window, from its first record's offset up to the next part's
// (the records of a well-formed file ascend, so that is nearly all of them). The few outside their
// part's window are relocated on the calling thread once every part is done.
bool read_relocs(const uint8_t* records, Recompiler::Section& section, size_t section_index,
                 const Header& header, const SectionVromMap& sections_by_vrom, Placed* placed) {
    using Recompiler::Reloc;
    static_assert(sizeof(Reloc) == 16 && offsetof(Reloc, address) == 0 &&
                  offsetof(Reloc, target_section_offset) == 4 && offsetof(Reloc, symbol_index) == 8 &&
                  offsetof(Reloc, target_section) == 12 && offsetof(Reloc, type) == 14 &&
                  offsetof(Reloc, reference_symbol) == 15);
    const size_t count = section.relocs.size();
    uint8_t* const words = placed != nullptr ? placed->bytes[section_index] : nullptr;
    auto* const out = reinterpret_cast<uint8_t*>(section.relocs.data());
    const bool streamed = reinterpret_cast<uintptr_t>(out) % 16 == 0;
    auto offset_of = [&](size_t j) {
        uint32_t offset;
        std::memcpy(&offset, records + 16 * j, 4);
        return offset;
    };

    const size_t parts = parts_for(16 * count);
    // Window p is [window[p], window[p + 1]): the running maximum of the parts' first offsets keeps the
    // windows apart even when the records do not ascend.
    std::array<uint64_t, kMaxParts + 1> window{};
    for (size_t p = 1; p < parts; ++p) {
        window[p] = std::max<uint64_t>(window[p - 1], offset_of(part_start(count, parts, p)));
    }
    window[parts] = uint64_t{UINT32_MAX} + 1;
    std::array<PartResult, kMaxParts> results{};

    run_parts(parts, [&](size_t p) {
        const RelocPart part{records,
                             out,
                             words,
                             words != nullptr ? placed->deltas.data() : nullptr,
                             {header.sections, header.imports, header.events},
                             section.ram_addr,
                             section.size,
                             window[p],
                             window[p + 1]};
        const VromLookup vroms(sections_by_vrom);
        const size_t first = part_start(count, parts, p), end = part_start(count, parts, p + 1);
        if (words != nullptr) {
            results[p] = streamed ? convert_part<true, true>(part, vroms, first, end)
                                  : convert_part<true, false>(part, vroms, first, end);
        } else {
            results[p] = streamed ? convert_part<false, true>(part, vroms, first, end)
                                  : convert_part<false, false>(part, vroms, first, end);
        }
    });

    for (size_t p = 0; p < parts; ++p) {
        if (results[p].fault != SIZE_MAX) {
            uint32_t field[4];
            std::memcpy(field, records + 16 * results[p].fault, sizeof(field));
            say_reloc_fault(field, results[p].fault, section_index, header);
            return false;
        }
    }
    if (words == nullptr) {
        return true;
    }
    for (size_t p = 0; p < parts; ++p) {
        const PartResult& result = results[p];
        placed->word_outside |= result.word_outside;
        const size_t end = part_start(count, parts, p + 1);
        for (size_t j = result.deferred; j < end; ++j) {
            uint32_t field[4];
            std::memcpy(field, records + 16 * j, sizeof(field));
            const bool applies = (field[3] & 0x80000000u) != 0 && field[3] != kTargetImport &&
                                 field[3] != kTargetEvent && (field[1] & 0xFF) == kWordType;
            if (applies && (field[0] < window[p] || field[0] >= window[p + 1]) &&
                !relocate_word(words, section.ram_addr, section.size, field[0],
                               placed->deltas[field[3] & 0xFFFF])) {
                placed->word_outside = true;
            }
        }
    }
    return true;
}

// Fills a section's fields from its 28-byte header at the reader's position (which the caller checked to
// fit) and moves past it; the counts of its function and relocation records go to the caller.
void read_section_header(Reader& in, Recompiler::Section& section, uint32_t& function_count,
                         uint32_t& reloc_count) {
    const uint32_t flags = in.field(0);
    section.rom_addr = in.field(1);
    section.ram_addr = in.field(2);
    section.size = in.field(3);
    section.bss_size = in.field(4);
    function_count = in.field(5);
    reloc_count = in.field(6);
    section.fixed_address = (flags & 1) != 0;
    section.globally_loaded = (flags & 2) != 0;
    in.advance(28);
}

// Reads every section header, skipping their functions and relocations, into `context` (sections sized
// to the header count, relocations to theirs) without a message: false where the section table does not
// fit the file or a header is refused, which the ordered read that follows reports.
bool read_section_headers(Reader in, const Header& header, Context& context, SpareStorage* spare) {
    context.sections.resize(bounded(header.sections, in, 28));
    for (size_t i = 0; i < header.sections; ++i) {
        if (!in.fits(1, 28)) {
            return false;
        }
        Recompiler::Section& section = context.sections[i];
        uint32_t function_count, reloc_count;
        read_section_header(in, section, function_count, reloc_count);
        if (section.fixed_address != section.globally_loaded || !in.fits(function_count, 8) ||
            (in.size() - in.position() - uint64_t{function_count} * 8) / 16 < reloc_count) {
            return false;
        }
        if (spare != nullptr) {
            section.relocs = SpareStorage::take(spare->relocs);
        }
        section.relocs.resize(reloc_count); // the count fits the bytes left, checked above
        in.advance(8 * size_t{function_count} + 16 * size_t{reloc_count});
    }
    return true;
}

// `word_counts`, when given, receives each function's word count instead of sizing its words: a size
// comes from the file and may name gigabytes, so the words wait until the code file shows they exist.
bool read_sections(Reader& in, const Header& header, const SectionVromMap& sections_by_vrom, Context& context,
                   std::vector<uint32_t>* word_counts, SpareStorage* spare, WordRelocation* relocation) {
    Placed placed;
    Placed* relocating = nullptr;
    if (read_section_headers(in, header, context, spare) && relocation != nullptr) {
        placed.bytes.assign(context.sections.size(), nullptr);
        placed.deltas.assign(context.sections.size(), 0);
        relocation->placed = relocation->place(context, placed.bytes, placed.deltas);
        if (relocation->placed) {
            relocating = &placed;
        }
    }
    // The sections were sized by the header read above.
    for (size_t i = 0; i < header.sections; ++i) {
        if (!in.fits(1, 28)) {
            return false;
        }
        Recompiler::Section& section = context.sections[i];
        uint32_t function_count, reloc_count;
        read_section_header(in, section, function_count, reloc_count);
        section.name = "mod_section_" + std::to_string(i);
        section.relocatable = true;
        if (section.fixed_address && !section.globally_loaded) {
            std::puts("Fixed address sections that aren't globally loaded aren't currently supported");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::puts("A globally loaded section must have a fixed address");
            return false;
        }
        if (!in.fits(function_count, 8)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(function_count));
            return false;
        }
        if ((in.size() - in.position() - uint64_t{function_count} * 8) / 16 < reloc_count) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(reloc_count));
            return false;
        }
        context.functions.reserve(context.functions.size() + function_count);
        if (word_counts != nullptr) {
            word_counts->reserve(word_counts->size() + function_count);
        }
        for (size_t j = 0; j < function_count; ++j) {
            const uint32_t offset = in.field(0), size = in.field(1);
            in.advance(8);
            if ((uint64_t{section.rom_addr} + offset) % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", j, i);
                return false;
            }
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", j, i);
                return false;
            }
            Recompiler::Function function;
            function.vram = section.ram_addr + offset;
            function.rom = section.rom_addr + offset;
            if (word_counts != nullptr) {
                word_counts->push_back(size / 4);
            } else {
                function.words.resize(size / 4);
            }
            function.section_index = static_cast<uint16_t>(i);
            context.add_function(std::move(function));
        }
        // Sized by the header read above, which refuses exactly what this loop refuses before here.
        section.relocs.resize(reloc_count);
        const bool read = read_relocs(in.here(), section, i, header, sections_by_vrom, relocating);
        in.advance(16 * size_t{reloc_count});
        if (!read) {
            return false;
        }
    }
    if (relocating != nullptr) {
        relocation->word_outside = placed.word_outside;
    }
    return true;
}

bool fit_or_say(const Reader& in, uint32_t count, size_t size, const char* what) {
    if (in.fits(count, size)) {
        return true;
    }
    std::printf("Failed to read %s (count: %zu)\n", what, static_cast<size_t>(count));
    return false;
}

bool name_or_say(uint32_t start, uint32_t size, uint32_t string_size, const char* what, size_t index) {
    if (name_fits(start, size, string_size)) {
        return true;
    }
    std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the string data's total "
                "size of %zu\n",
                what, index, start, size, static_cast<size_t>(string_size));
    return false;
}

// Indices the loader uses later without another look: the replaced or hooking mod function. (The
// import or event a relocation names is checked as the relocation is read.)
bool check_indices(const Context& context) {
    auto function_ok = [&](const Recompiler::FunctionReplacement& record, const char* what, size_t index) {
        if (record.func_index < context.functions.size()) {
            return true;
        }
        std::printf("%s %zu has a function index of %u, but the symbol file only has %zu functions\n", what,
                    index, record.func_index, context.functions.size());
        return false;
    };
    for (size_t r = 0; r < context.replacements.size(); ++r) {
        if (!function_ok(context.replacements[r], "Replacement", r)) {
            return false;
        }
    }
    for (size_t h = 0; h < context.hooks.size(); ++h) {
        if (!function_ok(context.hooks[h], "Hook", h)) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

bool parse_body(std::span<const uint8_t> symbols, const SectionVromMap& sections_by_vrom, Context& context,
                std::vector<uint32_t>* word_counts, SpareStorage* spare, WordRelocation* relocation) {
    Reader in(symbols);
    if (symbols.size() < kHeaderSize) {
        return false;
    }
    const Header header{in.u32(12), in.u32(16), in.u32(20), in.u32(24), in.u32(28),
                        in.u32(32), in.u32(36), in.u32(40), in.u32(44), in.u32(48)};
    if (header.string_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n",
                    static_cast<size_t>(header.string_size));
        return false;
    }
    if (kHeaderSize + uint64_t{header.string_size} > symbols.size()) {
        return false;
    }
    in.advance(kHeaderSize + header.string_size);

    context.replacements.resize(bounded(header.replacements, in, 16));
    context.exported_funcs.resize(bounded(header.exports, in, 12));
    context.dependencies.reserve(bounded(header.dependencies, in, 12));
    context.import_symbols.reserve(bounded(header.imports, in, 12));
    context.dependency_events.reserve(bounded(header.dependency_events, in, 12));
    context.callbacks.reserve(bounded(header.callbacks, in, 8));
    context.event_symbols.reserve(bounded(header.events, in, 8));
    context.hooks.reserve(bounded(header.hooks, in, 16));

    if (!read_sections(in, header, sections_by_vrom, context, word_counts, spare, relocation)) {
        return false;
    }

    if (!fit_or_say(in, header.dependencies, 12, "dependencies")) {
        return false;
    }
    for (size_t d = 0; d < header.dependencies; ++d) {
        const uint32_t start = in.field(1), size = in.field(2);
        in.advance(12);
        if (!name_or_say(start, size, header.string_size, "Dependency", d)) {
            return false;
        }
        context.append_dependency(in.name(start, size));
    }

    if (!fit_or_say(in, header.imports, 12, "imports")) {
        return false;
    }
    for (size_t i = 0; i < header.imports; ++i) {
        const uint32_t start = in.field(0), size = in.field(1), dependency = in.field(2);
        in.advance(12);
        if (!name_or_say(start, size, header.string_size, "Import", i)) {
            return false;
        }
        if (dependency >= context.dependencies.size()) {
            std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i,
                        dependency, context.dependencies.size());
            return false;
        }
        context.append_import(in.name(start, size), dependency);
    }

    if (!fit_or_say(in, header.dependency_events, 12, "dependency events")) {
        return false;
    }
    for (size_t e = 0; e < header.dependency_events; ++e) {
        const uint32_t start = in.field(0), size = in.field(1), dependency = in.field(2);
        in.advance(12);
        if (!name_or_say(start, size, header.string_size, "Dependency event", e)) {
            return false;
        }
        size_t index = 0;
        if (!context.append_dependency_event(in.name(start, size), dependency, index)) {
            return false;
        }
    }

    if (!fit_or_say(in, header.replacements, 16, "replacements")) {
        return false;
    }
    for (size_t r = 0; r < header.replacements; ++r) {
        context.replacements[r] = {in.field(0), in.field(1), in.field(2), in.field(3)};
        in.advance(16);
    }

    if (!fit_or_say(in, header.exports, 12, "exports")) {
        return false;
    }
    for (size_t e = 0; e < header.exports; ++e) {
        const uint32_t function = in.field(0), start = in.field(1), size = in.field(2);
        in.advance(12);
        if (function >= context.functions.size()) {
            std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n",
                        e, function, context.functions.size());
            return false;
        }
        if (!name_or_say(start, size, header.string_size, "Export", e)) {
            return false;
        }
        std::string& name = context.functions[function].name;
        const std::string exported = in.name(start, size);
        if (!name.empty()) {
            std::printf("Function %u is exported twice (%s and %s)\n", function, name.c_str(),
                        exported.c_str());
            return false;
        }
        context.exported_funcs[e] = function;
        name = exported;
    }

    if (!fit_or_say(in, header.callbacks, 8, "callbacks")) {
        return false;
    }
    for (size_t c = 0; c < header.callbacks; ++c) {
        const uint32_t event = in.field(0), function = in.field(1);
        in.advance(8);
        if (event >= context.dependency_events.size()) {
            std::printf(
                "Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                "specified\n",
                c, event, context.dependency_events.size());
            return false;
        }
        if (function >= context.functions.size()) {
            std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", c, function,
                        context.functions.size());
            return false;
        }
        if (!context.append_callback(event, function)) {
            std::printf("Failed to add callback %zu\n", c);
            return false;
        }
    }

    if (!fit_or_say(in, header.events, 8, "events")) {
        return false;
    }
    for (size_t e = 0; e < header.events; ++e) {
        const uint32_t start = in.field(0), size = in.field(1);
        in.advance(8);
        if (!name_or_say(start, size, header.string_size, "Event", e)) {
            return false;
        }
        context.append_event(in.name(start, size));
    }

    if (!fit_or_say(in, header.hooks, 16, "hooks")) {
        return false;
    }
    for (size_t h = 0; h < header.hooks; ++h) {
        context.hooks.push_back({in.field(0), in.field(1), in.field(2), in.field(3)});
        in.advance(16);
    }
    return in.position() == in.size() && check_indices(context);
}

} // namespace

bool parse_mod_symbols(std::span<const uint8_t> symbols, const SectionVromMap& sections_by_vrom,
                       Context& context) {
    return parse_body(symbols, sections_by_vrom, context, nullptr, nullptr, nullptr);
}

SymbolFileResult parse_mod_symbol_file(std::span<const uint8_t> symbols, std::vector<uint8_t> binary,
                                       const SectionVromMap& sections_by_vrom, Context& context,
                                       WordRelocation* relocation) {
    SpareStorage spare(context);
    context = Context{};
    if (symbols.size() < 12 || std::memcmp(symbols.data(), "N64RSYMS", 8) != 0) {
        return SymbolFileResult::WrongMagic;
    }
    uint32_t version;
    std::memcpy(&version, symbols.data() + 8, 4);
    if (version != 1) {
        return SymbolFileResult::WrongVersion;
    }
    std::vector<uint32_t> word_counts;
    if (!parse_body(symbols, sections_by_vrom, context, &word_counts, &spare, relocation)) {
        context = Context{};
        return SymbolFileResult::BodyInvalid;
    }
    for (size_t i = 0; i < context.functions.size(); ++i) {
        const Recompiler::Function& function = context.functions[i];
        if (function.rom > binary.size() || 4ull * word_counts[i] > binary.size() - function.rom) {
            context = Context{};
            return SymbolFileResult::CodeOutsideBinary;
        }
    }
    // Every function views its words in the code file, which the context keeps (the move keeps its
    // bytes where they are). A function's offset is a multiple of 4, and the file's storage is aligned
    // for words.
    context.rom = std::move(binary);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        Recompiler::Function& function = context.functions[i];
        function.words = Recompiler::FunctionWords::view(
            reinterpret_cast<const uint32_t*>(context.rom.data() + function.rom), word_counts[i]);
    }
    return SymbolFileResult::Good;
}

bool read_section_extents(std::span<const uint8_t> symbols, std::vector<SectionExtent>& extents) {
    extents.clear();
    if (symbols.size() < kHeaderSize || std::memcmp(symbols.data(), "N64RSYMS", 8) != 0) {
        return false;
    }
    Reader in(symbols);
    const uint32_t sections = in.u32(12), string_size = in.u32(48);
    if (in.u32(8) != 1 || kHeaderSize + uint64_t{string_size} > symbols.size()) {
        return false;
    }
    in.advance(kHeaderSize + string_size);
    extents.reserve(bounded(sections, in, 28));
    for (size_t i = 0; i < sections; ++i) {
        if (!in.fits(1, 28)) {
            return false;
        }
        Recompiler::Section section;
        uint32_t function_count, reloc_count;
        read_section_header(in, section, function_count, reloc_count);
        if (!in.fits(function_count, 8) ||
            (in.size() - in.position() - uint64_t{function_count} * 8) / 16 < reloc_count) {
            return false;
        }
        extents.push_back(
            {section.rom_addr, section.ram_addr, section.size, section.bss_size, section.fixed_address});
        in.advance(8 * size_t{function_count} + 16 * size_t{reloc_count});
    }
    return true;
}

bool configure_instruction_decoder() {
    using Recompiler::Instruction;
    struct Probe {
        uint32_t word;
        const char* name;
    };
    // beq zero,zero / subu v0,zero,a0 report their pseudo forms; beq a0,zero / bne a0,zero / addu v0,a0,zero
    // / nor v0,a0,zero / bgezal zero keep their own names.
    const Probe probes[] = {
        {0x10000004, "b"},    {0x00041023, "negu"}, {0x10800004, "beq"},    {0x14800004, "bne"},
        {0x00801021, "addu"}, {0x00801027, "nor"},  {0x04110004, "bgezal"},
    };
    for (const Probe& probe : probes) {
        const Instruction instruction(probe.word, 0x80000000);
        if (instruction.name() != probe.name) {
            std::fprintf(stderr,
                         "[mods] the instruction decoder names 0x%08X \"%.*s\", mod code needs \"%s\"\n",
                         probe.word, static_cast<int>(instruction.name().size()), instruction.name().data(),
                         probe.name);
            return false;
        }
    }
    return true;
}

} // namespace recomp::mods
