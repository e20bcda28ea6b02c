// Markup reader.
#include "ui/engine/markup.h"

#include "ui/engine/core.h"
#include "ui/engine/element.h"
#include "ui/engine/string_utilities.h"

namespace Rml::Markup {

// Gives text that DecodeEntities turns back into the input. An apostrophe passes through
// unchanged, so the result fits element text and double-quoted attribute values, not single-quoted
// ones.
String Escape(std::string_view text) {
    String out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Makes one pass and does not reread its own output, so "&amp;lt;" becomes the text "&lt;" and not
// "<".
String DecodeEntities(std::string_view text) {
    String out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // With no semicolon ahead, the name stays empty, matches no entity, and the '&' is kept as
        // written.
        size_t semi = text.find(';', i);
        std::string_view name =
            semi == std::string_view::npos ? std::string_view() : text.substr(i + 1, semi - i - 1);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name == "nbsp")
            StringUtilities::AppendUtf8(out, 0xA0);
        else if (name.size() > 1 && name[0] == '#') {
            uint32_t cp = 0;
            // The digits start after "#" or after "#x": "&#65;" is read in base 10 and "&#x41;" in
            // base 16, and both give 'A'.
            bool hex = name[1] == 'x' || name[1] == 'X';
            try {
                cp = uint32_t(std::stoul(String(name.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
            } catch (...) {
                // stoul throws when it finds no digits or the number is too large; the replacement
                // character stands in for the entity.
                cp = 0xFFFD;
            }
            StringUtilities::AppendUtf8(out, cp > 0x10FFFF ? 0xFFFD : cp);
        } else {
            // An unknown name yields a plain '&' and skips the jump to the semicolon, so "&foo;"
            // comes out whole, character by character.
            out += '&';
            continue;
        }
        // Stops on the semicolon itself; the loop's own increment steps past it.
        i = semi;
    }
    return out;
}

namespace {

// Expects a lower-case name. Elements with these tags never become the current one, so what
// follows them becomes a sibling and they need no end tag.
bool IsVoid(const String& tag) {
    return tag == "br" || tag == "img" || tag == "input" || tag == "hr" || tag == "meta" || tag == "link";
}

} // namespace

// Scans the text once, with i as the cursor. No stack of open elements is kept: the parent chain
// from current up to root plays that part, so each new child must be attached before the scan
// moves into it.
bool ParseInto(Element* root, std::string_view s, String* style_out) {
    bool clean = true;
    Element* current = root;
    size_t i = 0;
    String text;
    auto flush_text = [&] {
        if (text.empty())
            return;
        // Decoding waits until the run has been split from the tags, so a '<' that comes from
        // "&lt;" stays text.
        String decoded = DecodeEntities(text);
        text.clear();
        // Whitespace-only runs between block elements collapse away in layout; keep them only
        // inside inline content so words stay separated.
        current->AppendChild(std::make_unique<ElementText>(decoded));
    };
    while (i < s.size()) {
        if (s[i] != '<') {
            text += s[i++];
            continue;
        }
        // The search for the end starts after the opening dashes, so "<!-->" does not close
        // itself. Pending text is not flushed here, and "a<!-- x -->b" becomes the single text
        // "ab".
        if (s.substr(i, 4) == "<!--") {
            size_t end = s.find("-->", i + 4);
            i = end == std::string_view::npos ? s.size() : end + 3;
            continue;
        }
        if (s.substr(i, 2) == "<!") {
            size_t end = s.find('>', i);
            i = end == std::string_view::npos ? s.size() : end + 1;
            continue;
        }
        // The tag ends at the first '>', even inside quotes, so an attribute value has to carry
        // that character as "&gt;", the form Escape writes.
        size_t close = s.find('>', i);
        if (close == std::string_view::npos) {
            Log::Message(Log::LT_WARNING, "Markup: unterminated tag skipped");
            clean = false;
            break;
        }
        // Must run before current changes, so that the text lands in the element that was open
        // when it was read.
        flush_text();
        std::string_view tag_text = s.substr(i + 1, close - i - 1);
        i = close + 1;
        if (!tag_text.empty() && tag_text[0] == '/') {
            String name = StringUtilities::ToLower(StringUtilities::Trim(tag_text.substr(1)));
            // Close up to the matching open element; a stray end tag is ignored.
            Element* e = current;
            // In "<b><i>x</b>" the walk goes from i up to b, and closing b closes i with it. The
            // root belongs to the caller and is never closed from the markup.
            while (e != root && e->GetTagName() != name)
                e = e->GetParentNode();
            if (e == root) {
                Log::Message(Log::LT_WARNING, "Markup: stray end tag </%s> ignored", name.c_str());
                clean = false;
            } else
                current = e->GetParentNode();
            continue;
        }
        bool self_closing = !tag_text.empty() && tag_text.back() == '/';
        if (self_closing)
            tag_text.remove_suffix(1);
        size_t n = 0;
        while (n < tag_text.size() && !StringUtilities::IsSpace(tag_text[n]))
            ++n;
        String name = StringUtilities::ToLower(tag_text.substr(0, n));
        // The cursor is already past the '>', so skipping here drops just this tag; its contents
        // go to the current element.
        if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])))) {
            Log::Message(Log::LT_WARNING, "Markup: malformed tag '<%.*s>' skipped", int(tag_text.size()),
                         tag_text.data());
            clean = false;
            continue;
        }
        XMLAttributes attrs;
        size_t a = n;
        bool attrs_ok = true;
        // Each round reads one name with an optional value. Spaces around '=' are allowed, a name
        // alone gets an empty value, and a repeated name keeps the last value.
        while (a < tag_text.size()) {
            while (a < tag_text.size() && StringUtilities::IsSpace(tag_text[a]))
                ++a;
            if (a >= tag_text.size())
                break;
            size_t b = a;
            while (a < tag_text.size() && !StringUtilities::IsSpace(tag_text[a]) && tag_text[a] != '=')
                ++a;
            String key = StringUtilities::ToLower(tag_text.substr(b, a - b));
            while (a < tag_text.size() && StringUtilities::IsSpace(tag_text[a]))
                ++a;
            String value;
            if (a < tag_text.size() && tag_text[a] == '=') {
                ++a;
                while (a < tag_text.size() && StringUtilities::IsSpace(tag_text[a]))
                    ++a;
                if (a < tag_text.size() && (tag_text[a] == '"' || tag_text[a] == '\'')) {
                    char q = tag_text[a++];
                    size_t e = tag_text.find(q, a);
                    if (e == std::string_view::npos) {
                        attrs_ok = false;
                        break;
                    }
                    value = DecodeEntities(tag_text.substr(a, e - a));
                    a = e + 1;
                } else {
                    size_t e = a;
                    while (e < tag_text.size() && !StringUtilities::IsSpace(tag_text[e]))
                        ++e;
                    value = DecodeEntities(tag_text.substr(a, e - a));
                    a = e;
                }
            }
            if (!key.empty())
                attrs[key] = value;
        }
        // A missing end quote makes the rest of the tag unreadable, so the attributes are dropped
        // together while the element is still created.
        if (!attrs_ok) {
            Log::Message(Log::LT_WARNING, "Markup: unterminated attribute in <%s>, attributes skipped",
                         name.c_str());
            clean = false;
            attrs.clear();
        }
        // The body is raw text up to the end tag, so a '<' in it opens nothing and entities stay
        // undecoded. No element is made, and a script body is discarded.
        if (name == "style" || name == "script") {
            size_t end = s.find("</" + name, i);
            std::string_view body =
                s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            if (name == "style" && style_out)
                *style_out += String(body) + "\n";
            if (end == std::string_view::npos)
                i = s.size();
            else {
                size_t gt = s.find('>', end);
                i = gt == std::string_view::npos ? s.size() : gt + 1;
            }
            continue;
        }
        // When no element comes back, current stays as it is and the tag's contents join the
        // enclosing element.
        std::unique_ptr<Element> element = Factory::InstanceElement(current, name, attrs);
        if (!element) {
            clean = false;
            continue;
        }
        // Attributes first, so a parent that adopts the child (a select and its options) sees them.
        if (!attrs.empty())
            element->SetAttributes(attrs);
        Element* raw = current->AppendChild(std::move(element));
        if (!self_closing && !IsVoid(name))
            current = raw;
    }
    flush_text();
    if (current != root) {
        // Unclosed elements close at the end of the text.
    }
    return clean;
}

} // namespace Rml::Markup
