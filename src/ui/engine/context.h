// A context: a pixel-sized surface with a dp ratio holding documents in stacking order, routing
// input to them, and running their update and render.
//
// Input calls return true when the event was not consumed (nothing stopped its propagation).
// Runs on the thread that owns the UI; other threads take GetDocumentLock() before touching it.
#pragma once

#include <memory>

#include "ui/engine/element_document.h"
#include "ui/engine/input.h"

namespace Rml {

class Context {
public:
    Context(const String& name, Vector2i dimensions, RenderInterface* render_interface);
    ~Context();

    const String& GetName() const { return name_; }
    Vector2i GetDimensions() const { return dimensions_; }
    void SetDimensions(Vector2i d);
    float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
    void SetDensityIndependentPixelRatio(float r);

    ElementDocument* CreateDocument(const String& tag = "body");
    // Makes a document from markup text (an optional <style> block followed by elements).
    ElementDocument* LoadDocumentFromMemory(const String& rml, const String& source_url = "");
    void UnloadDocument(ElementDocument* document);
    void UnloadAllDocuments();
    int GetNumDocuments() const { return int(documents_.size()); }
    ElementDocument* GetDocument(int index) const;
    ElementDocument* GetDocument(const String& id) const;

    bool Update();
    bool Render();
    // Whether Render would now hand the render interface exactly what the previous Render did: the same
    // documents in the same order, none of them with a pass left to run, and no geometry built anywhere
    // since. A renderer may then show what it made of the previous Render instead of calling Render.
    bool IsRenderUnchanged() const;

    Element* GetFocusElement() const { return focus_; }
    Element* GetHoverElement() const { return hover_; }
    Element* GetRootElement() const { return root_.get(); }
    Element* GetElementAtPoint(Vector2f point, const Element* ignore = nullptr) const;

    bool ProcessMouseMove(int x, int y, int key_modifier_state);
    bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
    bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
    bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
    bool ProcessMouseWheel(float wheel_delta, int key_modifier_state) {
        return ProcessMouseWheel(Vector2f(0, wheel_delta), key_modifier_state);
    }
    bool ProcessMouseLeave();
    bool ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state);
    bool ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state);
    bool ProcessTextInput(const String& text);
    bool IsMouseInteracting() const { return hover_ && hover_ != root_.get(); }
    Vector2i GetMousePosition() const { return mouse_; }

    // Engine internals.
    bool OnFocusChange(Element* new_focus, bool focus_visible);
    void OnElementDetach(Element* element);
    void OnDocumentShown(ElementDocument* document, FocusFlag focus);
    void OnDocumentHidden(ElementDocument* document);
    void PullDocumentToFront(ElementDocument* document);
    void PushDocumentToBack(ElementDocument* document);
    // Brings style, layout and positions up to date without rendering.
    void UpdateLayout();
    // Brings style alone up to date (computed values, focusability); layout waits for the next update.
    void UpdateStyle();
    RenderInterface* GetRenderInterface() const;
    // Pixel scroll amount for one wheel step.
    float GetWheelStep() const { return wheel_step_; }
    void SetWheelStep(float px) { wheel_step_ = px; }
    // Current document-loading source path, used for relative image sources.
    double GetTime() const;
    // Moves a scroll container's offset to `target` over kSmoothScrollSeconds, easing out, one step per
    // Update. A new target for the same container starts from where it is; a scroll made by anything
    // else (the wheel, a scrollbar drag, an instant scroll) ends the movement.
    static constexpr double kSmoothScrollSeconds = 0.2;
    void ScrollSmoothly(Element* container, Vector2f target);
    void StopSmoothScroll(Element* container);
    bool IsScrollingSmoothly() const { return !smooth_scrolls_.empty(); }
    bool IsScrollingSmoothly(const Element* container) const;
    // The room left around the focused element's item when the focus scrolls it into view.
    static constexpr float kFocusRevealMarginDp = 16;

private:
    void UpdateHoverChain(bool force_mouse_events);
    bool NavigateFocus(Input::KeyIdentifier key);
    Element* FindNavTarget(Element* from, int direction);
    ElementDocument* FrontDocument() const;
    void AdvanceSmoothScrolls();
    void RevealPendingFocus();

    struct SmoothScroll {
        Element* container;
        Vector2f from;
        Vector2f to;
        Vector2f last; // what the movement set last
        double start;
    };
    std::vector<SmoothScroll> smooth_scrolls_;

    // What the previous Render drew: its documents, back to front, and the geometry count after it.
    std::vector<const ElementDocument*> rendered_;
    uint64_t rendered_generation_ = 0;
    bool rendered_valid_ = false;

    String name_;
    Vector2i dimensions_;
    float dp_ratio_ = 1;
    float wheel_step_ = 40;
    RenderInterface* render_interface_;
    std::unique_ptr<Element> root_; // owns documents as children, in stacking order
    std::vector<ElementDocument*> documents_;
    Element* focus_ = nullptr;
    bool focus_reveal_pending_ = false; // the focus moved since the last update
    Element* hover_ = nullptr;
    Element* active_ = nullptr;
    Element* drag_ = nullptr; // element being dragged
    Element* drag_candidate_ = nullptr;
    bool drag_started_ = false;
    Vector2i mouse_{-1, -1};
    Vector2i drag_start_;
    std::vector<Element*> hover_chain_;
    bool mouse_inside_ = false;
    std::vector<Element*> scratch_chain_;
    // Dragging a scrollbar's slider: the scroll container, the axis and where the drag began.
    Element* scroll_drag_ = nullptr;
    bool scroll_drag_vertical_ = true;
    float scroll_drag_start_offset_ = 0;
    Vector2i scroll_drag_start_mouse_;
};

} // namespace Rml
