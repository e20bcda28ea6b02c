// Conversion of the game's cartridge image into the flat image the generated code addresses.
//
// The cartridge keeps four core code sections and most overlays raw-deflated, and scrambles the headers
// and relocation entries of its compressed overlays. The flat image is: the cartridge's front, the four
// core sections inflated back to back, a new overlay table at the next 16-byte boundary, and every
// overlay stored inflated, unscrambled and relocated for the overlay area at 0x80800000, each record on
// a 16-byte boundary. Every other image passes through unchanged.
//
// The unscrambling rule (checksum mixing and the place of the per-overlay relocation masks) belongs to
// the game's own loader; it sits behind `OverlayUnscrambler`. `StandInUnscrambler` is a documented rule
// of ours that the test fixtures share, so the whole conversion can be exercised end to end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velto {

inline constexpr size_t kCartridgeSize = 0x2000000;
inline constexpr size_t kCartridgeFrontSize = 0x1E29B60;
inline constexpr size_t kSourceOverlayTable = 0x1E899B0;
inline constexpr size_t kMaxFlatImageSize = 0x10000000;
inline constexpr uint32_t kOverlayBase = 0x80800000;

struct CoreSection {
    size_t offset;
    size_t length;
};
inline constexpr CoreSection kCoreSections[4] = {
    {0x1E29B60, 0x15BB8}, {0x1E3F718, 0x2E38}, {0x1E42550, 0x44726}, {0x1E86C76, 0x2D3A}};

// The 16-byte overlay record header, as stored (big-endian).
struct OverlayHeader {
    uint8_t bytes[16];

    uint16_t u16(size_t at) const { return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]); }
    uint16_t code_units() const { return u16(0); }
    uint16_t entry_count() const { return u16(8); }
    uint16_t reloc16_count() const { return u16(10); }
    uint8_t name_length() const { return bytes[14]; }
    uint8_t flags() const { return bytes[15]; }
};

// The masks sit in the cartridge's front, which the flat image keeps byte for byte: the conversion
// and the run-time relocator read them from the same place.
class OverlayUnscrambler {
public:
    virtual ~OverlayUnscrambler() = default;
    // Undoes the scrambling of one compressed overlay in place: header words 0 and 2 and every 16-bit
    // relocation entry of `body`. `front` is the cartridge's front. False when the unscrambled counts
    // do not describe the body.
    virtual bool fold_overlay_checksum(uint32_t overlay_number, std::span<const uint8_t> front,
                                       OverlayHeader& header, std::span<uint8_t> body) const = 0;
    // The 16-bit mask the overlay's relocation entries were scrambled with, read from the (flat or
    // cartridge) image; 0 when the image is too short to hold it.
    virtual uint16_t relocation_mask(std::span<const uint8_t> image, uint32_t overlay_number) const = 0;
};

// Stand-in rule: header word 0 is mixed with the byte sum of the body, word 2 with the exclusive or of
// each body byte shifted left by 8 x (its index mod 4); relocation entries with the big-endian 16-bit
// mask at kStandInMaskTable + 2 x overlay number in the cartridge's front.
class StandInUnscrambler final : public OverlayUnscrambler {
public:
    static constexpr size_t kStandInMaskTable = 0x1E00000;
    static void checksum(std::span<const uint8_t> body, uint32_t& sum, uint32_t& mix);
    bool fold_overlay_checksum(uint32_t overlay_number, std::span<const uint8_t> front, OverlayHeader& header,
                               std::span<uint8_t> body) const override;
    uint16_t relocation_mask(std::span<const uint8_t> image, uint32_t overlay_number) const override;
};

const OverlayUnscrambler& default_unscrambler();

// Offset of the code inside an overlay body: the 16-byte boundary after the 16-bit relocation table.
size_t overlay_code_offset(const OverlayHeader& header);
// Rebases one body for 0x80800000. With a dump folder, writes "<name>/relocs.bin" and reports pairing
// problems of HI16/LO16 entries on standard error.
void apply_overlay_relocations(const OverlayHeader& header, std::span<uint8_t> body,
                               const std::optional<std::filesystem::path>& dump_folder);

bool preprocess_rom_image(std::span<const uint8_t> source, std::vector<uint8_t>& out,
                          const std::optional<std::filesystem::path>& dump_folder = std::nullopt,
                          std::string* error = nullptr,
                          const OverlayUnscrambler& unscrambler = default_unscrambler());

// The conversion's core, for callers that keep the front: `image` holds exactly the cartridge's front
// and gets the rest of the flat image appended, converted from `rest` (the cartridge from the front's
// end on). On failure `image` is cut back to the front and `error` (when given) holds the failure text.
bool convert_cartridge_rest(std::span<const uint8_t> rest, std::vector<uint8_t>& image,
                            std::string* error = nullptr,
                            const OverlayUnscrambler& unscrambler = default_unscrambler());

enum class ImageConversion { NotTheCartridge, Converted, Failed };

// The conversion hook's work: the known 32 MiB cartridge becomes the flat image in the same vector.
// The front stays where it is and only the rest (under 2 MiB) is set aside, so nothing large is copied
// while the vector has kConvertedImageCapacity bytes of room (the registration asks the runtime for
// them; with less, the front is moved once). Any other image, and a known one that fails to convert,
// is left as it was.
inline constexpr size_t kConvertedImageCapacity = 2 * kCartridgeSize;
ImageConversion convert_rom_image(std::vector<uint8_t>& image);

// The same as a copy: the flat image for the known cartridge (empty when it fails), a copy of any other
// input.
std::vector<uint8_t> prepare_rom_image(std::span<const uint8_t> input);

} // namespace velto
