#include "renderer/app/task_interpreter.h"

namespace RO64 {

std::array<uint32_t, 10> placeholderFrameCommands(uint32_t address) {
    constexpr uint32_t kWidth = 320, kHeight = 240;
    // In fill mode the rectangle's lower-right corner is inclusive: the last pixel is (319, 239).
    constexpr uint32_t kRight = (kWidth - 1) << 2, kBottom = (kHeight - 1) << 2;
    return {
        0xFF100000u | (kWidth - 1),
        address & 0x3FFFFFFu, // colour image: RGBA, 16-bit, 320 wide
        0xEF382C30u,
        0x00000000u, // other modes: fill cycle
        0xED000000u,
        (kWidth << 14) | (kHeight << 2), // scissor: the whole frame
        0xF6000000u | (kRight << 12) | kBottom,
        0x00000000u, // fill rectangle from (0, 0)
        0xE9000000u,
        0x00000000u, // full sync
    };
}

void TaskInterpreter::drawPlaceholderFrame(uint32_t address) {
    const std::array<uint32_t, 10> commands = placeholderFrameCommands(address);
    const auto* first = reinterpret_cast<const uint8_t*>(commands.data());
    processRDPCommands(address & 0x3FFFFFFu, first, first + sizeof(commands));
}

} // namespace RO64
