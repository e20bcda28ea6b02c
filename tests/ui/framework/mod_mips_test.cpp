// The menu functions called from a mod's own MIPS code: a C fixture built for the console, translated
// by the live generator, its calls to the menu functions resolved through stubs mapped to the base
// exports of the same names. The mod builds, shows and reads a menu, and a click reaches its callback.
#include <cstring>
#include <sstream>

#include "elf/elf_file.h"
#include "recompiler/live/live_generator.h"
#include "recompiler/live/runtime_inputs.h"
#include "runtime/base_exports.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"
#include "runtime/status_register.h"
#include "tree_paths.h"
#include "ui/api/ui_api.h"
#include "ui/api/ui_callback_runner.h"
#include "ui/framework/framework_fixture.h"
#include "ui/framework/mod_ui_exports.h"
#include "ui/widgets/basic.h"

namespace {

using namespace recompui;

constexpr uint32_t kStack = 0x80300000;
constexpr uint32_t kHeap = 0x81000000;

// Offsets in the mod's `struct MenuState`.
enum StateField : uint32_t {
    kContext = 0,
    kButton = 4,
    kInput = 8,
    kSlider = 12,
    kClicked = 16,
    kClicks = 20,
    kClickX = 24,
    kValue = 28,
    kText = 32,
};

class ModCode : public framework_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        framework_test::register_mod_ui_exports_once();
        ASSERT_TRUE(memory.valid());
        ::testing::internal::CaptureStdout();
        recomp::init_heap(rdram(), kHeap);
        ::testing::internal::GetCapturedStdout();

        std::string error;
        ASSERT_TRUE(Recompiler::elf::read_elf_file(MENU_MOD_ELF, elf, error)) << error;
        Recompiler::elf::ContextOptions options;
        options.replaced.prefixes.push_back("recompui_");
        std::vector<Recompiler::elf::ContextSectionOrigin> origins;
        ASSERT_TRUE(Recompiler::elf::build_context(elf, options, context, origins, error)) << error;
        for (const Recompiler::elf::ElfSection& section : elf.sections) {
            if (section.alloc() && !section.nobits() && section.addr >= 0x80000000u) {
                const std::vector<uint8_t> bytes = elf.section_bytes(section);
                ASSERT_TRUE(guest().write(section.addr, bytes.data(), bytes.size())) << section.name;
            }
        }

        Recompiler::LiveGenerator generator(context.functions.size(), Recompiler::runtime_live_inputs());
        for (size_t i = 0; i < context.functions.size(); ++i) {
            std::ostringstream discarded;
            ASSERT_TRUE(Recompiler::recompile_function_live(generator, context, i, discarded, {}, true))
                << context.functions[i].name;
        }
        output = generator.finish();
        ASSERT_TRUE(output.good);
        for (size_t i = 0; i < context.functions.size(); ++i) {
            const Recompiler::Function& f = context.functions[i];
            GuestFunction* host = f.replaced ? recomp::find_base_export(f.name) : output.functions[i];
            ASSERT_NE(host, nullptr) << f.name;
            recomp::override_function(f.vram, host);
        }
        recomp::reset_fpr_mode(cpu);
        cpu.status = recomp::kDefaultStatus;
        cpu.gpr[29] = recomp::sign_extend32(kStack);
        state = elf.find_symbol("menu_state")->value;
    }

    uint8_t* rdram() { return memory.rdram(); }
    recomp::GuestMemory guest() { return recomp::GuestMemory(rdram()); }
    void run(const char* function) {
        const Recompiler::elf::ElfSymbol* symbol = elf.find_symbol(function);
        ASSERT_NE(symbol, nullptr) << function;
        ::get_function(symbol->value)(rdram(), &cpu);
        EXPECT_EQ(uint32_t(cpu.gpr[29]), kStack) << "the stack is balanced";
    }
    uint32_t field(StateField f) { return guest().read_u32(state + f).value_or(0xDEADDEAD); }
    float float_field(StateField f) { return std::bit_cast<float>(field(f)); }

    recomp::ConsoleMemory memory;
    Recompiler::elf::ElfFile elf;
    Recompiler::Context context;
    Recompiler::LiveGeneratorOutput output;
    GuestCpuContext cpu{};
    uint32_t state = 0;
};

TEST_F(ModCode, BuildsShowsReadsAndHearsItsMenu) {
    run("build_menu");
    ContextId menu{field(kContext)};
    ASSERT_NE(field(kContext), 0xFFFFFFFFu);
    EXPECT_TRUE(is_context_shown(menu));
    frame_pass();

    run("read_menu");
    EXPECT_EQ(guest().read_string(state + kText), "player one");
    EXPECT_FLOAT_EQ(float_field(kValue), 35.0f);

    // A click on the button reaches the mod's callback with the element, the event and the user data.
    menu.open();
    Element* button = static_cast<Element*>(menu.get_resource(ResourceId{field(kButton)}));
    ASSERT_NE(button, nullptr);
    button->get_base()->Click();
    menu.close();
    EXPECT_GE(run_ui_callbacks(rdram(), &cpu), 1u);
    EXPECT_EQ(uint32_t(cpu.gpr[29]), kStack);
    EXPECT_EQ(field(kClicks), 5u); // the user data, once
    EXPECT_EQ(field(kClicked), field(kButton));

    // Run from a host function the guest called (a game's frame hook), the callbacks give back every
    // register as the call found it: the hook's own arguments survive.
    menu.open();
    button->get_base()->Click();
    menu.close();
    for (int r = 1; r < 29; ++r)
        cpu.gpr[r] = 0x1000 + r;
    const GuestCpuContext before = cpu;
    EXPECT_EQ(run_ui_callbacks_in_call(rdram(), &cpu), 1u);
    EXPECT_EQ(field(kClicks), 10u);
    EXPECT_EQ(std::memcmp(before.gpr, cpu.gpr, sizeof cpu.gpr), 0);
    EXPECT_EQ(std::memcmp(before.fpr, cpu.fpr, sizeof cpu.fpr), 0);
    EXPECT_EQ(before.status, cpu.status);

    // Events of an element destroyed before the game frame runs them are dropped.
    menu.open();
    button->get_base()->Click();
    menu.destroy_resource(ResourceId{field(kButton)});
    menu.close();
    const uint32_t clicks = field(kClicks);
    EXPECT_EQ(run_ui_callbacks(rdram(), &cpu), 0u);
    EXPECT_EQ(field(kClicks), clicks);
}

} // namespace
