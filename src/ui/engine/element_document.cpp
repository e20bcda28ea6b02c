// Documents: sheets, show/hide, stacking, per-document focus, tab order, and the update passes.
#include "ui/engine/element_document.h"

#include "ui/engine/context.h"
#include "ui/engine/geometry.h"
#include "ui/engine/layout.h"
#include "ui/engine/markup.h"

namespace Rml {

ElementDocument::ElementDocument(Context* context, const String& tag) : Element(tag), context_(context) {
    // A document is a block that fills its context unless its sheet says otherwise.
    SetProperty(PropertyId::Display, Property(int(Style::Display::Block), Property::KEYWORD));
    SetOwnerDocument(this);
}

ElementDocument::~ElementDocument() {
    focused_ = nullptr;
    RemoveAllChildren();
    // Generated parts die with the base element; they must not reach back into this document.
    SetOwnerDocument(nullptr);
}

void ElementDocument::SetStyleSheetContainer(std::shared_ptr<StyleSheetContainer> sheets) {
    sheets_ = std::move(sheets);
    DirtyStyle();
}

String ElementDocument::ResolvePath(const String& source) const {
    if (source.empty() || source[0] == '/' || source.find(':') != String::npos || source[0] == '?')
        return source;
    return source_url_ + source;
}

void ElementDocument::Show(ModalFlag modal, FocusFlag focus) {
    if (modal != ModalFlag::Keep)
        modal_ = modal == ModalFlag::Modal;
    shown_ = true;
    RemoveProperty(PropertyId::Visibility);
    SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Visible), Property::KEYWORD));
    if (context_)
        context_->OnDocumentShown(this, focus);
    DispatchEvent(EventId::Show);
}

void ElementDocument::Hide() {
    shown_ = false;
    SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Property::KEYWORD));
    if (context_)
        context_->OnDocumentHidden(this);
    DispatchEvent(EventId::Hide);
}

void ElementDocument::Close() {
    if (context_)
        context_->UnloadDocument(this);
}

void ElementDocument::PullToFront() {
    if (context_)
        context_->PullDocumentToFront(this);
}

void ElementDocument::PushToBack() {
    if (context_)
        context_->PushDocumentToBack(this);
}

void ElementDocument::LoadFromMarkup(const String& rml) {
    String style;
    Markup::ParseInto(this, rml, &style);
    if (!style.empty()) {
        auto sheet = std::make_shared<StyleSheetContainer>();
        sheet->LoadStyleSheetContainer(style, source_url_.empty() ? "<document>" : source_url_);
        SetStyleSheetContainer(sheets_ ? sheets_->CombineStyleSheetContainer(*sheet) : sheet);
    }
}

Element* ElementDocument::FindNextTabElement(Element* current, bool forward) {
    // Walk the DOM in document order (reverse order backwards), wrapping once.
    std::vector<Element*> order;
    std::function<void(Element*)> collect = [&](Element* e) {
        order.push_back(e);
        for (int i = 0; i < e->GetNumChildren(); ++i)
            collect(e->GetChild(i));
    };
    collect(this);
    auto can_focus = [](Element* e) {
        if (e->IsTextNode() || e->IsDisabled())
            return false;
        const ComputedValues& v = e->computed();
        return v.tab_index == Style::TabIndex::Auto && v.focus != Style::Focus::None && e->IsVisible(true);
    };
    size_t n = order.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (order[i] == current)
            start = i;
    for (size_t step = 1; step <= n; ++step) {
        size_t idx = forward ? (start + step) % n : (start + n - step) % n;
        if (can_focus(order[idx]))
            return order[idx];
    }
    return nullptr;
}

void ElementDocument::UpdateDocument() {
    if (!context_)
        return;
    UpdateDocumentStyle();
    const Vector2f viewport(float(context_->GetDimensions().x), float(context_->GetDimensions().y));
    if (layout_dirty_) {
        layout_dirty_ = false;
        Layout::LayoutDocument(this, viewport);
        position_dirty_ = true;
        geometry_dirty_ = true;
    }
    if (position_dirty_) {
        position_dirty_ = false;
        Layout::UpdatePositions(this);
        geometry_dirty_ = true;
    }
}

void ElementDocument::UpdateDocumentStyle() {
    if (!context_)
        return;
    if (!style_dirty_) {
        if (!moved_.empty())
            TakeMovedTransforms();
        return;
    }
    const float dp = context_->GetDensityIndependentPixelRatio();
    const Vector2f viewport(float(context_->GetDimensions().x), float(context_->GetDimensions().y));
    style_dirty_ = false;
    repaint_ = false;
    repaint_meshes_ = false;
    // The pass over the tree takes in the moved elements' transforms on its way.
    for (Element* e : moved_)
        e->ClearTransformListed();
    moved_.clear();
    bool relayout = UpdateStyle(nullptr, dp, viewport, false);
    // Scroll containers get their generated scrollbars, styled in the same pass (one left out of the
    // layout gets them when it is shown), and the controls sync their parts.
    const bool added = PrepareForLayout(this, true);
    if (added || style_dirty_)
        relayout |= UpdateStyle(nullptr, dp, viewport, false);
    style_dirty_ = false;
    // A change of paint alone (colour, opacity, transform) keeps the layout; one of transforms alone
    // keeps the meshes too, when they are up to date and nothing under a transform was left out.
    if (relayout || added)
        layout_dirty_ = true;
    else
        MoveOrRebuildGeometry(nullptr);
}

bool ElementDocument::PrepareForLayout(Element* e, bool shown) {
    bool added = false;
    shown = shown && (e->IsTextNode() || e->computed().display != Style::Display::None);
    if (shown && !e->IsTextNode() && e->computed().IsScrollContainer() &&
        e->GetNumChildren(true) == e->GetNumChildren()) {
        Layout::EnsureScrollbars(e);
        added = true;
    }
    e->OnUpdate();
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        added |= PrepareForLayout(e->GetChild(i), shown);
    return added;
}

void ElementDocument::TakeMovedTransforms() {
    repaint_ = false;
    repaint_meshes_ = false;
    for (Element* e : moved_) {
        e->ClearTransformListed();
        if (e->transform_only_dirty())
            e->TakeLocalTransform();
    }
    if (repaint_)
        MoveOrRebuildGeometry(&moved_);
    moved_.clear();
}

void ElementDocument::MoveOrRebuildGeometry(const std::vector<Element*>* moved) {
    if (repaint_ && !repaint_meshes_ && !geometry_dirty_ && !layout_dirty_ && !position_dirty_ && geometry_ &&
        geometry_->UpdateTransforms(moved, context_->GetDensityIndependentPixelRatio()))
        geometry_moved_ = true;
    else
        geometry_dirty_ = true;
}

void ElementDocument::Render(RenderInterface* ri) {
    if (!ri)
        return;
    if (!geometry_)
        geometry_ = std::make_unique<DocumentGeometry>();
    if (geometry_dirty_) {
        geometry_->Build(this, ri);
        geometry_dirty_ = false;
    }
    geometry_moved_ = false;
    geometry_->Render(ri);
}

} // namespace Rml
