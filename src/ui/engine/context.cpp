// Context: documents in stacking order, input routing, hover/active/focus, drag, Tab and
// navigation, and the per-frame update and render.
#include "ui/engine/context.h"

#include "ui/engine/raster_jobs.h"

#include <algorithm>
#include <cmath>

#include "ui/engine/focus_reveal.h"
#include "ui/engine/geometry.h"
#include "ui/engine/interfaces.h"
#include "ui/engine/transform.h"

namespace Rml {

// The root element owns the documents as its children, ordered back to front, while documents_
// holds plain pointers to them in creation order. The render interface may be null, in which case
// GetRenderInterface() falls back to the global one.
Context::Context(const String& name, Vector2i dimensions, RenderInterface* render_interface)
    : name_(name), dimensions_(dimensions), render_interface_(render_interface),
      root_(std::make_unique<Element>("#root")) {}

// Documents go first, while root_ and the other members that UnloadDocument() touches are still
// alive. UnloadDocument() locks again on the same thread, so the document lock has to be
// recursive.
Context::~Context() {
    std::lock_guard lock(GetDocumentLock());
    UnloadAllDocuments();
    root_.reset();
}

RenderInterface* Context::GetRenderInterface() const {
    return render_interface_ ? render_interface_ : Rml::GetRenderInterface();
}

double Context::GetTime() const {
    return GetSystemInterface()->GetElapsedTime();
}

void Context::SetDimensions(Vector2i d) {
    if (d == dimensions_)
        return;
    dimensions_ = d;
    for (auto* doc : documents_) {
        doc->DirtyStyle(); // vw/vh lengths
        // Layout is marked separately from style, because the space to lay out in has changed even
        // where no computed value does.
        doc->MarkLayoutDirty();
        doc->DispatchEvent(EventId::Resize);
    }
}

// Computed lengths are stored in px with the dp ratio already applied, so a new ratio means
// computing the styles of all documents again.
void Context::SetDensityIndependentPixelRatio(float r) {
    if (r == dp_ratio_)
        return;
    dp_ratio_ = r;
    for (auto* doc : documents_)
        doc->DirtyStyle();
}

ElementDocument* Context::CreateDocument(const String& tag) {
    std::lock_guard lock(GetDocumentLock());
    auto doc = std::make_unique<ElementDocument>(this, tag);
    ElementDocument* raw = doc.get();
    // A new document starts hidden, and the property is set before it joins the tree. It stays
    // that way until something shows it.
    raw->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Property::KEYWORD));
    // Ownership moves to root_ here and leaves doc empty, which is why the plain pointer was taken
    // first. Being appended last also puts the new document in front of the others.
    root_->AppendChild(std::move(doc));
    raw->SetOwnerDocument(raw);
    documents_.push_back(raw);
    detail::NotifyDocumentLoad(raw);
    return raw;
}

ElementDocument* Context::LoadDocumentFromMemory(const String& rml, const String& source_url) {
    std::lock_guard lock(GetDocumentLock());
    auto doc = std::make_unique<ElementDocument>(this);
    ElementDocument* raw = doc.get();
    raw->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Property::KEYWORD));
    raw->SetSourceURL(source_url);
    root_->AppendChild(std::move(doc));
    raw->SetOwnerDocument(raw);
    // The markup is parsed once the document is in the tree and knows its owner document, but
    // before it enters documents_. Until parsing ends, GetDocument() does not find it and
    // UpdateLayout() does not visit it.
    raw->LoadFromMarkup(rml);
    documents_.push_back(raw);
    detail::NotifyDocumentLoad(raw);
    return raw;
}

// The pointer is only compared until it is found in the list, so unloading a document twice, or
// one of another context, does nothing.
void Context::UnloadDocument(ElementDocument* document) {
    std::lock_guard lock(GetDocumentLock());
    auto it = std::find(documents_.begin(), documents_.end(), document);
    if (it == documents_.end())
        return;
    // A document made later may take its address.
    rendered_valid_ = false;
    // The order matters: listeners are told while the document is still listed and whole, and
    // OnElementDetach() runs before RemoveChild() because its ancestor tests need the subtree to
    // be intact.
    detail::NotifyDocumentUnload(document);
    documents_.erase(it);
    OnElementDetach(document);
    root_->RemoveChild(document);
}

void Context::UnloadAllDocuments() {
    // Each call erases the entry it was given, so the loop ends. Working from the back unloads the
    // newest document first.
    while (!documents_.empty())
        UnloadDocument(documents_.back());
}

ElementDocument* Context::GetDocument(int index) const {
    // The index counts in creation order, not stacking order. A negative index or one past the end
    // gives null.
    return index >= 0 && size_t(index) < documents_.size() ? documents_[size_t(index)] : nullptr;
}

