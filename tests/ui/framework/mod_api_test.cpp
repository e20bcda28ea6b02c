// The menu functions offered to mods, called by name through the base export table with registers and
// console memory set up as a mod's code leaves them: registration order, a menu built, read back and
// clicked, the argument conventions (stack words, float bits, colours, string arrays), and the fatal
// refusals of hostile addresses and misuse.
#include <bit>
#include <cstring>

#include <gmock/gmock.h>

#include "runtime/base_exports.h"
#include "runtime/console_memory.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"
#include "ui/api/ui_api.h"
#include "ui/framework/framework_fixture.h"
#include "ui/framework/mod_ui_exports.h"
#include "ui/widgets/basic.h"
#include "ui/widgets/slider.h"

namespace {

using namespace recompui;

// The areas are kept apart: the data starts 1 MiB above the stack pointer and has 12 MiB before
// the heap begins, so what the tests write does not run into heap allocations.
constexpr uint32_t kData = 0x80400000;  // where the test writes strings and arrays
constexpr uint32_t kStack = 0x80300000; // the guest stack pointer
constexpr uint32_t kHeap = 0x81000000;

// Tests place their arguments in console memory with str and words, pass the resulting addresses
// to call, and use resource to inspect the host object behind a returned handle.
class ModApi : public framework_test::FrameworkTest {
public:
    // Runs once for each suite, so for ModApi and again for the derived ModApiRefusals when both
    // run in one process.
    static void SetUpTestSuite() { framework_test::register_mod_ui_exports_once(); }
    void SetUp() override {
        FrameworkTest::SetUp();
        // Stops the set-up before the heap is initialised in memory that could not be obtained.
        ASSERT_TRUE(memory.valid());
        ::testing::internal::CaptureStdout();
        recomp::init_heap(rdram(), kHeap);
        ::testing::internal::GetCapturedStdout();
    }

    // Helpers, public so the refusal table's actions can use them.
    uint8_t* rdram() { return memory.rdram(); }
    recomp::GuestMemory guest() { return recomp::GuestMemory(rdram()); }

    // Calls a function by name with a0-a3 and up to three stack words; returns v0's low 32 bits.
    uint32_t call(const char* name, std::initializer_list<uint32_t> args) {
        const std::optional<GuestCpuContext> ctx =
            framework_test::call_export(rdram(), kStack, name, args, 0x1234);
        // Without a result context the caller sees 0, and last_f0 keeps the value of the previous
        // call.
        if (!ctx)
            return 0;
        // The low 32 bits of f0 are reinterpreted as a float, not converted from an integer.
        last_f0 = std::bit_cast<float>(uint32_t(ctx->fpr[0]));
        // A 32-bit result must sit sign-extended in the 64-bit register: 0xFFFFFFFE has to arrive
        // as 0xFFFFFFFFFFFFFFFE, while 50 stays 50.
        EXPECT_EQ(ctx->gpr[2], uint64_t(int64_t(int32_t(uint32_t(ctx->gpr[2])))));
        return uint32_t(ctx->gpr[2]);
    }
    uint32_t str(const std::string& text) {
        const uint32_t at = next_data;
        guest().write(at, text.c_str(), text.size() + 1);
        // Counts the terminator and rounds up to a multiple of 4, so a following words() starts
        // aligned: "OK" takes 4 bytes, "Mid" exactly 4 and "High" 8.
        next_data += uint32_t(text.size() + 4) & ~3u;
        return at;
    }
    // Nested str() calls finish before the start address is taken, so the array stays in one piece
    // behind its strings. With "Low", "Mid" and "High" the strings take 16 bytes and the array
    // follows.
    uint32_t words(std::initializer_list<uint32_t> values) {
        const uint32_t at = next_data;
        for (uint32_t v : values) {
            guest().write_u32(next_data, v);
            next_data += 4;
        }
        return at;
    }
    // Passes a float's bits as an argument word: 0.5 becomes 0x3F000000, where a plain conversion
    // would give 0.
    static uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }
    // The cast is unchecked, so T must be the type that the id really names.
    template <typename T = Element> T* resource(uint32_t id) {
        return static_cast<T*>(ContextId::null().get_resource(ResourceId{id}));
    }

    recomp::ConsoleMemory memory;
    // Next free address for str and words. It only grows within a test, and each test starts again
    // at kData with its own fixture.
    uint32_t next_data = kData;
    float last_f0 = 0;
};

