// Each function translates registers and guest memory into one framework call. Resources resolve in
// the context open on the calling thread: 0xFFFFFFFE names that context's root element, anything else
// is looked up there (context errors 5, 12 and 13 of the context layer when that fails). Creation
// resolves its parent the same way and creates in the context named by a0, which must be the open one.
#include "ui/api/ui_api.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "runtime/base_exports.h"
#include "runtime/errors.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"
#include "ui/core/document.h"
#include "ui/core/program.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/render/ui_renderer.h"
#include "ui/widgets/basic.h"
#include "ui/widgets/radio.h"
#include "ui/widgets/slider.h"

namespace recompui {
namespace {

// Neither handle below is a slot. kNoResource means no parent to the creators, while
// resolve_element refuses it.
constexpr uint32_t kRootResource = 0xFFFFFFFE;
constexpr uint32_t kNoResource = 0xFFFFFFFF;
constexpr int kA0 = 4;
constexpr int kSp = 29;
constexpr int kV0 = 2;

// Does not return, so callers use a checked value right after the test without an else branch.
[[noreturn]] void mod_fatal(const char* message, const char* function = "mod_ui_function") {
    message_box(message);
    guestos::fatal_exit(1, function, __FILE__, __LINE__);
}

// Argument i (0-based): a0-a3, then the stack words at sp+16, +20, +24.
uint32_t arg(uint8_t* rdram, GuestCpuContext* ctx, int i) {
    // Registers hold 32-bit values sign-extended to 64 bits; the cast keeps the low word, so
    // 0xFFFFFFFFFFFFFFFE reads as kRootResource.
    if (i < 4)
        return uint32_t(ctx->gpr[kA0 + i]);
    // The o32 calling convention reserves 16 bytes at sp as home space for a0-a3, so the fifth
    // argument follows them: i = 4 gives sp+16, i = 6 gives sp+24.
    const uint32_t address = uint32_t(ctx->gpr[kSp]) + 16 + 4 * uint32_t(i - 4);
    std::optional<uint32_t> word = recomp::GuestMemory(rdram).read_u32(address);
    if (!word)
        mod_fatal("Fatal error in mod - stack argument outside console memory");
    return *word;
}
// Reinterprets the word's bits instead of converting the number: 0x3F800000 becomes 1.0. Under o32
// a float that follows an integer argument travels in the integer registers or on the stack, and
// each export here that takes a float has a handle first.
float arg_float(uint8_t* rdram, GuestCpuContext* ctx, int i) {
    return std::bit_cast<float>(arg(rdram, ctx, i));
}
// Sign-extended as the 64-bit CPU holds 32-bit results: 0xFFFFFFFE is stored as
// 0xFFFFFFFFFFFFFFFE. Guest code compares whole registers, so a zero-extended handle would differ
// from the same handle loaded from memory.
void ret(GuestCpuContext* ctx, uint32_t value) {
    ctx->gpr[kV0] = uint64_t(int64_t(int32_t(value)));
}
// Replaces only the low word of f0, where a single-precision result is returned. The upper word is
// kept, because with the FR bit clear it holds an odd register's single.
void ret_float(GuestCpuContext* ctx, float value) {
    ctx->fpr[0] = (ctx->fpr[0] & 0xFFFFFFFF00000000ull) | std::bit_cast<uint32_t>(value);
}

std::string guest_string(uint8_t* rdram, uint32_t address) {
    std::optional<std::string> text = recomp::GuestMemory(rdram).read_string(address);
    if (!text)
        mod_fatal("Fatal error in mod - string outside console memory");
    return *text;
}

// Copies a guest buffer whose size the mod gives; sizes are 64-bit and capped.
void guest_bytes(uint8_t* rdram, uint32_t address, uint64_t size, std::vector<uint8_t>& out) {
    // Tested before the resize, so an oversized request is refused without allocating for it.
    if (size > kModBufferLimit)
        mod_fatal("Fatal error in mod - buffer too large");
    out.resize(size_t(size));
    // With size 0 the address is not looked at and the result is an empty buffer.
    if (size != 0 && !recomp::GuestMemory(rdram).read(address, out.data(), out.size()))
        mod_fatal("Fatal error in mod - buffer outside console memory");
}

Color guest_color(uint8_t* rdram, uint32_t address) {
    uint8_t rgba[4];
    if (!recomp::GuestMemory(rdram).read(address, rgba, 4))
        mod_fatal("Fatal error in mod - colour outside console memory");
    return Color{rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Accepts plain styles as well as elements, which is why the style setters use it directly.
// Callers use the result without a null test and rely on a failed lookup ending in context_error.
Style* resolve_target(uint32_t resource) {
    if (resource == kRootResource)
        return get_current_context().get_root_element();
    Style* found = ContextId::null().get_resource(ResourceId{resource}); // the open context's
    if (!found)
        context_error(13);
    return found;
}

// Narrows a handle to an element. The caller's message covers kNoResource and handles of plain
// styles; a handle that is not found ends in resolve_target with context error 13 instead. The
// static_cast is valid only after the is_element test.
Element* resolve_element(uint32_t resource, const char* message) {
    if (resource == kNoResource)
        mod_fatal(message);
    Style* target = resolve_target(resource);
    if (!target->is_element())
        mod_fatal(message);
    return static_cast<Element*>(target);
}

// Null means no parent, and the handle of a plain style gives the same result as kNoResource. The
// root is taken from the context being created in, whereas other handles are looked up in the open
// context, so the two have to be the same one.
Element* resolve_parent(ContextId context, uint32_t parent) {
    if (parent == kNoResource)
        return nullptr;
    if (parent == kRootResource)
        return context.get_root_element();
    Style* found = resolve_target(parent);
    return found->is_element() ? static_cast<Element*>(found) : nullptr;
}

// Common path of the creators: argument 0 is the context, argument 1 the parent, and a creator's
// own arguments start at 2. The parent is resolved before anything is created, and the new slot
// number goes back in v0 as the guest's handle.
template <typename T, typename... A> void create(uint8_t* rdram, GuestCpuContext* ctx, A&&... args) {
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, arg(rdram, ctx, 1));
    T* element = context.create_element<T>(parent, std::forward<A>(args)...);
    ret(ctx, element->get_resource_id().slot_id);
}

constexpr const char* kSetTextError =
    "Fatal error in mod - attempted to set text of non-element or element not found in context";
constexpr const char* kGetValueError =
    "Fatal error in mod - attempted to get value of non-element or element not found in context";
constexpr const char* kGetTextError =
    "Fatal error in mod - attempted to get input text of non-element or element not found in context";
constexpr const char* kSetValueError =
    "Fatal error in mod - attempted to set value of non-element or element not found in context";
constexpr const char* kSetInputTextError =
    "Fatal error in mod - attempted to set input text of non-element or element not found in context";
constexpr const char* kCallbackError =
    "Fatal error in mod - attempted to register callback on non-element or element not found in context";
constexpr const char* kNavError =
    "Fatal error in mod - attempted to set navigation on non-element or element not found in context";
constexpr const char* kNavTargetError =
    "Fatal error in mod - attempted to set element navigation to non-element "
    "or target element not found in context";

// ---- contexts -------------------------------------------------------------------------------------

void recompui_create_context(uint8_t*, GuestCpuContext* ctx) {
    ret(ctx, create_context().slot_id);
}
void recompui_open_context(uint8_t* rdram, GuestCpuContext* ctx) {
    ContextId{arg(rdram, ctx, 0)}.open();
}
void recompui_close_context(uint8_t* rdram, GuestCpuContext* ctx) {
    ContextId{arg(rdram, ctx, 0)}.close();
}
void recompui_context_root(uint8_t*, GuestCpuContext* ctx) {
    // Answers a constant without reading an argument, so the handle belongs to no particular
    // context: in a setter it names the root of whichever context is open at that moment.
    ret(ctx, kRootResource);
}
void recompui_show_context(uint8_t* rdram, GuestCpuContext* ctx) {
    show_context(ContextId{arg(rdram, ctx, 0)});
}
void recompui_hide_context(uint8_t* rdram, GuestCpuContext* ctx) {
    hide_context(ContextId{arg(rdram, ctx, 0)});
}
void recompui_set_context_captures_input(uint8_t* rdram, GuestCpuContext* ctx) {
    ContextId{arg(rdram, ctx, 0)}.set_captures_input(arg(rdram, ctx, 1) != 0);
}
void recompui_set_context_captures_mouse(uint8_t* rdram, GuestCpuContext* ctx) {
    ContextId{arg(rdram, ctx, 0)}.set_captures_mouse(arg(rdram, ctx, 1) != 0);
}

// ---- creation -------------------------------------------------------------------------------------

void recompui_create_style(uint8_t* rdram, GuestCpuContext* ctx) {
    // A style has no parent, so only argument 0 is read. Its handle works with the setters that go
    // through resolve_target, but operations on elements refuse it.
    ret(ctx, ContextId{arg(rdram, ctx, 0)}.create_style()->get_resource_id().slot_id);
}
void recompui_create_element(uint8_t* rdram, GuestCpuContext* ctx) {
    create<Element>(rdram, ctx, 0u, "div", false);
}
void recompui_create_button(uint8_t* rdram, GuestCpuContext* ctx) {
    const std::string text = guest_string(rdram, arg(rdram, ctx, 2));
    create<Button>(rdram, ctx, text, ButtonStyle(arg(rdram, ctx, 3)), 72);
}
void recompui_create_label(uint8_t* rdram, GuestCpuContext* ctx) {
    const std::string text = guest_string(rdram, arg(rdram, ctx, 2));
    create<Label>(rdram, ctx, text, LabelStyle(arg(rdram, ctx, 3)));
}
void recompui_create_textinput(uint8_t* rdram, GuestCpuContext* ctx) {
    create<TextInput>(rdram, ctx, true);
}
void recompui_create_passwordinput(uint8_t* rdram, GuestCpuContext* ctx) {
    create<TextInput>(rdram, ctx, false);
}
void recompui_create_labelradio(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t array = arg(rdram, ctx, 2);
    const uint32_t count = arg(rdram, ctx, 3);
    if (count > kModArrayLimit)
        mod_fatal("Fatal error in mod - too many radio options");
    std::vector<std::string> options;
    // With a count of 0 the array address is never examined and the radio is created without
    // options.
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<uint32_t> address = recomp::GuestMemory(rdram).read_u32(array + 4 * i);
        // The range test covers the whole array and takes its size in 64 bits: three options need
        // 12 valid bytes. The first pass already makes it, before any string address is followed.
        if (!address || !recomp::guest_range_valid(array, uint64_t(count) * 4))
            mod_fatal("Fatal error in mod - string array outside console memory");
        options.push_back(guest_string(rdram, *address));
    }
    // All strings are on the host by now. The create template is not used because the options have
    // to be added between the creation and the return of the handle.
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, arg(rdram, ctx, 1));
    Radio* radio = context.create_element<Radio>(parent);
    for (const std::string& option : options)
        radio->add_option(option);
    ret(ctx, radio->get_resource_id().slot_id);
}
void recompui_create_slider(uint8_t* rdram, GuestCpuContext* ctx) {
    // Seven arguments: context, parent, type and minimum in a0-a3, then maximum at sp+16, step at
    // sp+20 and value at sp+24.
    const SliderType type = SliderType(arg(rdram, ctx, 2));
    const float min = arg_float(rdram, ctx, 3), max = arg_float(rdram, ctx, 4);
    const float step = arg_float(rdram, ctx, 5), value = arg_float(rdram, ctx, 6);
    ContextId context{arg(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, arg(rdram, ctx, 1));
    Slider* slider = context.create_element<Slider>(parent, type);
    // Limits and step come before the value, so the value is set on a slider that already has the
    // requested range.
    slider->set_min_value(min);
    slider->set_max_value(max);
    slider->set_step_value(step);
    slider->set_value(value);
    ret(ctx, slider->get_resource_id().slot_id);
}

void recompui_destroy_element(uint8_t* rdram, GuestCpuContext* ctx) {
    // Argument 0 is the parent and argument 1 the child. The child is not resolved here; when
    // remove_child answers false, the program ends.
    Style* parent = resolve_target(arg(rdram, ctx, 0));
    if (!parent->is_element())
        mod_fatal("Fatal error in mod - attempted to remove child from non-element or element not found in "
                  "context");
    if (!static_cast<Element*>(parent)->remove_child(ResourceId{arg(rdram, ctx, 1)}, true))
        mod_fatal("Fatal error in mod - attempted to remove child from wrong parent");
}

// ---- element operations ---------------------------------------------------------------------------

void recompui_set_text(uint8_t* rdram, GuestCpuContext* ctx) {
    Element* e = resolve_element(arg(rdram, ctx, 0), kSetTextError);
    e->set_text(guest_string(rdram, arg(rdram, ctx, 1)));
}
void recompui_get_input_value_u32(uint8_t* rdram, GuestCpuContext* ctx) {
    ret(ctx, resolve_element(arg(rdram, ctx, 0), kGetValueError)->get_input_value_u32());
}
void recompui_get_input_value_float(uint8_t* rdram, GuestCpuContext* ctx) {
    ret_float(ctx, resolve_element(arg(rdram, ctx, 0), kGetValueError)->get_input_value_float());
}
void recompui_get_input_text(uint8_t* rdram, GuestCpuContext* ctx) {
    const std::string text = resolve_element(arg(rdram, ctx, 0), kGetTextError)->get_input_text();
    // The terminator is copied too, hence >= and not >: the longest text accepted has
    // kModBufferLimit - 1 bytes and fills kModBufferLimit with its zero.
    if (text.size() >= kModBufferLimit)
        mod_fatal("Fatal error in mod - input text too long");
    // The copy lives on the guest heap and is left to the mod: nothing in this function keeps the
    // pointer or frees the block later. An empty text still takes one byte.
    auto* copy = static_cast<uint8_t*>(recomp::alloc(rdram, uint32_t(text.size() + 1)));
    if (!copy)
        mod_fatal("Fatal error in mod - out of guest memory for the input text");
    // The distance from rdram is the offset in console memory, so a block at rdram + 0x1000 has
    // the guest address kGuestBase + 0x1000.
    const uint32_t address = uint32_t(copy - rdram) + recomp::kGuestBase;
    // Written through GuestMemory and not with memcpy, since console memory on the host has its
    // own byte lanes.
    recomp::GuestMemory(rdram).write(address, text.c_str(), text.size() + 1);
    ret(ctx, address);
}
void recompui_set_input_value_u32(uint8_t* rdram, GuestCpuContext* ctx) {
    // The word is taken as an unsigned number. A mod that passes the bits of 1.0 here sets
    // 1065353216; the float variant below reads the same word as 1.0.
    resolve_element(arg(rdram, ctx, 0), kSetValueError)->set_input_value(InputValue{arg(rdram, ctx, 1)});
}
void recompui_set_input_value_float(uint8_t* rdram, GuestCpuContext* ctx) {
    resolve_element(arg(rdram, ctx, 0), kSetValueError)
        ->set_input_value(InputValue{arg_float(rdram, ctx, 1)});
}
void recompui_set_input_text(uint8_t* rdram, GuestCpuContext* ctx) {
    Element* e = resolve_element(arg(rdram, ctx, 0), kSetInputTextError);
    e->set_input_text(guest_string(rdram, arg(rdram, ctx, 1)));
}
void recompui_set_nav_auto(uint8_t* rdram, GuestCpuContext* ctx) {
    // The answer is dropped; the call makes the context layer look for an open context before the
    // handle is examined.
    get_current_context();
    resolve_element(arg(rdram, ctx, 0), kNavError)->set_nav_auto(NavDirection(arg(rdram, ctx, 1)));
}
void recompui_set_nav_none(uint8_t* rdram, GuestCpuContext* ctx) {
    get_current_context();
    resolve_element(arg(rdram, ctx, 0), kNavError)->set_nav_none(NavDirection(arg(rdram, ctx, 1)));
}
void recompui_set_nav(uint8_t* rdram, GuestCpuContext* ctx) {
    get_current_context();
    // Arguments 0, 1 and 2 are element, direction and target. Both handles are resolved before the
    // link is made, each with its own message.
    Element* e = resolve_element(arg(rdram, ctx, 0), kNavError);
    Element* target = resolve_element(arg(rdram, ctx, 2), kNavTargetError);
    e->set_nav(NavDirection(arg(rdram, ctx, 1)), *target);
}
void recompui_register_callback(uint8_t* rdram, GuestCpuContext* ctx) {
    ContextId open = get_current_context();
    resolve_element(arg(rdram, ctx, 0), kCallbackError)
        ->register_callback(open, arg(rdram, ctx, 1), arg(rdram, ctx, 2));
}

// ---- style setters --------------------------------------------------------------------------------

#define VELTO_LENGTH_SETTERS(X)                                                                              \
    X(set_left)                                                                                              \
    X(set_top)                                                                                               \
    X(set_right) X(set_bottom) X(set_width) X(set_height) X(set_min_width) X(set_min_height)                 \
        X(set_max_width) X(set_max_height) X(set_padding) X(set_padding_left) X(set_padding_top)             \
            X(set_padding_right) X(set_padding_bottom) X(set_margin) X(set_margin_left) X(set_margin_top)    \
                X(set_margin_right) X(set_margin_bottom) X(set_border_width) X(set_border_left_width)        \
                    X(set_border_top_width) X(set_border_right_width) X(set_border_bottom_width)             \
                        X(set_border_radius) X(set_border_top_left_radius) X(set_border_top_right_radius)    \
                            X(set_border_bottom_left_radius) X(set_border_bottom_right_radius)               \
                                X(set_flex_basis) X(set_font_size) X(set_letter_spacing) X(set_line_height)  \
                                    X(set_gap) X(set_row_gap) X(set_column_gap)
// Setters are grouped by the arguments they take. Adding a name to a list only defines its
// wrapper; a mod can call it once it also has a row in kExports, which changes the count asserted
// below the table.
#define VELTO_AUTO_SETTERS(X)                                                                                \
    X(set_width_auto)                                                                                        \
    X(set_height_auto)                                                                                       \
    X(set_margin_auto) X(set_margin_left_auto) X(set_margin_top_auto) X(set_margin_right_auto)               \
        X(set_margin_bottom_auto) X(set_flex_basis_auto)
#define VELTO_NUMBER_SETTERS(X) X(set_opacity) X(set_flex_grow) X(set_flex_shrink)
#define VELTO_COLOR_SETTERS(X)                                                                               \
    X(set_background_color)                                                                                  \
    X(set_border_color)                                                                                      \
    X(set_border_left_color) X(set_border_top_color) X(set_border_right_color) X(set_border_bottom_color)    \
        X(set_color)
// The enum type stands beside each name because it does not always follow from it: set_overflow,
// set_overflow_x and set_overflow_y share Overflow.
#define VELTO_ENUM_SETTERS(X)                                                                                \
    X(set_visibility, Visibility)                                                                            \
    X(set_position, Position)                                                                                \
    X(set_cursor, Cursor) X(set_display, Display) X(set_justify_content, JustifyContent)                     \
        X(set_flex_direction, FlexDirection) X(set_align_items, AlignItems) X(set_overflow, Overflow)        \
            X(set_overflow_x, Overflow) X(set_overflow_y, Overflow) X(set_font_style, FontStyle)             \
                X(set_text_align, TextAlign) X(set_drag, Drag) X(set_tab_index, TabIndex)

// set_left becomes recompui_set_left, which reads the handle from argument 0, the number's bits
// from argument 1 and the unit from argument 2. The framework method must have the same name as
// the list entry.
#define VELTO_DEFINE_LENGTH(name)                                                                            \
    void recompui_##name(uint8_t* rdram, GuestCpuContext* ctx) {                                             \
        resolve_target(arg(rdram, ctx, 0))->name(arg_float(rdram, ctx, 1), Unit(arg(rdram, ctx, 2)));        \
    }
#define VELTO_DEFINE_AUTO(name)                                                                              \
    void recompui_##name(uint8_t* rdram, GuestCpuContext* ctx) {                                             \
        resolve_target(arg(rdram, ctx, 0))->name();                                                          \
    }