ElementDocument* Context::GetDocument(const String& id) const {
    // With duplicate ids the document created first wins.
    for (auto* d : documents_)
        if (d->GetId() == id)
            return d;
    return nullptr;
}

void Context::UpdateLayout() {
    for (auto* d : documents_)
        d->UpdateDocument();
}

void Context::UpdateStyle() {
    for (auto* d : documents_)
        d->UpdateDocumentStyle();
}

bool Context::Update() {
    std::lock_guard lock(GetDocumentLock());
    RasterJobs::BeginHeld();
    // Positions must be current before the pending focus is revealed, since that scrolls by the
    // laid out boxes. Each later step that may move something is followed by another layout pass.
    UpdateLayout();
    RevealPendingFocus();
    if (!smooth_scrolls_.empty()) {
        AdvanceSmoothScrolls();
        UpdateLayout();
    }
    // Layout may have moved things under the mouse.
    UpdateHoverChain(false);
    // Hover changes set pseudo classes and run handlers, either of which may dirty style or layout
    // again.
    UpdateLayout();
    return true;
}

bool Context::Render() {
    std::lock_guard lock(GetDocumentLock());
    RenderInterface* ri = GetRenderInterface();
    if (!ri)
        return false;
    // Changes made since the last Update() are laid out here, so they are drawn in this frame.
    UpdateLayout();
    // Stacking order: root_ keeps documents back to front.
    rendered_.clear();
    for (int i = 0; i < root_->GetNumChildren(); ++i) {
        auto* doc = static_cast<ElementDocument*>(root_->GetChild(i));
        if (doc->IsRendered()) {
            doc->Render(ri);
            rendered_.push_back(doc);
        }
    }
    // Taken after drawing, so geometry built during the draw counts as already drawn when
    // IsRenderUnchanged() compares generations.
    rendered_generation_ = GetGeometryGeneration();
    rendered_valid_ = true;
    return true;
}

// Replays the walk of Render() without drawing and compares it with what was recorded there. Any
// doubt answers false, which costs a redraw, whereas a wrong true would leave an old picture on
// screen.
bool Context::IsRenderUnchanged() const {
    std::lock_guard lock(GetDocumentLock());
    if (!rendered_valid_ || rendered_generation_ != GetGeometryGeneration())
        return false;
    size_t next = 0;
    for (int i = 0; i < root_->GetNumChildren(); ++i) {
        const auto* doc = static_cast<const ElementDocument*>(root_->GetChild(i));
        // A pass still to run may change what a document draws, or whether it is drawn at all; a hidden
        // document's geometry waits until it is shown.
        if (doc->IsLayoutDirty() || doc->IsPositionDirty())
            return false;
        if (!doc->IsRendered())
            continue;
        // The position in rendered_ must match as well as the document. If A then B were drawn and
        // A is pulled to the front, B is met at position 0 where A was recorded, and the answer is
        // false.
        if (doc->HasDirtyGeometry() || doc->HasMovedGeometry() || next >= rendered_.size() ||
            rendered_[next] != doc)
            return false;
        ++next;
    }
    // Catches documents that are no longer drawn: with two recorded and one still rendered, next
    // ends at 1 and the picture has changed.
    return next == rendered_.size();
}

// ---- Stacking ----------------------------------------------------------------------------------

ElementDocument* Context::FrontDocument() const {
    // The last child is the front-most, so the scan runs backwards and stops at the first shown
    // document.
    for (int i = root_->GetNumChildren() - 1; i >= 0; --i) {
        auto* d = static_cast<ElementDocument*>(root_->GetChild(i));
        if (d->IsShown())
            return d;
    }
    return nullptr;
}

// Moving a document only changes what is drawn over what: its style, layout, focus and hover stay.
void Context::PullDocumentToFront(ElementDocument* document) {
    if (root_->GetLastChild() != document)
        root_->MoveChild(document, nullptr);
}

void Context::PushDocumentToBack(ElementDocument* document) {
    // Child 0 is drawn first and so lies behind all others.
    if (root_->GetChild(0) != document)
        root_->MoveChild(document, root_->GetChild(0));
}

