// Images, SVG, text inputs (with caret, selection, masking and the clipboard) and selects.
#include "ui/engine/controls.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "ui/engine/context.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/geometry.h"
#include "ui/engine/input.h"
#include "ui/engine/interfaces.h"
#include "ui/engine/string_utilities.h"

namespace Rml {

namespace {

// Prefers the interface of the element's context and falls back to the global one while the
// element belongs to no context. The result can be null, which ElementImage::Load checks for.
RenderInterface* RenderInterfaceOf(Element* e) {
    Context* c = e->GetContext();
    return c ? c->GetRenderInterface() : GetRenderInterface();
}

// Relative sources are resolved against the owning document; an element outside a document gets
// its source back unchanged.
String ResolveSource(Element* e, const String& src) {
    ElementDocument* d = e->GetOwnerDocument();
    return d ? d->ResolvePath(src) : src;
}

// The content box in absolute coordinates, taken from the stored layout, so it is only as current
// as the last layout pass.
Rectanglef ContentRect(Element* e) {
    Vector2f p = e->layout().absolute + e->box_ref().GetPosition(BoxArea::Content);
    Vector2f s = e->box_ref().GetSize(BoxArea::Content);
    return {p.x, p.y, s.x, s.y};
}

} // namespace

// ---- Image -------------------------------------------------------------------------------------

ElementImage::~ElementImage() = default;

// Makes one attempt per source. tried_ is set before the first failure exit, so a missing picture
// is neither looked up nor warned about again each time layout asks for its size. Changing src or
// finding the texture released clears the flag.
bool ElementImage::Load() {
    if (tried_)
        return texture_ != nullptr;
    tried_ = true;
    RenderInterface* ri = RenderInterfaceOf(this);
    String src = GetAttribute("src", String());
    if (!ri || src.empty())
        return false;
    texture_ = TextureDatabase::Acquire(ri, ResolveSource(this, src));
    if (!texture_) {
        Log::Message(Log::LT_WARNING, "Could not load image '%s'", src.c_str());
        return false;
    }
    size_ = texture_->dimensions();
    return true;
}

// Returns true even when loading fails: a picture that can't be loaded reports a size of zero. A
// 200 by 100 picture gives a ratio of 2; a height of zero gives 0 instead of a division by zero.
bool ElementImage::GetIntrinsicDimensions(Vector2f& d, float& ratio) {
    if (!Load()) {
        d = {0, 0};
        ratio = 0;
        return true;
    }
    d = {float(size_.x), float(size_.y)};
    ratio = size_.y > 0 ? float(size_.x) / float(size_.y) : 0;
    return true;
}

void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    // Forgets the old texture and the old attempt together. With tried_ still set, Load would
    // return at once and the new source would never be read. Layout is dirtied because the new
    // picture may have another size.
    if (changed.count("src")) {
        texture_.reset();
        tried_ = false;
        DirtyLayout();
    }
}

void ElementImage::GenerateContentGeometry(GeometryBuilder& b) {
    if (texture_ && texture_->released()) {
        // The source was released: show what is under its name now.
        const Vector2i before = size_;
        // Both resets are needed before Load, which otherwise returns early on tried_.
        texture_.reset();
        tried_ = false;
        Load();
        // The new picture is drawn in the current box this time; layout is redone only if its
        // dimensions differ from those of the released one.
        if (size_ != before)
            DirtyLayout();
    }
    if (!texture_)
        return;
    b.AddTexturedRect(ContentRect(this), {0, 0}, {1, 1}, computed().image_color, texture_->handle());
}

// ---- SVG ---------------------------------------------------------------------------------------

struct ElementSVG::Doc {
    RsvgHandle* handle = nullptr;
    double width = 0, height = 0;
    // A handle draws on one thread at a time; workers may rasterise it at two sizes at once.
    std::mutex drawing;
    // Runs when the last shared owner lets go. Owners are the elements showing the picture, the
    // closures of raster jobs and the list of recently loaded documents in LoadDocument.
    ~Doc() {
        if (handle)
            g_object_unref(handle);
    }
};

