// Packs the test game's ELF into a cartridge image.
//
// The image is laid out as the runtime's boot expects: a 4 KiB header, then the code that the boot
// copies to the entry address (image offset 0x1000 + (address - entry)), then a table outside the
// boot megabyte that the game reads by cartridge DMA. Sections linked past the boot megabyte (the
// segment the game loads itself) follow the same formula and must stay clear of the table. An overlay's
// code runs at the overlay area but is stored where its load address (the segment's physical address)
// puts it by the same formula, far into the image as the real game's overlays lie; the long runs of zero
// bytes before it are left as holes in the files. The image is written in the console's byte order and, as
// fixtures, in the two other byte orders; a header with the image's XXH3-64 hash lets the build register the
// game with the hash of exactly these bytes.
//
// Usage: pack_image GAME.elf OUT_BASE HASH_HEADER
//   writes OUT_BASE.z64, OUT_BASE.v64, OUT_BASE.n64 and HASH_HEADER.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <xxhash.h>

#include "elf/elf_file.h"

#include "testgame/overlays.h"
#include "testgame/results.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHeaderSize = 0x1000;
constexpr uint32_t kBootCopySize = 0x100000;
constexpr uint64_t kMaxImageSize = 0x4000000; // 64 MiB, the cartridge address space

std::string section_error(const char* what, uint32_t address) {
    char text[128];
    std::snprintf(text, sizeof(text), "the section at 0x%08X %s", address, what);
    return text;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The same, with every whole block of zero bytes skipped, so the file system keeps it as a hole.
void write_sparse_file(const std::string& path, const Bytes& bytes) {
    constexpr size_t kBlock = 0x10000;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t at = 0; at < bytes.size() && out; at += kBlock) {
        const size_t n = std::min(kBlock, bytes.size() - at);
        const bool zero = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(at + n),
                                      [](uint8_t b) { return b == 0; });
        if (zero && at + n < bytes.size()) {
            out.seekp(static_cast<std::streamoff>(at + n));
        } else {
            out.seekp(static_cast<std::streamoff>(at));
            out.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(n));
        }
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

uint32_t overlay_table_size() {
    return testgame::overlay_table_word(TG_OVERLAY_LAST);
}

// The overlay table and its records (testgame/overlays.h), in the layout the game layer's loader reads.
void write_overlay_table(Bytes& image) {
    const uint32_t table = TG_OVERLAY_TABLE_OFFSET;
    if (image.size() < uint64_t{table} + overlay_table_size()) {
        image.resize(table + overlay_table_size(), 0);
    }
    for (uint32_t k = 0; k <= TG_OVERLAY_LAST; k++) {
        put32(image, table + 4 * k, testgame::overlay_table_word(k));
    }
    const auto put16 = [&image](size_t at, uint32_t v) {
        image[at] = static_cast<uint8_t>(v >> 8);
        image[at + 1] = static_cast<uint8_t>(v);
    };
#define TG_OVERLAY_RECORD(n, entries)                                                                        \
    {                                                                                                        \
        const uint32_t record = table + testgame::overlay_record_start(n);                                   \
        put16(record + 0x00, TG_OVERLAY_CODE_BYTES(n) / 16); /* code units */                                \
        put16(record + 0x08, entries);                                                                       \
        image[record + 0x0F] = TG_OVERLAY_STAYS_LOADED;                                                      \
        for (uint32_t i = 0; i < (entries); i++) {                                                           \
            put32(image, record + 0x38 + 4 * i, 4 * i); /* code offsets, relocated by the loader */          \
        }                                                                                                    \
    }
    TG_OVERLAYS(TG_OVERLAY_RECORD)
#undef TG_OVERLAY_RECORD
    // An overlay of the game's own code names its update's offset as entry 1.
#define TG_CODE_OVERLAY_RECORD(n, rom, update, size, name)                                                   \
    put32(image, table + testgame::overlay_record_start(n) + 0x38 + 4, update);
    TG_CODE_OVERLAYS(TG_CODE_OVERLAY_RECORD)
#undef TG_CODE_OVERLAY_RECORD
}