// Brings the document to the front and then chooses what to focus. With FocusFlag::None only the
// stacking changes and the focus stays where it was.
void Context::OnDocumentShown(ElementDocument* document, FocusFlag focus) {
    PullDocumentToFront(document);
    if (focus == FocusFlag::None)
        return;
    // Whether an element takes focus depends on its style alone.
    UpdateStyle();
    // The document itself is the default target. It is also what Keep ends up with when no focus
    // is remembered, as the autofocus search belongs to Auto alone.
    Element* target = document;
    if (focus == FocusFlag::Keep && document->GetFocusedElement())
        target = document->GetFocusedElement();
    else if (focus == FocusFlag::Auto) {
        // The first element marked autofocus, else the document's remembered focus, else the document.
        std::function<Element*(Element*)> find = [&](Element* e) -> Element* {
            // An element is tested before its children, so the first match in document order wins.
            // A disabled element is passed over, but its children are still searched.
            if (e->HasAttribute("autofocus") && !e->IsDisabled())
                return e;
            for (int i = 0; i < e->GetNumChildren(); ++i)
                if (Element* f = find(e->GetChild(i)))
                    return f;
            return nullptr;
        };
        if (Element* a = find(document))
            target = a;
        else if (document->GetFocusedElement())
            target = document->GetFocusedElement();
    }
    // The chosen element may refuse the focus, for example because of its style; the document then
    // takes it.
    if (!target->Focus())
        document->Focus();
}

void Context::OnDocumentHidden(ElementDocument* document) {
    // Acts only if the focus lies in the hidden document. The document must already answer false
    // to IsShown(), or FrontDocument() could pick it again. Its own remembered focus is left
    // alone, so showing it later with Keep or Auto can restore it.
    if (focus_ && (focus_ == document || document->IsAncestorOf(focus_))) {
        Element* old = focus_;
        // Cleared before the events, so a blur handler no longer sees the old element as focused.
        focus_ = nullptr;
        old->SetPseudoClass("focus", false);
        old->DispatchEvent(EventId::Blur);
        if (ElementDocument* front = FrontDocument())
            front->Focus();
    }
}

// ---- Focus -------------------------------------------------------------------------------------

bool Context::OnFocusChange(Element* new_focus, bool focus_visible) {
    // Focusing the element that already has the focus succeeds without sending any event.
    if (new_focus == focus_)
        return true;
    ElementDocument* doc = new_focus->GetOwnerDocument();
    // Only documents that are not modal can be refused. A modal one may take the focus even while
    // another modal document is in front.
    if (doc && doc->IsModal() == false) {
        // A modal document in front keeps the focus inside itself.
        ElementDocument* front = FrontDocument();
        if (front && front->IsModal() && front != doc)
            return false;
    }
    Element* old = focus_;
    // Both the context's focus and the document's remembered one are switched before Blur is sent,
    // so handlers see the new state.
    focus_ = new_focus;
    if (doc)
        doc->SetFocusedElement(new_focus);
    if (old) {
        old->SetPseudoClass("focus", false);
        old->SetPseudoClass("focus-visible", false);
        old->DispatchEvent(EventId::Blur);
    }
    // The blur handler may have moved the focus elsewhere or detached the new element. Marking
    // new_focus then would leave an element with :focus that does not hold it.
    if (focus_ == new_focus) {
        new_focus->SetPseudoClass("focus", true);
        if (focus_visible)
            new_focus->SetPseudoClass("focus-visible", true);
        new_focus->DispatchEvent(EventId::Focus, {{"focus_visible", focus_visible}});
        // Revealed at the next update, once whatever the focus event changed is laid out.
        focus_reveal_pending_ = true;
    }
    return true;
}

void Context::RevealPendingFocus() {
    if (!focus_reveal_pending_)
        return;
    // Cleared before the checks, so a request for an element that is not visible is dropped and
    // not retried on later updates.
    focus_reveal_pending_ = false;
    // A document that holds the focus itself has nothing to scroll to, so only elements inside one
    // are revealed.
    if (focus_ && !dynamic_cast<ElementDocument*>(focus_) && focus_->IsVisible(true)) {
        RevealFocusedElement(*focus_, kFocusRevealMarginDp * dp_ratio_);
        UpdateLayout();
    }
}

bool Context::IsScrollingSmoothly(const Element* container) const {
    return std::any_of(smooth_scrolls_.begin(), smooth_scrolls_.end(),
                       [&](const SmoothScroll& s) { return s.container == container; });
}

void Context::ScrollSmoothly(Element* container, Vector2f target) {
    std::lock_guard lock(GetDocumentLock());
    const Vector2f now{container->GetScrollLeft(), container->GetScrollTop()};
    // Any running animation of this container is replaced, so there is at most one per container,
    // and the new one starts from the current offset. Asking for the current offset just stops the
    // old one.
    StopSmoothScroll(container);
    if (now == target)
        return;
    smooth_scrolls_.push_back({container, now, target, now, GetTime()});
}

void Context::StopSmoothScroll(Element* container) {
    std::erase_if(smooth_scrolls_, [&](const SmoothScroll& s) { return s.container == container; });
}

