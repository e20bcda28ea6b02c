/*
 * Describes framebuffer operations as lines of text and assigns operations done after a frame to
 * one of its pairs. The two functions are independent and keep no state: the first switches on the
 * operation's type and prints the fields that type uses, the second returns lists parallel to the
 * workload's pairs.
 */
#include "renderer/inspector/framebuffer_operation_text.h"

#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/framebuffer_operation.h"
#include "renderer/inspector/draw_call_texts.h"
#include "renderer/inspector/render_state_text.h"

namespace RO64 {

std::vector<TextLine> framebufferOperationLines(const FramebufferOperation& op) {
    std::vector<TextLine> out;
    // Ids and hashes are 64-bit, and the cast gives them the exact type that %llu and %llx expect.
    auto id = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    switch (op.type) {
    case FramebufferOperationType::RAMChange:
        out.push_back({0, "WriteChanges"});
        out.push_back(formatLine(0, "Address: 0x%08X", op.address));
        out.push_back(formatLine(0, "Tile ID: %llu", id(op.changeId)));
        break;
    case FramebufferOperationType::TileCopy: {
        const FramebufferTileKey& k = op.tileKey;
        out.push_back({0, "CreateTileCopy"});
        // The operation and its tile key each hold an address, so both are printed under separate
        // labels.
        out.push_back(formatLine(0, "Address (Operation): 0x%08X", op.address));
        out.push_back(formatLine(0, "Tile ID: %llu", id(op.tileCopyId)));
        out.push_back(formatLine(0, "Address (Tile): 0x%08X", k.address));
        out.push_back(formatLine(0, "Left: %u", k.left));
        out.push_back(formatLine(0, "Top: %u", k.top));
        out.push_back(formatLine(0, "Right: %u", k.right));
        out.push_back(formatLine(0, "Bottom: %u", k.bottom));
        out.push_back({0, "Pixel Size: " + pixelSizeName(k.siz)});
        out.push_back({0, "Pixel Format: " + imageFormatName(k.fmt)});
        break;
    }
    case FramebufferOperationType::TileReinterpretation:
        out.push_back({0, "ReinterpretTile"});
        out.push_back(formatLine(0, "Source Tile ID: %llu", id(op.sourceId)));
        out.push_back({0, "Source Pixel Size: " + pixelSizeName(op.sourceSiz)});
        out.push_back({0, "Source Pixel Format: " + imageFormatName(op.sourceFmt)});
        out.push_back(formatLine(0, "Destination Tile ID: %llu", id(op.destinationId)));
        out.push_back({0, "Destination Pixel Size: " + pixelSizeName(op.destinationSiz)});
        out.push_back({0, "Destination Pixel Format: " + imageFormatName(op.destinationFmt)});
        out.push_back(formatLine(0, "UL Scale S: %d", int(op.horizontalScale)));
        out.push_back(formatLine(0, "UL Scale T: %d", int(op.verticalScale)));
        // The shifts and masks are packed two to a word, S in the low half.
        out.push_back(formatLine(0, "Texel Shift: %u %u", uint32_t(op.reinterpretWords[0]),
                                 uint32_t(op.reinterpretWords[0] >> 32)));
        out.push_back(formatLine(0, "Texel Mask: 0x%X 0x%X", uint32_t(op.reinterpretWords[1]),
                                 uint32_t(op.reinterpretWords[1] >> 32)));
        out.push_back(formatLine(0, "TLUT Hash: 0x%016llx", id(op.paletteHash)));
        break;
    // An unrecognised value gets a line too, so the result is never empty.
    case FramebufferOperationType::None:
    default:
        out.push_back({0, "Unknown"});
        break;
    }
    return out;
}

std::vector<std::vector<FramebufferOperation>>
operationsAfterPairs(const Workload& workload, uint32_t address,
                     const std::vector<FramebufferOperation>& operations) {
    // Sized to the pairs up front, so a pair's index is valid in the result even on the early
    // return.
    std::vector<std::vector<FramebufferOperation>> lists(workload.framebufferPairs.size());
    if (address == 0 || operations.empty()) {
        return lists;
    }
    // Walks backwards and stops at the first match, so only one list is filled. If pairs 0 and 2
    // drew into the address and pair 1 did not, the operations go to list 2. Empty pairs are
    // passed over, and with no match all lists stay empty.
    for (size_t i = lists.size(); i-- > 0;) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        if (!pair.empty() && pair.colorImage.address == address) {
            lists[i] = operations;
            break;
        }
    }
    return lists;
}

} // namespace RO64