namespace {

// The picture at `want` pixels, premultiplied BGRA (cairo's native ARGB32 on a little-endian host).
RasterJobs::Picture Rasterise(const std::shared_ptr<ElementSVG::Doc>& doc, Vector2i want) {
    RasterJobs::Picture picture;
    // The pixels are handed on without a stride, so rows must be packed: a width of 24 needs
    // exactly 96 bytes per row. Cairo returns -1 for a width it can't handle, which fails the same
    // test.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, want.x);
    if (stride != want.x * 4)
        return picture;
    picture.pixels.resize(size_t(stride) * size_t(want.y));
    // Cairo draws straight into picture.pixels, so the vector must not be resized while the
    // surface exists.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(picture.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                   want.x, want.y, stride);
    cairo_t* cr = cairo_create(surface);
    // The viewport is the whole surface, so librsvg scales the drawing to the wanted pixels and
    // each size is rendered from the vector data.
    RsvgRectangle viewport{0, 0, double(want.x), double(want.y)};
    GError* err = nullptr;
    {
        // Only the shared handle needs the lock. The surface, the cairo context and the pixels
        // belong to this call alone.
        std::lock_guard lock(doc->drawing);
        picture.ok = rsvg_handle_render_document(doc->handle, cr, &viewport, &err);
    }
    // The error's text is dropped here; the failure travels in picture.ok, which the texture
    // callback checks.
    if (err)
        g_error_free(err);
    cairo_destroy(cr);
    // Finishes any pending drawing into the pixel buffer before the surface goes and the picture
    // is returned.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    picture.size = want;
    return picture;
}

// Rounds to the nearest pixel: 23.6 by 24.4 becomes 24 by 24. A side under half a pixel becomes 0,
// which Prefetch and GenerateContentGeometry skip.
Vector2i PixelSize(const Rectanglef& r) {
    return {int(std::lround(r.width)), int(std::lround(r.height))};
}

} // namespace

ElementSVG::~ElementSVG() {
    Release();
}

// Drops what was made for one size but keeps the parsed document. A job still running is
// unaffected, since its closure holds its own reference to the document.
void ElementSVG::Release() {
    texture_.reset();
    texture_size_ = {};
    job_.reset();
    job_size_ = {};
}

// Parses the source at most once per src value, as ElementImage::Load does, and shares the parsed
// document between elements whose sources resolve to the same path.
bool ElementSVG::LoadDocument() {
    if (tried_)
        return doc_ != nullptr;
    tried_ = true;
    String src = GetAttribute("src", String());
    if (src.empty())
        return false;
    String path = ResolveSource(this, src);
    // Kept for KeyFor. Using the resolved path means that different relative spellings of the same
    // resolved path share their rasters too.
    path_ = path;
    // Parsed pictures by file, alive while an element shows them (under the document lock, as layout),
    // and the last few loaded kept a while longer: a menu closed and opened again finds its icons
    // parsed.
    static std::map<String, std::weak_ptr<Doc>> parsed;
    static std::array<std::shared_ptr<Doc>, 16> recent;
    static size_t recent_next = 0;
    // A ring of 16 strong references in order of entry. A document already in it keeps its slot
    // and isn't moved forward; once all slots are full, the next new document overwrites the
    // oldest entry.
    auto keep = [](const std::shared_ptr<Doc>& doc) {
        if (std::find(recent.begin(), recent.end(), doc) != recent.end())
            return;
        recent[recent_next] = doc;
        recent_next = (recent_next + 1) % recent.size();
    };
    // The map holds weak references, so an entry can outlive its document. Then lock() yields
    // null, the file is parsed again and the entry is overwritten below. While anyone still holds
    // the document, the file isn't read again.
    if (auto found = parsed.find(path); found != parsed.end()) {
        if (std::shared_ptr<Doc> shared = found->second.lock()) {
            keep(shared);
            doc_ = std::move(shared);
            return true;
        }
    }
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_file(path.c_str(), &err);
    if (!h) {
        Log::Message(Log::LT_WARNING, "Could not load SVG '%s': %s", src.c_str(),
                     err ? err->message : "unknown error");
        if (err)
            g_error_free(err);
        return false;
    }
    auto doc = std::make_shared<Doc>();
    doc->handle = h;
    gdouble w = 0, hh = 0;
    // Fails when the document gives no size that converts to pixels. The extents of the whole
    // drawing, measured in a 100 by 100 viewport, stand in for it; if that fails too, the size
    // stays 0 by 0.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh)) {
        RsvgRectangle viewport{0, 0, 100, 100}, ink, logical;
        if (rsvg_handle_get_geometry_for_layer(h, nullptr, &viewport, &ink, &logical, nullptr)) {
            w = logical.width;
            hh = logical.height;
        }
    }
    doc->width = w;
    doc->height = hh;
    doc_ = doc;
    parsed[path] = doc;
    keep(doc);
    return true;
}

