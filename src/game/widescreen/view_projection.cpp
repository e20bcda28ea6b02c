/*
 * Builds the camera's projection and view matrices, stores them in guest memory as fixed point and
 * appends the display-list commands that load them. Each build also leaves a short command list in
 * the pool that restores the same projection, and keeps its address in an atomic. The reload
 * routine later calls that list, and the reset routine forgets it. On one map the projection is
 * widened before it is stored. Guest helpers are called through the guest's registers and stack,
 * which are put back afterwards.
 */
#include "game/widescreen/view_projection.h"

#include <atomic>
#include <cmath>

#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/widescreen/aspect.h"

namespace velto {

namespace {

using velto_hooks::float_bits;
using velto_hooks::GuestCheck;

constexpr uint32_t kReloadFromSegment = 0x8012D508;
constexpr uint32_t kResetWord = 0x8012D554;
constexpr uint32_t kThirdMatrix = 0x8012D558;
constexpr uint32_t kMapNumber = 0x80127640;
constexpr uint16_t kWideMap = 395;

constexpr uint32_t kPerspNorm = 0xDB0E0000;
constexpr uint32_t kLoadProjection = 0xDA380007;
constexpr uint32_t kMulProjection = 0xDA380005;
constexpr uint32_t kLoadModelView = 0xDA380003;
constexpr uint32_t kCallList = 0xDE000000;
constexpr uint32_t kEndList = 0xDF000000;

// Four 64-byte matrices at 0x00, 0x40, 0x80 and 0xC0, then the reload list at 0x100, which uses 24
// of the last 64 bytes.
constexpr uint32_t kPoolBytes = 0x140;
constexpr uint32_t kCommandBytes = 32;

// Guest address of the projection reload list of the last build (0: none).
std::atomic<uint32_t> reload_list{0};

// Drops the top three address bits: 0x80127640 becomes 0x00127640.
uint32_t physical(uint32_t address) {
    return address & 0x1FFFFFFF;
}

bool writable(uint32_t address, uint32_t bytes) {
    return (address & 3) == 0 && recomp::guest_range_valid(address, bytes);
}

void put_command(const GuestCheck& g, uint32_t at, uint32_t first, uint32_t second) {
    g.put_u32(at, first);
    g.put_u32(at + 4, second);
}

// Converts to signed 16.16 and saturates, because casting an out-of-range double to int32_t is
// undefined: 1.5 gives 0x00018000. The negated comparison also catches NaN, which becomes
// INT32_MIN.
int32_t fixed(float value) {
    const double scaled = static_cast<double>(value) * 65536.0;
    if (!(scaled > -2147483648.0)) {
        return INT32_MIN;
    }
    if (scaled >= 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(scaled);
}

} // namespace

// The first 32 bytes hold the integer halves and the next 32 the fractions, two elements to a
// word. The pair 1.0 and -0.5 is 0x00010000 and 0xFFFF8000, stored as 0x0001FFFF and 0x00008000.
// Returns false and writes nothing if the address is misaligned or outside guest memory.
bool write_guest_fixed_matrix(uint8_t* rdram, uint32_t address, const float m[16]) {
    if (!writable(address, 64)) {
        return false;
    }
    const GuestCheck g(rdram);
    for (int i = 0; i < 8; ++i) {
        const auto a = static_cast<uint32_t>(fixed(m[2 * i]));
        const auto b = static_cast<uint32_t>(fixed(m[2 * i + 1]));
        g.put_u32(address + 4 * i, (a & 0xFFFF0000u) | (b >> 16));
        g.put_u32(address + 32 + 4 * i, (a << 16) | (b & 0xFFFFu));
    }
    return true;
}

void apply_wide_map_projection_fix(uint8_t* rdram, float m[16]) {
    const GuestCheck g(rdram);
    if (g.u16(velto_hooks::game::kGameMode) != 3 || g.u16(kMapNumber) != kWideMap) {
        return;
    }
    if (std::fabs(m[0]) < 0.001f || !std::isfinite(m[0]) || !std::isfinite(m[5])) {
        return;
    }
    // The ratio of the y scale to the x scale is the aspect the matrix was built for. A non-finite
    // ratio is set to 0 because NaN would pass both range comparisons below.
    float built = std::fabs(m[5] / m[0]);
    if (!std::isfinite(built)) {
        built = 0.0f;
    }
    if (built < 1.5f || built > 2.1f) {
        return;
    }
    const float expanded = velto_widescreen::current_expanded_aspect();
    if (!std::isfinite(expanded) || expanded <= kAspect4x3) {
        return;
    }
    // Built at 16:9 with a 21:9 view, the factor is 1.778 / 1.333 = 1.333, which brings the
    // matrix's ratio back to 4:3. A narrower view limits the factor: at 1.6 it is 1.2.
    const float factor = std::fmin(built, expanded) / kAspect4x3;
    if (!std::isfinite(factor) || factor <= 0.0f) {
        return;
    }
    for (int row = 0; row < 4; ++row) {
        m[4 * row] *= factor;
    }
}

// A0 points to two guest words, the command list cursor and the pool cursor; a successful build
// moves them on by 32 and 0x140 bytes.
void build_view_projection(uint8_t* rdram, GuestCpuContext* ctx) {
    using namespace velto_hooks;
    const uint32_t args = reg32(ctx, kA0);
    if (args == 0) {
        return;
    }
    const GuestCheck g(rdram);
    const uint32_t camera = g.u32(game::kActiveCamera);
    if (camera == 0 || !writable(args, 8)) {
        return;
    }
    // Reads both cursors afresh on each call, since the guest routines run between the two checks
    // can change guest memory.
    const auto pool_and_list_valid = [&] {
        const uint32_t list = g.u32(args);
        const uint32_t pool = g.u32(args + 4);
        return writable(list, kCommandBytes) && writable(pool, kPoolBytes);
    };
    if (!pool_and_list_valid() || !writable(camera, 0x168)) {
        return;
    }

    // The return address and the registers that a MIPS callee must preserve; the guest calls below
    // may change them while our caller still relies on them.
    uint64_t saved[10];
    const int kept[10] = {kRa, 16, 17, 18, 19, 20, 21, 22, 23, 30};
    for (int i = 0; i < 10; ++i) {
        saved[i] = ctx->gpr[kept[i]];
    }
    const uint64_t old_sp = ctx->gpr[kSp];
    // Keeps the scratch areas above the stack pointer, out of reach of the frames that the called
    // routines push below it.
    ctx->gpr[kSp] = old_sp - 256;
    const uint32_t scratch_matrix = static_cast<uint32_t>(old_sp) - 0xC0;
    const uint32_t scratch_vector = static_cast<uint32_t>(old_sp) - 0x70;

    const float eye[3] = {g.f32(camera), g.f32(camera + 4), g.f32(camera + 8)};

    set_reg(ctx, kA0, camera);
    set_reg(ctx, kA1, scratch_matrix);
    call_game(0x800CB124, rdram, ctx);
    // Taken at once, as V0 is overwritten by later calls.
    const uint16_t norm = static_cast<uint16_t>(reg32(ctx, kV0));
    float p[16];
    // Copied out now because the same scratch matrix is handed to the calls further down.
    for (int i = 0; i < 16; ++i) {
        p[i] = g.f32(scratch_matrix + 4 * i);
    }

    set_reg(ctx, kA0, camera);
    call_game(0x800CA6E8, rdram, ctx);
    const float scale = f0(ctx);

    for (int i = 0; i < 3; ++i) {
        g.put_f32(scratch_vector + 4 * i, eye[i]);
    }
    set_reg(ctx, kA0, scratch_matrix);
    set_reg(ctx, kA1, scratch_vector);
    set_reg(ctx, kA2, float_bits(scale));
    call_game(0x800E443C, rdram, ctx);
    call_game(0x80018BC4, rdram, ctx);
    if (reg32(ctx, kV0) != 0) {
        set_reg(ctx, kA0, scratch_matrix);
        set_reg(ctx, kA1, scratch_vector);
        set_reg(ctx, kA2, float_bits(2.0f * scale));
        call_game(0x800E443C, rdram, ctx);
    }

    float v[16];
    const float s = scale != 0.0f ? 1.0f / scale : 1.0f;
    float r[4][4];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r[row][col] = g.f32(camera + 0xA4 + 16 * row + 4 * col);
        }
    }
    // Rows are scaled by s and the last row moves the eye to the origin. With identity rows, scale
    // 2 and eye (10, 0, 0), s is 0.5 and v[12] is -5, so x = 10 maps to 10 * 0.5 - 5 = 0.
    for (int col = 0; col < 4; ++col) {
        v[col] = s * r[0][col];
        v[4 + col] = s * r[1][col];
        v[8 + col] = s * r[2][col];
        v[12 + col] = r[3][col] - s * (eye[0] * r[0][col] + eye[1] * r[1][col] + eye[2] * r[2][col]);
    }

