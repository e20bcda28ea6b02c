// Style sheets: rules of selectors and declarations, parsed from text, merged in order.
//
// Supported selectors: universal, type, .class, #id, [attr], [attr=value], :hover, :active,
// :focus, :checked, :disabled, :first-child, :last-child, :not(compound), descendant and child
// combinators. ":before"/":after" parse but match nothing. "input.text" matches an input whose type
// is text. A malformed rule or declaration is logged and skipped; the rest of the sheet stays.
#pragma once

#include <memory>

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
    // Parses text; source names the origin in log messages.
    bool LoadFromString(std::string_view text, const String& source = "<string>");
    void Merge(const StyleSheet& other);
    const std::vector<StyleRule>& GetRules() const { return rules_; }
    // Every property that matches the element, ordered by specificity then source order.
    void GetMatchedProperties(const Element& element, PropertyDictionary& out) const;
    // Whether any selector reads the state of an ancestor (so hover on a parent restyles children).
    size_t GetNumRules() const { return rules_.size(); }

private:
    std::vector<StyleRule> rules_;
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
