// An element of a document: tree node, attributes, classes, local properties, pseudo-classes,
// computed style, laid-out box, event listeners.
//
// Ownership: a parent owns its children (unique_ptr). Children are DOM children, followed by the
// element's own generated (non-DOM) parts such as scrollbars and the parts of form controls.
// Style, layout, position and geometry are computed lazily by the owning context's Update(); every
// change marks the element and its document dirty for the passes it affects.
#pragma once

#include <map>
#include <memory>

#include "ui/engine/box.h"
#include "ui/engine/computed_values.h"
#include "ui/engine/core.h"
#include "ui/engine/event.h"
#include "ui/engine/property.h"
#include "ui/engine/recycled_blocks.h"
#include "ui/engine/transform.h"

namespace Rml {

class Context;
class ElementDocument;
class FontFaceHandle;

class XMLAttributes : public std::map<String, String> {
public:
    using std::map<String, String>::map;
};
using ElementAttributes = XMLAttributes;

struct ScrollIntoViewOptions {
    enum class Alignment { Start, Center, End, Nearest };
    enum class Behavior { Instant, Smooth };
    Alignment vertical = Alignment::Nearest;
    Alignment horizontal = Alignment::Nearest;
    Behavior behavior = Behavior::Instant;
};

// What layout writes into each element; read by positioning, rendering and hit tests.
struct LayoutData {
    Vector2f offset;         // border-box top-left relative to the parent's border box, before scrolling
    Vector2f relative_shift; // from position: relative
    Vector2f absolute;       // border-box top-left on screen (after ancestors' scrolling)
    Vector2f scroll_offset;  // how far this element's content is scrolled
    // Where the player or the program scrolled it: a layout pass that measures the box at another
    // size (a flex item's first pass) clamps the offset, and the final pass brings this one back.
    Vector2f scroll_requested;
    Vector2f scroll_size;       // scrollable overflow size measured from the padding box
    float scrollbar_width = 0;  // space taken by a vertical scrollbar
    float scrollbar_height = 0; // space taken by a horizontal scrollbar
    float baseline = -1;        // distance from border-box top to the first line's baseline, -1 if none
    bool in_flow_laid_out = false;
    // Margins as block flow sees them, after collapsing with the first and last child.
    float collapsed_margin_top = 0;
    float collapsed_margin_bottom = 0;
};

class Element {
public:
    explicit Element(const String& tag);
    virtual ~Element();
    // Elements come and go by the hundred as menus open and close: their blocks are recycled. A block
    // starts a cache line.
    static void* operator new(std::size_t size) { return TakeRecycledBlock(size); }
    static void operator delete(void* block, std::size_t size) noexcept { GiveRecycledBlock(block, size); }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // ---- Tree ----
    Element* AppendChild(std::unique_ptr<Element> child, bool dom_element = true);
    Element* InsertBefore(std::unique_ptr<Element> child, Element* adjacent);
    std::unique_ptr<Element> RemoveChild(Element* child);
    void RemoveAllChildren();
    Element* GetParentNode() const { return parent_; }
    int GetNumChildren(bool include_non_dom_elements = false) const;
    Element* GetChild(int index) const;
    Element* GetFirstChild() const { return GetChild(0); }
    Element* GetLastChild() const;
    Element* GetNextSibling() const;
    Element* GetPreviousSibling() const;
    bool IsDomElement() const { return dom_element_; }
    ElementDocument* GetOwnerDocument() const;
    Context* GetContext() const;
    bool IsAncestorOf(const Element* other) const;

    // ---- Identity and attributes ----
    const String& GetTagName() const { return tag_; }
    const String& GetId() const { return id_; }
    void SetId(const String& id);
    void SetId(String&& id);
    void SetClass(const String& name, bool activate);
    bool IsClassSet(const String& name) const;
    void SetClassNames(const String& names);
    String GetClassNames() const;
    const StringList& GetClassNamesList() const { return classes_; }
    void SetAttribute(const String& name, const String& value);
    template <typename T> void SetAttribute(const String& name, const T& value) {
        SetAttribute(name, std::to_string(value));
    }
    void SetAttribute(const String& name, const char* value) { SetAttribute(name, String(value)); }
    // The id is an attribute too ("id"), though kept apart from the others: every element of a menu
    // has one, and it is read far more often than set.
    bool HasAttribute(const String& name) const;
    String GetAttribute(const String& name, const String& default_value = {}) const;
    template <typename T> T GetAttribute(const String& name, T default_value) const;
    void RemoveAttribute(const String& name);
    void SetAttributes(const ElementAttributes& attributes);