    apply_wide_map_projection_fix(rdram, p);

    if (pool_and_list_valid()) {
        const uint32_t pool = g.u32(args + 4);
        g.put_u32(args + 4, pool + kPoolBytes);
        write_guest_fixed_matrix(rdram, pool, p);
        write_guest_fixed_matrix(rdram, pool + 0x40, v);

        // The helpers run on a copy, so their register changes never reach ctx; the copy is
        // renewed before the second call.
        GuestCpuContext call = *ctx;
        set_reg(&call, kA0, pool + 0x80);
        call_game(0x80018C28, rdram, &call);
        call = *ctx;
        set_reg(&call, kA0, pool + 0xC0);
        call_game(0x8002EF3C, rdram, &call);
        g.put_u32(kThirdMatrix, pool + 0x80);

        const uint32_t reload = pool + 0x100;
        put_command(g, reload, kLoadProjection, physical(pool));
        put_command(g, reload + 8, kMulProjection, physical(pool + 0x40));
        put_command(g, reload + 16, kEndList, 0);
        reload_list.store(reload, std::memory_order_relaxed);

        const uint32_t list = g.u32(args);
        put_command(g, list, kPerspNorm, norm);
        put_command(g, list + 8, kLoadProjection, physical(pool));
        put_command(g, list + 16, kMulProjection, physical(pool + 0x40));
        put_command(g, list + 24, kLoadModelView, physical(pool + 0xC0));
        g.put_u32(args, list + kCommandBytes);
    }