#define VELTO_DEFINE_NUMBER(name)                                                                            \
    void recompui_##name(uint8_t* rdram, GuestCpuContext* ctx) {                                             \
        resolve_target(arg(rdram, ctx, 0))->name(arg_float(rdram, ctx, 1));                                  \
    }
#define VELTO_DEFINE_COLOR(name)                                                                             \
    void recompui_##name(uint8_t* rdram, GuestCpuContext* ctx) {                                             \
        Style* target = resolve_target(arg(rdram, ctx, 0));                                                  \
        target->name(guest_color(rdram, arg(rdram, ctx, 1)));                                                \
    }
#define VELTO_DEFINE_ENUM(name, type)                                                                        \
    void recompui_##name(uint8_t* rdram, GuestCpuContext* ctx) {                                             \
        resolve_target(arg(rdram, ctx, 0))->name(type(arg(rdram, ctx, 1)));                                  \
    }
VELTO_LENGTH_SETTERS(VELTO_DEFINE_LENGTH)
VELTO_AUTO_SETTERS(VELTO_DEFINE_AUTO)
VELTO_NUMBER_SETTERS(VELTO_DEFINE_NUMBER)
VELTO_COLOR_SETTERS(VELTO_DEFINE_COLOR)
VELTO_ENUM_SETTERS(VELTO_DEFINE_ENUM)

