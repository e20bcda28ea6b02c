// A document: the root element of one tree, with its style sheets, its own focus, and its place
// in the context's stacking order.
#pragma once

#include <algorithm>
#include <vector>

#include "ui/engine/element.h"
#include "ui/engine/style_sheet.h"

namespace Rml {

enum class ModalFlag { None, Modal, Keep };

// What a document is told about where it came from; relative sources resolve against source.
struct DocumentHeader {
    String source;
};
enum class FocusFlag { None, Document, Keep, Auto };

class ElementDocument : public Element {
public:
    explicit ElementDocument(Context* context, const String& tag = "body");
    ~ElementDocument() override;

    Context* GetDocumentContext() const { return context_; }
    void SetStyleSheetContainer(std::shared_ptr<StyleSheetContainer> sheets);
    const std::shared_ptr<StyleSheetContainer>& GetStyleSheetContainer() const { return sheets_; }
    // Base path for relative sources (images, SVG, style sheets), with a trailing separator.
    void SetSourceURL(const String& url) { source_url_ = url; }
    const String& GetSourceURL() const { return source_url_; }
    String ResolvePath(const String& source) const;
    void ProcessHeader(const DocumentHeader* header) {
        if (header)
            source_url_ = header->source;
    }

    void Show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto);
    void Hide();
    void Close();
    void PullToFront();
    void PushToBack();
    bool IsModal() const { return modal_; }
    bool IsShown() const { return shown_; }

    // Loads markup (an optional <style> block followed by elements) into this document.
    void LoadFromMarkup(const String& rml);

    Element* GetFocusedElement() const { return focused_; }
    void SetFocusedElement(Element* e) { focused_ = e; }
    // Next element in tab order after (or before) current; null when none can take focus.
    Element* FindNextTabElement(Element* current, bool forward);

    // Dirty flags of the passes.
    void MarkStyleDirty() { style_dirty_ = true; }
    void MarkLayoutDirty() { layout_dirty_ = true; }
    void MarkPositionDirty() { position_dirty_ = true; }
    void MarkGeometryDirty() { geometry_dirty_ = true; }
    // A restyled element whose new values need new geometry but no layout; `transform_only` when they
    // differ from the old in the transform alone, which keeps the geometry's meshes.
    void NoteRepaint(bool transform_only) {
        repaint_ = true;
        repaint_meshes_ |= !transform_only;
    }
    // An element whose local transform alone changed: the next update takes in its transform without a
    // style pass over the tree. `ForgetMovedElement` when it leaves the document first.
    void NoteMovedElement(Element* e) { moved_.push_back(e); }
    void ForgetMovedElement(Element* e) {
        if (auto it = std::find(moved_.begin(), moved_.end(), e); it != moved_.end())
            moved_.erase(it);
    }
    bool IsLayoutDirty() const { return layout_dirty_ || style_dirty_ || !moved_.empty(); }
    // Runs the style, layout and position passes that are dirty.
    void UpdateDocument();
    // Runs the style pass if it is dirty; what it changes marks layout or geometry for UpdateDocument.
    void UpdateDocumentStyle();
    void Render(class RenderInterface* render_interface);
    bool HasDirtyGeometry() const { return geometry_dirty_; }
    // Whether transforms moved the kept meshes since the last Render.
    bool HasMovedGeometry() const { return geometry_moved_; }
    bool IsPositionDirty() const { return position_dirty_; }
    // Whether the context draws it: visible and displayed.
    bool IsRendered() const {
        return computed().visibility == Style::Visibility::Visible &&
               computed().display != Style::Display::None;
    }

private:
    Context* context_;
    std::shared_ptr<StyleSheetContainer> sheets_;
    String source_url_;
    Element* focused_ = nullptr;
    bool shown_ = false;
    bool modal_ = false;
    bool style_dirty_ = true;
    bool layout_dirty_ = true;
    bool position_dirty_ = true;
    bool geometry_dirty_ = true;
    bool geometry_moved_ = false;
    // What the style pass under way changed short of layout.
    bool repaint_ = false;
    bool repaint_meshes_ = false;
    std::unique_ptr<class DocumentGeometry> geometry_;
    std::vector<Element*> moved_;

    // Takes in the moved elements' transforms and keeps or marks the geometry as their change needs.
    void TakeMovedTransforms();
    // Before layout, with styles computed: gives this subtree's scroll containers their scrollbars (true
    // when it did) and lets each element sync its generated parts. A container not shown (display: none,
    // or in an element that is) gets them when it is shown: its style pass comes here again.
    static bool PrepareForLayout(Element* e, bool shown);
    // After a style pass that needed no new layout: moves the kept meshes when transforms alone changed
    // and nothing they had left out comes back, else marks the geometry for a build. `moved` lists the
    // elements whose transforms may have changed, null when any may have.
    void MoveOrRebuildGeometry(const std::vector<Element*>* moved);
};

} // namespace Rml