void Context::AdvanceSmoothScrolls() {
    const double now = GetTime();
    std::erase_if(smooth_scrolls_, [&](SmoothScroll& s) {
        Element* c = s.container;
        // The offset is compared with the one this animation left behind. A difference means that
        // a wheel, a slider or code moved the container, and the animation gives way to it.
        if (c->GetScrollLeft() != s.last.x || c->GetScrollTop() != s.last.y)
            return true; // scrolled by something else
        const double t = std::clamp((now - s.start) / kSmoothScrollSeconds, 0.0, 1.0);
        // Cubic ease-out: fast at first, slowing towards the end. Halfway in time, t = 0.5 gives 1
        // - 0.125 = 0.875, so a scroll from 0 to 200 already stands at 175.
        const float eased = float(1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t));
        c->SetScrollLeft(s.from.x + (s.to.x - s.from.x) * eased);
        c->SetScrollTop(s.from.y + (s.to.y - s.from.y) * eased);
        // Read back instead of storing the computed value, as the container may keep a different
        // offset than it was given. The next frame would otherwise take that difference for
        // outside scrolling.
        s.last = {c->GetScrollLeft(), c->GetScrollTop()};
        // The clamp makes t exactly 1 once the time is up, so the last step sets the target itself
        // before the entry is erased.
        return t >= 1.0;
    });
}

// Drops the plain pointers into a subtree that is leaving the tree. It must run while the subtree
// is still linked, because IsAncestorOf() decides what belongs to it. No blur, mouseout or dragend
// events are sent.
void Context::OnElementDetach(Element* element) {
    auto inside = [&](Element* e) { return e && (e == element || element->IsAncestorOf(e)); };
    std::erase_if(smooth_scrolls_, [&](const SmoothScroll& s) { return inside(s.container); });
    if (inside(focus_))
        focus_ = nullptr;
    if (inside(hover_))
        hover_ = nullptr;
    if (inside(active_))
        active_ = nullptr;
    if (inside(drag_))
        drag_ = nullptr, drag_started_ = false;
    if (inside(drag_candidate_))
        drag_candidate_ = nullptr;
    if (inside(scroll_drag_))
        scroll_drag_ = nullptr;
    // Only the entries inside the subtree go; ancestors that stay in the tree remain in the chain
    // and get their mouseout later.
    hover_chain_.erase(std::remove_if(hover_chain_.begin(), hover_chain_.end(), inside), hover_chain_.end());
    // A document being unloaded has already left documents_, so this loop concerns the documents
    // that stay.
    for (auto* d : documents_)
        if (inside(d->GetFocusedElement()))
            d->SetFocusedElement(nullptr);
}

// ---- Hit testing -------------------------------------------------------------------------------

namespace {

// Front-most element under a point in e's subtree (children painted later win).
Element* HitTest(Element* e, Vector2f p, const Element* ignore, Rectanglef clip) {
    // Ignoring an element skips its whole subtree, so a dragged element does not hide what lies
    // under it.
    if (e == ignore)
        return nullptr;
    const ComputedValues& v = e->computed();
    if (e->IsTextNode() || v.display == Style::Display::None)
        return nullptr;
    Vector2f pos = e->layout().absolute;
    Vector2f size = e->box_ref().GetSize(BoxArea::Border);
    Vector2f local = p;
    // The point is moved back instead of the boxes forward. For a scale of 2 about a centre at
    // (100, 100), a point at (120, 100) gives q = (20, 0) and det = 4, so local is 100 + 2 * 20 /
    // 4 = 110 across. With a determinant of 0 there is no inverse and the point is used as it is.
    if (v.transform) {
        // Undo the transform about the box centre by inverting the 2D affine part.
        Matrix4f m = v.transform->GetMatrix(size, 1);
        Vector2f c = pos + size * 0.5f;
        float a = m.m[0], b = m.m[1], cc = m.m[4], d = m.m[5], tx = m.m[12], ty = m.m[13];
        float det = a * d - b * cc;
        if (det != 0) {
            Vector2f q = p - c - Vector2f(tx, ty);
            local = c + Vector2f((d * q.x - cc * q.y) / det, (-b * q.x + a * q.y) / det);
        }
    }
    // Narrows the clip to the border box, so content scrolled out of its container cannot be hit.
    // The clip is passed by value, so siblings of the container are not affected.
    if (v.IsScrollContainer())
        clip = clip.Intersect({pos.x, pos.y, size.x, size.y});
    // The count includes generated children such as scrollbars. Children are tried before the
    // element's own box is tested, so a child that overflows its parent can still be hit.
    for (int i = e->GetNumChildren(true) - 1; i >= 0; --i)
        if (Element* hit = HitTest(e->GetChild(i), local, ignore, clip))
            return hit;
    bool inside = Rectanglef{pos.x, pos.y, size.x, size.y}.Contains(local) && clip.Contains(p);
    // Visibility and pointer-events are checked for this element alone, after its children, so a
    // visible child of a hidden parent can still be hit.
    if (inside && v.visibility == Style::Visibility::Visible &&
        v.pointer_events != Style::PointerEvents::None)
        return e;
    return nullptr;
}

} // namespace

Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore) const {
    Rectanglef everything{-1e9f, -1e9f, 2e9f, 2e9f};
    for (int i = root_->GetNumChildren() - 1; i >= 0; --i) {
        auto* doc = static_cast<ElementDocument*>(root_->GetChild(i));
        if (!doc->IsShown())
            continue;
        if (Element* hit = HitTest(doc, point, ignore, everything))
            return hit;
        // A modal document hides everything behind it from the mouse, even where the point misses
        // the document itself.
        if (doc->IsModal())
            return nullptr;
    }
    return nullptr;
}