void recompui_set_font_weight(uint8_t* rdram, GuestCpuContext* ctx) {
    // Written out by hand because the weight is a plain integer, which fits none of the lists
    // above.
    resolve_target(arg(rdram, ctx, 0))->set_font_weight(arg(rdram, ctx, 1));
}

// ---- images ---------------------------------------------------------------------------------------

std::mutex texture_mutex;
// Guarded by texture_mutex, like the set below. Counting starts at 0, so 0 is an ordinary texture
// handle and not a sign of failure.
uint32_t next_texture = 0;
std::unordered_set<uint32_t> live_textures;
// One buffer per thread, so two threads creating textures do not overwrite each other's data and
// the copy needs no lock. guest_bytes sets the size anew each time.
thread_local std::vector<uint8_t> scratch;

uint32_t take_texture_id() {
    // Counter and set change under one lock, so an id is registered before its mod learns of it.
    std::lock_guard lock(texture_mutex);
    const uint32_t id = next_texture++;
    live_textures.insert(id);
    return id;
}

void recompui_create_texture_rgba32(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t address = arg(rdram, ctx, 0), width = arg(rdram, ctx, 1), height = arg(rdram, ctx, 2);
    // Sizes in 64 bits: a product that wraps in 32 bits is refused, never read short.
    const uint64_t size = uint64_t(width) * height * 4;
    const uint32_t id = take_texture_id();
    guest_bytes(rdram, address, size, scratch);
    queue_image_from_pixels(mod_texture_path(id), scratch, int(width), int(height));
    ret(ctx, id);
}
void recompui_create_texture_image_bytes(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t address = arg(rdram, ctx, 0), length = arg(rdram, ctx, 1);
    const uint32_t id = take_texture_id();
    guest_bytes(rdram, address, length, scratch);
    queue_image_from_bytes(mod_texture_path(id), scratch);
    ret(ctx, id);
}
void recompui_destroy_texture(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t id = arg(rdram, ctx, 0);
    {
        std::lock_guard lock(texture_mutex);
        // Erasing and testing are one step, so when two threads destroy the same id only one goes
        // on to the release; the other ends the program, as does a caller with an id never issued.
        if (live_textures.erase(id) == 0)
            mod_fatal("Fatal error in mod - attempted to destroy texture that doesn't exist!",
                      "release_texture");
    }
    // Outside the id lock: releasing takes the document lock, which a thread with a context open holds
    // while it creates a texture. Ids are never given twice, so no new texture can take this name.
    release_image(mod_texture_path(id));
}
void recompui_create_imageview(uint8_t* rdram, GuestCpuContext* ctx) {
    // A named local, because the creation receives only a string_view: the characters have to stay
    // alive until create has returned.
    const std::string path = mod_texture_path(arg(rdram, ctx, 2));
    create<Image>(rdram, ctx, std::string_view(path));
}
void recompui_set_imageview_texture(uint8_t* rdram, GuestCpuContext* ctx) {
    Element* e =
        resolve_element(arg(rdram, ctx, 0), "Fatal error in mod - attempted to set texture of non-element");
    e->set_src(mod_texture_path(arg(rdram, ctx, 1)));
}