    // ---- Properties ----
    bool SetProperty(const String& name, const String& value);
    bool SetProperty(PropertyId id, const Property& property);
    // Sets the element's own transform to these primitives, as setting the transform property would.
    // Made for animation: a transform set this way is changed where it is when nothing else holds it
    // (no allocation), and the next update takes in this element's transform alone.
    void SetTransform(std::initializer_list<TransformPrimitive> primitives);
    void RemoveProperty(const String& name);
    void RemoveProperty(PropertyId id);
    const Property* GetLocalProperty(PropertyId id) const { return local_properties_.GetProperty(id); }
    const PropertyDictionary& GetLocalProperties() const { return local_properties_; }
    // The value in effect: local, then style sheet, then inherited or initial.
    const Property* GetProperty(PropertyId id);
    const Property* GetProperty(const String& name);
    const ComputedValues& GetComputedValues();
    const ComputedValues& computed() const { return computed_; }

    // ---- Pseudo-classes ----
    void SetPseudoClass(const String& name, bool activate);
    bool IsPseudoClassSet(const String& name) const;
    const StringList& GetActivePseudoClasses() const { return pseudo_classes_; }

    // ---- Content ----
    virtual void SetInnerRML(const String& rml);
    virtual void GetInnerRML(String& out) const;
    String GetInnerRML() const;

    // ---- Geometry (brings layout up to date first) ----
    Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Border);
    float GetAbsoluteLeft() { return GetAbsoluteOffset().x; }
    float GetAbsoluteTop() { return GetAbsoluteOffset().y; }
    float GetOffsetLeft();
    float GetOffsetTop();
    float GetOffsetWidth();
    float GetOffsetHeight();
    Element* GetOffsetParent();
    float GetClientLeft();
    float GetClientTop();
    float GetClientWidth();
    float GetClientHeight();
    float GetScrollLeft();
    float GetScrollTop();
    void SetScrollLeft(float v);
    void SetScrollTop(float v);
    float GetScrollWidth();
    float GetScrollHeight();
    const Box& GetBox();
    void ScrollIntoView(ScrollIntoViewOptions options = {});
    void ScrollIntoView(bool align_with_top);
    bool IsVisible(bool include_ancestors = false);

    // ---- Focus and interaction ----
    bool Focus(bool focus_visible = false);
    void Blur();
    void Click();

    // ---- Events ----
    void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    // Returns true when the event was not stopped.
    bool DispatchEvent(EventId id, const Dictionary& parameters = {});
    bool DispatchEvent(const String& type, const Dictionary& parameters = {});

    // ---- Queries ----
    Element* GetElementById(const String& id);
    void GetElementsByTagName(std::vector<Element*>& out, const String& tag);

    // ---- Overridables ----
    virtual void ProcessDefaultAction(Event& event);
    virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
    virtual void OnChildAdd(Element*) {}
    virtual void OnChildRemove(Element*) {}
    // A text node somewhere below changed its text in place (no restyle follows such a change);
    // `child` is this element's child on the way down to it.
    virtual void OnDescendantTextChange(Element* /*child*/) {}
    // Replaced content (images): intrinsic size in px, false when the element has none.
    virtual bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio);
    // Runs before layout each update, with style computed (controls sync generated parts here).
    virtual void OnUpdate() {}
    // Runs after layout, with the box set.
    virtual void OnLayout() {}
    // Adds this element's own content geometry (text, images, carets) on top of its box.
    virtual void GenerateContentGeometry(class GeometryBuilder&) {}
    bool IsTextNode() const { return text_node_; }

    // ---- Engine internals (layout, style and context use these) ----
    LayoutData& layout() { return layout_; }
    Box& box_ref() { return box_; }
    void DirtyStyle(bool subtree = true);
    // Local properties changed: the element is restyled without matching the sheet again, and when
    // every change since its last restyle was to the transform, only its transform is taken in.
    void DirtyLocalStyle(bool transform_only = false);
    // Reorders DOM children: `child` moves before `adjacent` (the end when null). Style, focus and hover
    // stay as they are; a document's place among its context's documents is its stacking order.
    void MoveChild(Element* child, Element* adjacent);
    void DirtyLayout();
    void DirtyGeometry();
    bool style_dirty() const { return style_dirty_; }
    // Where the element stands for its style sheet's matching (see StyleSheet::GetMatchedPropertySet);
    // 0 when it was not matched.
    uint64_t GetMatchPath() const { return match_path_; }
    // Takes in a new local transform alone, without computing the element's other values again.
    void TakeLocalTransform();
    bool transform_only_dirty() const { return local_style_dirty_ && local_transform_only_ && !style_dirty_; }
    // Restyles the dirty elements of this subtree; true when one of them needs a new layout.
    bool UpdateStyle(const ComputedValues* parent, float dp_ratio, Vector2f viewport, bool force);
    FontFaceHandle* GetFontFaceHandle();
    const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
    bool IsDisabled() const { return HasAttribute("disabled"); }
    // Sets the owner document of this subtree (called when attached).
    void SetOwnerDocument(ElementDocument* document);
    // Called by the document when it takes this element off its list of moved elements.
    void ClearTransformListed() { transform_listed_ = false; }