void Context::UpdateHoverChain(bool force) {
    // After the mouse has left, its last position is meaningless, and Update() must not set hover
    // from it again.
    if (!mouse_inside_)
        return;
    Vector2f p(float(mouse_.x), float(mouse_.y));
    // While a drag is under way the dragged element is left out, so hover follows what lies
    // beneath it.
    Element* hit = GetElementAtPoint(p, drag_ && drag_started_ ? drag_ : nullptr);
    if (hit == hover_ && !force)
        return;
    hover_ = hit;
    // The chain runs from the hit element up to the root; it stays empty when nothing was hit.
    scratch_chain_.clear();
    for (Element* e = hit; e; e = e->GetParentNode())
        scratch_chain_.push_back(e);
    Dictionary params{{"mouse_x", mouse_.x}, {"mouse_y", mouse_.y}};
    // Leaving elements get mouseout, entering ones mouseover; elements in both keep :hover.
    std::vector<Element*> old_chain = hover_chain_;
    // The new chain is in place before any event goes out. Moving from button a to button b in the
    // same panel sends mouseout to a and mouseover to b, while the panel and the root are in both
    // chains and get neither.
    hover_chain_ = scratch_chain_;
    for (Element* e : old_chain)
        if (std::find(hover_chain_.begin(), hover_chain_.end(), e) == hover_chain_.end()) {
            e->SetPseudoClass("hover", false);
            Event ev(e, EventId::Mouseout, params);
            e->DispatchEvent(EventId::Mouseout, params);
        }
    // Walked in reverse, so outer elements are entered before the ones inside them; the loop above
    // leaves them from the inside out.
    for (auto it = hover_chain_.rbegin(); it != hover_chain_.rend(); ++it) {
        Element* e = *it;
        if (std::find(old_chain.begin(), old_chain.end(), e) == old_chain.end()) {
            e->SetPseudoClass("hover", true);
            e->DispatchEvent(EventId::Mouseover, params);
        }
    }
    // Checked again because a handler may have removed the hovered element, which clears hover_.
    if (hover_)
        GetSystemInterface()->SetMouseCursor(hover_->computed().cursor);
}

// ---- Mouse -------------------------------------------------------------------------------------

bool Context::ProcessMouseMove(int x, int y, int mods) {
    std::lock_guard lock(GetDocumentLock());
    UpdateLayout();
    mouse_ = {x, y};
    mouse_inside_ = true;
    Dictionary params{{"mouse_x", x},
                      {"mouse_y", y},
                      {"ctrl_key", (mods & Input::KM_CTRL) != 0},
                      {"shift_key", (mods & Input::KM_SHIFT) != 0}};
    if (drag_candidate_ && !drag_started_) {
        int dx = x - drag_start_.x, dy = y - drag_start_.y;
        // The drag starts at 3 px, compared as squares: a move of (2, 2) gives 8 and is still a
        // click, (3, 0) gives 9 and starts it.
        if (dx * dx + dy * dy >= 9) {
            drag_ = drag_candidate_;
            drag_started_ = true;
            drag_->DispatchEvent(EventId::Dragstart, params);
        }
    }
    if (scroll_drag_) {
        // Slider travel maps onto the scrollable range in proportion.
        Element* bar = nullptr;
        // Generated children come after the ordinary ones, so only the indices between the two
        // counts are searched for the scrollbar.
        for (int i = scroll_drag_->GetNumChildren(); i < scroll_drag_->GetNumChildren(true); ++i)
            if (scroll_drag_->GetChild(i)->GetTagName() ==
                (scroll_drag_vertical_ ? "scrollbarvertical" : "scrollbarhorizontal"))
                bar = scroll_drag_->GetChild(i);
        Element* slider = bar ? bar->GetChild(0) : nullptr;
        if (slider) {
            int axis_delta =
                scroll_drag_vertical_ ? y - scroll_drag_start_mouse_.y : x - scroll_drag_start_mouse_.x;
            float track = scroll_drag_vertical_ ? bar->box_ref().GetSize().y : bar->box_ref().GetSize().x;
            float len = scroll_drag_vertical_ ? slider->box_ref().GetSize().y : slider->box_ref().GetSize().x;
            float range = scroll_drag_vertical_
                              ? scroll_drag_->GetScrollHeight() - scroll_drag_->GetClientHeight()
                              : scroll_drag_->GetScrollWidth() - scroll_drag_->GetClientWidth();
            // A slider that fills its track has no room to travel, and the division below would be
            // by zero or a negative length.
            if (track - len > 0) {
                // Measured from where the drag began, so small errors do not add up over many
                // moves. With a track of 200, a slider of 50 and a range of 600, moving 30 px
                // scrolls by 30 * 600 / 150 = 120.
                float to = scroll_drag_start_offset_ + float(axis_delta) * range / (track - len);
                if (scroll_drag_vertical_)
                    scroll_drag_->SetScrollTop(to);
                else
                    scroll_drag_->SetScrollLeft(to);
            }
        }
        // Scrollbar dragging consumes the move: hover does not change and no mousemove is sent.
        return false;
    }
    UpdateHoverChain(false);
    bool propagated = true;
    if (hover_)
        propagated = hover_->DispatchEvent(EventId::Mousemove, params);
    // Tested again, since the mousemove handler may have detached the dragged element.
    if (drag_ && drag_started_)
        drag_->DispatchEvent(EventId::Drag, params);
    return propagated;
}