struct Export {
    const char* name;
    GuestFunction* function;
};

// VELTO_EXPORT(set_left) becomes {"recompui_set_left", recompui_set_left}, comma included, which
// is why the table's rows stand without separators.
#define VELTO_EXPORT(name) {"recompui_" #name, recompui_##name},
#define VELTO_EXPORT_ENUM(name, type) VELTO_EXPORT(name)

// clang-format off
const Export kExports[] = {
    VELTO_EXPORT(create_context) VELTO_EXPORT(open_context) VELTO_EXPORT(close_context) VELTO_EXPORT(context_root)
    VELTO_EXPORT(show_context) VELTO_EXPORT(hide_context) VELTO_EXPORT(set_context_captures_input)
    VELTO_EXPORT(set_context_captures_mouse) VELTO_EXPORT(create_style) VELTO_EXPORT(create_element)
    VELTO_EXPORT(destroy_element) VELTO_EXPORT(create_button) VELTO_EXPORT(create_label)
    VELTO_EXPORT(create_textinput) VELTO_EXPORT(create_passwordinput) VELTO_EXPORT(create_labelradio)
    VELTO_EXPORT(create_slider) VELTO_EXPORT(set_visibility) VELTO_EXPORT(set_position) VELTO_EXPORT(set_left)
    VELTO_EXPORT(set_top) VELTO_EXPORT(set_right) VELTO_EXPORT(set_bottom) VELTO_EXPORT(set_width)
    VELTO_EXPORT(set_width_auto) VELTO_EXPORT(set_height) VELTO_EXPORT(set_height_auto) VELTO_EXPORT(set_min_width)
    VELTO_EXPORT(set_min_height) VELTO_EXPORT(set_max_width) VELTO_EXPORT(set_max_height) VELTO_EXPORT(set_padding)
    VELTO_EXPORT(set_padding_left) VELTO_EXPORT(set_padding_top) VELTO_EXPORT(set_padding_right)
    VELTO_EXPORT(set_padding_bottom) VELTO_EXPORT(set_margin) VELTO_EXPORT(set_margin_left)
    VELTO_EXPORT(set_margin_top) VELTO_EXPORT(set_margin_right) VELTO_EXPORT(set_margin_bottom)
    VELTO_EXPORT(set_margin_auto) VELTO_EXPORT(set_margin_left_auto) VELTO_EXPORT(set_margin_top_auto)
    VELTO_EXPORT(set_margin_right_auto) VELTO_EXPORT(set_margin_bottom_auto) VELTO_EXPORT(set_border_width)
    VELTO_EXPORT(set_border_left_width) VELTO_EXPORT(set_border_top_width) VELTO_EXPORT(set_border_right_width)
    VELTO_EXPORT(set_border_bottom_width) VELTO_EXPORT(set_border_radius) VELTO_EXPORT(set_border_top_left_radius)
    VELTO_EXPORT(set_border_top_right_radius) VELTO_EXPORT(set_border_bottom_left_radius)
    VELTO_EXPORT(set_border_bottom_right_radius) VELTO_EXPORT(set_background_color) VELTO_EXPORT(set_border_color)
    VELTO_EXPORT(set_border_left_color) VELTO_EXPORT(set_border_top_color) VELTO_EXPORT(set_border_right_color)
    VELTO_EXPORT(set_border_bottom_color) VELTO_EXPORT(set_color) VELTO_EXPORT(set_cursor) VELTO_EXPORT(set_opacity)
    VELTO_EXPORT(set_display) VELTO_EXPORT(set_justify_content) VELTO_EXPORT(set_flex_grow)
    VELTO_EXPORT(set_flex_shrink) VELTO_EXPORT(set_flex_basis_auto) VELTO_EXPORT(set_flex_basis)
    VELTO_EXPORT(set_flex_direction) VELTO_EXPORT(set_align_items) VELTO_EXPORT(set_overflow)
    VELTO_EXPORT(set_overflow_x) VELTO_EXPORT(set_overflow_y) VELTO_EXPORT(set_text) VELTO_EXPORT(set_font_size)
    VELTO_EXPORT(set_letter_spacing) VELTO_EXPORT(set_line_height) VELTO_EXPORT(set_font_style)
    VELTO_EXPORT(set_font_weight) VELTO_EXPORT(set_text_align) VELTO_EXPORT(set_gap) VELTO_EXPORT(set_row_gap)
    VELTO_EXPORT(set_column_gap) VELTO_EXPORT(set_drag) VELTO_EXPORT(set_tab_index)
    VELTO_EXPORT(get_input_value_u32) VELTO_EXPORT(get_input_value_float) VELTO_EXPORT(get_input_text)
    VELTO_EXPORT(set_input_value_u32) VELTO_EXPORT(set_input_value_float) VELTO_EXPORT(set_input_text)
    VELTO_EXPORT(set_nav_auto) VELTO_EXPORT(set_nav_none) VELTO_EXPORT(set_nav) VELTO_EXPORT(register_callback)
    VELTO_EXPORT(create_texture_rgba32) VELTO_EXPORT(create_texture_image_bytes) VELTO_EXPORT(destroy_texture)
    VELTO_EXPORT(create_imageview) VELTO_EXPORT(set_imageview_texture)
};
// clang-format on
constexpr size_t kImageExports = 5;
// The table is split by position: 103 rows less the last 5 leave 98. The texture and image-view
// functions therefore have to stay together at the end, and rows of other kinds go before them.
constexpr size_t kMenuExports = std::size(kExports) - kImageExports;
// A row added without raising kImageExports stops the build here until the number is adjusted. The
// order of the rows is not checked.
static_assert(kMenuExports == 98);

