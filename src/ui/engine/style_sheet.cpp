// Style-sheet parsing and selector matching.
#include "ui/engine/style_sheet.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

#include "ui/engine/core.h"
#include "ui/engine/element.h"
#include "ui/engine/string_utilities.h"

namespace Rml {

namespace {

// Bytes from 0x80 up count as name characters, so UTF-8 names pass through byte by byte. The cast
// is needed because isalnum is undefined for negative char values.
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
           (static_cast<unsigned char>(c) >= 0x80);
}

// Parses one compound selector starting at s[i]; stops at a combinator, comma or end.
bool ParseCompound(std::string_view s, size_t& i, SimpleSelector& out) {
    // Takes the longest run of name characters from i and advances past it. The result is empty
    // when there is none, which the callers below treat as a syntax error.
    auto ident = [&]() {
        size_t b = i;
        while (i < s.size() && IsIdentChar(s[i]))
            ++i;
        return String(s.substr(b, i - b));
    };
    // Tells a valid compound from an empty one: text starting with a combinator or comma consumes
    // nothing and fails.
    bool any = false;
    if (i < s.size() && s[i] == '*') {
        ++i;
        any = true;
    } else if (i < s.size() && IsIdentChar(s[i])) {
        // Only tags and pseudo-class names are lowered; classes, ids and attribute names keep
        // their case and are compared exactly.
        out.tag = StringUtilities::ToLower(ident());
        any = true;
    }
    while (i < s.size()) {
        char c = s[i];
        if (c == '.') {
            ++i;
            String n = ident();
            if (n.empty())
                return false;
            out.classes.push_back(n);
        } else if (c == '#') {
            ++i;
            String n = ident();
            if (n.empty())
                return false;
            out.id = n;
        } else if (c == '[') {
            size_t close = s.find(']', i);
            if (close == std::string_view::npos)
                return false;
            std::string_view body = StringUtilities::Trim(s.substr(i + 1, close - i - 1));
            size_t eq = body.find('=');
            if (eq == std::string_view::npos) {
                if (body.empty())
                    return false;
                // The one-byte value marks a test for presence alone, and Matches compares against
                // the same marker. So "[checked]" is stored as checked with the marker, and
                // "[type=text]" as type with "text".
                out.attributes.push_back({String(body), "\x01"});
            } else {
                String name(StringUtilities::Trim(body.substr(0, eq)));
                String value(StringUtilities::Trim(body.substr(eq + 1)));
                // A quoted value drops its first and last characters, so a three-character "a" in
                // quotes becomes a.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                    value = value.substr(1, value.size() - 2);
                if (name.empty())
                    return false;
                out.attributes.push_back({name, value});
            }
            i = close + 1;
        } else if (c == ':') {
            ++i;
            // A double colon introduces a pseudo-element, whatever its name; "before" and "after"
            // are also accepted with a single colon.
            bool element = i < s.size() && s[i] == ':';
            if (element)
                ++i;
            String n = StringUtilities::ToLower(ident());
            if (n.empty())
                return false;
            // The argument is one compound, parsed by recursion. A comma or combinator inside the
            // parentheses fails the check for the closing one, so ":not(.a, .b)" is rejected.
            if (n == "not") {
                if (i >= s.size() || s[i] != '(')
                    return false;
                ++i;
                SimpleSelector neg;
                while (i < s.size() && StringUtilities::IsSpace(s[i]))
                    ++i;
                if (!ParseCompound(s, i, neg))
                    return false;
                while (i < s.size() && StringUtilities::IsSpace(s[i]))
                    ++i;
                if (i >= s.size() || s[i] != ')')
                    return false;
                ++i;
                out.negations.push_back(std::move(neg));
            } else if (element || n == "before" || n == "after") {
                // Pseudo-elements parse successfully but match nothing. Failing here would discard
                // the whole list, and with "a, a::before" the plain "a" would lose its rule too.
                out.never_matches = true;
            } else {
                // An unlisted name makes the whole selector list malformed. A new pseudo-class has
                // to be added here before sheets can use it.
                static const StringList known = {"hover",      "active",        "focus",
                                                 "checked",    "disabled",      "first-child",
                                                 "last-child", "focus-visible", "selected"};
                if (std::find(known.begin(), known.end(), n) == known.end())
                    return false;
                out.pseudo_classes.push_back(n);
            }
        } else
            break;
        any = true;
    }
    return any;
}

} // namespace