TEST_F(ModApi, RegistersTheHundredAndThreeNamesInOrder) {
    size_t count = 0;
    const char* const* names = mod_ui_export_names(&count);
    // An assertion that stops the test, because the lines below index up to 102.
    ASSERT_EQ(count, 103u);
    EXPECT_STREQ(names[0], "recompui_create_context");
    EXPECT_STREQ(names[16], "recompui_create_slider");
    EXPECT_STREQ(names[97], "recompui_register_callback");
    EXPECT_STREQ(names[98], "recompui_create_texture_rgba32");
    EXPECT_STREQ(names[102], "recompui_set_imageview_texture");
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(recomp::find_base_export(names[i]), nullptr) << names[i];
}

TEST_F(ModApi, AModBuildsShowsReadsAndClicksAMenu) {
    const uint32_t context = call("recompui_create_context", {});
    call("recompui_open_context", {context});
    EXPECT_EQ(call("recompui_context_root", {}), 0xFFFFFFFEu);
    // The root goes by this fixed handle, which other tests pass directly as a parent without
    // asking for it.
    const uint32_t root = 0xFFFFFFFE;
    const uint32_t label = call("recompui_create_label", {context, root, str("Volume"), 1});
    // Seven arguments: the first four travel in a0 to a3, the last three (100, 5 and 50) as stack
    // words. The final 50 is the value read back below.
    const uint32_t slider = call("recompui_create_slider", {context, root, 1, f(0), f(100), f(5), f(50)});
    const uint32_t radio =
        call("recompui_create_labelradio", {context, root, words({str("Low"), str("Mid"), str("High")}), 3});
    // kData already holds the text "Volume", so with a count of 0 the array must not be read as
    // string addresses.
    const uint32_t empty_radio = call("recompui_create_labelradio", {context, root, kData, 0});
    const uint32_t input = call("recompui_create_textinput", {context, root});
    const uint32_t button = call("recompui_create_button", {context, root, str("OK"), 0});
    const uint32_t style = call("recompui_create_style", {context});
    EXPECT_NE(handle_tag(label), 0u) << "elements carry the element tag";
    EXPECT_EQ(handle_tag(style), 0u);

    EXPECT_EQ(call("recompui_get_input_value_u32", {slider}), 50u);
    // The float comes back in f0, not in v0, hence the check on last_f0.
    call("recompui_get_input_value_float", {slider});
    EXPECT_FLOAT_EQ(last_f0, 50.0f);
    EXPECT_EQ(resource(radio)->get_children().size(), 3u);
    EXPECT_EQ(resource(empty_radio)->get_children().size(), 0u);

    call("recompui_set_input_text", {input, str("player one")});
    // The result is a guest address, so the text has to be read from console memory.
    const uint32_t copy = call("recompui_get_input_text", {input});
    EXPECT_EQ(guest().read_string(copy), "player one");

    // Colours: r, g, b, a bytes at a guest address; a style resource keeps its own properties.
    const uint32_t colour = next_data;
    const uint8_t red[4] = {255, 0, 0, 128};
    guest().write(colour, red, 4);
    // These bytes bypass str and words, so next_data is moved by hand or the next string would
    // overwrite the colour.
    next_data += 4;
    call("recompui_set_background_color", {button, colour});
    call("recompui_set_width", {style, f(120), 3});
    EXPECT_EQ(resource<Style>(style)->properties().size(), 1u);

    call("recompui_register_callback", {button, 0x80001000, 77});
    call("recompui_close_context", {context});
    call("recompui_show_context", {context});
    frame_pass();
    // The context was closed for the frame pass and is opened again around the click.
    ContextId{context}.open();
    auto* b = resource(button);
    b->get_base()->Click();
    ContextId{context}.close();
    std::vector<QueuedCallback> calls;
    // The click queues the mod's callback instead of running it. Draining the queue hands over the
    // guest function address, the user data and the element's handle.
    drain_ui_callbacks([&](const QueuedCallback& q) { calls.push_back(q); });
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().callback.callback, 0x80001000u);
    EXPECT_EQ(calls.front().callback.userdata, 77u);
    EXPECT_EQ(calls.front().resource.slot_id, button);
}

TEST_F(ModApi, TexturesTakeFreshIdsAndViewsShowTheirPaths) {
    const uint32_t context = call("recompui_create_context", {});
    call("recompui_open_context", {context});
    const uint32_t first = call("recompui_create_texture_rgba32", {kData, 2, 2});
    const uint32_t second = call("recompui_create_texture_image_bytes", {kData, 16});
    EXPECT_EQ(second, first + 1);
    call("recompui_destroy_texture", {first});
    // The first id is free by now, yet the new texture gets first + 2. A width of 0 still takes an
    // id.
    EXPECT_EQ(call("recompui_create_texture_rgba32", {kData, 0, 4}), second + 1) << "ids are never reused";
    // No texture 999 was created; the view is made all the same and gets the path built from that
    // number.
    const uint32_t view = call("recompui_create_imageview", {context, 0xFFFFFFFE, 999});
    EXPECT_EQ(resource(view)->get_base()->GetAttribute("src", std::string()), "?/mod_api/999");
    call("recompui_set_imageview_texture", {view, second});
    EXPECT_EQ(resource(view)->get_base()->GetAttribute("src", std::string()), mod_texture_path(second));
    call("recompui_close_context", {context});
}