// As for images, failure is reported as a zero size with a true result. This call is also one of
// the places that trigger parsing.
bool ElementSVG::GetIntrinsicDimensions(Vector2f& d, float& ratio) {
    if (!LoadDocument()) {
        d = {0, 0};
        ratio = 0;
        return true;
    }
    d = {float(doc_->width), float(doc_->height)};
    ratio = doc_->height > 0 ? float(doc_->width / doc_->height) : 0;
    return true;
}

void ElementSVG::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("src")) {
        // The texture and job belong to the old path, so they go along with the document. path_
        // itself is replaced by the next LoadDocument that has a source.
        Release();
        doc_.reset();
        tried_ = false;
        DirtyLayout();
    }
}

// Names one raster for both the texture database and the raster jobs, such as "icons/a.svg#24x24".
// The size is part of the key, so the same file at two sizes gives two separate entries.
String ElementSVG::KeyFor(Vector2i size) const {
    return path_ + "#" + std::to_string(size.x) + "x" + std::to_string(size.y);
}

// Gets the picture under way for one pixel size. When it passes the first check, it leaves either
// a texture of that size in texture_ or a job for it in job_; GenerateContentGeometry relies on
// this.
void ElementSVG::Prefetch(Vector2i want) {
    if (want.x <= 0 || want.y <= 0 || !LoadDocument())
        return;
    // Repeated layouts at an unchanged size end here. A released texture doesn't count as present.
    if ((texture_ && !texture_->released() && texture_size_ == want) || (job_ && job_size_ == want))
        return;
    RenderInterface* ri = RenderInterfaceOf(this);
    const String key = KeyFor(want);
    // The same file at the same size may already be a texture, through another element for
    // instance; then no rasterising is needed.
    if (std::shared_ptr<SharedTexture> known = TextureDatabase::Find(ri, key)) {
        texture_ = std::move(known);
        texture_size_ = want;
        return;
    }
    // The closure captures the document by shared pointer and the size by value and never touches
    // the element, so the element may be destroyed while the job runs.
    job_ = RasterJobs::Start(key, [doc = doc_, want] { return Rasterise(doc, want); });
    job_size_ = want;
    // The last few small pictures stay rasterised after their elements go: a menu closed and opened
    // again draws its icons without rasterising them anew.
    constexpr int kSmall = 128 * 128;
    static std::array<std::shared_ptr<RasterJobs::Job>, 16> recent;
    static size_t recent_next = 0;
    // The limit is 16384 pixels: a 24 by 24 icon (576) is kept, a 256 by 128 picture (32768) is
    // not. The search keeps one job from taking two slots.
    if (want.x * want.y <= kSmall && std::find(recent.begin(), recent.end(), job_) == recent.end()) {
        recent[recent_next] = job_;
        recent_next = (recent_next + 1) % recent.size();
    }
}

// Starts rasterising as soon as the box size is known, so the work can proceed before geometry
// generation has to wait for it.
void ElementSVG::OnLayout() {
    Prefetch(PixelSize(ContentRect(this)));
}

void ElementSVG::GenerateContentGeometry(GeometryBuilder& b) {
    if (!doc_)
        return;
    Rectanglef r = ContentRect(this);
    const Vector2i want = PixelSize(r);
    RenderInterface* ri = b.GetRenderInterface();
    if (want.x <= 0 || want.y <= 0 || !ri)
        return;
    // The texture is replaced when the box has changed its pixel size, when there is none yet, or
    // when it was released.
    if (want != texture_size_ || !texture_ || texture_->released()) {
        // Must come before Prefetch: with texture_ empty and the document loaded, Prefetch leaves
        // either a found texture or a job for this size, so the callback below can dereference
        // job_.
        texture_.reset();
        Prefetch(want);
        if (!texture_) {
            texture_ =
                TextureDatabase::Acquire(ri, KeyFor(want), [&](TextureHandle& handle, Vector2i& dimensions) {
                    // Blocks until the job has finished. The callback borrows locals and job_ by
                    // reference, so it is usable only during the Acquire call.
                    const RasterJobs::Picture& picture = RasterJobs::Wait(*job_);
                    dimensions = want;
                    return picture.ok &&
                           ri->GeneratePremultipliedTexture(handle, picture.pixels.data(), want);
                });
            texture_size_ = want;
        }
        // The pixels are no longer needed here once the texture step is done. Small pictures stay
        // alive through the recent list in Prefetch.
        job_.reset();
    }
    if (texture_)
        b.AddTexturedRect(r, {0, 0}, {1, 1}, computed().image_color, texture_->handle());
}