// Every part must hold for the element to match. What is read from the element here must also go
// into AppendMatchKey, or elements that differ in it would share one cached result.
bool SimpleSelector::Matches(const Element& e) const {
    if (never_matches || e.IsTextNode())
        return false;
    if (!tag.empty() && tag != e.GetTagName())
        return false;
    if (!id.empty() && id != e.GetId())
        return false;
    for (const auto& c : classes) {
        if (e.IsClassSet(c))
            continue;
        // Inputs match their type as a class, so "input.text" reaches text fields.
        if (e.GetTagName() == "input" && e.GetAttribute("type", String("text")) == c)
            continue;
        return false;
    }
    for (const auto& [name, value] : attributes) {
        if (!e.HasAttribute(name))
            return false;
        // With the presence marker the check above is enough; otherwise the value must be equal.
        if (value != "\x01" && e.GetAttribute(name) != value)
            return false;
    }
    // Disabled, first-child and last-child are worked out from the element and its place in the
    // tree; the others come from its set of active pseudo-classes. An element without a parent is
    // neither first nor last child.
    for (const auto& p : pseudo_classes) {
        if (p == "disabled") {
            if (!e.IsDisabled())
                return false;
        } else if (p == "first-child") {
            if (!e.GetParentNode() || e.GetPreviousSibling())
                return false;
        } else if (p == "last-child") {
            if (!e.GetParentNode() || e.GetNextSibling())
                return false;
        } else if (!e.IsPseudoClassSet(p))
            return false;
    }
    for (const auto& n : negations)
        if (n.Matches(e))
            return false;
    return true;
}

// An id weighs 1000000, a class, attribute or pseudo-class 1000 and a tag 1, so the kinds stay
// apart below a thousand of one. "input.text#name:hover" gives 1000000 + 2000 + 1 = 1002001. A
// negation adds the weight of its argument.
int SimpleSelector::Specificity() const {
    int s = 0;
    if (!id.empty())
        s += 1000000;
    s += int(classes.size() + attributes.size() + pseudo_classes.size()) * 1000;
    if (!tag.empty())
        s += 1;
    for (const auto& n : negations)
        s += n.Specificity();
    return s;
}

bool ComplexSelector::Matches(const Element& e) const {
    // Right to left with backtracking over descendant combinators.
    std::function<bool(const Element*, int)> match = [&](const Element* el, int idx) -> bool {
        if (!compounds[size_t(idx)].Matches(*el))
            return false;
        if (idx == 0)
            return true;
        // combinators[k] joins compounds k and k + 1. For "a b > c" the compounds are a, b, c and
        // the combinators ' ', '>'; at index 2 this reads the '>'.
        char comb = combinators[size_t(idx - 1)];
        const Element* p = el->GetParentNode();
        if (comb == '>')
            return p && match(p, idx - 1);
        // Trying every ancestor matters: for ".a > .b .c" the nearest .b may have no .a as its
        // parent while one further up does.
        for (; p; p = p->GetParentNode())
            if (match(p, idx - 1))
                return true;
        return false;
    };
    // Starts at the last compound, which must match the element itself. The emptiness check keeps
    // the index from becoming -1.
    return !compounds.empty() && match(&e, int(compounds.size()) - 1);
}

// All or nothing: one malformed selector rejects the list, and out is replaced only on success.
bool ParseSelectorList(std::string_view text, std::vector<ComplexSelector>& out) {
    size_t i = 0;
    std::vector<ComplexSelector> result;
    while (true) {
        ComplexSelector sel;
        while (i < text.size() && StringUtilities::IsSpace(text[i]))
            ++i;
        while (true) {
            SimpleSelector simple;
            if (!ParseCompound(text, i, simple))
                return false;
            sel.compounds.push_back(std::move(simple));
            // White space is only a descendant combinator if no '>', comma or end follows, so it
            // is remembered until the next character is known.
            bool space = false;
            while (i < text.size() && StringUtilities::IsSpace(text[i])) {
                ++i;
                space = true;
            }
            if (i >= text.size() || text[i] == ',')
                break;
            if (text[i] == '>') {
                ++i;
                while (i < text.size() && StringUtilities::IsSpace(text[i]))
                    ++i;
                sel.combinators.push_back('>');
            } else if (space)
                sel.combinators.push_back(' ');
            else
                return false;
        }
        for (const auto& c : sel.compounds)
            sel.specificity += c.Specificity();
        result.push_back(std::move(sel));
        if (i >= text.size())
            break;
        // After a trailing comma ParseCompound finds nothing to read, so "a," is malformed.
        ++i; // comma
    }
    out = std::move(result);
    return true;
}