protected:
    // A text node's constructor says so.
    struct TextNodeTag {};
    Element(const String& tag, TextNodeTag);
    // Form controls read/set their value through this.
    void DispatchChange(const String& value);
    void SetParent(Element* parent) { parent_ = parent; }

private:
    // What moving an element's transform reads and writes, with the computed transform that comes
    // right after (the first of the computed values): the first cache line of the element's block.
    ElementDocument* owner_document_ = nullptr;
    // The local transform as SetTransform last found it, while the local property holds it: an animation
    // setting it every frame reads it here, next to the flags it sets, instead of among the properties.
    TransformPtr set_transform_;
    // Elements of one kind have equal computed values (0: none known); see UpdateStyle.
    uint64_t style_kind_ = 0;
    bool text_node_ = false;
    bool dom_element_ = true;
    bool style_dirty_ = true;
    bool local_style_dirty_ = false;
    bool local_transform_only_ = false;
    // On its document's list of elements whose transform alone changed.
    bool transform_listed_ = false;
    // The local transform, which the computed values hold, changed in place since the last restyle.
    bool transform_in_place_ = false;

protected:
    ComputedValues computed_;

private:
    struct ListenerEntry {
        EventId id;
        EventListener* listener;
        bool capture;
    };
    void OnIdOrClassChange();
    // Marks what a change of one class or pseudo-class may restyle, as far as the document's sheet reads it.
    void DirtyStyleFor(bool pseudo_class, const String& name);
    // A child came or went: siblings may now be first or last.
    void DirtyStructure();
    // Matches the sheet again when the style is dirty and computes the values (or takes an alike
    // element's from this pass).
    void Restyle(const ComputedValues* parent, float dp_ratio, Vector2f viewport);
    void ComputeValues(const PropertyDictionary* sheet, const PropertyDictionary* local,
                       const ComputedValues* parent, float dp_ratio, Vector2f viewport);
    // The value the element's own properties or, failing them, its sheet give one property; none when
    // neither sets it.
    const Property* EffectiveProperty(PropertyId id) const;
    // The attribute's value, null when the element has none.
    const String* FindAttribute(const String& name) const;

    String tag_;
    String id_;
    StringList classes_;
    StringList pseudo_classes_;
    ElementAttributes attributes_;
    PropertyDictionary local_properties_;
    std::shared_ptr<const PropertyDictionary> matched_; // the sheet's properties matching this element
    Element* parent_ = nullptr;
    std::vector<std::unique_ptr<Element>> children_;
    int num_non_dom_children_ = 0;
    std::vector<ListenerEntry> listeners_;
    std::vector<EventListener*>
        attribute_listeners_; // owned by the instancer's convention: detached on destruction
    LayoutData layout_;
    Box box_;
    FontFaceHandle* font_face_ = nullptr;
    bool font_face_dirty_ = true;
    bool styled_ = false;
    uint64_t match_path_ = 0;
    void NewStyleKind();
};

template <typename T> T Element::GetAttribute(const String& name, T default_value) const {
    const String* value = FindAttribute(name);
    if (!value)
        return default_value;
    if constexpr (std::is_same_v<T, String>)
        return *value;
    else if constexpr (std::is_same_v<T, bool>)
        return *value != "false" && *value != "0";
    else if constexpr (std::is_integral_v<T>) {
        try {
            return static_cast<T>(std::stoll(*value));
        } catch (...) {
            return default_value;
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        try {
            return static_cast<T>(std::stod(*value));
        } catch (...) {
            return default_value;
        }
    } else
        return default_value;
}

// A run of text. Lays out into line fragments owned by the node.
class ElementText : public Element {
public:
    explicit ElementText(const String& text) : Element("#text", TextNodeTag{}), text_(text) {}
    const String& GetText() const { return text_; }
    void SetText(const String& text);
    void GetInnerRML(String& out) const override;
    void GenerateContentGeometry(GeometryBuilder& builder) override;

    struct Fragment {
        String text;       // already transformed and collapsed
        Vector2f position; // baseline-left relative to the text node's containing block content box
        float width = 0;
    };
    std::vector<Fragment>& fragments() { return fragments_; }

private:
    String text_;
    std::vector<Fragment> fragments_;
};

} // namespace Rml