// ---- Text input --------------------------------------------------------------------------------

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("type")) {
        type_ = GetAttribute("type", String("text"));
        DirtyStyle();
    }
    if (changed.count("value")) {
        // A value set from outside may be shorter than the old one. Caret and anchor are byte
        // offsets into it, so a caret at 10 moves to 3 when the value becomes "abc".
        String v = GetValue();
        caret_ = std::min(caret_, v.size());
        anchor_ = std::min(anchor_, v.size());
        DirtyGeometry();
    }
    // The presence of the attribute is the state, even with an empty value; the pseudo-class only
    // mirrors it for styling.
    if (changed.count("checked"))
        SetPseudoClass("checked", HasAttribute("checked"));
}

// Sets the value without a change event. Edits made by the user go through Changed, which
// dispatches one.
void ElementFormControlInput::SetValue(const String& value) {
    SetAttribute("value", value);
}

// anchor_ is the end that stays put while a selection is extended and caret_ the end that moves,
// so either may be the larger. Callers get them in order.
void ElementFormControlInput::GetSelection(size_t& begin, size_t& end) const {
    begin = std::min(caret_, anchor_);
    end = std::max(caret_, anchor_);
}

// Takes byte offsets and clamps both to the text. The order is kept: (5, 2) puts the anchor at 5
// and the caret at 2, a selection made backwards.
void ElementFormControlInput::SetSelectionRange(size_t begin, size_t end) {
    size_t n = GetValue().size();
    anchor_ = std::min(begin, n);
    caret_ = std::min(end, n);
    DirtyGeometry();
}

// Returns the real text even for a masked field, so the copy and cut keys test the type before
// calling it.
String ElementFormControlInput::GetSelectedText() const {
    size_t b, e;
    GetSelection(b, e);
    return GetValue().substr(b, e - b);
}

String ElementFormControlInput::GetDisplayText() const {
    String v = GetValue();
    if (type_ != "password")
        return v;
    // Counts code points, not bytes: a two-byte letter such as "é" shows as a single '*'.
    size_t count = 0;
    for (size_t i = 0; i < v.size();) {
        StringUtilities::NextCodepoint(v, i);
        ++count;
    }
    return String(count, '*');
}

bool ElementFormControlInput::GetIntrinsicDimensions(Vector2f& d, float& ratio) {
    ratio = 0;
    const ComputedValues& v = computed();
    // With a 16 px font and normal line height a text field is 160 by 19.2; other types are a 16
    // px square.
    if (IsTextual())
        d = {v.font_size * 10.f, v.line_height_normal ? v.font_size * 1.2f : v.line_height};
    else
        d = {v.font_size, v.font_size};
    return true;
}

// The attribute is stored before the event goes out, so a listener that reads the value sees the
// new text.
void ElementFormControlInput::Changed(const String& value) {
    SetAttribute("value", value);
    DispatchChange(value);
}

void ElementFormControlInput::DeleteSelection() {
    size_t b, e;
    GetSelection(b, e);
    // An empty selection changes nothing and sends no event, which lets the delete keys call this
    // at either end of the text.
    if (b == e)
        return;
    String v = GetValue();
    v.erase(b, e - b);
    caret_ = anchor_ = b;
    Changed(v);
}

// Replaces the selection, or inserts at the caret if there is none. With bytes 2 to 4 of "abcde"
// selected, inserting "XY" gives "abXYe" and a caret at 4. Line breaks are dropped, so pasting two
// lines joins them.
void ElementFormControlInput::Insert(const String& text) {
    String clean;
    for (char c : text)
        if (c != '\n' && c != '\r')
            clean += c;
    // Text made only of line breaks leaves the selection as it was instead of deleting it.
    if (clean.empty())
        return;
    size_t b, e;
    GetSelection(b, e);
    String v = GetValue();
    v.replace(b, e - b, clean);
    // Set before Changed, so change listeners already find the caret in its new place.
    caret_ = anchor_ = b + clean.size();
    Changed(v);
}

