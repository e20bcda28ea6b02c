// Figures of the display-list interpreter, each against a reference measured in the same run:
//   dispatch   1 M no-op commands, against a plain loop that reads the same words;
//   vertices   G_VTX batches of 32, against copying the same bytes;
//   frame      a synthetic F3DEX2 frame of 10 k triangles in 2 k draw calls, recorded to full sync; then
//              the same frame lit by two point lights and the ambient one, and fogged (budget 1 ms).
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "renderer/display_list/console_fixture.h"

namespace {

using RO64::test::Console;
using Clock = std::chrono::steady_clock;

// Best of `rounds` runs, in seconds.
double best(int rounds, const std::function<void()>& f) {
    double bestTime = 1e9;
    for (int i = 0; i < rounds; i++) {
        const auto start = Clock::now();
        f();
        bestTime = std::min(bestTime, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return bestTime;
}

// A volatile store must be carried out, so the compiler can't drop the reference work whose result
// ends here.
volatile uint32_t sink;

// The list takes 8 bytes a command, so 1,048,576 of them fill 8 MiB from 0x10000. The console
// passed in needs memory beyond that.
void dispatch(Console& console) {
    constexpr uint32_t kCommands = 1u << 20;
    constexpr uint32_t kList = 0x10000;
    auto list = console.list(kList);
    for (uint32_t i = 0; i < kCommands; i++) {
        list(0, i);
    }
    list << tg_f3dex2_end();
    const double walk = best(5, [&] { console.run(kList); });
    const double loop = best(5, [&] {
        uint32_t x = 0;
        // Memory is indexed in 32-bit words, hence the division by 4. Each command is two words,
        // and the loop takes the top byte of the first, the opcode.
        const uint32_t* w = console.memory.data() + kList / 4;
        for (uint32_t i = 0; i < kCommands; i++) {
            x += w[2 * i] >> 24;
        }
        sink = x;
    });
    std::printf("dispatch: %.0f M commands/s (reference loop %.0f M/s)\n", kCommands / walk / 1e6,
                kCommands / loop / 1e6);
}

// Writes a 4x4 matrix in 16.16 fixed point: sixteen high halves, then the sixteen low halves 32
// bytes on. Indices 0, 5, 10 and 15 are the diagonal, and all four get the scale. 1/256 becomes
// 0x00000100, so high half 0 and low half 0x0100.
void writeIdentity(Console& console, uint32_t address, double scale) {
    for (int i = 0; i < 16; i++) {
        const int32_t fixed = (i % 5 == 0) ? int32_t(scale * 65536) : 0;
        console.half(address + 2 * i, uint16_t(uint32_t(fixed) >> 16));
        console.half(address + 32 + 2 * i, uint16_t(fixed & 0xFFFF));
    }
}

// Puts the shared matrices, viewport and vertices at fixed addresses and adds the commands that
// load the state to the caller's list. Lists start at 0x10000 and must end before 0x30000, which
// leaves room for 16,384 commands.
void head(Console& console, Console::List& list) {
    writeIdentity(console, 0x30000, 1.0 / 256);
    writeIdentity(console, 0x30040, 1.0);
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (int i = 0; i < 8; i++) {
        console.half(0x30080 + 2 * i, uint16_t(viewport[i]));
    }
    for (uint32_t v = 0; v < 32; v++) {
        const uint32_t a = 0x31000 + 16 * v;
        console.half(a, uint16_t(int16_t(v * 7 - 100)));
        // The unsigned subtraction wraps for small values and the cast to int16_t brings the sign
        // back: v = 0 gives -100.
        console.half(a + 2, uint16_t(int16_t(v * 13 % 200 - 100)));
        console.half(a + 4, uint16_t(int16_t(v)));
        console.byte(a + 12, uint8_t(v * 8));
    }
    list << tg_set_color_image(0, 2, 320, 0x200000) << tg_set_scissor(0, 0, 0, 1280, 960)
         << tg_set_combine(0x127E03, 0xFFFFF3F8) << tg_f3dex2_viewport(0x30080)
         << tg_f3dex2_matrix(0x30000, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD)
         << tg_f3dex2_matrix(0x30040, TG_F3DEX2_MTX_LOAD);
}

void vertices(Console& console) {
    constexpr uint32_t kBatches = 4096;
    auto list = console.list(0x10000);
    head(console, list);
    for (uint32_t i = 0; i < kBatches; i++) {
        list << tg_f3dex2_vertex(0x31000, 32, 0);
    }
    list << tg_f3dex2_end();
    const double load = best(5, [&] {
        // Starts each round with an empty workload, so recorded vertices don't pile up over the
        // rounds. The projection slot is cleared with it, as the old one belonged to the previous
        // contents.
        console.hub.workload().begin(0);
        console.hub.rsp().projectionSlot = -1;
        console.run(0x10000);
    });
    std::vector<uint8_t> copy(kBatches * 512);
    const double reference = best(5, [&] {
        for (uint32_t i = 0; i < kBatches; i++) {
            std::memcpy(copy.data() + i * 512, console.bytes() + 0x31000, 512);
        }
        sink = copy[12345];
    });
    std::printf("vertices: %.1f M vertices/s (copying the same bytes: %.0f M vertices/s)\n",
                kBatches * 32 / load / 1e6, kBatches * 32 / reference / 1e6);
}

// Two point lights (colour, kc, colour again, kl, position, kq) and the ambient light.
void writeLights(Console& console, uint32_t address) {
    // Positions are signed big-endian halves: the first light stands at (40, 90, -250), the second
    // at (-60, 10, -320).
    const uint8_t lights[3][16] = {
        {200, 150, 100, 8, 200, 150, 100, 20, 0, 40, 0, 90, 0xFF, 0x06, 4, 0},
        {60, 90, 120, 16, 60, 90, 120, 2, 0xFF, 0xC4, 0, 10, 0xFE, 0xC0, 40, 0},
        {20, 30, 40, 0, 20, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (uint32_t l = 0; l < 3; l++) {
        for (uint32_t b = 0; b < 16; b++) {
            console.byte(address + 16 * l + b, lights[l][b]);
        }
    }
}

void frame(Console& console, int rounds, bool fogAndLights) {
    constexpr uint32_t kCalls = 2000;
    auto list = console.list(0x10000);
    head(console, list);
    if (fogAndLights) {
        constexpr uint32_t kLights = 0x30100;
        writeLights(console, kLights);
        // The count leaves out the ambient light, which goes in the slot after the two point
        // lights.
        list << tg_f3dex2_light_count(2) << tg_f3dex2_light(0, kLights) << tg_f3dex2_light(1, kLights + 16)
             << tg_f3dex2_light(2, kLights + 32) << tg_f3dex2_fog(1280, -512)
             << tg_f3dex2_geometry_mode(0, TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH | TG_F3DEX2_LIGHTING |
                                               TG_F3DEX2_FOG | 0x00400000u);
    }
    // The colour differs between neighbouring calls even where c & 0xFF wraps from 255 to 0, so no
    // two merge. Batches start at vertex 0 to 23 and read eight, never past the 32 written. Five
    // commands a call make 10,000, which still fits below 0x30000.
    for (uint32_t c = 0; c < kCalls; c++) {
        // A new primitive colour closes the call; five triangles from one batch of eight vertices.
        list << tg_set_prim_color(0, 0, 0x01010101u * (c & 0xFF))
             << tg_f3dex2_vertex(0x31000 + 16 * (c % 24), 8, 0) << tg_f3dex2_tri2(0, 1, 2, 2, 3, 4)
             << tg_f3dex2_tri2(4, 5, 6, 6, 7, 0) << tg_f3dex2_tri1(1, 3, 5);
    }
    list << tg_full_sync() << tg_f3dex2_end();
    size_t calls = 0, triangles = 0;
    // The counts restart at each delivery, so they describe one frame and not the sum of the
    // rounds. The sink refers to this function's locals, so the console must not run the list
    // again after the return.
    console.hub.setWorkloadSink([&](RO64::Workload& w) {
        calls = 0;
        triangles = 0;
        w.forEachDrawCall(
            [&](const RO64::FramebufferPair&, const RO64::Projection&, const RO64::DrawCall& call) {
                calls++;
                triangles += call.triangleCount;
            });
    });
    // Resets the state and selects the microcode again, so no round inherits lights or modes from
    // the last. Both steps are part of the measured time.
    const double record = best(rounds, [&] {
        console.hub.rsp().reset();
        console.interpreter.setupMicrocode(Console::kText, Console::kData, true);
        console.run(0x10000);
    });
    std::printf("frame%s: %zu triangles in %zu draw calls recorded in %.3f ms (frame budget 16.6 ms)\n",
                fogAndLights ? " with fog and point lights" : "", triangles, calls, record * 1e3);
}

} // namespace

// With a section's name as argument ("dispatch", "vertices", "frame"), runs only that one, for
// profiling.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "dispatch") {
        // 16 MiB of memory, because the dispatch list alone takes 8 MiB.
        Console console(RO64::GBIF3DEX2, false, 16u << 20);
        console.startTask();
        dispatch(console);
    }
    if (only.empty() || only == "vertices") {
        Console console;
        console.startTask();
        vertices(console);
    }
    if (only.empty() || only == "frame") {
        for (bool fogAndLights : {false, true}) {
            Console console(RO64::GBIF3DEX2);
            console.startTask();
            // Run alone, the section repeats 2,000 times instead of 20, which gives a profiler
            // enough samples.
            frame(console, only.empty() ? 20 : 2000, fogAndLights);
        }
    }
    return 0;
}
