/*
 * Recognises the microcode a game has loaded by hashing the start of its text and data in console
 * memory, and returns the matching `GBI`. Known rows are filed in two lists sorted by size, one
 * for text and one for data, and a row is chosen only if both segments lead to it. Each `GBI` is
 * set up on first use and kept in `gbis_`, so later detections of the same family return the same
 * object with its flags rewritten.
 */
#include "renderer/display_list/microcode_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <xxhash.h>

namespace RO64 {

MicrocodeDatabase::MicrocodeDatabase() {
    for (size_t i = 0; i < kKnownMicrocodeCount; i++) {
        // A reference, not a copy: `addRow` stores the address of the description.
        const KnownMicrocode& row = kKnownMicrocode[i];
        addRow(&row.description, row.text, row.data);
    }
}

MicrocodeDatabase::~MicrocodeDatabase() = default;

void MicrocodeDatabase::addMicrocode(const GBIDescription& description, GBISegmentKey text,
                                     GBISegmentKey data) {
    // The name is copied, and a null one becomes empty. Each string has its own allocation because
    // a short one keeps its characters inside the object, which would move when the vector grows
    // and leave `name` dangling.
    ownNames_.push_back(std::make_unique<std::string>(description.name ? description.name : ""));
    // Also allocated singly, so the pointer stored by `addRow` stays valid when `ownDescriptions_`
    // grows.
    auto own = std::make_unique<GBIDescription>(description);
    own->name = ownNames_.back()->c_str();
    addRow(own.get(), text, data);
    ownDescriptions_.push_back(std::move(own));
}

void MicrocodeDatabase::addRow(const GBIDescription* description, GBISegmentKey text, GBISegmentKey data) {
    // Rows with the same size and hash share one segment, which collects all their descriptions;
    // one text may thus belong to several rows that differ in their data.
    auto add = [description](std::vector<GBISegment>& list, GBISegmentKey key) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const GBISegment& s) { return s.size == key.size && s.hash == key.hash; });
        if (it == list.end()) {
            // Keep the list sorted by size so one pass hashes each byte once.
            auto at = std::upper_bound(list.begin(), list.end(), key.size,
                                       [](uint32_t size, const GBISegment& s) { return size < s.size; });
            it = list.insert(at, GBISegment{key.size, key.hash, {}});
        }
        it->descriptions.push_back(description);
    };
    add(text_, text);
    add(data_, data);
}

GBI* MicrocodeDatabase::rdpOnlyGbi() {
    GBI& gbi = gbis_[GBIRawRDP];
    // `GBIUnsupported` marks a slot not yet set up, so the handlers are installed once.
    if (gbi.family == GBIUnsupported) {
        gbi.family = GBIRawRDP;
        GBI::installRdpHandlers(gbi, false);
    }
    return &gbi;
}

// Returns the index of the longest matching prefix, or -1. The list must be sorted by size, as the
// hash only grows: sizes 0x100, 0x100 and 0x400 hash 0x100 bytes, reuse that digest, then add just
// 0x300 more.
int MicrocodeDatabase::bestMatch(const std::vector<GBISegment>& segments, const uint8_t* memory,
                                 size_t memorySize, uint32_t address) const {
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    uint32_t consumed = 0;
    uint64_t digest = 0;
    bool reachable = true;
    int best = -1;
    for (size_t i = 0; i < segments.size(); i++) {
        const GBISegment& s = segments[i];
        if (s.size > consumed) {
            // The sum is taken in 64 bits so that a high address cannot wrap round and pass.
            if (uint64_t(address) + s.size > memorySize) {
                reachable = false; // the prefix runs past console memory: no larger entry can match
            } else {
                XXH3_64bits_update(state, memory + address + consumed, s.size - consumed);
                consumed = s.size;
                digest = XXH3_64bits_digest(state);
            }
        }
        if (!reachable) {
            break;
        }
        // No early exit: a later match covers at least as many bytes and replaces this one.
        if (digest == s.hash) {
            best = int(i);
        }
        // A probe entry prints the digest of the loaded bytes at its size, which is what a new
        // table row needs.
        if (s.hash == kProbeHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", (unsigned long long)digest, consumed);
        }
    }
    XXH3_freeState(state);
    return best;
}

GBI* MicrocodeDatabase::detect(const uint8_t* memory, size_t memorySize, uint32_t textAddress,
                               uint32_t dataAddress) {
    const int text = bestMatch(text_, memory, memorySize, textAddress);
    const int data = bestMatch(data_, memory, memorySize, dataAddress);
    if (text < 0 || data < 0) {
        std::fprintf(
            stderr,
            "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        reportUnknown(memory, memorySize, dataAddress);
        return nullptr;
    }
    const auto& textList = text_[size_t(text)].descriptions;
    const auto& dataList = data_[size_t(data)].descriptions;
    const GBIDescription* chosen = nullptr;
    // Descriptions are compared by address, so both segments must come from the same added row.
    // The last common one wins, which lets a row from `addMicrocode` take precedence over a
    // built-in one with the same keys.
    for (const GBIDescription* d : textList) {
        if (std::find(dataList.begin(), dataList.end(), d) != dataList.end()) {
            chosen = d;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr,
                     "Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                     "database configured incorrectly?\n");
        return nullptr;
    }
    const uint32_t family = chosen->family < GBIFamilyCount ? chosen->family : GBIUnsupported;
    GBI& gbi = gbis_[family];
    if (gbi.family == GBIUnsupported) {
        gbi.family = family;
        GBI::installRdpHandlers(gbi, true);
        GBI::setup(gbi, family);
    }
    // Set on every detection, not just the first, because descriptions of one family can differ
    // here while sharing the object. Pointers returned earlier see the new values.
    gbi.flags = chosen->flags;
    gbi.pointLighting = chosen->pointLighting;
    return &gbi;
}

void MicrocodeDatabase::reportUnknown(const uint8_t* memory, size_t memorySize, uint32_t dataAddress) const {
    constexpr uint32_t kScan = 2048;
    // This one check also covers the fixed offsets read further down, the highest of which is
    // 0x414.
    if (uint64_t(dataAddress) + kScan > memorySize) {
        return;
    }
    char copy[kScan];
    for (uint32_t k = 0; k < kScan; k++) {
        // Console byte k lies at host offset k ^ 3 within each 32-bit word: the first four are
        // read from 3, 2, 1, 0. This holds for a `dataAddress` that is a multiple of 4.
        copy[k] = char(memory[dataAddress + (k ^ 3)]);
    }
    const std::string_view view(copy, kScan);
    const size_t start = view.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t end = start;
    // The name ends at a newline, a zero or another byte up to 10. The cast keeps bytes from 0x80
    // up from counting as negative.
    while (end < kScan && uint8_t(copy[end]) > 10) {
        end++;
    }
    const std::string_view name = view.substr(start, end - start);
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());
    auto word = [&](uint32_t a) {
        uint32_t v;
        std::memcpy(&v, memory + a, 4);
        return v;
    };
    // Halfwords are swapped within a word, hence the ^ 2; whole words are already in host order.
    auto half = [&](uint32_t a) {
        uint16_t v;
        std::memcpy(&v, memory + (a ^ 2), 2);
        return v;
    };
    const bool two = name.find("2.") != std::string_view::npos;
    if (two && name.find("F3DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     word(dataAddress + 0x410) + half(dataAddress + 0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", half(dataAddress + 0x380));
    }
    if (two && name.find("S2DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     word(dataAddress + 0x31C) + half(dataAddress + 0x320) + 1);
    }
}

} // namespace RO64