bool Context::ProcessMouseLeave() {
    std::lock_guard lock(GetDocumentLock());
    Dictionary params{{"mouse_x", mouse_.x}, {"mouse_y", mouse_.y}};
    for (Element* e : hover_chain_) {
        e->SetPseudoClass("hover", false);
        e->DispatchEvent(EventId::Mouseout, params);
    }
    hover_chain_.clear();
    hover_ = nullptr;
    // Keeps UpdateHoverChain() from doing anything until the next ProcessMouseMove() sets it
    // again.
    mouse_inside_ = false;
    return true;
}

bool Context::ProcessMouseButtonDown(int button, int mods) {
    std::lock_guard lock(GetDocumentLock());
    UpdateLayout();
    UpdateHoverChain(false);
    Dictionary params{{"mouse_x", mouse_.x},
                      {"mouse_y", mouse_.y},
                      {"button", button},
                      {"ctrl_key", (mods & Input::KM_CTRL) != 0},
                      {"shift_key", (mods & Input::KM_SHIFT) != 0}};
    if (!hover_) {
        // A press outside everything blurs the focus.
        if (button == 0 && focus_) {
            if (ElementDocument* d = focus_->GetOwnerDocument())
                d->Focus();
        }
        return true;
    }
    // Disabled elements (and their content) take no input.
    for (Element* e = hover_; e; e = e->GetParentNode())
        if (e->IsDisabled())
            return true;
    bool propagated = true;
    // The IsDomElement() test tells a generated slider from an element that markup happens to give
    // the same tag. Its parent is the scrollbar, and the parent of that is the scrolling
    // container.
    if (button == 0 && hover_->GetTagName() == "sliderbar" && !hover_->IsDomElement() &&
        hover_->GetParentNode() && hover_->GetParentNode()->GetParentNode()) {
        // The slider of a generated scrollbar drags its container's scroll position.
        scroll_drag_ = hover_->GetParentNode()->GetParentNode();
        scroll_drag_vertical_ = hover_->GetParentNode()->GetTagName() == "scrollbarvertical";
        scroll_drag_start_offset_ =
            scroll_drag_vertical_ ? scroll_drag_->GetScrollTop() : scroll_drag_->GetScrollLeft();
        scroll_drag_start_mouse_ = mouse_;
        // Returning here means that a press on a scrollbar neither moves the focus nor sets
        // :active, and does not lead to a click.
        return false;
    }
    if (button == 0) {
        active_ = hover_;
        for (Element* e = hover_; e; e = e->GetParentNode())
            e->SetPseudoClass("active", true);
        // Focus the clicked element, or the nearest ancestor that accepts focus.
        bool focused = false;
        // Climbs until an element accepts the focus. This happens before Mousedown is sent, so
        // handlers of that event see the new focus.
        for (Element* e = hover_; e && !focused; e = e->GetParentNode())
            if (!e->IsTextNode())
                focused = e->Focus();
        propagated = hover_->DispatchEvent(EventId::Mousedown, params);
        // Drag starts on the nearest element with a drag property.
        drag_candidate_ = nullptr;
        drag_started_ = false;
        for (Element* e = hover_; e; e = e->GetParentNode())
            if (!e->IsTextNode() && e->computed().drag != Style::Drag::None &&
                e->computed().drag != Style::Drag::Block) {
                // Only a candidate so far: ProcessMouseMove() turns it into a drag once the mouse
                // has moved far enough from drag_start_.
                drag_candidate_ = e;
                drag_start_ = mouse_;
                break;
            }
    } else
        propagated = hover_->DispatchEvent(EventId::Mousedown, params);
    return propagated;
}

