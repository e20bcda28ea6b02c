// Element tree, attributes, properties, style resolution, geometry queries and event dispatch.
#include "ui/engine/element.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

#include "ui/engine/context.h"
#include "ui/engine/element_document.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/markup.h"
#include "ui/engine/string_utilities.h"
#include "ui/engine/transform.h"

namespace Rml {

// The tag is kept in lower case, and code that compares with tag_ does so exactly: GetInnerRML
// tests for "br", and GetElementsByTagName finds "div" but nothing for "DIV".
Element::Element(const String& tag) : tag_(StringUtilities::ToLower(tag)) {}

Element::Element(const String& tag, TextNodeTag) : text_node_(true), tag_(StringUtilities::ToLower(tag)) {}

// Each party that was handed a raw pointer to this element is told before it goes: the document's
// list of moved elements, the context, then the listeners. The children are destroyed last and run
// the same steps for themselves.
Element::~Element() {
    if (transform_listed_ && owner_document_)
        owner_document_->ForgetMovedElement(this);
    if (Context* c = GetContext())
        c->OnElementDetach(this);
    for (auto& l : listeners_)
        l.listener->OnDetach(this);
    children_.clear();
}

// ---- Tree ------------------------------------------------------------------------------------------

void Element::SetOwnerDocument(ElementDocument* document) {
    // A listing belongs to the document that holds it. It is withdrawn there and the flag cleared,
    // or DirtyLocalStyle would take the element for listed and never note it with the new
    // document.
    if (transform_listed_ && owner_document_ != document) {
        if (owner_document_)
            owner_document_->ForgetMovedElement(this);
        transform_listed_ = false;
    }
    owner_document_ = document;
    // The whole subtree follows, so a tree built while detached gets its document when its root is
    // attached.
    for (auto& c : children_)
        c->SetOwnerDocument(document);
}

// Takes ownership and returns a borrowed pointer, or nullptr for a null child. DOM children stand
// first in children_ and non-DOM ones after them; GetNumChildren, GetChild and MoveChild rely on
// this order.
Element* Element::AppendChild(std::unique_ptr<Element> child, bool dom_element) {
    if (!child)
        return nullptr;
    Element* raw = child.get();
    raw->parent_ = this;
    raw->dom_element_ = dom_element;
    if (children_.capacity() == 0)
        children_.reserve(4); // room for a few at once rather than growing one by one
    // A DOM child goes in just before the non-DOM tail: with five children of which two are
    // non-DOM, it lands at index 3.
    if (dom_element)
        children_.insert(children_.end() - num_non_dom_children_, std::move(child));
    else {
        children_.push_back(std::move(child));
        ++num_non_dom_children_;
    }
    // A document has itself as the owner of its children, hence the cast when owner_document_ is
    // null. In a detached tree both are null and the child stays without a document. This comes
    // before the dirty marks, since they reach the document through the child.
    raw->SetOwnerDocument(owner_document_ ? owner_document_ : dynamic_cast<ElementDocument*>(this));
    raw->DirtyStyle();
    if (dom_element)
        DirtyStructure();
    DirtyLayout();
    // The hook runs last, when the child has its parent, its place and its document.
    OnChildAdd(raw);
    return raw;
}

// Without a usable neighbour (null, not a child of this element, or non-DOM) the child is appended
// instead. Inserting before a DOM child keeps the DOM children ahead of the non-DOM tail.
Element* Element::InsertBefore(std::unique_ptr<Element> child, Element* adjacent) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == adjacent; });
    if (!adjacent || it == children_.end() || !adjacent->dom_element_)
        return AppendChild(std::move(child));
    Element* raw = child.get();
    raw->parent_ = this;
    raw->dom_element_ = true;
    children_.insert(it, std::move(child));
    raw->SetOwnerDocument(owner_document_ ? owner_document_ : dynamic_cast<ElementDocument*>(this));
    raw->DirtyStyle();
    DirtyStructure();
    DirtyLayout();
    OnChildAdd(raw);
    return raw;
}

// Hands ownership back to the caller; dropping the result destroys the element. Returns nullptr
// when the element is not a child of this one.
std::unique_ptr<Element> Element::RemoveChild(Element* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
    if (it == children_.end())
        return nullptr;
    // The hook and the context are told while the child is still in the tree, so its parent and
    // document can still be reached from it.
    OnChildRemove(child);
    if (Context* c = GetContext())
        c->OnElementDetach(child);
    std::unique_ptr<Element> out = std::move(*it);
    if (!out->dom_element_)
        --num_non_dom_children_;
    children_.erase(it);
    out->parent_ = nullptr;
    // Cuts the whole removed subtree off from the document, so later changes in it no longer mark
    // that document dirty. DirtyLayout and DirtyStructure below are this element's own and still
    // reach it.
    out->SetOwnerDocument(nullptr);
    DirtyLayout();
    if (out->dom_element_)
        DirtyStructure();
    return out;
}

// Reorders in place, without RemoveChild and AppendChild: no add or remove hook runs, the context
// sees no detach and the owner document stays. Non-DOM children are not moved.
void Element::MoveChild(Element* child, Element* adjacent) {
    auto find = [&](const Element* e) {
        return std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == e; });
    };
    auto from = find(child);
    if (from == children_.end() || !child->dom_element_ || child == adjacent)
        return;
    std::unique_ptr<Element> owned = std::move(*from);
    children_.erase(from);
    // The neighbour is looked up after the erase, which shifts the places behind it. From A B C,
    // moving C before A leaves A B, finds A at 0 and gives C A B. A null, unknown or non-DOM
    // neighbour means the end of the DOM children.
    auto to = adjacent ? find(adjacent) : children_.end() - num_non_dom_children_;
    if (to == children_.end() || !(*to)->dom_element_)
        to = children_.end() - num_non_dom_children_;
    children_.insert(to, std::move(owned));
    DirtyStructure();
    DirtyLayout();
}

void Element::DirtyStructure() {
    // Only :first-child and :last-child read where an element stands among its siblings.
    ElementDocument* doc = owner_document_ ? owner_document_ : dynamic_cast<ElementDocument*>(this);
    const StyleSheet* sheet = doc && doc->GetStyleSheetContainer()
                                  ? doc->GetStyleSheetContainer()->GetCompiledStyleSheet()
                                  : nullptr;
    // Asks the sheet how far its structural selectors reach, so that a list growing item by item
    // costs no restyling when the sheet has none. With no compiled sheet there is nothing to match
    // either.
    const StyleSheet::Reach reach = sheet ? sheet->StructuralReach() : StyleSheet::Reach::None;
    if (reach == StyleSheet::Reach::None)
        return;
    // All DOM children are marked and not just the changed one, because a neighbour may gain or
    // lose its place: an element inserted at the front takes :first-child from the one that had
    // it.
    for (int i = 0; i < GetNumChildren(); ++i)
        GetChild(i)->DirtyStyle(reach == StyleSheet::Reach::Subtree);
}

void Element::DirtyStyleFor(bool pseudo_class, const String& name) {
    ElementDocument* doc = GetOwnerDocument();
    const StyleSheet* sheet = doc && doc->GetStyleSheetContainer()
                                  ? doc->GetStyleSheetContainer()->GetCompiledStyleSheet()
                                  : nullptr;
    if (!sheet)
        return;
    // The sheet tells how far a change of this one name can be felt. A name it reports as reaching
    // nothing costs no restyle, and the whole subtree is marked just when the sheet says so.
    const StyleSheet::Reach reach = pseudo_class ? sheet->PseudoClassReach(name) : sheet->ClassReach(name);
    if (reach != StyleSheet::Reach::None)
        DirtyStyle(reach == StyleSheet::Reach::Subtree);
}

// Removes DOM children from the front until none is left, destroying each as its returned pointer
// is dropped. Non-DOM children stay.
void Element::RemoveAllChildren() {
    while (GetNumChildren() > 0)
        RemoveChild(GetChild(0));
}

int Element::GetNumChildren(bool include_non_dom) const {
    return int(children_.size()) - (include_non_dom ? 0 : num_non_dom_children_);
}