// Every refusal ends the process with status 1 and its message on standard output.
struct Refusal {
    // Used as the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    std::function<void(ModApi&, uint32_t context)> act;
    const char* message;
};

class ModApiRefusals : public ModApi, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ModApiRefusals, EndTheProgram) {
    // This style runs the test binary again for the child process, so SetUp is repeated there and
    // no running threads are carried over by a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Refusal& r = GetParam();
    // The context is created inside the statement, so it exists only in the child. An action that
    // returns without ending the process fails the test.
    EXPECT_EXIT(
        {
            const uint32_t context = call("recompui_create_context", {});
            call("recompui_open_context", {context});
            r.act(*this, context);
        },
        ::testing::ExitedWithCode(1), ::testing::HasSubstr(r.message))
        << r.name;
}

INSTANTIATE_TEST_SUITE_P(
    Fatal, ModApiRefusals,
    ::testing::Values(
        Refusal{"text_on_style",
                [](ModApi& t, uint32_t c) {
                    // kData is a valid address, so the refusal comes from the style handle, which
                    // carries no element tag.
                    t.call("recompui_set_text", {t.call("recompui_create_style", {c}), kData});
                },
                "attempted to set text of non-element"},
        Refusal{"grandchild",
                [](ModApi& t, uint32_t c) {
                    const uint32_t child = t.call("recompui_create_element", {c, 0xFFFFFFFE});
                    const uint32_t grandchild = t.call("recompui_create_element", {c, child});
                    // The root is an ancestor of the grandchild but not its direct parent, and
                    // that is not enough.
                    t.call("recompui_destroy_element", {0xFFFFFFFE, grandchild});
                },
                "attempted to remove child from wrong parent"},
        Refusal{"destroy_twice",
                [](ModApi& t, uint32_t) {
                    const uint32_t id = t.call("recompui_create_texture_rgba32", {kData, 1, 1});
                    t.call("recompui_destroy_texture", {id});
                    t.call("recompui_destroy_texture", {id});
                },
                "attempted to destroy texture that doesn't exist!"},
        Refusal{"string_outside_memory",
                [](ModApi& t, uint32_t c) {
                    t.call("recompui_create_label", {c, 0xFFFFFFFE, 0x10, 0});
                },
                "string outside console memory"},
        Refusal{"wrapping_pixels",
                [](ModApi& t, uint32_t) {
                    // 0x8000 * 0x8000 pixels of 4 bytes make 0x100000000, which wraps to 0 in 32
                    // bits and would look like an empty buffer.
                    t.call("recompui_create_texture_rgba32", {kData, 0x8000, 0x8000});
                },
                "buffer too large"},
        Refusal{"buffer_past_the_end",
                [](ModApi& t, uint32_t) {
                    // The start lies 16 bytes below 0xA0000000 and the length is 256, so the end
                    // must be checked as well as the start.
                    t.call("recompui_create_texture_image_bytes", {0x9FFFFFF0, 0x100});
                },
                "buffer outside console memory"},
        Refusal{"colour_outside_memory",
                [](ModApi& t, uint32_t) {
                    // The four colour bytes begin two bytes below 0x80000000, so only the last two
                    // reach the console's address range.
                    t.call("recompui_set_color", {0xFFFFFFFE, 0x7FFFFFFE});
                },
                "colour outside console memory"},
        Refusal{"nav_to_nothing",
                [](ModApi& t, uint32_t c) {
                    const uint32_t e = t.call("recompui_create_element", {c, 0xFFFFFFFE});
                    // The element being set is valid; the target handle 0xFFFFFFFF is what gets
                    // refused.
                    t.call("recompui_set_nav", {e, 0, 0xFFFFFFFF});
                },
                "attempted to set element navigation to non-element"},
        Refusal{"setter_without_context",
                [](ModApi& t, uint32_t c) {
                    // Closes the context the test body opened, leaving the root handle with no
                    // current context to refer to.
                    t.call("recompui_close_context", {c});
                    t.call("recompui_set_opacity", {0xFFFFFFFE, ModApi::f(0.5f)});
                },
                "Fatal error in mod - Attempted to get the current UI context with no UI context open."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