bool Context::ProcessMouseButtonUp(int button, int mods) {
    std::lock_guard lock(GetDocumentLock());
    UpdateLayout();
    // Runs while drag_ is still set, so the Mouseup below goes to what lies under the dragged
    // element.
    UpdateHoverChain(false);
    Dictionary params{{"mouse_x", mouse_.x},
                      {"mouse_y", mouse_.y},
                      {"button", button},
                      {"ctrl_key", (mods & Input::KM_CTRL) != 0},
                      {"shift_key", (mods & Input::KM_SHIFT) != 0}};
    // Releasing the slider ends the scroll drag and nothing more: no mouseup or click is sent.
    if (button == 0 && scroll_drag_) {
        scroll_drag_ = nullptr;
        return false;
    }
    bool propagated = true;
    bool dragged = false;
    if (button == 0) {
        for (Element* e = active_; e; e = e->GetParentNode())
            e->SetPseudoClass("active", false);
        if (drag_ && drag_started_) {
            dragged = true;
            // The drag state is cleared before Dragend is sent, so the handler sees the drag as
            // over.
            Element* d = drag_;
            drag_ = nullptr;
            drag_started_ = false;
            d->DispatchEvent(EventId::Dragend, params);
        }
        drag_candidate_ = nullptr;
    }
    bool disabled = false;
    for (Element* e = hover_; e; e = e->GetParentNode())
        if (e->IsDisabled())
            disabled = true;
    if (hover_ && !disabled) {
        propagated = hover_->DispatchEvent(EventId::Mouseup, params);
        // A press that became a drag gives no click. The pointers are tested again because the
        // Mouseup handler may have detached either element.
        if (button == 0 && !dragged && active_ && hover_ &&
            (hover_ == active_ || active_->IsAncestorOf(hover_) || hover_->IsAncestorOf(active_))) {
            // The click goes to the outer of the two. Pressing on a label inside a button and
            // releasing on the button's padding, or the other way round, clicks the button.
            Element* target = active_->IsAncestorOf(hover_) ? active_ : hover_;
            // The dispatch stands first so that && cannot skip it when Mouseup was already
            // consumed. Consuming either event makes the result false.
            propagated = target->DispatchEvent(EventId::Click, params) && propagated;
        }
    }
    if (button == 0)
        active_ = nullptr;
    return propagated;
}

bool Context::ProcessMouseWheel(Vector2f delta, int mods) {
    std::lock_guard lock(GetDocumentLock());
    UpdateLayout();
    UpdateHoverChain(false);
    if (!hover_)
        return true;
    Dictionary params{
        {"wheel_delta_x", delta.x}, {"wheel_delta_y", delta.y}, {"ctrl_key", (mods & Input::KM_CTRL) != 0}};
    return hover_->DispatchEvent(EventId::Mousescroll, params);
}

// ---- Keys --------------------------------------------------------------------------------------

bool Context::ProcessKeyDown(Input::KeyIdentifier key, int mods) {
    std::lock_guard lock(GetDocumentLock());
    UpdateLayout();
    // Without a focused element, keys go to the front-most shown document.
    Element* target = focus_ ? focus_ : FrontDocument();
    if (!target)
        return true;
    if (target->IsDisabled())
        return true;
    Dictionary params{{"key_identifier", int(key)},
                      {"ctrl_key", (mods & Input::KM_CTRL) != 0},
                      {"shift_key", (mods & Input::KM_SHIFT) != 0},
                      {"alt_key", (mods & Input::KM_ALT) != 0},
                      {"meta_key", (mods & Input::KM_META) != 0}};
    bool propagated = target->DispatchEvent(EventId::Keydown, params);
    // A handler that consumes the key also suppresses the defaults below, such as Tab, Enter and
    // arrow navigation.
    if (!propagated)
        return false;
    // Default behaviour of the keys nothing consumed.
    ElementDocument* doc = target->GetOwnerDocument();
    if (key == Input::KI_TAB && doc) {
        if (Element* next = doc->FindNextTabElement(focus_ ? focus_ : doc, (mods & Input::KM_SHIFT) == 0)) {
            next->Focus(true);
            next->ScrollIntoView(ScrollIntoViewOptions{});
        }
        // Tab counts as consumed even when there is no element to move to.
        return false;
    }
    // Enter clicks the element focused now, which the Keydown handler may have changed. A focused
    // document is not clicked.
    if ((key == Input::KI_RETURN || key == Input::KI_NUMPADENTER) && focus_ && focus_ != doc) {
        focus_->DispatchEvent(EventId::Click, {{"button", 0}, {"mouse_x", mouse_.x}, {"mouse_y", mouse_.y}});
        return false;
    }
    // The result is inverted: NavigateFocus() answers true when the focus moved, while false here
    // means the key was consumed.
    if (key == Input::KI_UP || key == Input::KI_DOWN || key == Input::KI_LEFT || key == Input::KI_RIGHT)
        return !NavigateFocus(key);
    return true;
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key, int mods) {
    std::lock_guard lock(GetDocumentLock());
    Element* target = focus_ ? focus_ : FrontDocument();
    if (!target)
        return true;
    return target->DispatchEvent(EventId::Keyup,
                                 {{"key_identifier", int(key)}, {"ctrl_key", (mods & Input::KM_CTRL) != 0}});
}

