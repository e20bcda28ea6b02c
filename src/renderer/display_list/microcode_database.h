// Recognises a graphics task's microcode by the XXH3-64 digests of prefixes of its text and data
// segments and hands out the command set (`GBI`) of its family, filling that record the first time
// the family is met.
//
// Each segment pass hashes incrementally in ascending prefix-size order, so every byte of the longest
// prefix is fed once; among matching entries the largest prefix wins. The chosen build is the last one
// of the text entry's builds that the data entry lists too.
//
// The table of known builds is fixed. Rows for microcode of our own (the test game's blobs, tests)
// join one database through `addMicrocode`; they take part in detection like the known rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/display_list/gbi.h"

namespace RO64 {

struct GBIDescription {
    const char* name; // version text, for readers of the table
    uint32_t family;
    GBIFlags flags;
    uint8_t pointLighting;
};

struct GBISegmentKey {
    uint32_t size; // bytes of the hashed prefix
    uint64_t hash; // XXH3-64, seed 0
};

struct KnownMicrocode {
    GBIDescription description;
    GBISegmentKey text;
    GBISegmentKey data;
};
extern const KnownMicrocode kKnownMicrocode[];
extern const size_t kKnownMicrocodeCount;

struct GBISegment {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<const GBIDescription*> descriptions;
};

// A probe entry prints the digest and size it reached, to learn the values of a new row.
inline constexpr uint64_t kProbeHash = 0xFFFFFFFFFFFFFFFFull;

class MicrocodeDatabase {
public:
    MicrocodeDatabase();
    ~MicrocodeDatabase();
    MicrocodeDatabase(const MicrocodeDatabase&) = delete;
    MicrocodeDatabase& operator=(const MicrocodeDatabase&) = delete;

    // Adds a row of our own: a build described by `description` whose segments have these prefixes.
    void addMicrocode(const GBIDescription& description, GBISegmentKey text, GBISegmentKey data);

    // The raw display-processor command set, filled on first use.
    GBI* rdpOnlyGbi();

    // `memory` is the host copy of console memory of `memorySize` bytes; the addresses are 24-bit,
    // 8-byte aligned. Null for unknown microcode, with its diagnostics on standard error. A segment
    // whose prefix runs past console memory matches no entry of that size.
    GBI* detect(const uint8_t* memory, size_t memorySize, uint32_t textAddress, uint32_t dataAddress);

    GBI& record(uint32_t family) { return gbis_[family]; }
    const std::vector<GBISegment>& textSegments() const { return text_; }
    const std::vector<GBISegment>& dataSegments() const { return data_; }

private:
    void addRow(const GBIDescription* description, GBISegmentKey text, GBISegmentKey data);
    int bestMatch(const std::vector<GBISegment>& segments, const uint8_t* memory, size_t memorySize,
                  uint32_t address) const;
    void reportUnknown(const uint8_t* memory, size_t memorySize, uint32_t dataAddress) const;

    GBI gbis_[GBIFamilyCount];
    std::vector<GBISegment> text_;
    std::vector<GBISegment> data_;
    std::vector<std::unique_ptr<GBIDescription>> ownDescriptions_;
    std::vector<std::unique_ptr<std::string>> ownNames_;
};

} // namespace RO64