// The index runs over the full list, so values from GetNumChildren() up, where that leaves out the
// non-DOM children, give the non-DOM ones. Anything out of range, -1 included, gives nullptr,
// which GetNextSibling makes use of.
Element* Element::GetChild(int index) const {
    return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)].get() : nullptr;
}

Element* Element::GetLastChild() const {
    return GetNumChildren() ? GetChild(GetNumChildren() - 1) : nullptr;
}

// Scans the parent's DOM children for this element, so the cost grows with their number. A non-DOM
// element is not found there and has no sibling in either direction.
Element* Element::GetNextSibling() const {
    if (!parent_)
        return nullptr;
    int n = parent_->GetNumChildren();
    for (int i = 0; i < n; ++i)
        if (parent_->GetChild(i) == this)
            return parent_->GetChild(i + 1 < n ? i + 1 : -1);
    return nullptr;
}

Element* Element::GetPreviousSibling() const {
    if (!parent_)
        return nullptr;
    int n = parent_->GetNumChildren();
    for (int i = 0; i < n; ++i)
        if (parent_->GetChild(i) == this)
            return i > 0 ? parent_->GetChild(i - 1) : nullptr;
    return nullptr;
}

// A document has no owner set and answers with itself. The result is nullptr for an element in a
// detached tree, which callers have to check.
ElementDocument* Element::GetOwnerDocument() const {
    if (owner_document_)
        return owner_document_;
    return dynamic_cast<ElementDocument*>(const_cast<Element*>(this));
}

Context* Element::GetContext() const {
    ElementDocument* d = GetOwnerDocument();
    return d ? d->GetDocumentContext() : nullptr;
}

// An element is not its own ancestor: the walk starts at the parent of the other one. A null
// argument gives false.
bool Element::IsAncestorOf(const Element* other) const {
    for (const Element* e = other ? other->parent_ : nullptr; e; e = e->parent_)
        if (e == this)
            return true;
    return false;
}

// ---- Identity and attributes -------------------------------------------------------------------------

void Element::OnIdOrClassChange() {
    DirtyStyle();
}

void Element::SetId(const String& id) {
    if (id == id_)
        return;
    id_ = id;
    OnIdOrClassChange();
}

void Element::SetId(String&& id) {
    if (id == id_)
        return;
    id_ = std::move(id);
    OnIdOrClassChange();
}

// Asking for the state that already holds does nothing, so a class is not added twice here and
// callers may repeat the call freely.
void Element::SetClass(const String& name, bool activate) {
    auto it = std::find(classes_.begin(), classes_.end(), name);
    if (activate == (it != classes_.end()))
        return;
    if (activate)
        classes_.push_back(name);
    else
        classes_.erase(it);
    // The attribute is written anew from the list, so that FindAttribute and GetInnerRML agree
    // with it. Taking "a" out of "a b" leaves "b"; taking out the last class leaves an empty
    // attribute, not a missing one.
    attributes_["class"] = GetClassNames();
    DirtyStyleFor(false, name);
}