bool Context::ProcessTextInput(const String& text) {
    std::lock_guard lock(GetDocumentLock());
    // Unlike keys, text does not fall back to the front document; without a focused element it is
    // left unconsumed.
    Element* target = focus_;
    if (!target || target->IsDisabled())
        return true;
    return target->DispatchEvent(EventId::Textinput, {{"text", text}});
}

// ---- Navigation --------------------------------------------------------------------------------

bool Context::NavigateFocus(Input::KeyIdentifier key) {
    if (!focus_)
        return false;
    // Indexes ComputedValues::nav, ordered up, right, down, left. Any key other than the first
    // three reads as left, so callers must pass arrow keys only.
    int dir = key == Input::KI_UP ? 0 : key == Input::KI_RIGHT ? 1 : key == Input::KI_DOWN ? 2 : 3;
    const NavValue& nav = focus_->computed().nav[dir];
    Element* target = nullptr;
    if (nav.type == NavValue::None)
        return false;
    if (nav.type == NavValue::Selector) {
        String sel = nav.selector ? *nav.selector : String();
        // The selector is used as a plain id, with or without the leading mark: "#ok" and "ok"
        // both find the element whose id is ok.
        if (!sel.empty() && sel[0] == '#')
            sel = sel.substr(1);
        if (ElementDocument* d = focus_->GetOwnerDocument())
            target = d->GetElementById(sel);
    } else
        target = FindNavTarget(focus_, dir);
    if (!target)
        return false;
    // The target can refuse, for instance when a modal document in front holds the focus. The key
    // then counts as unhandled and nothing scrolls.
    if (!target->Focus(true))
        return false;
    target->ScrollIntoView(ScrollIntoViewOptions{});
    return true;
}

Element* Context::FindNavTarget(Element* from, int dir) {
    // The nearest focusable element whose box lies in the direction, weighting the cross offset.
    ElementDocument* doc = from->GetOwnerDocument();
    if (!doc)
        return nullptr;
    Vector2f p0 = from->layout().absolute;
    Vector2f s0 = from->box_ref().GetSize(BoxArea::Border);
    Vector2f c0 = p0 + s0 * 0.5f;
    Element* best = nullptr;
    float best_score = 1e30f;
    std::function<void(Element*)> walk = [&](Element* e) {
        for (int i = 0; i < e->GetNumChildren(); ++i) {
            Element* c = e->GetChild(i);
            // Descendants are scored before their parent. As only a strictly better score replaces
            // the best, the first one visited wins a tie.
            walk(c);
            if (c == from || c->IsTextNode() || c->IsDisabled())
                continue;
            const ComputedValues& v = c->computed();
            // Only visible elements with tab-index auto that may take focus are candidates; their
            // descendants have been searched either way.
            if (v.tab_index != Style::TabIndex::Auto || v.focus == Style::Focus::None || !c->IsVisible(true))
                continue;
            Vector2f p = c->layout().absolute;
            Vector2f s = c->box_ref().GetSize(BoxArea::Border);
            Vector2f cc = p + s * 0.5f;
            float along, across;
            switch (dir) {
            case 0:
                along = p0.y - (p.y + s.y);
                across = std::abs(cc.x - c0.x);
                break;
            case 2:
                // The distance along the direction runs between the facing edges, while the offset
                // across it runs between the centres.
                along = p.y - (p0.y + s0.y);
                across = std::abs(cc.x - c0.x);
                break;
            case 1:
                along = p.x - (p0.x + s0.x);
                across = std::abs(cc.y - c0.y);
                break;
            default:
                along = p0.x - (p.x + s.x);
                across = std::abs(cc.y - c0.y);
                break;
            }
            // Boxes may overlap by up to half a pixel, so neighbours that touch still count as
            // lying in the direction despite rounding.
            if (along < -0.5f)
                continue;
            // Being in line counts twice as much as being near. Going down, a box 10 px below but
            // 30 px aside scores 70 and loses to one 40 px straight below, which scores 40.
            float score = along + across * 2;
            if (score < best_score) {
                best_score = score;
                best = c;
            }
        }
    };
    walk(doc);
    // Null when nothing lies in that direction, which leaves the focus where it is.
    return best;
}

} // namespace Rml
