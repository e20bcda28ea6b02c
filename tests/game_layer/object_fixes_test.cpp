// Two-player object fixes: event 62 on the one kind of actor, and list objects that vanished during a
// phase re-applied at its end.
#include "coop_fixture.h"
#include "game/coop/object_fixes.h"

namespace object_fixes_test {
namespace {

using velto_test::CoopTest;
using namespace velto_coop;

constexpr uint32_t kActor = 0x802A0000;
constexpr uint32_t kDescriptor = 0x802A1000;
constexpr uint32_t kList = 0x802A2000;
constexpr uint32_t kEntries = 0x802A3000;
constexpr uint32_t kId = 0x802A4000;
constexpr uint32_t kObject = 0x802A5000;
constexpr uint32_t kInfo = 0x802A6000;
constexpr uint32_t kEntryRecord = 0x802A7000;

class ObjectFixesTest : public CoopTest {
protected:
    void SetUp() override {
        CoopTest::SetUp();
        ASSERT_TRUE(pair());
        g().put_u16(0x801276D2, 2);
        routines({
            {0x8010108C,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 ++replaced_runs_;
                 // Answers 0, unlike the hook's own 1, so v0 shows which of the two handled the
                 // event.
                 ctx->gpr[2] = 0;
             }},
            {0x80100368, [this](uint8_t*, GuestCpuContext*) {}},
            {0x80100094,
             [this](uint8_t*, GuestCpuContext* ctx) { ctx->gpr[2] = recomp::sign_extend32(info_); }},
            {0x800C8B84, [this](uint8_t*, GuestCpuContext*) { follow_ups_.push_back(0x800C8B84); }},
            {0x800FFAB0, [this](uint8_t*, GuestCpuContext*) { follow_ups_.push_back(0x800FFAB0); }},
            {0x80106790, velto_test::answers(kObject)},
            {0x800EB51C,
             [this](uint8_t*, GuestCpuContext*) {
                 // Clears the active word while the hook's call is under way, so the entry is
                 // there when the phase begins and gone when it ends.
                 if (vanish_) {
                     g().put_u32(kEntryRecord + 8, 0);
                 }
             }},
            {0x800EC7D4,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 reapplied_.push_back(static_cast<uint32_t>(ctx->gpr[4]));
                 // Reads the mode during the call, since the hook puts the old value back
                 // afterwards.
                 mode_seen_ = g().u16(0x80132E9C);
             }},
        });
        // The descriptor routine answers the kind of whichever object asks.
        recomp::override_function(0x80100368, [](uint8_t*, GuestCpuContext* ctx) {
            ctx->gpr[2] = recomp::sign_extend32(
                static_cast<uint32_t>(ctx->gpr[4]) == kActor ? kDescriptor : kDescriptor + 4);
        });
        g().put_u32(kDescriptor, 0x0039021B);
        g().put_u32(kDescriptor + 4, 0x01C401E5);
        g().put_u8(kActor + 0x74, 0x10);
        g().put_u16(kActor + 0x72, 0x400);
        g().put_u32(kInfo, 0);
        g().put_u16(kInfo, 5);
        g().put_u32(kInfo + 4, 0x1234);
        // The active list holds one entry whose record names kId.
        g().put_u32(0x80132E8C, kList);
        // The list covers kEntries up to kEntries + 8, which is one entry of 8 bytes.
        g().put_u32(kList, 8);
        g().put_u32(kList + 4, kEntries);
        g().put_u32(kList + 8, kEntries + 8);
        g().put_u32(kEntries, kEntryRecord);
        g().put_u32(kEntryRecord, kId);
        g().put_u32(kEntryRecord + 8, 1);
        // The object starts with the same id as the entry's record, which ties the two together.
        g().put_u32(kObject, kId);
        // Differs from the 3 used for the re-apply, so a mode that was not restored would show.
        g().put_u16(0x80132E9C, 7);
    }
    void event(uint32_t number = 62) {
        set(4, kActor);
        set(5, number);
        set(2, 0xDEAD);
        actor_event_hook(rdram(), &ctx_);
    }
    void phase(uint32_t a0, uint32_t word) {
        g().put_u32(0x80127674, word);
        set(4, a0);
        set(5, 0x55);
        object_list_hook(rdram(), &ctx_);
    }