bool Element::IsClassSet(const String& name) const {
    return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

// The attribute keeps the text as given, while GetClassNames joins the split names with single
// spaces. Many names may change at once, so the style is marked without asking the sheet about
// each.
void Element::SetClassNames(const String& names) {
    classes_ = StringUtilities::SplitSpaces(names);
    attributes_["class"] = names;
    OnIdOrClassChange();
}

String Element::GetClassNames() const {
    String s;
    for (auto& c : classes_)
        s += (s.empty() ? "" : " ") + c;
    return s;
}

// The id lives in id_ and not in the map, and an empty id counts as no id at all. For other names
// an empty value still counts as present.
bool Element::HasAttribute(const String& name) const {
    return name == "id" ? !id_.empty() : attributes_.count(name) != 0;
}

// The pointer leads into the element's own storage: it is to be used before the attribute is
// changed or removed, not kept.
const String* Element::FindAttribute(const String& name) const {
    if (name == "id")
        return id_.empty() ? nullptr : &id_;
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

String Element::GetAttribute(const String& name, const String& default_value) const {
    const String* value = FindAttribute(name);
    return value ? *value : default_value;
}

void Element::SetAttribute(const String& name, const String& value) {
    ElementAttributes a;
    a[name] = value;
    SetAttributes(a);
}

// All values are stored before the change is reported once, so that OnAttributeChange can look at
// the complete new set whatever the order of the names.
void Element::SetAttributes(const ElementAttributes& attrs) {
    for (auto& [k, v] : attrs) {
        if (k == "id")
            id_ = v;
        else
            attributes_[k] = v;
    }
    OnAttributeChange(attrs);
}

void Element::RemoveAttribute(const String& name) {
    if (name == "id") {
        if (id_.empty())
            return;
        id_.clear();
    } else if (!attributes_.erase(name)) {
        return;
    }
    // A removal is reported with an empty value. OnAttributeChange tells it from an attribute set
    // to "" by looking the name up in the map, so the erase has to come first.
    ElementAttributes a;
    a[name] = "";
    OnAttributeChange(a);
}

void Element::OnAttributeChange(const ElementAttributes& changed) {
    for (auto& [k, v] : changed) {
        bool present = attributes_.count(k) != 0;
        if (k == "id") {
            DirtyStyle(); // the id itself is in place already
        } else if (k == "class") {
            // On removal the reported value means nothing, so the class list is emptied outright.
            classes_ = present ? StringUtilities::SplitSpaces(v) : StringList{};
            DirtyStyle();
        } else if (k == "style") {
            if (!present)
                continue;
            for (auto& decl : StringUtilities::SplitArguments(std::string_view(v)))
                (void)decl;
            std::string_view s(v);
            size_t d = 0;
            // Cuts the text at each semicolon and every piece at its first colon. "color: red; ;
            // width: 5px" gives "color" with " red", an empty piece that is passed over, and
            // "width" with " 5px". A piece that fails is logged and the rest still apply.
            while (d < s.size()) {
                size_t semi = s.find(';', d);
                std::string_view one = StringUtilities::Trim(
                    s.substr(d, semi == std::string_view::npos ? std::string_view::npos : semi - d));
                d = semi == std::string_view::npos ? s.size() : semi + 1;
                size_t colon = one.find(':');
                if (one.empty())
                    continue;
                if (colon == std::string_view::npos ||
                    !SetProperty(String(one.substr(0, colon)), String(one.substr(colon + 1))))
                    Log::Message(Log::LT_WARNING, "Inline style '%.*s' on <%s> skipped", int(one.size()),
                                 one.data(), tag_.c_str());
            }
        } else if (k.size() > 2 && k.compare(0, 2, "on") == 0 && present) {
            // The event name is what follows "on": "onclick" listens for "click". The instancer
            // may be absent or return no listener; then the attribute is stored and does nothing
            // more.
            if (EventListenerInstancer* inst = GetEventListenerInstancer()) {
                if (EventListener* l = inst->InstanceEventListener(v, this))
                    AddEventListener(k.substr(2), l);
            }
        } else {
            // Attribute selectors and :disabled depend on attributes.
            DirtyStyle();
        }
    }
}

// ---- Properties ------------------------------------------------------------------------------------

bool Element::SetProperty(const String& name, const String& value) {
    // One declaration may yield several ids, so it is parsed into a dictionary of its own and then
    // copied id by id. Local properties with other ids stay, and a failed parse leaves the element
    // untouched.
    PropertyDictionary d;
    if (!StyleSheetSpecification::ParsePropertyDeclaration(d, name, value)) {
        Log::Message(Log::LT_WARNING, "Syntax error parsing inline property '%s: %s' on <%s>", name.c_str(),
                     value.c_str(), tag_.c_str());
        return false;
    }
    for (auto& [id, p] : d.GetProperties())
        local_properties_.SetProperty(id, p);
    // set_transform_ refers to the transform held by the local property; once that property is
    // replaced it would point SetTransform at the old one.
    if (d.Has(PropertyId::Transform))
        set_transform_.reset();
    DirtyLocalStyle();
    return true;
}

bool Element::SetProperty(PropertyId id, const Property& property) {
    if (id == PropertyId::Invalid || size_t(id) >= kNumPropertyIds)
        return false;
    // Setting an equal value marks nothing dirty, so a program may set the same property each
    // frame at little cost. The result true means accepted, not changed.
    if (const Property* old = local_properties_.GetProperty(id); old != nullptr && *old == property)
        return true;
    local_properties_.SetProperty(id, property);
    if (id == PropertyId::Transform) {
        transform_in_place_ = false; // another transform now: the next restyle compares it
        set_transform_.reset();
    }
    DirtyLocalStyle(id == PropertyId::Transform);
    return true;
}

// Meant to be called often, as for a moving picture. An equal transform changes nothing; one held
// by this element alone is rewritten where it is, without a new allocation; in the other cases a
// new one is made and set as a property.
void Element::SetTransform(std::initializer_list<TransformPrimitive> primitives) {
    // The first call after the property was replaced picks up the transform that the property
    // holds now, if it holds one.
    if (!set_transform_) {
        const Property* local = local_properties_.GetProperty(PropertyId::Transform);
        if (local && local->unit == Property::TRANSFORM)
            if (const TransformPtr* held = local->value.GetIf<TransformPtr>())
                set_transform_ = *held;
    }
    if (set_transform_) {
        Transform& transform = *set_transform_;
        if (transform.Equals(primitives))
            return;
        // Held by no one but this element (its own property, the reference above and, once taken in, its
        // computed values; an element sharing them has the same property and so holds it too): changed
        // in place.
        const bool computed = computed_.transform == set_transform_;
        // The expected holders are the local property and set_transform_, which makes 2, and
        // computed_ as the third once a restyle has taken it in. A higher count means someone else
        // would see the change, so a new transform is made instead.
        if (set_transform_.use_count() == (computed ? 3 : 2)) {
            transform.Assign(primitives);
            // The restyle compares transforms by pointer and would see no difference here, so the
            // flag tells it. When the computed values do not hold this transform yet, the pointers
            // differ and no flag is needed.
            transform_in_place_ = transform_in_place_ || computed;
            DirtyLocalStyle(true);
            return;
        }
    }
    // SetProperty drops set_transform_, and the next call here picks the new transform up from the
    // property.
    SetProperty(PropertyId::Transform,
                Property(Transform::MakeProperty(Transform::PrimitiveList(primitives)), Property::TRANSFORM));
}

void Element::RemoveProperty(const String& name) {
    PropertyId id = StyleSheetSpecification::GetPropertyId(name);
    if (id != PropertyId::Invalid)
        RemoveProperty(id);
}

void Element::RemoveProperty(PropertyId id) {
    if (!local_properties_.GetProperty(id))
        return;
    local_properties_.RemoveProperty(id);
    if (id == PropertyId::Transform) {
        transform_in_place_ = false;
        set_transform_.reset();
    }
    // A removed transform asks for a full restyle too: the sheet's value comes back into effect,
    // and TakeLocalTransform reads the local property alone.
    DirtyLocalStyle();
}

const Property* Element::GetProperty(PropertyId id) {
    // Brings the style up to date first, so that the matches read below belong to the current
    // classes and attributes.
    if (Context* c = GetContext())
        c->UpdateStyle();
    // An inherited property is looked for up the tree, any other on this element alone. With
    // nothing found the specification's default is returned, so the result is not null for a valid
    // id.
    for (Element* e = this; e; e = e->parent_) {
        if (const Property* p = e->EffectiveProperty(id))
            return p;
        if (!StyleSheetSpecification::IsInherited(id))
            break;
    }
    return &StyleSheetSpecification::GetDefaultValue(id);
}

// The element's own property wins over the sheet's. Text nodes take part with neither: their local
// properties are passed over and no sheet is matched for them, so GetProperty moves on to their
// parent for inherited values.
const Property* Element::EffectiveProperty(PropertyId id) const {
    if (!IsTextNode())
        if (const Property* p = local_properties_.GetProperty(id))
            return p;
    return matched_ ? matched_->GetProperty(id) : nullptr;
}

const Property* Element::GetProperty(const String& name) {
    PropertyId id = StyleSheetSpecification::GetPropertyId(name);
    return id == PropertyId::Invalid ? nullptr : GetProperty(id);
}

// The reference is to the live values and a later restyle changes them under the caller; copy them
// to compare before and after.
const ComputedValues& Element::GetComputedValues() {
    // Computed values come from style alone; layout waits for the next update.
    if (Context* c = GetContext())
        c->UpdateStyle();
    return computed_;
}

void Element::SetPseudoClass(const String& name, bool activate) {
    auto it = std::find(pseudo_classes_.begin(), pseudo_classes_.end(), name);
    if (activate == (it != pseudo_classes_.end()))
        return;
    if (activate)
        pseudo_classes_.push_back(name);
    else
        pseudo_classes_.erase(it);
    // Hovering and the like change often, so the sheet is asked first whether any selector depends
    // on this name.
    DirtyStyleFor(true, name);
}

bool Element::IsPseudoClassSet(const String& name) const {
    return std::find(pseudo_classes_.begin(), pseudo_classes_.end(), name) != pseudo_classes_.end();
}

// ---- Dirty flags -----------------------------------------------------------------------------------

void Element::DirtyStyle(bool subtree) {
    // The mark stays on an element without a document too, and the first style pass after it is
    // attached takes it in.
    style_dirty_ = true;
    if (subtree)
        for (auto& c : children_)
            if (!c->style_dirty_)
                c->DirtyStyle(true);
    if (ElementDocument* d = GetOwnerDocument())
        d->MarkStyleDirty();
}

void Element::DirtyLocalStyle(bool transform_only) {
    // Stays true as long as transforms are all that changed since the last restyle. A transform on
    // a clean element gives true; a width before or after it gives false. It reads
    // local_style_dirty_ as it was, so it must come before the next line.
    local_transform_only_ = transform_only && (local_transform_only_ || !local_style_dirty_);
    local_style_dirty_ = true;
    ElementDocument* d = GetOwnerDocument();
    if (!d)
        return;
    // A transform alone, on an element not waiting for a restyle: the document takes it in from its
    // list without a style pass over the tree.
    if (local_transform_only_ && !style_dirty_ && !IsTextNode()) {
        // However often the transform changes, the element stands in the document's list once;
        // SetOwnerDocument and the destructor look at the same flag to take it out.
        if (!transform_listed_) {
            transform_listed_ = true;
            d->NoteMovedElement(this);
        }
        return;
    }
    d->MarkStyleDirty();
}

void Element::DirtyLayout() {
    if (ElementDocument* d = GetOwnerDocument())
        d->MarkLayoutDirty();
}

void Element::DirtyGeometry() {
    if (ElementDocument* d = GetOwnerDocument())
        d->MarkGeometryDirty();
}

// ---- Style resolution ------------------------------------------------------------------------------

bool SameLayout(const ComputedValues& a, const ComputedValues& b) {
    // Copies b, gives the copy a's values wherever they do not move boxes, and compares the whole.
    // A changed colour gives true, a changed width false. A field added to ComputedValues counts
    // as layout until it is listed here, which costs a layout too many rather than one too few.
    ComputedValues painted = b;
    painted.visibility = a.visibility;
    painted.pointer_events = a.pointer_events;
    std::copy(std::begin(a.border_color), std::end(a.border_color), std::begin(painted.border_color));
    painted.background_color = a.background_color;
    painted.color = a.color;
    painted.image_color = a.image_color;
    painted.opacity = a.opacity;
    painted.transform = a.transform;
    painted.cursor = a.cursor;
    std::copy(std::begin(a.nav), std::end(a.nav), std::begin(painted.nav));
    return painted == a;
}

bool OnlyTransformMoved(const ComputedValues& a, const ComputedValues& b) {
    // A transform that appears or goes away is not a move: both sides must have one.
    if (!a.transform || !b.transform)
        return false;
    // With the transform made equal, whatever difference is left means that more than the
    // transform changed.
    ComputedValues moved = a;
    moved.transform = b.transform;
    return moved == b;
}

namespace {

// Elements restyled in one pass that share their sheet's matches, their own properties and their
// parent's values get the same values: the first one computed of such a kind lends them to the rest
// (a menu repeats a few kinds of element many times). Entries stand for the pass that made them.
struct StyleShare {
    // Compared by address: elements the sheet matched alike point to the same set.
    const PropertyDictionary* matched = nullptr;
    // The parent's style_kind_. Equal kinds stand for equal values, so the parents need not be
    // compared field by field.
    uint64_t parent_kind = 0;
    // Zero in an unused entry; style_pass is raised before the first element is styled, so such an
    // entry matches no pass.
    uint64_t pass = 0;
    // Borrowed, and followed just within the pass that stored it: the element may be gone by the
    // next one.
    const Element* donor = nullptr;
};
// One entry per slot and a later kind overwrites an earlier one in the same slot, which costs a
// computation and no wrong result. Being per thread, the table needs no lock.
thread_local std::array<StyleShare, 64> style_shares;
thread_local uint64_t style_pass = 0;
// Kinds are numbered for the whole program: an element keeps its kind from pass to pass, on any thread.
std::atomic<uint64_t> last_style_kind{0};

bool SameProperties(const PropertyDictionary& a, const PropertyDictionary& b) {
    // With the ids the same in both, the index into the other list stays in range and the search
    // below finds each id, so its result is used without a null check.
    if (!a.SameIds(b))
        return false;
    // Elements built by the same code set their properties in the same order: each is found at the
    // same place in the other's list without a search.
    const PropertyDictionary::Entries& theirs = b.GetProperties();
    size_t i = 0;
    for (const auto& [id, p] : a.GetProperties()) {
        const Property* q = theirs[i].first == id ? &theirs[i].second : b.GetProperty(id);
        if (!(*q == p))
            return false;
        ++i;
    }
    return true;
}

} // namespace

void Element::NewStyleKind() {
    // Relaxed order is enough: all that matters is that no two calls get the same number, and
    // nothing else is published through the counter.
    style_kind_ = last_style_kind.fetch_add(1, std::memory_order_relaxed) + 1; // 0 names no kind
}

// Restyles what is dirty, parents before children, and returns whether a new layout is needed. A
// null parent marks the root of a pass. With force an element is computed again even if clean,
// because values it inherits have changed.
bool Element::UpdateStyle(const ComputedValues* parent, float dp_ratio, Vector2f viewport, bool force) {
    if (parent == nullptr)
        ++style_pass; // a document's pass begins: what was lent before stands for nothing now
    bool relayout = false;
    // The short way for a lone transform change. Any other reason to restyle takes the full way
    // below, which covers the transform as well.
    if (!style_dirty_ && !force && local_style_dirty_ && local_transform_only_ && !IsTextNode()) {
        TakeLocalTransform();
    } else if (style_dirty_ || force || local_style_dirty_) {
        local_transform_only_ = false;
        if (!styled_) {
            // Never styled: nothing to compare with, it is laid out and drawn anew anyway.
            Restyle(parent, dp_ratio, viewport);
            transform_in_place_ = false;
            force = relayout = true;
        } else {
            // Copied before the restyle overwrites them. The comparison decides three things:
            // whether children are computed again, whether layout is needed, and, if not, what
            // kind of repaint to note. A new text colour, for one, forces the children, needs no
            // layout and is noted as more than a move.
            const ComputedValues before = computed_;
            Restyle(parent, dp_ratio, viewport);
            // A transform changed in place is the same one before and after.
            const bool moved_in_place = std::exchange(transform_in_place_, false) && computed_.transform &&
                                        computed_.transform == before.transform;
            // Children inherit: they are computed again when something of this element's changed.
            force = !(before == computed_);
            relayout = !SameLayout(before, computed_);
            // A repaint is noted just when no layout follows from this element. A transform
            // changed in place leaves the values equal by pointer, so force is false and the flag
            // alone brings the call about.
            if ((force || moved_in_place) && !relayout)
                if (ElementDocument* doc = GetOwnerDocument())
                    doc->NoteRepaint(force ? OnlyTransformMoved(before, computed_) : true);
        }
    }
    // The |= makes the call for every child; a short-circuiting || would leave the remaining
    // children unstyled after the first one that needs layout.
    for (auto& c : children_)
        relayout |= c->UpdateStyle(&computed_, dp_ratio, viewport, force);
    return relayout;
}

// Matches the sheet if needed, then takes the values from a donor of the same kind or computes
// them. The caller has already updated the parent, whose values and kind are read here.
void Element::Restyle(const ComputedValues* parent, float dp_ratio, Vector2f viewport) {
    // Selectors see no local property: a change of those alone keeps the sheet's matches.
    if (style_dirty_) {
        matched_.reset();
        match_path_ = 0;
        ElementDocument* doc = GetOwnerDocument();
        if (!IsTextNode() && doc && doc->GetStyleSheetContainer())
            matched_ = doc->GetStyleSheetContainer()->GetCompiledStyleSheet()->GetMatchedPropertySet(
                *this, &match_path_);
    }
    // Sharing needs the values passed in to be those of the real parent, because its kind stands
    // for them. A root or unstyled parent gives 0, and then nothing is shared.
    const uint64_t parent_kind = parent_ && parent == &parent_->computed_ ? parent_->style_kind_ : 0;
    StyleShare* share = nullptr;
    if (!IsTextNode() && parent_kind != 0) {
        // The hash just picks a slot. With no match, parent kind 5 and two local properties it is
        // 0 + 35 + 2 = 37, so slot 37 of 64. The shift drops low address bits that alignment
        // leaves much the same.
        const size_t h = (reinterpret_cast<uintptr_t>(matched_.get()) >> 4) * 31 + parent_kind * 7 +
                         local_properties_.GetNumProperties();
        share = &style_shares[h % style_shares.size()];
    }
    // The pass is tested first, so that the donor is not followed when it comes from an earlier
    // pass. The property comparison costs most and comes last. Pixel ratio and viewport need no
    // test, as they are handed down unchanged within a pass.
    if (share && share->pass == style_pass && share->matched == matched_.get() &&
        share->parent_kind == parent_kind &&
        SameProperties(share->donor->local_properties_, local_properties_)) {
        computed_ = share->donor->computed_;
        // Taking over the donor's kind lets the children of both share in turn: they see the same
        // parent kind, and so whole repeated rows are computed once.
        style_kind_ = share->donor->style_kind_;
    } else {
        ComputeValues(matched_.get(), IsTextNode() ? nullptr : &local_properties_, parent, dp_ratio,
                      viewport);
        // These values were computed afresh, so they get a number of their own and are offered to
        // the elements that follow.
        NewStyleKind();
        if (share)
            *share = {matched_.get(), parent_kind, style_pass, this};
    }
    styled_ = true;
    // The font depends on the computed values; GetFontFaceHandle looks it up again when next
    // asked.
    font_face_dirty_ = true;
    style_dirty_ = false;
    local_style_dirty_ = false;
}

void Element::TakeLocalTransform() {
    // No other value of the element's depends on its transform and its children do not inherit it (a
    // moving picture is restyled without computing the rest again).
    local_style_dirty_ = false;
    local_transform_only_ = false;
    ElementDocument* doc = GetOwnerDocument();
    // The flag is cleared as it is read. It must be looked at before the comparison by pointer
    // below, which would find no change.
    if (std::exchange(transform_in_place_, false)) {
        // Changed where it is: the computed values hold it already.
        NewStyleKind();
        if (doc)
            doc->NoteRepaint(true);
        return;
    }
    const Property* p = local_properties_.GetProperty(PropertyId::Transform);
    // A local property that is not a transform list, such as a keyword, means no transform.
    TransformPtr transform = p && p->unit == Property::TRANSFORM ? p->Get<TransformPtr>() : nullptr;
    if (transform != computed_.transform) {
        // Has to be worked out before the next line replaces the old transform and empties the new
        // pointer. Gaining or losing a transform gives false, the same rule as in
        // OnlyTransformMoved.
        const bool moved = transform && computed_.transform;
        computed_.transform = std::move(transform);
        NewStyleKind(); // its values are its own now
        if (doc)
            doc->NoteRepaint(moved);
    }
}

// Keeps one copy of each distinct text and returns a reference that stays valid to the end of the
// program. Nothing is taken out again, so memory grows with the number of different texts and not
// with the number of styles.
const String& StyleString::Intern(std::string_view text) {
    // Node-based: a kept text never moves. Styles are computed under the document lock, but a program
    // may compute a detached element's style on its own thread.
    static std::mutex mutex;
    static auto* texts = new std::unordered_set<String>(); // lives to exit: styles may outlive statics
    if (text.empty())
        return kEmptyText;
    // Taken after the test for empty text, so the commonest case needs no lock.
    std::lock_guard lock(mutex);
    return *texts->emplace(text).first;
}

namespace {

// A string property's text as a style string, without copying it out of the property first.
StyleString StyleText(const Property& p) {
    if (const String* text = p.value.GetIf<String>())
        return StyleString(*text);
    return StyleString(p.Get<String>());
}

// The properties in effect for an element without copying them: the sheet's, each overridden by the
// element's own property of the same id.
struct Overlay {
    // Either pointer may be null: sheet when nothing matched, local for a text node. Both are
    // borrowed for the length of the computation.
    const PropertyDictionary* sheet;
    const PropertyDictionary* local;
    const Property* GetProperty(PropertyId id) const {
        if (local)
            if (const Property* p = local->GetProperty(id))
                return p;
        return sheet ? sheet->GetProperty(id) : nullptr;
    }
    // Visits the properties in effect, each once (in no particular order).
    template <typename F> void ForEach(F&& f) const {
        // The sheet's value is left out where a local one exists. As the order is not fixed, a
        // second visit could otherwise let the sheet win.
        if (sheet)
            for (const auto& [id, p] : sheet->GetProperties())
                if (!local || !local->Has(id))
                    f(id, p);
        if (local)
            for (const auto& [id, p] : local->GetProperties())
                f(id, p);
    }
};

LengthValue ToLength(const Property& p, float font_size, float root_font_size, float dp_ratio,
                     Vector2f viewport) {
    // Percentages stay as they are for layout to resolve; the rest become pixels. 2em at font size
    // 16 gives 32, 10dp at ratio 1.5 gives 15, 5vw of a 1920 wide viewport gives 96. A bare number
    // counts as pixels, keyword 0 as auto and other keywords as none.
    switch (p.unit) {
    case Property::KEYWORD:
        return {0, p.Get<int>() == 0 ? LengthValue::Auto : LengthValue::None};
    case Property::PERCENT:
        return {p.Get<float>(), LengthValue::Percent};
    case Property::DP:
        return {p.Get<float>() * dp_ratio, LengthValue::Px};
    case Property::EM:
        return {p.Get<float>() * font_size, LengthValue::Px};
    case Property::REM:
        return {p.Get<float>() * root_font_size, LengthValue::Px};
    case Property::VW:
        return {p.Get<float>() * viewport.x * 0.01f, LengthValue::Px};
    case Property::VH:
        return {p.Get<float>() * viewport.y * 0.01f, LengthValue::Px};
    case Property::UNKNOWN:
    case Property::NUMBER:
    case Property::PX:
        return {p.Get<float>(), LengthValue::Px};
    default:
        return {0, LengthValue::Px};
    }
}

} // namespace

// Fills computed_ in a fixed order: defaults, inherited values, font size, the other properties,
// then the adjustments that depend on several of them. The properties come in no particular order,
// so a value that depends on another cannot be settled inside the visit.
void Element::ComputeValues(const PropertyDictionary* sheet, const PropertyDictionary* local,
                            const ComputedValues* parent, float dp, Vector2f viewport) {
    static const ComputedValues defaults;
    const Overlay props{sheet, local};
    ComputedValues& v = computed_;
    // Starting over from the defaults is what makes a removed property lose its effect.
    v = defaults;
    // This list has to agree with StyleSheetSpecification::IsInherited, by which GetProperty walks
    // up the tree; otherwise the two would give different answers for one element.
    if (parent) {
        // Inherited properties.
        v.visibility = parent->visibility;
        v.font_style = parent->font_style;
        v.text_align = parent->text_align;
        v.text_transform = parent->text_transform;
        v.white_space = parent->white_space;
        v.focus = parent->focus;
        v.pointer_events = parent->pointer_events;
        v.color = parent->color;
        v.font_family = parent->font_family;
        v.font_weight = parent->font_weight;
        v.font_size = parent->font_size;
        v.letter_spacing = parent->letter_spacing;
        v.line_height = parent->line_height;
        v.line_height_normal = parent->line_height_normal;
        v.cursor = parent->cursor;
    }
    // A text node has no properties of its own: inherited values and defaults are all it gets.
    if (IsTextNode())
        return;
    // Rem lengths are measured against this constant and not against the document's font size:
    // 1.5rem is 24 pixels.
    float root_fs = 16;
    using P = PropertyId;
    // Font size first: em lengths depend on it.
    if (const Property* p = props.GetProperty(P::FontSize)) {
        // A font size is relative to the parent's: with 20 there, 1.5em gives 30 and 80% gives 16.
        // Percent needs its own branch, because ToLength would hand back a plain 80 still to be
        // resolved.
        float parent_fs = parent ? parent->font_size : 16;
        if (p->unit == Property::PERCENT)
            v.font_size = parent_fs * p->Get<float>() * 0.01f;
        else if (p->unit == Property::EM)
            v.font_size = parent_fs * p->Get<float>();
        else
            v.font_size = ToLength(*p, parent_fs, root_fs, dp, viewport).value;
    }
    // Taken once the element's own font size is settled; em in all other properties refers to this
    // value.
    const float fs = v.font_size;
    auto len = [&](const Property& p) { return ToLength(p, fs, root_fs, dp, viewport); };
    auto kw = [](const Property& p) { return p.Get<int>(); };
    props.ForEach([&](PropertyId id, const Property& p) {
        switch (id) {
        case P::MarginTop:
        case P::MarginRight:
        case P::MarginBottom:
        case P::MarginLeft:
            // The four ids must follow one another in the order top, right, bottom, left, which
            // makes the difference the index of the side: MarginLeft gives 3. Padding, border,
            // inset and nav use the same arithmetic.
            v.margin[int(id) - int(P::MarginTop)] = len(p);
            break;
        case P::PaddingTop:
        case P::PaddingRight:
        case P::PaddingBottom:
        case P::PaddingLeft:
            v.padding[int(id) - int(P::PaddingTop)] = len(p);
            break;
        case P::BorderTopWidth:
        case P::BorderRightWidth:
        case P::BorderBottomWidth:
        case P::BorderLeftWidth:
            v.border_width[int(id) - int(P::BorderTopWidth)] = std::max(0.f, len(p).value);
            break;
        case P::BorderTopColor:
        case P::BorderRightColor:
        case P::BorderBottomColor:
        case P::BorderLeftColor:
            v.border_color[int(id) - int(P::BorderTopColor)] = p.Get<Colourb>();
            break;
        case P::BorderTopLeftRadius:
        case P::BorderTopRightRadius:
        case P::BorderBottomRightRadius:
        case P::BorderBottomLeftRadius:
            // The corners are numbered clockwise from the top left, as their ids stand.
            v.radius[int(id) - int(P::BorderTopLeftRadius)] = len(p);
            break;
        case P::Display:
            // The keyword number becomes the enumerator directly, so the two must be numbered
            // alike. The clamp keeps an odd number within the enumeration; a new enumerator needs
            // a higher upper bound here, or it would turn into the last old one.
            v.display = Style::Display(std::clamp(kw(p), 0, 13));
            break;
        case P::Position:
            v.position = Style::Position(std::clamp(kw(p), 0, 3));
            break;
        case P::Top:
        case P::Right:
        case P::Bottom:
        case P::Left:
            v.inset[int(id) - int(P::Top)] = len(p);
            break;
        case P::BoxSizing:
            // A two-valued enumeration: the lowest bit is enough to keep the number in range.
            v.box_sizing = Style::BoxSizing(kw(p) & 1);
            break;
        case P::ZIndex:
            v.z_index_auto = p.unit == Property::KEYWORD;
            // A keyword means auto and leaves 0 in z_index. A number is cut to an integer, 2.7 to
            // 2.
            v.z_index = v.z_index_auto ? 0 : int(p.Get<float>());
            break;
        case P::Width:
            v.width = len(p);
            break;
        case P::MinWidth:
            v.min_width = len(p);
            break;
        case P::MaxWidth:
            v.max_width = len(p);
            break;
        case P::Height:
            v.height = len(p);
            break;
        case P::MinHeight:
            v.min_height = len(p);
            break;
        case P::MaxHeight:
            v.max_height = len(p);
            break;
        case P::LineHeight:
            // A factor and a percentage are both taken of the element's font size: 1.5 and 150% at
            // 20 pixels give 30. A keyword sets just the flag and leaves the inherited number in
            // place, so the flag has to be read first. Children inherit the pixels, not the
            // factor.
            v.line_height_normal = p.unit == Property::KEYWORD;
            if (p.unit == Property::NUMBER)
                v.line_height = p.Get<float>() * fs;
            else if (p.unit == Property::PERCENT)
                v.line_height = p.Get<float>() * fs * 0.01f;
            else if (!v.line_height_normal)
                v.line_height = len(p).value;
            break;
        case P::OverflowX:
            v.overflow_x = Style::Overflow(std::clamp(kw(p), 0, 3));
            break;
        case P::OverflowY:
            v.overflow_y = Style::Overflow(std::clamp(kw(p), 0, 3));
            break;
        case P::Visibility:
            v.visibility = Style::Visibility(kw(p) & 1);
            break;
        case P::BackgroundColor:
            v.background_color = p.Get<Colourb>();
            break;
        case P::Color:
            v.color = p.Get<Colourb>();
            break;
        case P::ImageColor:
            v.image_color = p.Get<Colourb>();
            break;
        case P::Opacity:
            v.opacity = std::clamp(p.Get<float>(), 0.f, 1.f);
            break;
        case P::FontFamily:
            v.font_family = StyleText(p);
            break;
        case P::FontStyle:
            v.font_style = Style::FontStyle(kw(p) & 1);
            break;
        case P::FontWeight:
            v.font_weight = kw(p) & 0xFFFF;
            break;
        case P::LetterSpacing:
            v.letter_spacing = p.unit == Property::KEYWORD ? 0 : len(p).value;
            break;
        case P::TextAlign:
            v.text_align = Style::TextAlign(std::clamp(kw(p), 0, 3));
            break;
        case P::TextTransform:
            v.text_transform = Style::TextTransform(std::clamp(kw(p), 0, 3));
            break;
        case P::WhiteSpace:
            v.white_space = Style::WhiteSpace(std::clamp(kw(p), 0, 4));
            break;
        case P::Cursor:
            v.cursor = StyleText(p);
            break;
        case P::Drag:
            v.drag = Style::Drag(std::clamp(kw(p), 0, 4));
            break;
        case P::TabIndex:
            v.tab_index = Style::TabIndex(kw(p) & 1);
            break;
        case P::Focus:
            v.focus = Style::Focus(kw(p) & 1);
            break;
        case P::PointerEvents:
            v.pointer_events = Style::PointerEvents(kw(p) & 1);
            break;
        case P::Transform:
            v.transform = p.unit == Property::TRANSFORM ? p.Get<TransformPtr>() : nullptr;
            break;
        case P::NavUp:
        case P::NavRight:
        case P::NavDown:
        case P::NavLeft: {
            NavValue& n = v.nav[int(id) - int(P::NavUp)];
            // A string names a target by selector and is held by a shared pointer, so copies of
            // the computed values do not copy the text. Otherwise keyword 1 means auto and any
            // other none.
            if (p.unit == Property::STRING)
                n = {NavValue::Selector, std::make_shared<const String>(p.Get<String>())};
            else
                n = {kw(p) == 1 ? NavValue::Auto : NavValue::None, {}};
            break;
        }
        case P::FlexDirection:
            v.flex_direction = Style::FlexDirection(std::clamp(kw(p), 0, 3));
            break;
        case P::FlexWrap:
            v.flex_wrap = Style::FlexWrap(std::clamp(kw(p), 0, 2));
            break;
        case P::FlexGrow:
            v.flex_grow = std::max(0.f, p.Get<float>());
            break;
        case P::FlexShrink:
            v.flex_shrink = std::max(0.f, p.Get<float>());
            break;
        case P::FlexBasis:
            v.flex_basis = len(p);
            break;
        case P::AlignItems:
            v.align_items = Style::AlignItems(std::clamp(kw(p), 0, 4));
            break;
        case P::AlignContent:
            v.align_content = Style::AlignContent(std::clamp(kw(p), 0, 6));
            break;
        case P::AlignSelf:
            v.align_self = Style::AlignSelf(std::clamp(kw(p), 0, 5));
            break;
        case P::JustifyContent:
            v.justify_content = Style::JustifyContent(std::clamp(kw(p), 0, 5));
            break;
        case P::RowGap:
            v.row_gap = len(p);
            break;
        case P::ColumnGap:
            v.column_gap = len(p);
            break;
        default:
            break;
        }
    });
    // Overflow visible in one axis becomes auto when the other is not visible.
    if (v.overflow_x != v.overflow_y) {
        if (v.overflow_x == Style::Overflow::Visible)
            v.overflow_x = Style::Overflow::Auto;
        if (v.overflow_y == Style::Overflow::Visible)
            v.overflow_y = Style::Overflow::Auto;
    }
    // Absolutely positioned boxes are blockified.
    if (v.position == Style::Position::Absolute || v.position == Style::Position::Fixed) {
        if (v.display == Style::Display::Inline || v.display == Style::Display::InlineBlock)
            v.display = Style::Display::Block;
        if (v.display == Style::Display::InlineFlex)
            v.display = Style::Display::Flex;
    }
    // Border colours default to the text colour.
    for (int s = 0; s < 4; ++s)
        if (!props.GetProperty(PropertyId(int(P::BorderTopColor) + s)))
            v.border_color[s] = v.color;
}

FontFaceHandle* Element::GetFontFaceHandle() {
    // The font is looked up on first use after a restyle and kept, whatever the lookup returned. A
    // text node goes by its parent's values.
    if (font_face_dirty_) {
        const ComputedValues& v = IsTextNode() && parent_ ? parent_->computed_ : computed_;
        font_face_ = FontEngine::GetFaceHandle(v.font_family, v.font_style, v.font_weight, v.font_size);
        font_face_dirty_ = false;
    }
    return font_face_;
}

// ---- Inner markup ------------------------------------------------------------------------------------

void Element::SetInnerRML(const String& rml) {
    // Plain text, what a label holds: one text node, without reading it as markup.
    if (rml.find_first_of("<&") == String::npos) {
        // The usual update of a label keeps its text node and changes the text in place: no hooks,
        // no restyle, and nothing at all if the text is the same. An empty text is left to the
        // general way, which removes the node.
        if (!rml.empty() && GetNumChildren() == 1 && GetChild(0)->IsTextNode()) {
            static_cast<ElementText*>(GetChild(0))->SetText(rml);
            return;
        }
        RemoveAllChildren();
        // Empty text leaves the element without children rather than with an empty text node.
        if (!rml.empty())
            AppendChild(std::make_unique<ElementText>(rml));
        return;
    }
    RemoveAllChildren();
    Markup::ParseInto(this, rml);
}

void Element::GetInnerRML(String& out) const {
    for (int i = 0; i < GetNumChildren(); ++i) {
        Element* c = GetChild(i);
        if (c->IsTextNode()) {
            // Text nodes write their own escaped text through their version of this method.
            c->GetInnerRML(out);
            continue;
        }
        out += "<" + c->tag_;
        // The id is kept apart from the other attributes; it is written in its place among them.
        bool id_written = c->id_.empty();
        auto write = [&out](const String& k, const String& v) {
            out += " " + k + "=\"" + Markup::Escape(v) + "\"";
        };
        for (auto& [k, v] : c->attributes_) {
            // Relies on attributes_ being sorted by name: the id goes in before the first name
            // greater than "id", so class, id, style come out in that order. An empty id counts as
            // written from the start.
            if (!id_written && k > "id") {
                write("id", c->id_);
                id_written = true;
            }
            write(k, v);
        }
        // No attribute name came after "id", so it is still to be written.
        if (!id_written)
            write("id", c->id_);
        // The short form is for these tags without DOM children; with children even they are
        // written with an end tag, so that no content is lost.
        if (c->GetNumChildren() == 0 && (c->tag_ == "br" || c->tag_ == "img" || c->tag_ == "input")) {
            out += "/>";
            continue;
        }
        out += ">";
        c->GetInnerRML(out);
        out += "</" + c->tag_ + ">";
    }
}

String Element::GetInnerRML() const {
    String s;
    GetInnerRML(s);
    return s;
}

void ElementText::SetText(const String& text) {
    if (text == text_)
        return;
    text_ = text;
    DirtyLayout();
    // Tells each ancestor up to the root, passing the child through which the change came, so that
    // it knows which branch holds the changed text.
    for (Element *child = this, *up = GetParentNode(); up; child = up, up = up->GetParentNode())
        up->OnDescendantTextChange(child);
}

void ElementText::GetInnerRML(String& out) const {
    out += Markup::Escape(text_);
}

// ---- Geometry ----------------------------------------------------------------------------------------

bool Element::GetIntrinsicDimensions(Vector2f&, float&) {
    // False means no size of its own, and both arguments are left untouched.
    return false;
}

// Brings the layout up to date before answering, so a query after a change may cost a whole
// layout. The reference is to the live box, which the next layout changes.
const Box& Element::GetBox() {
    if (Context* c = GetContext())
        c->UpdateLayout();
    return box_;
}

Vector2f Element::GetAbsoluteOffset(BoxArea area) {
    if (Context* c = GetContext())
        c->UpdateLayout();
    return layout_.absolute + box_.GetPosition(area);
}

Element* Element::GetOffsetParent() {
    // Stops at the first ancestor that is positioned, is a document or has no parent. An element
    // without a parent gets nullptr, and its offsets are then absolute.
    for (Element* p = parent_; p; p = p->parent_)
        if (p->computed_.position != Style::Position::Static || !p->parent_ ||
            dynamic_cast<ElementDocument*>(p))
            return p;
    return nullptr;
}

float Element::GetOffsetLeft() {
    Element* p = GetOffsetParent();
    // Measured from the inner edge of the parent's border: an element at 130 whose offset parent
    // has its padding edge at 100 gives 30.
    return GetAbsoluteOffset().x - (p ? p->GetAbsoluteOffset(BoxArea::Padding).x : 0);
}

float Element::GetOffsetTop() {
    Element* p = GetOffsetParent();
    return GetAbsoluteOffset().y - (p ? p->GetAbsoluteOffset(BoxArea::Padding).y : 0);
}

float Element::GetOffsetWidth() {
    return GetBox().GetSize(BoxArea::Border).x;
}
float Element::GetOffsetHeight() {
    return GetBox().GetSize(BoxArea::Border).y;
}
float Element::GetClientLeft() {
    return GetBox().GetEdge(BoxArea::Border, BoxEdge::Left);
}
float Element::GetClientTop() {
    return GetBox().GetEdge(BoxArea::Border, BoxEdge::Top);
}
float Element::GetClientWidth() {
    // The scrollbar stands inside the padding box: 200 wide with a 12 wide bar leaves 188.
    return GetBox().GetSize(BoxArea::Padding).x - layout_.scrollbar_width;
}
float Element::GetClientHeight() {
    return GetBox().GetSize(BoxArea::Padding).y - layout_.scrollbar_height;
}
float Element::GetScrollLeft() {
    return layout_.scroll_offset.x;
}
float Element::GetScrollTop() {
    return layout_.scroll_offset.y;
}
float Element::GetScrollWidth() {
    // Called for its effect: it brings the layout up to date before scroll_size is read. The
    // result is at least the client width, so content that fits gives no room to scroll.
    GetBox();
    return std::max(layout_.scroll_size.x, GetClientWidth());
}
float Element::GetScrollHeight() {
    GetBox();
    return std::max(layout_.scroll_size.y, GetClientHeight());
}

void Element::SetScrollLeft(float v) {
    float max = std::max(0.f, GetScrollWidth() - GetClientWidth());
    // Rounded to whole pixels, then held within the range. With 500 of content in a view of 200
    // the limit is 300, so 350.4 becomes 350 and then 300.
    v = std::clamp(std::round(v), 0.f, max);
    // Recorded even when the offset does not change, so that it does not keep an older request.
    layout_.scroll_requested.x = v;
    if (v == layout_.scroll_offset.x)
        return;
    layout_.scroll_offset.x = v;
    if (ElementDocument* d = GetOwnerDocument())
        d->MarkPositionDirty();
    // Sent after the offset is stored, so that a listener reads the new position. Setting the same
    // position again sends nothing, which lets a listener set it without starting a loop.
    DispatchEvent(EventId::Scroll);
}

void Element::SetScrollTop(float v) {
    float max = std::max(0.f, GetScrollHeight() - GetClientHeight());
    v = std::clamp(std::round(v), 0.f, max);
    layout_.scroll_requested.y = v;
    if (v == layout_.scroll_offset.y)
        return;
    layout_.scroll_offset.y = v;
    if (ElementDocument* d = GetOwnerDocument())
        d->MarkPositionDirty();
    DispatchEvent(EventId::Scroll);
}

void Element::ScrollIntoView(bool align_with_top) {
    ScrollIntoViewOptions o;
    o.vertical =
        align_with_top ? ScrollIntoViewOptions::Alignment::Start : ScrollIntoViewOptions::Alignment::End;
    o.horizontal = ScrollIntoViewOptions::Alignment::Nearest;
    ScrollIntoView(o);
}

// Works outwards through the scroll containers, bringing the element into view in each. The
// element is measured once at the start, and moved accounts for what the inner containers have
// scrolled since.
void Element::ScrollIntoView(ScrollIntoViewOptions options) {
    using A = ScrollIntoViewOptions::Alignment;
    Context* context = GetContext();
    const bool smooth = options.behavior == ScrollIntoViewOptions::Behavior::Smooth && context != nullptr;
    const Vector2f me = GetAbsoluteOffset(BoxArea::Border);
    const Vector2f size = GetBox().GetSize(BoxArea::Border);
    // How far the containers handled so far move the element (their new offsets are not laid out yet).
    Vector2f moved{0, 0};
    for (Element* s = parent_; s; s = s->parent_) {
        const ComputedValues& cv = s->GetComputedValues();
        if (!cv.IsScrollContainer())
            continue;
        // Adding the distance to the view has the same effect as taking it from the element. An
        // element at 500 whose inner container scrolled by 100 stands at 400; against an outer
        // view at 0 the difference is 500 - 100.
        Vector2f view = s->GetAbsoluteOffset(BoxArea::Padding) + moved;
        Vector2f client{s->GetClientWidth(), s->GetClientHeight()};
        auto delta = [](A a, float pos, float len, float vpos, float vlen) {
            // start is the scroll that lines up the leading edges, end the one that lines up the
            // trailing edges. An element at 350, 50 long, in a view from 0 to 200 gives 350 and
            // 200.
            float start = pos - vpos, end = pos + len - (vpos + vlen);
            switch (a) {
            case A::Start:
                return start;
            case A::End:
                return end;
            case A::Center:
                return (start + end) / 2;
            case A::Nearest:
                // Nearest scrolls as little as needed. Past the far side it takes end, but start
                // for an element longer than the view, so that its beginning shows: 300 long at
                // 350 in a view of 200 gives 350. An element that fits inside the view, or covers
                // it, does not scroll.
                if (start < 0 && end < 0)
                    return start;
                if (start > 0 && end > 0)
                    return std::min(start, end) == start && len > vlen ? start : end;
                return 0.f;
            }
            return 0.f;
        };
        const float dy = delta(options.vertical, me.y, size.y, view.y, client.y);
        const float dx = delta(options.horizontal, me.x, size.x, view.x, client.x);
        const Vector2f from{s->GetScrollLeft(), s->GetScrollTop()};
        // Clamped here as well as in the setters, so that moved grows by the distance the
        // container can really go.
        const Vector2f to{std::clamp(std::round(from.x + dx), 0.f,
                                     std::max(0.f, s->GetScrollWidth() - s->GetClientWidth())),
                          std::clamp(std::round(from.y + dy), 0.f,
                                     std::max(0.f, s->GetScrollHeight() - s->GetClientHeight()))};
        if (smooth) {
            context->ScrollSmoothly(s, to);
        } else {
            // A smooth scroll still running would carry on towards its old target and undo the
            // jump.
            if (context != nullptr)
                context->StopSmoothScroll(s);
            s->SetScrollLeft(to.x);
            s->SetScrollTop(to.y);
        }
        // A smooth scroll counts at its full distance, although it has hardly begun: the outer
        // containers aim for where the element will end up.
        moved = moved + (to - from);
    }
}

bool Element::IsVisible(bool include_ancestors) {
    // Display is not inherited, so an element inside one that is not displayed shows nothing of it
    // in its own values; finding that out takes the walk up. Opacity and being scrolled out of
    // view play no part.
    for (Element* e = this; e; e = include_ancestors ? e->parent_ : nullptr) {
        const ComputedValues& v = e->GetComputedValues();
        if (v.display == Style::Display::None || v.visibility == Style::Visibility::Hidden)
            return false;
        if (!include_ancestors)
            break;
    }
    return true;
}

// ---- Focus -------------------------------------------------------------------------------------------

bool Element::Focus(bool focus_visible) {
    // Focus needs a context, a style that allows it, an enabled element and visible ancestors.
    // Past these tests the context has the last word, and its answer is returned.
    Context* c = GetContext();
    if (!c)
        return false;
    const ComputedValues& v = GetComputedValues();
    if (v.focus == Style::Focus::None || IsDisabled())
        return false;
    if (!IsVisible(true))
        return false;
    return c->OnFocusChange(this, focus_visible);
}

void Element::Blur() {
    Context* c = GetContext();
    if (c && c->GetFocusElement() == this) {
        ElementDocument* d = GetOwnerDocument();
        // The focus goes to the document rather than to nothing. An element that does not hold it
        // leaves it where it is.
        c->OnFocusChange(d, false);
    }
}

void Element::Click() {
    if (IsDisabled())
        return;
    DispatchEvent(EventId::Click, {{"button", 0}, {"mouse_x", 0}, {"mouse_y", 0}});
}

// ---- Events ------------------------------------------------------------------------------------------

void Element::AddEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    if (!listener || id == EventId::Invalid)
        return;
    if (listeners_.capacity() == 0)
        listeners_.reserve(8); // a control listens to several events: one block for them
    listeners_.push_back({id, listener, in_capture_phase});
    listener->OnAttach(this);
}

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    AddEventListener(GetEventId(event), listener, in_capture_phase);
}