// Adds to the rules already loaded. A bad rule or declaration is logged and skipped while the rest
// still loads; false means something was skipped.
bool StyleSheet::LoadFromString(std::string_view text_in, const String& source) {
    // Strip comments first.
    String text;
    text.reserve(text_in.size());
    for (size_t i = 0; i < text_in.size(); ++i) {
        if (text_in[i] == '/' && i + 1 < text_in.size() && text_in[i + 1] == '*') {
            size_t end = text_in.find("*/", i + 2);
            // An unterminated comment swallows the rest of the sheet.
            if (end == std::string_view::npos)
                break;
            i = end + 1;
            continue;
        }
        text += text_in[i];
    }
    bool clean = true;
    int line = 1;
    // Continues from the rules already present, so order equals the rule's index in rules_.
    int order = int(rules_.size());
    size_t pos = 0;
    size_t counted = 0;
    // Counts newlines from where the last call stopped, so all calls together scan the text once.
    // This relies on positions that never go backwards, which holds as the loop only moves
    // forward.
    auto line_of = [&](size_t p) {
        while (counted < p && counted < text.size()) {
            if (text[counted] == '\n')
                ++line;
            ++counted;
        }
        return line;
    };
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        if (open == String::npos) {
            if (!StringUtilities::Trim(std::string_view(text).substr(pos)).empty()) {
                Log::Message(Log::LT_WARNING, "%s:%d: rule without a body skipped", source.c_str(),
                             line_of(pos));
                clean = false;
            }
            break;
        }
        // Find the matching close brace (at-rule blocks may nest).
        int depth = 0;
        // For "@media x { a { } }" the depth runs 1, 2, 1, 0, and the scan stops at the outer
        // brace.
        size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '{')
                ++depth;
            else if (text[close] == '}' && --depth == 0)
                break;
        }
        std::string_view prelude = StringUtilities::Trim(std::string_view(text).substr(pos, open - pos));
        if (close >= text.size()) {
            Log::Message(Log::LT_WARNING, "%s:%d: unterminated rule skipped", source.c_str(), line_of(open));
            clean = false;
            break;
        }
        std::string_view body = std::string_view(text).substr(open + 1, close - open - 1);
        // Moved on before the checks below, so each continue proceeds to the next rule.
        pos = close + 1;
        if (!prelude.empty() && prelude[0] == '@')
            continue; // @font-face, @media...: not ours
        std::vector<ComplexSelector> selectors;
        if (prelude.empty() || !ParseSelectorList(prelude, selectors)) {
            Log::Message(Log::LT_WARNING, "%s:%d: malformed selector '%.*s', rule skipped", source.c_str(),
                         line_of(open), int(prelude.size()), prelude.data());
            clean = false;
            continue;
        }
        PropertyDictionary props;
        size_t d = 0;
        while (d < body.size()) {
            size_t semi = body.find(';', d);
            std::string_view decl = StringUtilities::Trim(
                body.substr(d, semi == std::string_view::npos ? std::string_view::npos : semi - d));
            // The last declaration may leave out its semicolon; it then runs to the end of the
            // body.
            d = semi == std::string_view::npos ? body.size() : semi + 1;
            if (decl.empty())
                continue;
            size_t colon = decl.find(':');
            if (colon == std::string_view::npos ||
                !StyleSheetSpecification::ParsePropertyDeclaration(props, decl.substr(0, colon),
                                                                   decl.substr(colon + 1))) {
                Log::Message(Log::LT_WARNING, "%s:%d: declaration '%.*s' skipped", source.c_str(),
                             line_of(open), int(decl.size()), decl.data());
                clean = false;
            }
        }
        // Each selector of a list becomes a rule with its own copy of the properties, as
        // specificity differs: "h1, .big" gives one rule at 1 and one at 1000.
        for (auto& sel : selectors) {
            StyleRule rule;
            rule.selector = sel;
            rule.properties = props;
            rule.order = order++;
            rules_.push_back(std::move(rule));
        }
    }
    BuildIndex();
    return clean;
}

