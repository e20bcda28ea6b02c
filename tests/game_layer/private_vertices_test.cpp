// Two-player private vertices: which model instances ask for a private copy, and the lighting trace's
// MAP and MODEL lines.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "coop_fixture.h"
#include "game/coop/private_vertices.h"
#include "game/hooks/hook_state.h"

namespace {

using velto_test::CoopTest;
using namespace velto_coop;

// The trace is opened once per process; this binary names its file before anything opens it.
const std::string& trace_path() {
    static const std::string path = [] {
        // One file per process: ctest runs this binary's cases side by side, and each removes its file.
        std::string p = ::testing::TempDir() + "velto_2p_lighting_test." + std::to_string(getpid()) + ".log";
        // A leftover file under the same process id would break the trace test, which expects the
        // header at offset 0.
        std::remove(p.c_str());
        setenv("VELTO_DIAG_2P_LIGHTING_LOG", p.c_str(), 1);
        return p;
    }();
    return path;
}
// Initialising this reference calls trace_path() before main, so the environment variable is set
// before a test body can run.
const std::string& named_before_main = trace_path();

// The file goes with the process that wrote it.
class RemoveTrace : public ::testing::Environment {
public:
    void TearDown() override { std::remove(trace_path().c_str()); }
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here may free it. Its
// TearDown runs after the tests have finished.
[[maybe_unused]] const ::testing::Environment* const remove_trace =
    ::testing::AddGlobalTestEnvironment(new RemoveTrace);

class PrivateVerticesTest : public CoopTest {
protected:
    static constexpr uint32_t kModel = 0x80290000;
    static constexpr uint32_t kStranger = 0x80291000;

    void SetUp() override {
        CoopTest::SetUp();
        trace_path();
        ASSERT_TRUE(pair());
        map_flags().two_requested = true;
        routines({
            {0x80100D24,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 passed_.push_back(static_cast<uint32_t>(ctx->gpr[6]));
                 ctx->gpr[2] = 1;
             }},
            {0x80092EC8, [this](uint8_t* rdram, GuestCpuContext* ctx) { instance(rdram, ctx, lighting_); }},
            {0x800941C8,
             [this](uint8_t* rdram, GuestCpuContext* ctx) {
                 // The nested draw works on a copy, so its object argument does not overwrite the
                 // outer draw's registers.
                 GuestCpuContext inner = *ctx;
                 inner.gpr[4] = recomp::sign_extend32(kStranger);
                 draw_model_primary_hook(rdram, &inner);
             }},
        });
    }
    void instance(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t lighting) {
        GuestCpuContext call = *ctx;
        call.gpr[4] = recomp::sign_extend32(kModel);
        call.gpr[5] = 0x42;
        call.gpr[6] = requested_;
        call.gpr[7] = lighting;
        model_instance_hook(rdram, &call);
    }
    uint32_t draw(uint32_t object, GuestFunction* hook = draw_model_primary_hook) {
        passed_.clear();
        set(4, object);
        hook(rdram(), &ctx_);
        // 0xFFFF means the recording routine was never reached, which keeps a broken call chain
        // apart from a flag of 0.
        return passed_.empty() ? 0xFFFF : passed_.back();
    }

    std::vector<uint32_t> passed_;
    uint32_t lighting_ = 1;
    // The caller's own request stays 0 in these tests, so a recorded 1 was put there by the hook.
    uint32_t requested_ = 0;
};

TEST_F(PrivateVerticesTest, PlayersModelsAskForAPrivateCopyWhenLit) {
    EXPECT_EQ(draw(kPlayer1), 1u);
    EXPECT_EQ(draw(kPlayer2), 1u);
    EXPECT_EQ(draw(kStranger), 0u) << "an object that is neither player";
    lighting_ = 0;
    EXPECT_EQ(draw(kPlayer1), 0u) << "no lighting, no private copy";
    lighting_ = 1;
    // The model instance is drawn inside a draw of kStranger, which gave 0 when drawn alone above.
    // The 1 therefore comes from the outer draw of player 1.
    EXPECT_EQ(draw(kPlayer1, draw_model_lod_hook), 1u)
        << "a nested draw keeps the request for a third object";
    map_flags().two_requested = false;
    EXPECT_EQ(draw(kPlayer1), 0u);
    map_flags().two_requested = true;
    map_flags().creating = true;
    EXPECT_EQ(draw(kStranger), 1u) << "every model while a two-player map is set up";
    map_flags().creating = false;
    // Owner and request must be back at zero once the draws return, or a later draw would inherit
    // them.
    EXPECT_EQ(velto_hooks::hook_state().draw_owner, 0u);
    EXPECT_FALSE(velto_hooks::hook_state().private_requested);
}

TEST_F(PrivateVerticesTest, TraceLinesOfMapsAndModels) {
    write_map_trace_line(rdram(), 1, true);
    // The line's output address is the model plus this offset: 80290000 + 200 = 80290200. The word
    // at +0xB4 of the owner appears as lightstate.
    g().put_u32(kModel + 0x10, 0x200);
    g().put_u32(kPlayer2 + 0xB4, 0xB4B4);
    draw(kPlayer2);
    // The file is read in the process that writes it, so both lines must have reached it by the
    // time draw() returns.
    std::ifstream in(trace_path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_EQ(log.find("# Player lighting allocation trace; opened_utc_ms="), 0u);
    EXPECT_NE(log.find("\nMAP t="), std::string::npos);
    EXPECT_NE(log.find(" map=100 requested=1 two=1 private_vertices=1\n"), std::string::npos);
    const size_t model = log.find("\nMODEL t=");
    ASSERT_NE(model, std::string::npos);
    // The search starts at the MODEL line, so the MAP line cannot satisfy it. requested=0 is what
    // the call asked for and actual=1 what the hook passed on; asset=42 is the hexadecimal 0x42
    // from instance().
    EXPECT_NE(
        log.find(" map=100 kind=primary owner=80261000 slot=1 creating=0 asset=42 instance=1 requested=0 "
                 "actual=1 lighting=1 model=80290000 output=80290200 private=00000000 private1=00000000 "
                 "lightstate=0000B4B4 tintstate=00000000\n",
                 model),
        std::string::npos)
        << log;
}

} // namespace