void Element::RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    // Takes out one registration, and just if event, listener and phase all agree: one added for
    // capture has to be removed for capture.
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const ListenerEntry& e) {
        return e.id == id && e.listener == listener && e.capture == in_capture_phase;
    });
    if (it == listeners_.end())
        return;
    // Erased before OnDetach, so the element no longer refers to the listener should it delete
    // itself there.
    listeners_.erase(it);
    listener->OnDetach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    RemoveEventListener(GetEventId(event), listener, in_capture_phase);
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
    return DispatchEvent(GetEventId(type), parameters);
}

// Runs capture from the root down, the target, bubbling back up, and then the default actions.
// Returns false if a listener or a default action stopped the event.
bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
    Event event(this, id, parameters, true);
    std::vector<Element*> path; // root first
    // The route is settled before the first listener runs, so moving elements about in a listener
    // does not change who is asked.
    for (Element* e = parent_; e; e = e->parent_)
        path.push_back(e);
    std::reverse(path.begin(), path.end());
    auto call = [&](Element* e, EventPhase phase) {
        event.SetPhase(phase);
        event.SetCurrentElement(e);
        // Listeners may remove themselves (or others) while running: walk a copy and re-check.
        auto listeners = e->listeners_;
        for (auto& l : listeners) {
            if (l.id != id)
                continue;
            // In the target phase neither test applies: capture and bubble listeners are both
            // called, in the order they were added.
            if (phase == EventPhase::Capture && !l.capture)
                continue;
            if (phase == EventPhase::Bubble && l.capture)
                continue;
            bool still = std::any_of(e->listeners_.begin(), e->listeners_.end(),
                                     [&](auto& x) { return x.listener == l.listener && x.id == id; });
            if (!still)
                continue;
            l.listener->ProcessEvent(event);
            if (!event.IsImmediatePropagating())
                break;
        }
    };
    for (Element* e : path) {
        call(e, EventPhase::Capture);
        // Stopped on the way down, the event does not reach the target and no default action runs.
        if (!event.IsPropagating())
            return false;
    }
    call(this, EventPhase::Target);
    bool bubbles = EventBubbles(id);
    if (event.IsPropagating() && bubbles)
        for (auto it = path.rbegin(); it != path.rend() && event.IsPropagating(); ++it)
            call(*it, EventPhase::Bubble);
    // Default actions: the target's, then (for bubbling events) its ancestors', until one stops it.
    event.SetPhase(EventPhase::Target);
    event.SetCurrentElement(this);
    // Runs even when a listener stopped the event at the target or while bubbling; the ancestors'
    // actions below need it to be still propagating.
    ProcessDefaultAction(event);
    if (bubbles)
        for (auto it = path.rbegin(); it != path.rend() && event.IsPropagating(); ++it) {
            event.SetPhase(EventPhase::Bubble);
            event.SetCurrentElement(*it);
            (*it)->ProcessDefaultAction(event);
        }
    // A default action that handled the event (a scroll, an edit) consumes it too.
    return event.IsPropagating();
}