// The other sheet's rules go after this one's, so they win where specificity is equal.
void StyleSheet::Merge(const StyleSheet& other) {
    int order = int(rules_.size());
    for (const auto& r : other.rules_) {
        rules_.push_back(r);
        rules_.back().order = order++;
    }
    BuildIndex();
}

// Rebuilds all that is derived from rules_. The indexes hold positions in rules_, so this must run
// after every change to it, as LoadFromString and Merge do.
void StyleSheet::BuildIndex() {
    by_id_.clear();
    by_class_.clear();
    by_tag_.clear();
    any_.clear();
    classes_.clear();
    ancestor_classes_.clear();
    pseudo_classes_.clear();
    ancestor_pseudo_classes_.clear();
    // Cached results are keyed by rule positions, which may now mean other rules. RenewPaths
    // likewise makes the paths stored in elements stale.
    results_.clear();
    RenewPaths();
    reads_ids_ = false;
    reads_structure_ = false;
    read_attributes_.clear();
    // Records which names the selectors read, split by whether they test the element itself or an
    // ancestor. Names inside negations count too, since losing or gaining one changes the match
    // just the same.
    std::function<void(const SimpleSelector&, bool)> note = [&](const SimpleSelector& c, bool ancestor) {
        for (const String& name : c.classes)
            (ancestor ? ancestor_classes_ : classes_).insert(name);
        for (const String& name : c.pseudo_classes) {
            (ancestor ? ancestor_pseudo_classes_ : pseudo_classes_).insert(name);
            reads_structure_ |= name == "first-child" || name == "last-child";
        }
        reads_ids_ |= !c.id.empty();
        for (const auto& attribute : c.attributes)
            if (std::find(read_attributes_.begin(), read_attributes_.end(), attribute.first) ==
                read_attributes_.end())
                read_attributes_.push_back(attribute.first);
        for (const SimpleSelector& n : c.negations)
            note(n, ancestor);
    };
    for (uint32_t i = 0; i < uint32_t(rules_.size()); ++i) {
        const ComplexSelector& selector = rules_[i].selector;
        if (selector.compounds.empty())
            continue;
        // All compounds but the last test ancestors: ".menu .item:hover" puts menu among the
        // ancestor classes, item among the classes and hover among the pseudo-classes.
        for (size_t c = 0; c < selector.compounds.size(); ++c)
            note(selector.compounds[c], c + 1 < selector.compounds.size());
        const SimpleSelector& last = selector.compounds.back();
        if (last.never_matches)
            continue;
        // Each rule goes into a single bucket, under a name its element must carry, so Candidates
        // cannot miss it. With several classes the first is enough: "div.a.b" is filed under a.
        if (!last.id.empty())
            by_id_[last.id].push_back(i);
        else if (!last.classes.empty())
            by_class_[last.classes.front()].push_back(i);
        else if (!last.tag.empty())
            by_tag_[last.tag].push_back(i);
        else
            any_.push_back(i);
    }
    // Asked each time a child comes or goes.
    if (ancestor_pseudo_classes_.count("first-child") || ancestor_pseudo_classes_.count("last-child"))
        structural_reach_ = Reach::Subtree;
    else if (pseudo_classes_.count("first-child") || pseudo_classes_.count("last-child"))
        structural_reach_ = Reach::Element;
    else
        structural_reach_ = Reach::None;
}

StyleSheet::Reach StyleSheet::ClassReach(const String& name) const {
    // Asked first because a name can be in both sets, and a change that affects descendants is the
    // wider one.
    if (ancestor_classes_.count(name))
        return Reach::Subtree;
    return classes_.count(name) ? Reach::Element : Reach::None;
}

StyleSheet::Reach StyleSheet::PseudoClassReach(const String& name) const {
    if (ancestor_pseudo_classes_.count(name))
        return Reach::Subtree;
    return pseudo_classes_.count(name) ? Reach::Element : Reach::None;
}