const char* const* export_names() {
    // Built once, on the first call; the initialisation of a local static is thread-safe. The
    // vector is not changed afterwards, so the returned pointer stays valid.
    static const std::vector<const char*> names = [] {
        std::vector<const char*> v;
        for (const Export& e : kExports)
            v.push_back(e.name);
        return v;
    }();
    return names.data();
}

} // namespace

std::string mod_texture_path(uint32_t id) {
    // Id 7 gives "?/mod_api/7". Queueing, views and release all take the name from here, so that
    // they mean the same image.
    return "?/mod_api/" + std::to_string(id);
}

void register_mod_ui_exports() {
    // Registers rows 0 to 97; the last five follow through register_image_exports, so a caller of
    // this function need not call that one as well.
    for (size_t i = 0; i < kMenuExports; ++i)
        recomp::register_base_export(kExports[i].name, kExports[i].function);
    register_image_exports();
}

void register_image_exports() {
    for (size_t i = kMenuExports; i < std::size(kExports); ++i)
        recomp::register_base_export(kExports[i].name, kExports[i].function);
}

// Lists all 103 names, image functions included, whether or not they have been registered. No null
// ends the array, so the caller needs the count; the pointer to it must not be null, and the array
// is not the caller's to free.
const char* const* mod_ui_export_names(size_t* count) {
    *count = std::size(kExports);
    return export_names();
}

} // namespace recompui