void ElementFormControlInput::ProcessDefaultAction(Event& event) {
    Element::ProcessDefaultAction(event);
    // Events that pass through this element while another one is current are ignored, as are all
    // events while it is disabled.
    if (event.GetCurrentElement() != this || IsDisabled())
        return;
    if (!IsTextual()) {
        if (event.GetId() == EventId::Click) {
            if (type_ == "checkbox") {
                if (HasAttribute("checked"))
                    RemoveAttribute("checked");
                else
                    SetAttribute("checked", String());
                // The state has been flipped by now. A box just checked reports its value
                // attribute, or "on" without one; a box just unchecked reports an empty string.
                DispatchChange(HasAttribute("checked") ? GetAttribute("value", String("on")) : String());
            } else if (type_ == "radio" && !HasAttribute("checked")) {
                // A click only ever turns a radio on; clicking one that is already checked sends
                // no event.
                SetAttribute("checked", String());
                DispatchChange(GetAttribute("value", String("on")));
            }
        }
        return;
    }
    String v = GetValue();
    if (event.GetId() == EventId::Textinput) {
        Insert(event.GetParameter<String>("text", String()));
        // A stopped event is what the context's input calls report as consumed, so the application
        // can tell that the field used the text.
        event.StopPropagation();
        return;
    }
    if (event.GetId() != EventId::Keydown)
        return;
    auto key = Input::KeyIdentifier(event.GetParameter<int>("key_identifier", 0));
    bool shift = event.GetParameter<bool>("shift_key", false);
    bool ctrl = event.GetParameter<bool>("ctrl_key", false);
    // Without shift the anchor follows the caret and the selection collapses; with shift the
    // anchor stays and the selection grows or shrinks.
    auto move = [&](size_t to) {
        caret_ = to;
        if (!shift)
            anchor_ = caret_;
        DirtyGeometry();
    };
    bool consumed = true;
    switch (key) {
    case Input::KI_LEFT:
        // With a selection and no shift, the arrow collapses it instead of stepping: for anchor 2
        // and caret 5, left goes to 2 and right goes to 5.
        if (!shift && caret_ != anchor_)
            move(std::min(caret_, anchor_));
        else
            move(StringUtilities::PrevCodepointStart(v, caret_));
        break;
    case Input::KI_RIGHT:
        if (!shift && caret_ != anchor_)
            move(std::max(caret_, anchor_));
        else if (caret_ < v.size()) {
            // Steps over a whole code point, so the caret never lands inside a multi-byte
            // character. At the end of the text the key does nothing but still counts as consumed.
            size_t i = caret_;
            StringUtilities::NextCodepoint(v, i);
            move(i);
        }
        break;
    case Input::KI_HOME:
        move(0);
        break;
    case Input::KI_END:
        move(v.size());
        break;
    case Input::KI_BACK:
        // With nothing selected, the previous code point is selected first and then deleted like
        // any selection. In "aé" with the caret at byte 3, the anchor moves to 1 and "a" is left.
        // At the start the selection stays empty and nothing happens.
        if (caret_ == anchor_ && caret_ > 0)
            anchor_ = StringUtilities::PrevCodepointStart(v, caret_);
        DeleteSelection();
        break;
    case Input::KI_DELETE:
        if (caret_ == anchor_ && caret_ < v.size()) {
            size_t i = caret_;
            StringUtilities::NextCodepoint(v, i);
            anchor_ = i;
        }
        DeleteSelection();
        break;
    case Input::KI_A:
        // A plain letter leaves here without being consumed; its character arrives separately as a
        // Textinput event. The other clipboard letters do the same.
        if (!ctrl)
            return;
        anchor_ = 0;
        caret_ = v.size();
        DirtyGeometry();
        break;
    case Input::KI_C:
    case Input::KI_X:
        if (!ctrl)
            return;
        // Masked fields never give their text away.
        if (type_ != "password")
            GetSystemInterface()->SetClipboardText(GetSelectedText());
        if (key == Input::KI_X && type_ != "password")
            DeleteSelection();
        break;
    case Input::KI_V:
        if (!ctrl)
            return;
        {
            String clip;
            GetSystemInterface()->GetClipboardText(clip);
            Insert(clip);
        }
        break;
    case Input::KI_RETURN:
    case Input::KI_NUMPADENTER:
        // Return is left to propagate, so ancestors and the application can act on it.
        consumed = false;
        break;
    default:
        consumed = false;
    }
    if (consumed)
        event.StopPropagation();
}

