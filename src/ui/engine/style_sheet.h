// Style sheets: rules of selectors and declarations, parsed from text, merged in order.
//
// Supported selectors: universal, type, .class, #id, [attr], [attr=value], :hover, :active,
// :focus, :checked, :disabled, :first-child, :last-child, :not(compound), descendant and child
// combinators. ":before"/":after" parse but match nothing. "input.text" matches an input whose type
// is text. A malformed rule or declaration is logged and skipped; the rest of the sheet stays.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "ui/engine/property.h"

namespace Rml {

class Element;

struct SimpleSelector {
    String tag; // empty: any
    String id;
    StringList classes;
    StringList pseudo_classes;
    std::vector<std::pair<String, String>> attributes; // value "\x01" means presence only
    std::vector<SimpleSelector> negations;
    bool never_matches = false; // pseudo-elements
    bool Matches(const Element& e) const;
    int Specificity() const;
};

struct ComplexSelector {
    // Compounds left to right; combinators[i] joins compounds[i] and compounds[i+1] ('>' or ' ').
    std::vector<SimpleSelector> compounds;
    std::vector<char> combinators;
    int specificity = 0;
    bool Matches(const Element& e) const;
};

struct StyleRule {
    ComplexSelector selector;
    PropertyDictionary properties;
    int order = 0;
};

class StyleSheet {
public:
    StyleSheet() = default;
    StyleSheet(const StyleSheet& other) : rules_(other.rules_) { BuildIndex(); }
    StyleSheet& operator=(const StyleSheet& other) {
        rules_ = other.rules_;
        BuildIndex();
        return *this;
    }
    // Parses text; source names the origin in log messages.
    bool LoadFromString(std::string_view text, const String& source = "<string>");
    void Merge(const StyleSheet& other);
    const std::vector<StyleRule>& GetRules() const { return rules_; }
    // Every property that matches the element, ordered by specificity then source order.
    void GetMatchedProperties(const Element& element, PropertyDictionary& out) const;
    // The same, shared: elements matched by the same rules share one dictionary. Under the document lock,
    // as all styling is.
    //
    // With `path`, the element's match path is written there: a number that stands for everything
    // this sheet's selectors can read of the element and its ancestors. An element whose parent has a
    // path of this sheet and which reads the same as an element matched before under such a parent
    // takes that one's matches without matching again (a menu repeats a few kinds of rows many times).
    // Styling goes from parents to children, so a parent restyled in the same pass has its path first.
    std::shared_ptr<const PropertyDictionary> GetMatchedPropertySet(const Element& element,
                                                                    uint64_t* path = nullptr) const;
    size_t GetNumRules() const { return rules_.size(); }

    // How far a change of one of an element's classes or pseudo-classes reaches: no rule reads it,
    // only the element's own rules read it, or rules of its descendants read it too (in a compound left
    // of a combinator).
    enum class Reach { None, Element, Subtree };
    Reach ClassReach(const String& name) const;
    Reach PseudoClassReach(const String& name) const;
    // Whether any rule reads :first-child or :last-child, and whether one reads them of an ancestor.
    Reach StructuralReach() const;

private:
    void BuildIndex();
    // The rules that may match the element (all others cannot), in source order.
    void Candidates(const Element& element, std::vector<uint32_t>& out) const;
    std::shared_ptr<const PropertyDictionary> MatchRules(const Element& element) const;
    // Writes what the selectors can read of the element itself into `key`.
    void AppendMatchKey(const Element& element, String& key) const;
    uint64_t NewPath() const { return (path_serial_ << 32) | ++last_path_; }
    // Forgets every path: a new serial for the sheet.
    void RenewPaths() const;

    std::vector<StyleRule> rules_;
    // Rules by what the element must have for their rightmost compound to match: its id, else one of its
    // classes, else its tag; the rest may match any element.
    std::unordered_map<String, std::vector<uint32_t>> by_id_, by_class_, by_tag_;
    std::vector<uint32_t> any_;
    std::unordered_set<String> classes_, ancestor_classes_, pseudo_classes_, ancestor_pseudo_classes_;
    // Matched dictionaries by the rules, in applying order, that made them.
    struct KeyHash {
        size_t operator()(const std::vector<uint32_t>& key) const;
    };
    mutable std::unordered_map<std::vector<uint32_t>, std::shared_ptr<const PropertyDictionary>, KeyHash>
        results_;
    // Match paths: the parent's path and what is read of the element, to the path and matches that
    // gives. A path is this sheet's when its upper half is the sheet's serial, which changes with its
    // rules (and when the table is emptied), so an element's path from before is simply not found.
    struct PathEntry {
        uint64_t path;
        std::shared_ptr<const PropertyDictionary> properties;
    };
    mutable std::unordered_map<String, PathEntry> paths_;
    mutable uint64_t path_serial_ = 0;
    mutable uint64_t last_path_ = 0;
    Reach structural_reach_ = Reach::None;
    bool reads_ids_ = false;       // some selector names an id: every menu element has its own
    bool reads_structure_ = false; // :first-child or :last-child
    StringList read_attributes_;   // the attributes selectors test
};

// A document's sheets; combining makes a new container with this one's rules followed by another's.
class StyleSheetContainer {
public:
    bool LoadStyleSheetContainer(std::string_view text, const String& source = "<string>") {
        return sheet_.LoadFromString(text, source);
    }
    std::shared_ptr<StyleSheetContainer> CombineStyleSheetContainer(const StyleSheetContainer& other) const;
    void MergeStyleSheetContainer(const StyleSheetContainer& other) { sheet_.Merge(other.sheet_); }
    const StyleSheet* GetCompiledStyleSheet() const { return &sheet_; }

private:
    StyleSheet sheet_;
};

namespace Factory {
std::shared_ptr<StyleSheetContainer> InstanceStyleSheetString(const String& text);
std::shared_ptr<StyleSheetContainer> InstanceStyleSheetFile(const String& path);
} // namespace Factory

// Parses a selector list; false for malformed text.
bool ParseSelectorList(std::string_view text, std::vector<ComplexSelector>& out);

} // namespace Rml