void Element::ProcessDefaultAction(Event& event) {
    // Wheel scrolling: the nearest scroll container that can move in that direction takes it.
    if (event.GetId() == EventId::Mousescroll && event.GetCurrentElement() == this &&
        computed_.IsScrollContainer() && computed_.overflow_y != Style::Overflow::Hidden) {
        float dy = event.GetParameter<float>("wheel_delta_y", 0);
        float dx = event.GetParameter<float>("wheel_delta_x", 0);
        Context* c = GetContext();
        float step = c ? c->GetWheelStep() : 40.f;
        // Remembered to tell whether the container moved at all. The setters clamp, so at the end
        // of its range the position stays and the event goes on to the next container out. With a
        // step of 40, a delta of 1 takes 100 to 140, or leaves it at a limit of 100.
        float before_y = GetScrollTop(), before_x = GetScrollLeft();
        if (dy != 0)
            SetScrollTop(before_y + dy * step);
        if (dx != 0)
            SetScrollLeft(before_x + dx * step);
        if (GetScrollTop() != before_y || GetScrollLeft() != before_x)
            event.StopPropagation();
    }
}

void Element::DispatchChange(const String& value) {
    DispatchEvent(EventId::Change, {{"value", value}});
}

Element* Element::GetElementById(const String& id) {
    // Without this test an empty id would match the first element that has none.
    if (id.empty())
        return nullptr;
    // Searches depth first in document order, so of several elements with the same id the first is
    // returned. This element itself is not tested, and non-DOM children are left out with all they
    // contain.
    for (auto& c : children_) {
        if (!c->dom_element_)
            continue;
        if (c->id_ == id)
            return c.get();
        if (Element* e = c->GetElementById(id))
            return e;
    }
    return nullptr;
}

// Adds to the vector without clearing it, each element before its descendants. The pointers are
// borrowed from the tree.
void Element::GetElementsByTagName(std::vector<Element*>& out, const String& tag) {
    for (auto& c : children_) {
        if (!c->dom_element_)
            continue;
        if (c->tag_ == tag)
            out.push_back(c.get());
        c->GetElementsByTagName(out, tag);
    }
}

} // namespace Rml