void ElementFormControlInput::GenerateContentGeometry(GeometryBuilder& b) {
    if (!IsTextual()) {
        if (HasAttribute("checked")) {
            Rectanglef r = ContentRect(this);
            // The mark is inset by a quarter of the shorter side: a 16 by 16 box gets an 8 by 8
            // square in its middle.
            float inset = std::min(r.width, r.height) * 0.25f;
            b.AddRect({r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset},
                      computed().color);
        }
        return;
    }
    FontFaceHandle* font = GetFontFaceHandle();
    if (!font)
        return;
    const ComputedValues& v = computed();
    Rectanglef r = ContentRect(this);
    String shown = GetDisplayText();
    String value = GetValue();
    // Byte offsets of the value map to the display text (one '*' per code point when masked).
    auto display_offset = [&](size_t byte) {
        if (type_ != "password")
            return byte;
        size_t count = 0;
        for (size_t i = 0; i < byte && i < value.size();) {
            StringUtilities::NextCodepoint(value, i);
            ++count;
        }
        return count;
    };
    float lh = v.line_height_normal ? font->GetLineHeight() : v.line_height;
    // Centres the font's ascent plus descent in the line. With a line height of 24, ascent 12 and
    // descent 4, the baseline lies (24 - 16) / 2 + 12 = 16 below the top.
    float baseline = r.y + (lh - (font->GetAscent() + font->GetDescent())) / 2 + font->GetAscent();
    // The builder's clip is narrowed to the content box, within any clip already active, so long
    // text doesn't spill out. The old state is put back at the end because the builder is the
    // caller's.
    bool saved = b.scissor;
    Rectanglef saved_clip = b.clip;
    b.clip = b.scissor ? b.clip.Intersect(r) : r;
    b.scissor = true;
    size_t sb, se;
    GetSelection(sb, se);
    // Positions come from measuring the text before each offset. The letter spacing has to match
    // that of AddText, or the highlight and caret drift away from the glyphs.
    float x0 = font->GetStringWidth(std::string_view(shown).substr(0, display_offset(sb)), v.letter_spacing);
    float x1 = font->GetStringWidth(std::string_view(shown).substr(0, display_offset(se)), v.letter_spacing);
    // Drawn before the text so that the glyphs lie on top of the highlight.
    if (sb != se)
        b.AddRect({r.x + x0, r.y, x1 - x0, lh}, Colourb(v.color.red, v.color.green, v.color.blue, 80));
    b.AddText(font, shown, {r.x, baseline}, v.color, v.letter_spacing);
    if (IsPseudoClassSet("focus")) {
        float cx =
            font->GetStringWidth(std::string_view(shown).substr(0, display_offset(caret_)), v.letter_spacing);
        b.AddRect({r.x + cx, r.y, 1, lh}, v.color);
    }
    b.scissor = saved;
    b.clip = saved_clip;
}

// ---- Select ------------------------------------------------------------------------------------

ElementFormControlSelect::ElementFormControlSelect(const String& tag) : Element(tag) {
    // The select builds its own three children: the shown value, an arrow and the box that holds
    // the options. The box starts hidden, and ShowSelectBox and HideSelectBox switch its display.
    value_ = AppendChild(std::make_unique<Element>("selectvalue"), false);
    arrow_ = AppendChild(std::make_unique<Element>("selectarrow"), false);
    box_ = AppendChild(std::make_unique<Element>("selectbox"), false);
    value_->SetProperty(PropertyId::Display, Property(int(Style::Display::Block), Property::KEYWORD));
    arrow_->SetProperty(PropertyId::Display, Property(int(Style::Display::None), Property::KEYWORD));
    box_->SetProperty(PropertyId::Display, Property(int(Style::Display::None), Property::KEYWORD));
    box_->SetProperty(PropertyId::Position, Property(int(Style::Position::Absolute), Property::KEYWORD));
    // Places the box directly under the select and, with the width below, makes it equally wide.
    box_->SetProperty(PropertyId::Top, Property(100.f, Property::PERCENT));
    box_->SetProperty(PropertyId::Left, Property(0.f, Property::PX));
    box_->SetProperty(PropertyId::Width, Property(100.f, Property::PERCENT));
    // Clicking an option keeps the focus on the select itself.
    box_->SetProperty(PropertyId::Focus, Property(int(Style::Focus::None), Property::KEYWORD));
}