StyleSheet::Reach StyleSheet::StructuralReach() const {
    return structural_reach_;
}

// Folds in one index at a time by xor and multiplication, so their order affects the hash. The
// unsigned product simply wraps.
size_t StyleSheet::KeyHash::operator()(const std::vector<uint32_t>& key) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : key)
        h = (h ^ v) * 1099511628211ull;
    return size_t(h);
}

// Collects every rule whose last compound could match, going by one name only. The list may hold
// rules that do not match, so MatchRules still tests the full selector.
void StyleSheet::Candidates(const Element& element, std::vector<uint32_t>& out) const {
    out.clear();
    auto add = [&](const std::unordered_map<String, std::vector<uint32_t>>& index, const String& key) {
        auto found = index.find(key);
        if (found != index.end())
            out.insert(out.end(), found->second.begin(), found->second.end());
    };
    // Every menu element has an id and few sheets name one: no need to hash it then.
    if (!by_id_.empty() && !element.GetId().empty())
        add(by_id_, element.GetId());
    for (const String& name : element.GetClassNamesList())
        add(by_class_, name);
    // Inputs match their type as a class.
    if (element.GetTagName() == "input") {
        const String type = element.GetAttribute("type", String("text"));
        // A type that is also set as a class was added by the loop above.
        if (!element.IsClassSet(type))
            add(by_class_, type);
    }
    add(by_tag_, element.GetTagName());
    out.insert(out.end(), any_.begin(), any_.end());
    // Ascending indices restore sheet order across the buckets, which MatchRules relies on for
    // ties. Repeats arise when one bucket is added twice, for example for a class name listed
    // twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Drops all known paths and takes a serial from a counter shared by all sheets, so a path from
// another sheet or from before the renewal is recognised as foreign. Relaxed order is enough,
// since the number only has to be unique.
void StyleSheet::RenewPaths() const {
    static std::atomic<uint64_t> last_serial{0};
    paths_.clear();
    path_serial_ = last_serial.fetch_add(1, std::memory_order_relaxed) + 1; // 0 is no sheet's
    last_path_ = 0;
}

// Writes down what the sheet's selectors can read of this element. For a div with classes a and b,
// no pseudo-classes and no optional parts, the key is "div", 0, "a", 1, "b", 1, 0, 0, "0", where
// the bare numbers are bytes.
void StyleSheet::AppendMatchKey(const Element& element, String& key) const {
    // Each part ends in a byte no name holds.
    key += element.GetTagName();
    key += '\0';
    if (reads_ids_) {
        key += element.GetId();
        key += '\0';
    }
    for (const String& name : element.GetClassNamesList()) {
        key += name;
        key += '\1';
    }
    key += '\0';
    for (const String& name : element.GetActivePseudoClasses()) {
        key += name;
        key += '\1';
    }
    key += '\0';
    key += element.IsDisabled() ? '1' : '0';
    if (reads_structure_) {
        // Mirrors the parent check in SimpleSelector::Matches, so a detached element gets "00".
        const bool placed = element.GetParentNode() != nullptr;
        key += placed && !element.GetPreviousSibling() ? '1' : '0';
        key += placed && !element.GetNextSibling() ? '1' : '0';
    }
    // Inputs match their type as a class.
    if (element.GetTagName() == "input") {
        key += element.GetAttribute("type", String("text"));
        key += '\0';
    }
    for (const String& name : read_attributes_) {
        if (element.HasAttribute(name)) {
            // Tells an attribute that is present but empty from one that is absent.
            key += '1';
            key += element.GetAttribute(name);
        }
        key += '\0';
    }
}

std::shared_ptr<const PropertyDictionary> StyleSheet::GetMatchedPropertySet(const Element& element,
                                                                            uint64_t* path) const {
    // Without a path to fill in, the path table is bypassed and the rules are matched directly.
    if (!path)
        return MatchRules(element);
    *path = 0;
    // The path stays 0 here, which belongs to no sheet.
    if (element.IsTextNode())
        return nullptr;
    // A menu of thousands of elements makes a few dozen paths; a table this big is churn.
    constexpr size_t kMaxPaths = 4096;
    // Renews when the sheet has no serial yet, the table is full or the path numbers near the end
    // of 32 bits. Elements keep their old paths, so children of a parent not yet matched again
    // take the full route below.
    if (path_serial_ == 0 || paths_.size() >= kMaxPaths || last_path_ >= 0xFFFFFFF0u)
        RenewPaths();
    const Element* parent = element.GetParentNode();
    // The upper half of a path is the serial. Without a parent the lower half is 0.
    const uint64_t parent_path = parent ? parent->GetMatchPath() : path_serial_ << 32;
    if (reads_ids_ || (parent_path >> 32) != path_serial_) {
        // Nothing known of the ancestors: matched in full, and a path of its own for its children.
        *path = NewPath();
        return MatchRules(element);
    }
    thread_local String key;
    // The parent's path stands for the whole chain of ancestors. Selectors look only at an element
    // and its ancestors, so equal keys mean equal matches. Its fixed eight bytes need no
    // separator.
    key.assign(reinterpret_cast<const char*>(&parent_path), sizeof(parent_path));
    AppendMatchKey(element, key);
    auto found = paths_.find(key);
    if (found == paths_.end())
        found = paths_.emplace(key, PathEntry{NewPath(), MatchRules(element)}).first;
    *path = found->second.path;
    // Elements on the same path share this one dictionary.
    return found->second.properties;
}

std::shared_ptr<const PropertyDictionary> StyleSheet::MatchRules(const Element& element) const {
    // The scratch lists keep their room between calls on a thread; both are cleared before use.
    thread_local std::vector<uint32_t> candidates;
    thread_local std::vector<uint32_t> matched;
    if (element.IsTextNode())
        return nullptr;
    Candidates(element, candidates);
    matched.clear();
    for (uint32_t i : candidates)
        if (rules_[i].selector.Matches(element))
            matched.push_back(i);
    // Rules are applied lowest specificity first; among equals, later rules win.
    std::stable_sort(matched.begin(), matched.end(), [&](uint32_t a, uint32_t b) {
        // Rules 2, 5 and 7 with specificity 1000, 1 and 1000 end up as 5, 2, 7. Stability keeps 2
        // before 7.
        return rules_[a].selector.specificity < rules_[b].selector.specificity;
    });
    // Elements that match the same rules share one dictionary, even on different paths. No matches
    // is a valid key too and gives an empty dictionary, not null.
    auto found = results_.find(matched);
    if (found != results_.end())
        return found->second;
    auto properties = std::make_shared<PropertyDictionary>();
    for (uint32_t i : matched) {
        const StyleRule& r = rules_[i];
        for (const auto& [id, p] : r.properties.GetProperties()) {
            Property q = p;
            // Each property takes its rule's specificity along, since the merged dictionary no
            // longer shows which rule it came from.
            q.specificity = r.selector.specificity;
            properties->SetProperty(id, q);
        }
    }
    results_.emplace(matched, properties);
    return properties;
}

void StyleSheet::GetMatchedProperties(const Element& element, PropertyDictionary& out) const {
    // A text node yields null and leaves out untouched; otherwise the properties are added to what
    // out already holds.
    if (auto properties = GetMatchedPropertySet(element))
        for (const auto& [id, p] : properties->GetProperties())
            out.SetProperty(id, p);
}

std::shared_ptr<StyleSheetContainer>
StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& other) const {
    // Works on a copy, so neither source changes and a container can be combined with itself.
    // Merge then rebuilds the indexes and gives the copy a serial of its own.
    auto c = std::make_shared<StyleSheetContainer>(*this);
    c->sheet_.Merge(other.sheet_);
    return c;
}

std::shared_ptr<StyleSheetContainer> Factory::InstanceStyleSheetString(const String& text) {
    auto c = std::make_shared<StyleSheetContainer>();
    c->LoadStyleSheetContainer(text);
    return c;
}

std::shared_ptr<StyleSheetContainer> Factory::InstanceStyleSheetFile(const String& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives null, so callers must check; the string variant above
    // always returns a container.
    if (!f) {
        Log::Message(Log::LT_ERROR, "Could not load style sheet '%s'", path.c_str());
        return nullptr;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    auto c = std::make_shared<StyleSheetContainer>();
    // The path goes along as the name of the source.
    c->LoadStyleSheetContainer(ss.str(), path);
    return c;
}

} // namespace Rml