// Lays out a 32-bit big-endian MIPS ELF as a cartridge image.
Bytes pack(const std::string& path) {
    Recompiler::elf::ElfFile elf;
    std::string error;
    if (!Recompiler::elf::read_elf_file(path, elf, error)) {
        throw std::runtime_error(error);
    }
    const uint32_t entry = elf.entry;
    if (entry != TG_ENTRY_ADDRESS) {
        throw std::runtime_error("unexpected entry address");
    }

    // Every allocated section with contents goes behind the header at its load address's distance from
    // the entry.
    Bytes image(TG_ROM_MIN_SIZE, 0);
    for (const Recompiler::elf::ElfSection& section : elf.sections) {
        if (section.type != 1 || !section.alloc() || section.size == 0) { // SHT_PROGBITS
            continue;
        }
        const uint32_t address = section.load_address;
        const uint32_t offset = section.offset;
        const uint32_t size = section.size;
        const uint64_t boot_end = uint64_t{entry} + kBootCopySize;
        const uint64_t end = uint64_t{address} + size;
        if (address < entry) {
            throw std::runtime_error(section_error("lies below the entry address", address));
        }
        if (address < boot_end && end > boot_end) {
            throw std::runtime_error(section_error("crosses the end of the boot megabyte", address));
        }
        const uint64_t at = kHeaderSize + (address - entry);
        if (at < TG_ROM_TABLE_OFFSET + TG_ROM_TABLE_SIZE && at + size > TG_ROM_TABLE_OFFSET) {
            throw std::runtime_error(section_error("overlaps the table read by cartridge DMA", address));
        }
        if (at < TG_OVERLAY_TABLE_OFFSET + overlay_table_size() && at + size > TG_OVERLAY_TABLE_OFFSET) {
            throw std::runtime_error(section_error("overlaps the overlay table", address));
        }
        if (at + size > kMaxImageSize) {
            throw std::runtime_error(section_error("lies past the largest image", address));
        }
        if (image.size() < at + size) {
            image.resize((at + size + 3) & ~uint64_t{3}, 0);
        }
        std::memcpy(image.data() + at, elf.bytes.data() + offset, size);
    }

    // Header: byte-order mark and bus timing word, clock rate, boot address, release, name.
    put32(image, 0x00, 0x80371240u);
    put32(image, 0x04, 0x0000000Fu);
    put32(image, 0x08, entry);
    put32(image, 0x0C, 0x00001444u);
    std::memset(image.data() + 0x20, ' ', 20);
    std::memcpy(image.data() + 0x20, TG_INTERNAL_NAME, std::strlen(TG_INTERNAL_NAME));
    image[0x3B] = 'N';
    image[0x3C] = 'V';
    image[0x3D] = 'T';
    image[0x3E] = 'E';

    for (uint32_t i = 0; i < TG_ROM_TABLE_SIZE; i++) {
        image[TG_ROM_TABLE_OFFSET + i] = TG_TABLE_BYTE(i);
    }
    write_overlay_table(image);
    return image;
}

Bytes swap_halves(Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        std::swap(b[i], b[i + 1]);
    }
    return b;
}

Bytes swap_words(Bytes b) {
    for (size_t i = 0; i + 3 < b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s GAME.elf OUT_BASE HASH_HEADER\n", argv[0]);
        return 2;
    }
    try {
        const Bytes image = pack(argv[1]);
        const std::string base = argv[2];
        write_sparse_file(base + ".z64", image);
        write_sparse_file(base + ".v64", swap_halves(image));
        write_sparse_file(base + ".n64", swap_words(image));

        char text[256];
        std::snprintf(text, sizeof(text),
                      "// Generated by pack_image: the hash of the test game's image in the console's byte "
                      "order.\n#pragma once\n#include <cstdint>\ninline constexpr uint64_t "
                      "kTestGameImageHash = 0x%016llXull;\n",
                      static_cast<unsigned long long>(XXH3_64bits(image.data(), image.size())));
        const std::string header = text;
        write_file(argv[3], Bytes(header.begin(), header.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pack_image: %s\n", e.what());
        return 1;
    }
    return 0;
}