void ElementFormControlSelect::OnChildAdd(Element* child) {
    // Options live in the select box; anything else stays where it was put.
    if (!box_ || child->GetParentNode() != this || child->GetTagName() != "option")
        return;
    // RemoveChild hands over ownership so the option can be appended to the box. Its parent is
    // then the box, so the test above no longer matches it.
    auto owned = RemoveChild(child);
    if (!owned)
        return;
    Element* option = box_->AppendChild(std::move(owned));
    // The new option is the last one, hence the index. It is chosen if marked selected, if there
    // is neither a selection nor a value yet, or if it matches a value set earlier: with value "b"
    // already set, adding "a" selects nothing and adding "b" selects it.
    if (option->HasAttribute("selected") || (selection_ < 0 && GetValue().empty()))
        Choose(GetNumOptions() - 1, false);
    else if (!GetValue().empty() && option->GetAttribute("value", String()) == GetValue())
        Choose(GetNumOptions() - 1, false);
}

int ElementFormControlSelect::GetNumOptions() const {
    return box_ ? box_->GetNumChildren() : 0;
}
Element* ElementFormControlSelect::GetOption(int index) const {
    return box_ ? box_->GetChild(index) : nullptr;
}

void ElementFormControlSelect::SetValue(const String& value) {
    for (int i = 0; i < GetNumOptions(); ++i)
        if (GetOption(i)->GetAttribute("value", String()) == value) {
            Choose(i, false);
            return;
        }
    // No option matches yet. The value is kept in the attribute, so an option added later can
    // still be matched to it.
    SetAttribute("value", value);
}

void ElementFormControlSelect::SetSelection(int index) {
    if (index >= 0 && index < GetNumOptions())
        Choose(index, false);
}

void ElementFormControlSelect::OnAttributeChange(const ElementAttributes& changed) {
    Element::OnAttributeChange(changed);
    if (changed.count("value")) {
        String v = GetValue();
        // Choose writes the value attribute itself, which can lead back here. Skipping the option
        // already selected ends that loop.
        for (int i = 0; i < GetNumOptions(); ++i)
            if (GetOption(i)->GetAttribute("value", String()) == v && i != selection_) {
                Choose(i, false);
                break;
            }
    }
}

void ElementFormControlSelect::Choose(int index, bool by_user) {
    if (index < 0 || index >= GetNumOptions())
        return;
    // Taken before selection_ is overwritten, since the event at the end depends on it.
    bool changed = index != selection_;
    if (selection_ >= 0 && selection_ < GetNumOptions())
        GetOption(selection_)->SetPseudoClass("checked", false);
    // Set before the attribute is written, so OnAttributeChange finds the matching option already
    // selected.
    selection_ = highlight_ = index;
    GetOption(index)->SetPseudoClass("checked", true);
    String value = GetOption(index)->GetAttribute("value", String());
    if (GetValue() != value)
        Element::SetAttribute("value", value);
    SyncValueText();
    // Only a user's choice of a different option sends an event; setting the value from code, or
    // picking the same option again, is silent.
    if (by_user && changed)
        DispatchChange(value);
}

namespace {

// Every text below `element`, in document order.
void AppendText(const Element* element, String& out) {
    for (int i = 0; i < element->GetNumChildren(); ++i) {
        const Element* child = element->GetChild(i);
        if (child->IsTextNode())
            out += static_cast<const ElementText*>(child)->GetText();
        else
            AppendText(child, out);
    }
}

} // namespace

// The shown value is the selected option's text alone: copying the option's elements would put
// their ids in the document twice. It is taken again on every restyle pass (options get their
// content after they are chosen, and labels often get their text a frame later) and whenever a text
// inside the options changes in place; it is set only when it differs.
void ElementFormControlSelect::SyncValueText() {
    if (!value_)
        return;
    value_text_.clear();
    // The text given to SetShownText is used only while there are no options at all.
    if (Element* option = GetOption(selection_))
        AppendText(option, value_text_);
    else if (GetNumOptions() == 0)
        value_text_ = shown_text_;
    // The usual case reuses the single text node; the children are rebuilt only when the value
    // holds something else.
    if (value_->GetNumChildren() == 1 && value_->GetChild(0)->IsTextNode()) {
        static_cast<ElementText*>(value_->GetChild(0))->SetText(value_text_);
        return;
    }
    if (value_->GetNumChildren() == 0 && value_text_.empty())
        return;
    value_->RemoveAllChildren();
    value_->AppendChild(std::make_unique<ElementText>(value_text_));
}

void ElementFormControlSelect::SetShownText(const String& text) {
    shown_text_ = text;
    SyncValueText();
}

// Only changes below the box matter. Changes in the shown value come from SyncValueText itself and
// mustn't trigger it again.
void ElementFormControlSelect::OnDescendantTextChange(Element* child) {
    if (child == box_)
        SyncValueText();
}