    // Reached also when the second cursor check failed, so the caller gets its registers back
    // either way.
    for (int i = 0; i < 10; ++i) {
        ctx->gpr[kept[i]] = saved[i];
    }
    ctx->gpr[kSp] = old_sp;
}

void emit_projection_reload(uint8_t* rdram, GuestCpuContext* ctx) {
    using namespace velto_hooks;
    const uint32_t cursor = reg32(ctx, kA0);
    if (cursor == 0 || !writable(cursor, 4)) {
        return;
    }
    const GuestCheck g(rdram);
    const uint32_t list = g.u32(cursor);
    if (!writable(list, 8)) {
        return;
    }
    // Order of choice: the fixed segment address if the guest flag is set, then the list left by
    // the last build, then a plain load of the matrix at kThirdMatrix. Each emits one 8-byte
    // command.
    const uint32_t remembered = reload_list.load(std::memory_order_relaxed);
    if (g.u32(kReloadFromSegment) != 0) {
        put_command(g, list, kCallList, 0x08000000);
    } else if (remembered != 0) {
        put_command(g, list, kCallList, physical(remembered));
    } else {
        put_command(g, list, kLoadProjection, physical(g.u32(kThirdMatrix)));
    }
    g.put_u32(cursor, list + 8);
}

void reset_projection_reload(uint8_t* rdram, GuestCpuContext*) {
    const GuestCheck g(rdram);
    g.put_u32(kResetWord, 0);
    g.put_u32(kThirdMatrix, 0);
    // Without this, a reload before the next build would still call the old list in the pool.
    reload_list.store(0, std::memory_order_relaxed);
}

} // namespace velto