    int replaced_runs_ = 0;
    std::vector<uint32_t> follow_ups_;
    std::vector<uint32_t> reapplied_;
    uint16_t mode_seen_ = 0;
    uint32_t info_ = kInfo;
    bool vanish_ = false;
};

TEST_F(ObjectFixesTest, EventSixtyTwoOnTheMatchingActor) {
    info_ = kInfo;
    event();
    EXPECT_EQ(reg(2), 1u);
    EXPECT_EQ(replaced_runs_, 0);
    // Both follow-up routines must run, in this order, in place of the game's handler.
    EXPECT_EQ(follow_ups_, (std::vector<uint32_t>{0x800C8B84, 0x800FFAB0}));

    struct Case {
        const char* what;
        uint32_t event;
        uint32_t kind;
        uint8_t flags74;
    };
    // Each case breaks one of the three conditions, and the game's routine must then run once and
    // give the answer.
    for (const Case c :
         {Case{"another event", 61, 0x0039021B, 0x10}, Case{"another kind", 62, 0x01C401E5, 0x10},
          Case{"flag 0x10 clear", 62, 0x0039021B, 0}}) {
        replaced_runs_ = 0;
        g().put_u32(kDescriptor, c.kind);
        g().put_u8(kActor + 0x74, c.flags74);
        event(c.event);
        EXPECT_EQ(replaced_runs_, 1) << c.what;
        EXPECT_EQ(reg(2), 0u) << c.what;
        // Puts the matching values back, so the last check below fails to match only because the
        // two-player switch is off.
        g().put_u32(kDescriptor, 0x0039021B);
        g().put_u8(kActor + 0x74, 0x10);
    }
    // Outside two-player play the game answers.
    replaced_runs_ = 0;
    velto_test::set_dev_mode(true, false);
    event();
    EXPECT_EQ(replaced_runs_, 1);
}

TEST_F(ObjectFixesTest, VanishedListObjectsAreReapplied) {
    vanish_ = true;
    phase(1, 0);
    ASSERT_EQ(pending_objects().size(), 1u);
    // The match keeps the id, the object, its info and its kind. The kind is 0x01C401E5 because
    // the descriptor routine gives that to whatever is not kActor.
    EXPECT_EQ(pending_objects()[0], (ListObjectMatch{kId, kObject, kInfo, 0x01C401E5}));
    phase(3, 4);
    EXPECT_EQ(reapplied_, (std::vector<uint32_t>{kId}));
    // The object is re-applied with the mode word at 3, and the 7 from SetUp is back afterwards.
    EXPECT_EQ(mode_seen_, 3);
    EXPECT_EQ(g().u16(0x80132E9C), 7);
    EXPECT_TRUE(pending_objects().empty());
}

TEST_F(ObjectFixesTest, ObjectsStillActiveOrChangedAreNotReapplied) {
    // With vanish_ off the entry's active word stays 1 through both phases, so there is nothing to
    // re-apply.
    phase(1, 0);
    phase(3, 4);
    EXPECT_TRUE(reapplied_.empty()) << "still active at phase 3";
    vanish_ = true;
    g().put_u32(kEntryRecord + 8, 1);
    phase(1, 0);
    // Between the phases the object's info moves to another address with the same leading 5, so
    // that halfword cannot tell the two apart; the recorded match no longer fits and is dropped.
    info_ = kInfo + 0x100;
    g().put_u16(kInfo + 0x100, 5);
    phase(3, 4);
    EXPECT_TRUE(reapplied_.empty()) << "its match changed";
}

TEST_F(ObjectFixesTest, OnePlayerRecordsNothing) {
    // The pairing from SetUp is still in place; only this count differs, and it alone must stop
    // the recording.
    g().put_u16(0x801276D2, 1);
    phase(1, 0);
    EXPECT_TRUE(pending_objects().empty());
}

} // namespace
} // namespace object_fixes_test