void ElementFormControlSelect::OnUpdate() {
    // Options may also arrive straight in the box (markup that closes an option and continues
    // there); pick up the one that matches the value, or the first, once they are in place.
    int n = GetNumOptions();
    // Also covers a selection left past the end after options were removed. The first option that
    // matches the value or is marked selected wins, otherwise option 0.
    if ((selection_ < 0 || selection_ >= n) && n > 0) {
        int pick = 0;
        for (int i = 0; i < n; ++i)
            if (GetOption(i)->GetAttribute("value", String()) == GetValue() ||
                GetOption(i)->HasAttribute("selected")) {
                pick = i;
                break;
            }
        Choose(pick, false);
    }
    SyncValueText();
}

void ElementFormControlSelect::ShowSelectBox() {
    if (open_ || !box_)
        return;
    open_ = true;
    // Keyboard movement starts from the current choice, not from where the highlight was when the
    // box last closed.
    highlight_ = selection_;
    box_->SetProperty(PropertyId::Display, Property(int(Style::Display::Block), Property::KEYWORD));
    SetPseudoClass("checked", true);
}

void ElementFormControlSelect::HideSelectBox() {
    if (!open_ || !box_)
        return;
    open_ = false;
    box_->SetProperty(PropertyId::Display, Property(int(Style::Display::None), Property::KEYWORD));
    SetPseudoClass("checked", false);
}

void ElementFormControlSelect::ProcessDefaultAction(Event& event) {
    Element::ProcessDefaultAction(event);
    if (event.GetCurrentElement() != this)
        return;
    if (IsDisabled())
        return;
    Element* target = event.GetTargetElement();
    switch (event.GetId()) {
    case EventId::Click: {
        // A click on an option (or inside one) chooses it; elsewhere it toggles the box.
        for (Element* e = target; e && e != this; e = e->GetParentNode())
            if (e->GetParentNode() == box_) {
                // Finds the option's index. A disabled option matches nothing, so the click ends
                // with the box still open and the selection unchanged.
                for (int i = 0; i < GetNumOptions(); ++i)
                    if (GetOption(i) == e && !e->IsDisabled()) {
                        Choose(i, true);
                        HideSelectBox();
                    }
                return;
            }
        if (open_)
            HideSelectBox();
        else
            ShowSelectBox();
        break;
    }
    case EventId::Blur:
        if (target == this)
            HideSelectBox();
        break;
    case EventId::Keydown: {
        auto key = Input::KeyIdentifier(event.GetParameter<int>("key_identifier", 0));
        int n = GetNumOptions();
        // While the box is closed, keys pass through unused.
        if (!open_ || n == 0)
            break;
        if (key == Input::KI_UP || key == Input::KI_DOWN) {
            int step = key == Input::KI_UP ? -1 : 1;
            int i = highlight_;
            // Steps over disabled options: from 1 with option 2 disabled, down lands on 3. The
            // clamp stops at the ends instead of wrapping, and the count of tries bounds the loop
            // when no enabled option lies ahead.
            for (int tries = 0; tries < n; ++tries) {
                i = std::clamp(i + step, 0, n - 1);
                if (!GetOption(i)->IsDisabled())
                    break;
            }
            // The old highlight is cleared before the new one is set, because at either end both
            // can be the same option.
            if (highlight_ >= 0 && highlight_ < n)
                GetOption(highlight_)->SetPseudoClass("hover", false);
            highlight_ = i;
            GetOption(i)->SetPseudoClass("hover", true);
            event.StopPropagation();
        } else if (key == Input::KI_RETURN || key == Input::KI_NUMPADENTER) {
            Choose(highlight_, true);
            HideSelectBox();
            event.StopPropagation();
        } else if (key == Input::KI_ESCAPE) {
            // The arrows move only highlight_, so closing without Choose keeps the earlier
            // selection.
            HideSelectBox();
            event.StopPropagation();
        }
        break;
    }
    default:
        break;
    }
}

// Maps a tag to its control class and passes ownership to the caller; null means the tag is none
// of these four.
std::unique_ptr<Element> Controls::Instance(const String& tag, const XMLAttributes&) {
    if (tag == "img")
        return std::make_unique<ElementImage>(tag);
    if (tag == "svg")
        return std::make_unique<ElementSVG>(tag);
    if (tag == "input")
        return std::make_unique<ElementFormControlInput>(tag);
    if (tag == "select")
        return std::make_unique<ElementFormControlSelect>(tag);
    return nullptr;
}

} // namespace Rml
