// Block and inline flow, absolute positioning, intrinsic widths, scroll containers and positions.
#include <algorithm>
#include <cmath>

#include "ui/engine/element_document.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/layout.h"
#include "ui/engine/layout_internal.h"
#include "ui/engine/scratch_vector.h"
#include "ui/engine/string_utilities.h"

namespace Rml::Layout {

namespace {

// Computes sizes and positions for a tree of elements. LayoutDocument starts LayoutBox, which
// settles a box's width, lays out its content as block flow, inline lines or flex, and derives the
// height from that. Out-of-flow elements are meanwhile queued through the thread-local g_absolutes
// and placed once their containing block has its size. Offsets stay relative to the parent's
// border box until UpdatePositions, which has to run after layout, adds them up along the tree.
// EnsureScrollbars has to come before layout, since bar thickness is read from the elements it
// creates.
struct AbsoluteEntry {
    Element* element;
    Vector2f static_position; // relative to the parent's border box
};

// Pending absolutely positioned elements of the current layout run.
thread_local std::vector<AbsoluteEntry>* g_absolutes = nullptr;
// Set by LayoutDocument and used by LayoutAbsolute in place of a containing block that is not
// itself positioned.
thread_local Vector2f g_viewport;

// Scrollbar elements sit behind the ordinary children, in the range that only GetNumChildren(true)
// covers. The result is 0 when the bar has not been created, which LayoutBox treats as having no
// bar to make room for.
float ScrollbarThickness(Element* e, bool vertical) {
    for (int i = e->GetNumChildren(); i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (c->GetTagName() == (vertical ? "scrollbarvertical" : "scrollbarhorizontal"))
            return vertical ? c->computed().width.Resolve(0, 0) : c->computed().height.Resolve(0, 0);
    }
    return 0;
}

// Falls back to the document or the root when no ancestor is positioned; null comes back just for
// an element without a parent. The test has to agree with is_cb in LayoutBox, which decides who
// collects the queued entries.
Element* ContainingBlockOf(Element* e) {
    for (Element* p = e->GetParentNode(); p; p = p->GetParentNode()) {
        if (p->computed().position != Style::Position::Static)
            return p;
        if (!p->GetParentNode() || dynamic_cast<ElementDocument*>(p))
            return p;
    }
    return nullptr;
}

// Rounds up to 1/64 pixel, so a box sized from measured text is not a hair too narrow for it. The
// 0.001 keeps exact values from moving up a step: 10 gives 639.999, then 640 / 64 = 10, while
// 10.01 gives 641 / 64 = 10.015625.
float RoundLayoutUnit(float v) {
    return std::ceil(v * 64.f - 0.001f) / 64.f;
}

// ---- Inline formatting -----------------------------------------------------------------------------

struct Piece {
    // Out-of-flow elements also travel as Atomic, with zero size, so code handling Atomic has to
    // test IsOutOfFlow first.
    enum Kind : uint8_t { Word, Space, Atomic, Break };
    Kind kind;
    Element* element; // text node or atomic box
    String text;
    float width = 0;
    float ascent = 0, descent = 0; // half-leading applied
};

struct TextStyle {
    FontFaceHandle* font = nullptr;
    float letter_spacing = 0;
    float line_height = 0;
};

// Works byte by byte. For Capitalize, start is true at the beginning and after a byte that is
// neither letter nor digit, so "2nd" keeps its small n.
String ApplyTextTransform(const String& s, Style::TextTransform t) {
    if (t == Style::TextTransform::None)
        return s;
    String r = s;
    bool start = true;
    for (char& c : r) {
        bool alpha = std::isalpha(static_cast<unsigned char>(c));
        if (t == Style::TextTransform::Uppercase || (t == Style::TextTransform::Capitalize && start && alpha))
            c = char(std::toupper(c));
        else if (t == Style::TextTransform::Lowercase)
            c = char(std::tolower(c));
        start = !alpha && !std::isdigit(static_cast<unsigned char>(c));
    }
    return r;
}

// Splits the line height around the font: the spare space goes half above and half below. With
// ascent 12, descent 4 and line height 20, half is 2, giving a = 14 and d = 6. A line height below
// ascent plus descent makes half negative and pulls lines together. Without a font the figures are
// estimated from the font size.
void Metrics(Element* styled, FontFaceHandle* font, float& a, float& d) {
    const ComputedValues& v = styled->computed();
    float A = font ? font->GetAscent() : v.font_size * 0.8f;
    float D = font ? font->GetDescent() : v.font_size * 0.2f;
    float L = v.line_height_normal ? (font ? font->GetLineHeight() : v.font_size * 1.2f) : v.line_height;
    float half = (L - (A + D)) / 2;
    a = A + half;
    d = L - a;
}

// Flattens an inline run into pieces. Collapsible spaces are merged across elements.
void CollectPieces(Element* e, std::vector<Piece>& out, bool& last_space, float cb_width) {
    if (!IsDisplayed(e) && !e->IsTextNode())
        return;
    if (e->IsTextNode()) {
        Element* styled = e->GetParentNode();
        const ComputedValues& v = styled->computed();
        FontFaceHandle* font = e->GetFontFaceHandle();
        float a, d;
        Metrics(styled, font, a, d);
        String text = ApplyTextTransform(static_cast<ElementText*>(e)->GetText(), v.text_transform);
        bool collapse = v.white_space == Style::WhiteSpace::Normal ||
                        v.white_space == Style::WhiteSpace::Nowrap ||
                        v.white_space == Style::WhiteSpace::Preline;
        // Preline is in both sets: its spaces collapse but its newlines still break the line.
        bool keep_newlines =
            v.white_space != Style::WhiteSpace::Normal && v.white_space != Style::WhiteSpace::Nowrap;
        auto width = [&](const String& s) { return font ? font->GetStringWidth(s, v.letter_spacing) : 0.f; };
        String word;
        // Ends the word gathered so far. It must run before a space or break is added, or the
        // pieces would come out in the wrong order.
        auto flush = [&] {
            if (word.empty())
                return;
            out.push_back({Piece::Word, e, word, width(word), a, d});
            word.clear();
            last_space = false;
        };
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\n' && keep_newlines) {
                flush();
                out.push_back({Piece::Break, e, "", 0, a, d});
                // A break counts as a space, so collapsible spaces right after it are dropped
                // instead of indenting the next line.
                last_space = true;
                continue;
            }
            if (StringUtilities::IsSpace(c)) {
                flush();
                if (collapse) {
                    // last_space belongs to the caller and survives from node to node, so "a "
                    // followed by " b" in another element yields one space.
                    if (last_space)
                        continue;
                    out.push_back({Piece::Space, e, " ", width(" "), a, d});
                    last_space = true;
                } else {
                    // Preserved whitespace gives one piece per character, and a tab is measured
                    // and drawn as a single space.
                    out.push_back({Piece::Space, e, String(1, c == '\t' ? ' ' : c), width(" "), a, d});
                }
                continue;
            }
            word += c;
        }
        flush();
        return;
    }
    // last_space is left alone here, so the spaces before and after an out-of-flow element still
    // merge into one.
    if (IsOutOfFlow(e)) {
        // The static position is the current pen; recorded when the line is placed.
        out.push_back({Piece::Atomic, e, "", 0, 0, 0});
        return;
    }
    if (e->GetTagName() == "br") {
        float a, d;
        Metrics(e->GetParentNode(), e->GetParentNode()->GetFontFaceHandle(), a, d);
        out.push_back({Piece::Break, e, "", 0, a, d});
        last_space = true;
        return;
    }
    // The box is laid out now because line breaking needs its outer width. Its offset follows
    // later, when LayoutInlineRun knows the line.
    if (IsAtomicInline(e) || e->computed().display != Style::Display::Inline) {
        Constraint c;
        c.cb_width = cb_width;
        c.avail_width = cb_width;
        c.shrink_to_fit = true;
        LayoutBox(e, c);
        const Box& b = e->box_ref();
        float h = b.GetSize(BoxArea::Margin).y;
        // A box with a text baseline and visible overflow lines up by that baseline; others stand
        // with their bottom margin edge on the line. With top margin 5, baseline 12 and outer
        // height 30, ascent is 17 and descent 13; without a baseline they are 30 and 0.
        float baseline = e->layout().baseline;
        float asc = baseline >= 0 && e->computed().overflow_y == Style::Overflow::Visible
                        ? baseline + b.GetEdge(BoxArea::Margin, BoxEdge::Top)
                        : h;
        out.push_back({Piece::Atomic, e, "", b.GetSize(BoxArea::Margin).x, asc, h - asc});
        last_space = false;
        return;
    }
    // A plain inline element adds no piece of its own. Its box is worked out afterwards from the
    // fragments of the text inside it.
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        CollectPieces(e->GetChild(i), out, last_space, cb_width);
}

// Starts inside out, so the first Add sets all four sides and a rectangle that got nothing reports
// Empty.
struct Rect {
    float l = kInf, t = kInf, r = -kInf, b = -kInf;
    void Add(float x0, float y0, float x1, float y1) {
        l = std::min(l, x0);
        t = std::min(t, y0);
        r = std::max(r, x1);
        b = std::max(b, y1);
    }
    bool Empty() const { return l > r; }
};

// Lays out an inline run; coordinates relative to the container's content box. Returns the height.
float LayoutInlineRun(Element* container, const std::vector<Element*>& run, float width, float y0,
                      Vector2f content_origin, float& last_baseline) {
    // Works in stages: flatten the run into pieces, fill lines greedily, give text its fragments
    // and atomic boxes their offsets, then derive boxes for text nodes and inline elements. Lines
    // must be finished first, because those boxes enclose fragments that may span several lines.
    const ComputedValues& cv = container->computed();
    ScratchVector<Piece> piece_list;
    std::vector<Piece>& pieces = *piece_list;
    // Starting as true drops collapsible whitespace at the very beginning of the run.
    bool last_space = true;
    for (Element* e : run)
        CollectPieces(e, pieces, last_space, width);
    // The fragments are gathered in the text nodes' own lists, which keep their room from the last layout.
    for (const Piece& p : pieces)
        if (p.element->IsTextNode())
            static_cast<ElementText*>(p.element)->fragments().clear();
    ScratchVector<Element*> fragmented; // the text nodes given fragments, in the order met
    bool nowrap = cv.white_space == Style::WhiteSpace::Nowrap || cv.white_space == Style::WhiteSpace::Pre;
    // The container's own font sets a minimum height for the lines, even where the pieces on them
    // are smaller.
    float strut_a, strut_d;
    Metrics(container, container->GetFontFaceHandle(), strut_a, strut_d);

    struct Placed {
        size_t piece;
        float x;
    };
    ScratchVector<Placed> placed;
    float y = y0;
    size_t i = 0;
    bool any_line = false;
    while (i < pieces.size()) {
        // Skip collapsible spaces at the start of a line.
        while (i < pieces.size() && pieces[i].kind == Piece::Space &&
               pieces[i].element->GetParentNode()->computed().white_space != Style::WhiteSpace::Pre &&
               pieces[i].element->GetParentNode()->computed().white_space != Style::WhiteSpace::Prewrap)
            ++i;
        // Nothing but collapsible spaces was left, so no further line is opened and the height
        // does not grow.
        if (i >= pieces.size())
            break;
        std::vector<Placed>& line = *placed;
        line.clear();
        float x = 0;
        size_t j = i;
        bool forced = false;
        for (; j < pieces.size(); ++j) {
            const Piece& p = pieces[j];
            // The break joins the line it ends, so an empty line still gets height from the
            // break's metrics. Stepping j past it keeps the outer loop moving.
            if (p.kind == Piece::Break) {
                forced = true;
                line.push_back({j, x});
                ++j;
                break;
            }
            bool out_of_flow = p.kind == Piece::Atomic && IsOutOfFlow(p.element);
            // Spaces and out-of-flow boxes do not start a new line. With width 100 and x at 60, a
            // word 45 wide reaches 105 and wraps; the 0.01 absorbs float error when the content
            // fits exactly.
            if (!nowrap && p.kind != Piece::Space && !out_of_flow && !line.empty() &&
                x + p.width > width + 0.01f) {
                // Wrapping after nothing but spaces would gain no room, so a word too wide for the
                // line is placed anyway and overflows. This also guarantees that a line takes at
                // least one piece and the loop ends.
                bool has_content = std::any_of(line.begin(), line.end(), [&](const Placed& q) {
                    return pieces[q.piece].kind != Piece::Space;
                });
                if (has_content)
                    break;
            }
            line.push_back({j, x});
            x += p.width;
        }
        // Trailing collapsible spaces hang and do not count.
        float line_width = x;
        // Walks back from the end, pulling the width in to the start of each trailing space. A
        // word of 20 followed by a space of 5 counts as 20, so right and centred text aligns by
        // its visible part.
        for (auto it = line.rbegin(); it != line.rend(); ++it) {
            const Piece& p = pieces[it->piece];
            if (p.kind == Piece::Space)
                line_width = it->x;
            else if (p.kind != Piece::Break)
                break;
        }
        // Vertical metrics of the line.
        float top = -strut_a, bottom = strut_d;
        bool has_real = false;
        for (auto& pl : line) {
            const Piece& p = pieces[pl.piece];
            if (p.kind == Piece::Atomic && IsOutOfFlow(p.element))
                continue;
            has_real = true;
            // top is negative, measured upwards from the baseline, and bottom is positive below
            // it. The tallest piece on each side decides.
            top = std::min(top, -p.ascent);
            bottom = std::max(bottom, p.descent);
        }
        if (!has_real && !forced) {
            // Only out-of-flow boxes: they sit at the current position without a line.
            for (auto& pl : line)
                RegisterAbsolute(pieces[pl.piece].element, content_origin + Vector2f(pl.x, y));
            i = j;
            // y stays put and any_line stays false, so a run of nothing but out-of-flow boxes
            // takes no height.
            continue;
        }
        float shift = 0;
        float free = width - line_width;
        if (cv.text_align == Style::TextAlign::Right)
            shift = free;
        else if (cv.text_align == Style::TextAlign::Center)
            shift = free / 2;
        // With y = 10, top = -14 and bottom = 6, the baseline is 24 and the next line starts at
        // 30.
        float baseline = y - top;
        last_baseline = baseline;
        any_line = true;
        for (auto& pl : line) {
            const Piece& p = pieces[pl.piece];
            float px = pl.x + shift;
            if (p.kind == Piece::Atomic) {
                if (IsOutOfFlow(p.element)) {
                    // The static position is the pen position at the top of the line, after
                    // alignment. The element itself is placed later by LayoutAbsolute.
                    RegisterAbsolute(p.element, content_origin + Vector2f(px, y));
                    continue;
                }
                // For now the offset is relative to the container's border box, even if the box
                // sits inside inline elements. The place step below subtracts the parent's origin.
                const Box& b = p.element->box_ref();
                p.element->layout().offset =
                    content_origin + Vector2f(px + b.GetEdge(BoxArea::Margin, BoxEdge::Left),
                                              baseline - p.ascent + b.GetEdge(BoxArea::Margin, BoxEdge::Top));
                continue;
            }
            if (p.kind == Piece::Break || p.element->IsTextNode() == false)
                continue;
            // A space that ends the line gets no fragment, matching the width computed above.
            if (p.kind == Piece::Space && (&p == &pieces[line.back().piece]))
                continue;
            auto& list = static_cast<ElementText*>(p.element)->fragments();
            if (list.empty())
                fragmented->push_back(p.element);
            // Neighbouring pieces of one node on the same baseline grow a single fragment, so "two
            // words" on one line is one string to draw. A gap or a new line starts another
            // fragment.
            if (!list.empty() && list.back().position.y == baseline &&
                std::abs(list.back().position.x + list.back().width - px) < 0.01f)
                list.back().text += p.text, list.back().width += p.width;
            else
                list.push_back({p.text, {px, baseline}, p.width});
        }
        y = baseline + bottom;
        i = j;
    }
    // Text nodes and inline elements: bounding boxes of their fragments.
    // Few nodes take part in a run: their boxes are looked up along a short list.
    ScratchVector<std::pair<Element*, Rect>> rect_list;
    std::vector<std::pair<Element*, Rect>>& rects = *rect_list;
    const auto find_rect = [&rects](Element* e) {
        return std::find_if(rects.begin(), rects.end(), [e](const auto& entry) { return entry.first == e; });
    };
    // The reference lasts only until the next insertion, which may move the vector's storage.
    // Callers below finish with it before looking up another element.
    const auto rect_of = [&](Element* e) -> Rect& {
        auto it = find_rect(e);
        return it != rects.end() ? it->second : rects.emplace_back(e, Rect{}).second;
    };
    for (Element* node : *fragmented) {
        auto& list = static_cast<ElementText*>(node)->fragments();
        FontFaceHandle* font = node->GetFontFaceHandle();
        float A = font ? font->GetAscent() : 0, D = font ? font->GetDescent() : 0;
        Rect r;
        for (auto& f : list) {
            f.width = RoundLayoutUnit(f.width);
            r.Add(f.position.x, f.position.y - A, f.position.x + f.width, f.position.y + D);
        }
        rect_of(node) = r;
        // Inline ancestors up to the container enclose this node's fragments too, using their own
        // font's ascent and descent, so their height can differ from that of the text.
        for (Element* p = node->GetParentNode(); p && p != container; p = p->GetParentNode()) {
            FontFaceHandle* pf = p->GetFontFaceHandle();
            float pa = pf ? pf->GetAscent() : A, pd = pf ? pf->GetDescent() : D;
            Rect& pr = rect_of(p);
            for (auto& f : list)
                pr.Add(f.position.x, f.position.y - pa, f.position.x + f.width, f.position.y + pd);
        }
    }
    // Atomic boxes widen their inline ancestors too.
    const auto place = [&](const auto& self, Element* e, Vector2f parent_origin) -> void {
        if (!e->IsTextNode() && IsOutOfFlow(e))
            return;
        // This needs the offset set during line placement. Running it twice for a box would
        // subtract the parent's origin twice.
        if (IsAtomicInline(e)) {
            Vector2f abs_origin = e->layout().offset; // container-relative (set above)
            e->layout().offset = abs_origin - parent_origin;
            return;
        }
        auto it = find_rect(e);
        const bool has_rect = it != rects.end();
        Rect r = has_rect ? it->second : Rect{};
        // An element that got no fragments, such as an empty one, has an empty box at the start of
        // the run.
        if (r.Empty())
            r = {0, y0, 0, y0};
        Vector2f origin = content_origin + Vector2f(r.l, r.t);
        e->layout().offset = origin - parent_origin;
        e->box_ref() = Box(Vector2f(r.r - r.l, r.b - r.t));
        if (e->IsTextNode()) {
            // A text node has a box exactly when this run gave it fragments; any others it kept are stale.
            auto& fragments = static_cast<ElementText*>(e)->fragments();
            if (!has_rect)
                fragments.clear();
            // Fragments become relative to the node's own box, so moving the box later moves its
            // text along with it.
            for (auto& f : fragments)
                f.position = f.position - Vector2f(r.l, r.t);
            return;
        }
        for (int k = 0; k < e->GetNumChildren(true); ++k)
            self(self, e->GetChild(k), origin);
    };
    for (Element* e : run)
        place(place, e, Vector2f(0, 0));
    return any_line ? y - y0 : 0;
}

// ---- Block flow --------------------------------------------------------------------------------

float CollapseMargins(float a, float b) {
    // The largest positive and the most negative margin are added: 10 and 20 give 20, 20 and -5
    // give 15, -5 and -8 give -8.
    float pos = std::max({a, b, 0.f});
    float neg = std::min({a, b, 0.f});
    return pos + neg;
}

// Lays out the children of a block container; returns the content height.
// collapse_top / collapse_bottom: e's margins may merge with its first / last child's, which are
// then reported in through_top / through_bottom instead of being added to the content height.
float LayoutBlockChildren(Element* e, float width, float height, float& last_baseline, bool collapse_top,
                          bool collapse_bottom, float& through_top, float& through_bottom) {
    const Box& box = e->box_ref();
    // Child offsets count from the parent's border box, so the border and padding are added to
    // positions that are otherwise in content coordinates.
    Vector2f origin(box.GetEdge(BoxArea::Border, BoxEdge::Left) +
                        box.GetEdge(BoxArea::Padding, BoxEdge::Left),
                    box.GetEdge(BoxArea::Border, BoxEdge::Top) + box.GetEdge(BoxArea::Padding, BoxEdge::Top));
    float y = 0;
    // y is the bottom of the content placed so far. The last block's bottom margin is held back
    // here, since it may merge with the next top margin or leave through the parent's bottom.
    float pending_margin = 0;
    bool have_block = false;
    bool have_lines = false;
    bool last_was_block = false;
    through_top = through_bottom = 0;
    ScratchVector<Element*> run_list;
    std::vector<Element*>& run = *run_list;
    // Lays out the inline children gathered between blocks. If they produce no line, as with
    // whitespace between two blocks, the pending margin is kept and the blocks' margins still
    // collapse.
    auto flush = [&] {
        if (run.empty())
            return;
        float h = LayoutInlineRun(e, run, width, y + pending_margin, origin, last_baseline);
        if (h > 0) {
            y += pending_margin + h;
            pending_margin = 0;
            have_lines = true;
            last_was_block = false;
        }
        run.clear();
    };
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (IsScrollbarPart(c))
            continue;
        if (!c->IsTextNode() && !IsDisplayed(c)) {
            // Clears the size of an element that was shown in an earlier layout.
            c->box_ref() = Box();
            continue;
        }
        if (!c->IsTextNode() && IsOutOfFlow(c)) {
            // Joining a run that has begun lets the static position follow the text before it.
            // Otherwise the current block position serves.
            if (!run.empty())
                run.push_back(c);
            else
                RegisterAbsolute(c, origin + Vector2f(0, y + pending_margin));
            continue;
        }
        if (IsInlineLevel(c)) {
            run.push_back(c);
            continue;
        }
        flush();
        Constraint k;
        k.cb_width = width;
        k.cb_height = height;
        k.avail_width = width;
        k.in_block_flow = true;
        LayoutBox(c, k);
        const Box& b = c->box_ref();
        float mt = c->layout().collapsed_margin_top;
        // mt already includes margins that came up through the child's own first children. A
        // bottom margin of 10 followed by a top margin of 16 leaves a gap of 16, not 26.
        float collapsed;
        // This holds only for the first content of the parent. The margin is handed up in
        // through_top and no space is left here, otherwise it would count twice.
        if (!have_block && !have_lines && collapse_top) {
            // The first child's top margin leaves through the parent's top.
            through_top = mt;
            collapsed = 0;
        } else
            collapsed = have_block ? CollapseMargins(pending_margin, mt) : pending_margin + mt;
        c->layout().offset = origin + Vector2f(b.GetEdge(BoxArea::Margin, BoxEdge::Left), y + collapsed);
        y += collapsed + b.GetSize(BoxArea::Border).y;
        pending_margin = c->layout().collapsed_margin_bottom;
        have_block = true;
        last_was_block = true;
        // Converts the child's baseline from its border box to this box's content coordinates. A
        // later block or line with a baseline replaces it, so the last one wins.
        if (c->layout().baseline >= 0)
            last_baseline = c->layout().offset.y - origin.y + c->layout().baseline;
    }
    flush();
    // The margin may pass through only if a block comes last; text after it would keep it inside.
    if (collapse_bottom && last_was_block) {
        through_bottom = pending_margin;
        return y;
    }
    return y + pending_margin;
}

// ---- Absolute positioning ------------------------------------------------------------------------

void LayoutAbsolute(Element* e, Element* cb, Vector2f static_pos) {
    // Static position in the containing block's border-box coordinates.
    Vector2f sp = static_pos;
    // Moves the position from the parent's border box into that of the containing block. The
    // ancestors in between must already have their offsets, which is why this waits until the
    // containing block's content is laid out.
    for (Element* p = e->GetParentNode(); p && p != cb; p = p->GetParentNode())
        sp += p->layout().offset;
    const Box& cbox = cb->box_ref();
    // A containing block that is not positioned is the fallback document, so insets are measured
    // against the viewport instead of its padding box.
    bool viewport = cb->computed().position == Style::Position::Static;
    Vector2f pad_origin = viewport ? Vector2f(0, 0) : cbox.GetPosition(BoxArea::Padding);
    Vector2f pad_size = viewport ? g_viewport : cbox.GetSize(BoxArea::Padding);
    const ComputedValues& v = e->computed();
    // Vertical padding and margins given in percent also use the width as their base.
    ComputeEdges(e, pad_size.x);
    Box& b = e->box_ref();
    float pb_x = b.Horizontal(BoxArea::Border) + b.Horizontal(BoxArea::Padding);
    float pb_y = b.Vertical(BoxArea::Border) + b.Vertical(BoxArea::Padding);
    auto inset = [&](int side, float base) { return v.inset[side].Resolve(base); };
    // Insets and margins are indexed 0 top, 1 right, 2 bottom, 3 left.
    bool l_auto = v.inset[3].IsAuto(), r_auto = v.inset[1].IsAuto(), t_auto = v.inset[0].IsAuto(),
         bt_auto = v.inset[2].IsAuto();
    // Auto margins count as 0 while the size is found, and get their share of the free space
    // afterwards.
    float ml = v.margin[3].IsAuto() ? 0 : b.GetEdge(BoxArea::Margin, BoxEdge::Left);
    float mr = v.margin[1].IsAuto() ? 0 : b.GetEdge(BoxArea::Margin, BoxEdge::Right);
    float mt = v.margin[0].IsAuto() ? 0 : b.GetEdge(BoxArea::Margin, BoxEdge::Top);
    float mb = v.margin[2].IsAuto() ? 0 : b.GetEdge(BoxArea::Margin, BoxEdge::Bottom);

    Constraint c;
    c.cb_width = pad_size.x;
    c.cb_height = pad_size.y;
    bool width_auto = v.width.IsAuto();
    // Two fixed insets stretch the box between them: a 400 wide area with insets 20 and 30, no
    // margins and 10 of border and padding leaves a content width of 340.
    if (width_auto && !l_auto && !r_auto) {
        c.forced_width =
            std::max(0.f, pad_size.x - inset(3, pad_size.x) - inset(1, pad_size.x) - ml - mr - pb_x);
        // The limits are applied here because LayoutBox takes a forced width as it is. If the
        // minimum exceeds the maximum, the minimum wins.
        float lo = v.min_width.type == LengthValue::Auto ? 0 : v.min_width.Resolve(pad_size.x);
        float hi = v.max_width.type == LengthValue::None ? kInf : v.max_width.Resolve(pad_size.x, kInf);
        if (v.box_sizing == Style::BoxSizing::BorderBox)
            lo -= pb_x, hi -= pb_x;
        c.forced_width = std::clamp(c.forced_width, std::max(0.f, lo), std::max(std::max(0.f, lo), hi));
    } else if (width_auto) {
        c.shrink_to_fit = true;
        // With at least one side open, the width follows the content, limited to the room right of
        // the inset or static position.
        float left = l_auto ? sp.x - pad_origin.x : inset(3, pad_size.x);
        c.avail_width = std::max(0.f, pad_size.x - left - (r_auto ? 0 : inset(1, pad_size.x)));
    }
    // The same stretching in the vertical direction. If either inset is auto, LayoutBox finds the
    // height from the style or content.
    if (v.height.IsAuto() && !t_auto && !bt_auto) {
        c.forced_height =
            std::max(0.f, pad_size.y - inset(0, pad_size.y) - inset(2, pad_size.y) - mt - mb - pb_y);
        float lo = v.min_height.type == LengthValue::Auto ? 0 : v.min_height.Resolve(pad_size.y);
        float hi = v.max_height.type == LengthValue::None ? kInf : v.max_height.Resolve(pad_size.y, kInf);
        if (v.box_sizing == Style::BoxSizing::BorderBox)
            lo -= pb_y, hi -= pb_y;
        c.forced_height = std::clamp(c.forced_height, std::max(0.f, lo), std::max(std::max(0.f, lo), hi));
    }
    LayoutBox(e, c);
    // b refers to the element's own box, so this reads the size LayoutBox has just set.
    Vector2f size = b.GetSize(BoxArea::Border);
    // Horizontal placement, with auto margins centring when both insets are set.
    float x;
    if (!l_auto) {
        // With insets 0 in a 400 wide area, a 100 wide box gets a left margin of 150. A box wider
        // than the space starts at the left inset instead of moving out on both sides.
        if (!r_auto && v.margin[3].IsAuto() && v.margin[1].IsAuto()) {
            float free = pad_size.x - inset(3, pad_size.x) - inset(1, pad_size.x) - size.x;
            ml = std::max(0.f, free / 2);
        } else if (!r_auto && v.margin[3].IsAuto())
            ml = pad_size.x - inset(3, pad_size.x) - inset(1, pad_size.x) - size.x - mr;
        x = pad_origin.x + inset(3, pad_size.x) + ml;
    } else if (!r_auto)
        x = pad_origin.x + pad_size.x - inset(1, pad_size.x) - mr - size.x;
    else
        x = sp.x + ml;
    float y;
    if (!t_auto) {
        if (!bt_auto && v.margin[0].IsAuto() && v.margin[2].IsAuto()) {
            float free = pad_size.y - inset(0, pad_size.y) - inset(2, pad_size.y) - size.y;
            mt = std::max(0.f, free / 2);
        } else if (!bt_auto && v.margin[0].IsAuto())
            mt = pad_size.y - inset(0, pad_size.y) - inset(2, pad_size.y) - size.y - mb;
        y = pad_origin.y + inset(0, pad_size.y) + mt;
    } else if (!bt_auto)
        y = pad_origin.y + pad_size.y - inset(2, pad_size.y) - mb - size.y;
    else
        y = sp.y + mt;
    // LayoutBox computed the edges afresh, so the resolved margins are written back last.
    b.SetEdge(BoxArea::Margin, BoxEdge::Left, ml);
    b.SetEdge(BoxArea::Margin, BoxEdge::Top, mt);
    // Back into parent-relative coordinates.
    Vector2f off(x, y);
    // Undoes the conversion made at the start, since UpdatePositions adds the same ancestor
    // offsets again.
    for (Element* p = e->GetParentNode(); p && p != cb; p = p->GetParentNode())
        off -= p->layout().offset;
    e->layout().offset = off;
}

// Places the queued elements whose containing block is cb and leaves the others in the queue. It
// relies on cb having its final size, because insets and percentages are resolved against it.
void LayoutPendingAbsolutes(Element* cb) {
    if (!g_absolutes)
        return;
    // Entries may be added while laying out (nested positioned boxes); take ours out first.
    ScratchVector<AbsoluteEntry> mine_list;
    std::vector<AbsoluteEntry>& mine = *mine_list;
    auto& all = *g_absolutes;
    for (size_t i = 0; i < all.size();) {
        if (ContainingBlockOf(all[i].element) == cb) {
            mine.push_back(all[i]);
            all.erase(all.begin() + long(i));
        } else
            ++i;
    }
    for (auto& a : mine)
        LayoutAbsolute(a.element, cb, a.static_position);
}

// Measures how far the direct children reach from the padding origin, including their right and
// bottom margins and relative shifts. Scrollbars are left out by counting ordinary children only.
// Starting from 0 means that content reaching left of or above the origin adds no scrollable area.
void ComputeScrollSize(Element* e) {
    const Box& b = e->box_ref();
    Vector2f pad_origin = b.GetPosition(BoxArea::Padding);
    Vector2f extent(0, 0);
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Element* c = e->GetChild(i);
        if (!c->IsTextNode() && !IsDisplayed(c))
            continue;
        Vector2f o = c->layout().offset + c->layout().relative_shift - pad_origin;
        Vector2f s = c->box_ref().GetSize(BoxArea::Border);
        extent.x = std::max(
            extent.x,
            o.x + s.x + (c->IsTextNode() ? 0 : c->box_ref().GetEdge(BoxArea::Margin, BoxEdge::Right)));
        extent.y = std::max(
            extent.y,
            o.y + s.y + (c->IsTextNode() ? 0 : c->box_ref().GetEdge(BoxArea::Margin, BoxEdge::Bottom)));
    }
    // The end padding is added so that the last content can be scrolled clear of the edge.
    extent.x += b.GetEdge(BoxArea::Padding, BoxEdge::Right);
    extent.y += b.GetEdge(BoxArea::Padding, BoxEdge::Bottom);
    e->layout().scroll_size = extent;
}

void LayoutScrollbars(Element* e) {
    const Box& b = e->box_ref();
    Vector2f pad = b.GetSize(BoxArea::Padding);
    Vector2f po = b.GetPosition(BoxArea::Padding);
    auto& L = e->layout();
    // The request itself is not altered, so a position cut short by small content returns when the
    // content grows. Content 500 high in a 200 high area without a horizontal bar allows offsets
    // from 0 to 300.
    L.scroll_offset.x =
        std::clamp(L.scroll_requested.x, 0.f, std::max(0.f, L.scroll_size.x - (pad.x - L.scrollbar_width)));
    L.scroll_offset.y =
        std::clamp(L.scroll_requested.y, 0.f, std::max(0.f, L.scroll_size.y - (pad.y - L.scrollbar_height)));
    for (int i = e->GetNumChildren(); i < e->GetNumChildren(true); ++i) {
        Element* bar = e->GetChild(i);
        bool vertical = bar->GetTagName() == "scrollbarvertical";
        if (!vertical && bar->GetTagName() != "scrollbarhorizontal")
            continue;
        float thickness = vertical ? L.scrollbar_width : L.scrollbar_height;
        // Each bar stops short by the thickness of the other, leaving the corner where they would
        // meet free.
        Vector2f size = vertical ? Vector2f(thickness, pad.y - L.scrollbar_height)
                                 : Vector2f(pad.x - L.scrollbar_width, thickness);
        // A bar with no thickness gets an empty box, which is how an unneeded one disappears
        // without being removed.
        bar->box_ref() = Box(thickness > 0 ? size : Vector2f());
        bar->layout().offset =
            vertical ? po + Vector2f(pad.x - thickness, 0) : po + Vector2f(0, pad.y - thickness);
        // The slider bar: length proportional to the visible part, placed by the scroll offset.
        if (Element* slider = bar->GetChild(0)) {
            float track = vertical ? size.y : size.x;
            float client = vertical ? pad.y - L.scrollbar_height : pad.x - L.scrollbar_width;
            float total = std::max(client, vertical ? L.scroll_size.y : L.scroll_size.x);
            // With track and client 200 and total 800, the slider is 50 long. At scroll offset 300
            // of a possible 600 it sits at 150 * 300 / 600 = 75. The length does not drop below
            // 16, or below the track if that is shorter.
            float len = total > 0 ? std::max(std::min(track, 16.f), track * client / total) : track;
            float range = total - client;
            float pos =
                range > 0 ? (track - len) * (vertical ? L.scroll_offset.y : L.scroll_offset.x) / range : 0;
            slider->box_ref() =
                Box(thickness > 0 ? (vertical ? Vector2f(thickness, len) : Vector2f(len, thickness))
                                  : Vector2f());
            slider->layout().offset = vertical ? Vector2f(0, pos) : Vector2f(pos, 0);
        }
    }
}

} // namespace

// The minimum is the widest single word, the maximum the text on one line without its trailing
// spaces. Both are rounded up so that the text fits a box of that width.
void TextIntrinsicWidths(Element* text, float& min_width, float& max_width) {
    ScratchVector<Piece> piece_list;
    std::vector<Piece>& pieces = *piece_list;
    bool last_space = true;
    CollectPieces(text, pieces, last_space, 0);
    min_width = max_width = 0;
    float line = 0, trailing = 0;
    for (auto& p : pieces) {
        if (p.kind == Piece::Word)
            min_width = std::max(min_width, RoundLayoutUnit(p.width));
        line += p.width;
        // Sums the spaces since the last other piece; a word resets it, so inner spaces keep
        // counting.
        trailing = p.kind == Piece::Space ? trailing + p.width : 0;
    }
    max_width = RoundLayoutUnit(line - trailing);
}

// Runs one text node through the inline code as if it were a whole run. baseline stays -1 when the
// text gives no line.
float LayoutLooseText(Element* container, Element* text, float width, Vector2f origin, float& baseline) {
    baseline = -1;
    ScratchVector<Element*> run;
    run->push_back(text);
    return LayoutInlineRun(container, *run, width, 0, origin, baseline);
}

void RegisterAbsolute(Element* e, Vector2f static_position) {
    if (!g_absolutes)
        return;
    // LayoutBox may lay out its content several times, so an element can register again. Updating
    // its entry keeps it from being placed twice and makes the latest position count.
    for (auto& a : *g_absolutes)
        if (a.element == e) {
            a.static_position = static_position;
            return;
        }
    g_absolutes->push_back({e, static_position});
}

// Resets the four sides of padding, border and margin from the style. Margins adjusted by an
// earlier layout are lost here, so callers that resolve auto margins do it afterwards.
void ComputeEdges(Element* e, float cb_width) {
    const ComputedValues& v = e->computed();
    Box& b = e->box_ref();
    for (int s = 0; s < 4; ++s) {
        b.SetEdge(BoxArea::Padding, BoxEdge(s), std::max(0.f, v.padding[s].Resolve(cb_width)));
        b.SetEdge(BoxArea::Border, BoxEdge(s), v.border_width[s]);
        b.SetEdge(BoxArea::Margin, BoxEdge(s), v.margin[s].Resolve(cb_width, 0));
    }
}

// Measures the content width without border or padding: the narrowest when min is true, otherwise
// the width without wrapping. An element with its own dimensions, such as an image, reports the
// same value for both.
float IntrinsicContentWidth(Element* e, bool min) {
    Vector2f dims;
    float ratio;
    if (e->GetIntrinsicDimensions(dims, ratio))
        return dims.x;
    const ComputedValues& v = e->computed();
    if (IsFlexContainer(e)) {
        bool row = v.flex_direction == Style::FlexDirection::Row ||
                   v.flex_direction == Style::FlexDirection::RowReverse;
        float gap = v.column_gap.Resolve(0);
        float sum = 0, mx = 0;
        int n = 0;
        for (int i = 0; i < e->GetNumChildren(true); ++i) {
            Element* c = e->GetChild(i);
            if (IsScrollbarPart(c) || (!c->IsTextNode() && (!IsDisplayed(c) || IsOutOfFlow(c))))
                continue;
            float w = c->IsTextNode() ? 0 : IntrinsicContribution(c, min);
            // Loose text in a flex container counts as one item, measured as a whole after
            // trimming. Blank text is no item and so adds no gap.
            if (c->IsTextNode()) {
                FontFaceHandle* f = c->GetFontFaceHandle();
                String t(StringUtilities::Trim(static_cast<ElementText*>(c)->GetText()));
                if (t.empty())
                    continue;
                w = f ? f->GetStringWidth(t, e->computed().letter_spacing) : 0;
            }
            sum += w;
            mx = std::max(mx, w);
            ++n;
        }
        // A column, or a wrapping row at its narrowest, needs just its widest item. Items of 50,
        // 30 and 20 with a gap of 10 give 50 here and 120 in the plain row case below.
        if (!row || (min && v.flex_wrap != Style::FlexWrap::Nowrap))
            return mx;
        return sum + gap * float(std::max(0, n - 1));
    }
    float best = 0;
    float line = 0;
    bool last_space = true;
    ScratchVector<Piece> piece_list;
    std::vector<Piece>& pieces = *piece_list;
    // Ends a stretch of inline content and folds it into best. With min set, the widest piece
    // counts and line stays 0; otherwise widths add up until a break starts a new line.
    auto flush_inline = [&] {
        for (auto& p : pieces) {
            if (p.kind == Piece::Break) {
                best = std::max(best, line);
                line = 0;
                continue;
            }
            if (p.kind == Piece::Atomic && IsOutOfFlow(p.element))
                continue;
            if (min) {
                if (p.kind != Piece::Space)
                    best = std::max(best, RoundLayoutUnit(p.width));
            } else
                line += p.width;
        }
        best = std::max(best, RoundLayoutUnit(line));
        line = 0;
        pieces.clear();
        last_space = true;
    };
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (IsScrollbarPart(c))
            continue;
        if (!c->IsTextNode() && (!IsDisplayed(c) || IsOutOfFlow(c)))
            continue;
        if (IsInlineLevel(c)) {
            // A direct atomic child is measured without being laid out. Going through
            // CollectPieces would lay it out against a width of 0.
            if (IsAtomicInline(c)) {
                pieces.push_back({Piece::Atomic, c, "", IntrinsicContribution(c, min), 0, 0});
                last_space = false;
            } else
                CollectPieces(c, pieces, last_space, 0);
            continue;
        }
        // A block stands on its own line, so the text before it is closed off and the widest of
        // the two counts.
        flush_inline();
        best = std::max(best, IntrinsicContribution(c, min));
    }
    flush_inline();
    // Trailing spaces do not count toward max-content.
    return best;
}

// Gives the width an element asks of its parent, margins included. The containing width is not
// known yet, so percentages in the edges resolve against 0; LayoutBox computes the edges again
// later with the real width.
float IntrinsicContribution(Element* e, bool min) {
    const ComputedValues& v = e->computed();
    ComputeEdges(e, 0);
    const Box& b = e->box_ref();
    float pb = b.Horizontal(BoxArea::Border) + b.Horizontal(BoxArea::Padding);
    // Margins that are not in pixels count as nothing here.
    float margins = (v.margin[1].type == LengthValue::Px ? v.margin[1].value : 0) +
                    (v.margin[3].type == LengthValue::Px ? v.margin[3].value : 0);
    float w;
    // A fixed width settles both measurements. Under border-box it already includes border and
    // padding, but cannot be smaller than those.
    if (v.width.type == LengthValue::Px)
        w = v.box_sizing == Style::BoxSizing::BorderBox ? std::max(v.width.value, pb) : v.width.value + pb;
    else {
        w = IntrinsicContentWidth(e, min) + pb;
        if (v.IsScrollContainer() && v.overflow_y == Style::Overflow::Scroll)
            w += ScrollbarThickness(e, true);
    }
    float lo = v.min_width.type == LengthValue::Px ? v.min_width.value : 0;
    float hi = v.max_width.type == LengthValue::Px ? v.max_width.value : kInf;
    // w includes border and padding, so content-box limits are raised by the same amount before
    // comparing.
    if (v.box_sizing == Style::BoxSizing::ContentBox)
        lo += pb, hi += pb;
    w = std::max(std::min(w, hi), lo);
    return w + margins;
}

// Settles the content width first, since line breaks depend on it, then lays out the content and
// takes the height from it unless one is given. The result lands in the element's box and layout
// data; the caller sets the offset afterwards. A forced size in the constraint overrides the style
// and is not clamped here.
void LayoutBox(Element* e, const Constraint& c) {
    const ComputedValues& v = e->computed();
    ComputeEdges(e, c.cb_width);
    Box& b = e->box_ref();
    float pb_x = b.Horizontal(BoxArea::Border) + b.Horizontal(BoxArea::Padding);
    float pb_y = b.Vertical(BoxArea::Border) + b.Vertical(BoxArea::Padding);
    float margins_x = b.Horizontal(BoxArea::Margin);
    bool border_box = v.box_sizing == Style::BoxSizing::BorderBox;
    // A negative containing height means unknown, in which case percentage heights act as if not
    // given.
    bool cb_h_known = c.cb_height >= 0;
    Vector2f intrinsic;
    float ratio = 0;
    bool replaced = e->GetIntrinsicDimensions(intrinsic, ratio);

    // Limits are turned into content sizes first: a border-box minimum of 100 with 20 of border
    // and padding becomes 80. The minimum is applied last and so beats the maximum.
    auto clamp_w = [&](float w) {
        float lo = v.min_width.type == LengthValue::Auto ? 0 : v.min_width.Resolve(c.cb_width);
        float hi = v.max_width.type == LengthValue::None ? kInf : v.max_width.Resolve(c.cb_width, kInf);
        if (border_box)
            lo -= pb_x, hi -= pb_x;
        return std::max(std::min(w, hi), std::max(lo, 0.f));
    };
    auto clamp_h = [&](float h) {
        float lo = v.min_height.type == LengthValue::Auto ||
                           (v.min_height.type == LengthValue::Percent && !cb_h_known)
                       ? 0
                       : v.min_height.Resolve(c.cb_height);
        float hi = v.max_height.type == LengthValue::None ||
                           (v.max_height.type == LengthValue::Percent && !cb_h_known)
                       ? kInf
                       : v.max_height.Resolve(c.cb_height, kInf);
        if (border_box)
            lo -= pb_y, hi -= pb_y;
        return std::max(std::min(h, hi), std::max(lo, 0.f));
    };

    float w;
    if (c.forced_width >= 0)
        w = c.forced_width;
    else {
        if (v.width.IsDefinite(true)) {
            w = v.width.Resolve(c.cb_width);
            if (border_box)
                w -= pb_x;
        } else if (replaced) {
            // ratio is width over height: a height of 50 with ratio 2 gives a width of 100.
            if (v.height.IsDefinite(cb_h_known) && ratio > 0) {
                float h = v.height.Resolve(c.cb_height);
                if (border_box)
                    h -= pb_y;
                w = h * ratio;
            } else
                w = intrinsic.x;
        } else if (c.shrink_to_fit) {
            float avail = c.avail_width - margins_x - pb_x;
            // The available width is used as far as it lies between the narrowest and widest
            // content. For 40 and 200, an available 120 gives 120, 20 gives 40 and 300 gives 200.
            float mn = IntrinsicContentWidth(e, true), mx = IntrinsicContentWidth(e, false);
            if (v.overflow_y == Style::Overflow::Scroll) {
                float sb = ScrollbarThickness(e, true);
                mn += sb;
                mx += sb;
            }
            w = std::min(mx, std::max(mn, avail));
        } else
            w = c.cb_width - margins_x - pb_x;
        w = std::max(0.f, clamp_w(std::max(0.f, w)));
        // Auto margins centre a block with a definite width in its containing block.
        if (!c.shrink_to_fit && !IsInlineLevel(e)) {
            // Taken after clamping, so a box held back by max-width is centred as well. A box 100
            // wide in 400, without border or padding, gets 150 on both sides.
            float free = c.cb_width - w - pb_x - margins_x;
            bool la = v.margin[3].IsAuto(), ra = v.margin[1].IsAuto();
            if (la && ra) {
                b.SetEdge(BoxArea::Margin, BoxEdge::Left, std::max(0.f, free / 2));
                b.SetEdge(BoxArea::Margin, BoxEdge::Right, std::max(0.f, free / 2));
            } else if (la)
                b.SetEdge(BoxArea::Margin, BoxEdge::Left, std::max(0.f, free));
            else if (ra)
                b.SetEdge(BoxArea::Margin, BoxEdge::Right, free);
        }
    }
    // Stays -1 when the height has to come from the content.
    float h_def = -1;
    if (c.forced_height >= 0)
        h_def = c.forced_height;
    else if (v.height.IsDefinite(cb_h_known)) {
        h_def = v.height.Resolve(c.cb_height);
        if (border_box)
            h_def -= pb_y;
        h_def = clamp_h(std::max(0.f, h_def));
    } else if (replaced) {
        // If the width was set or forced, the height follows the ratio, so a width of 100 at ratio
        // 2 gives 50. Otherwise the natural height is used.
        h_def = clamp_h(ratio > 0 && v.width.IsDefinite(true)
                            ? w / ratio
                            : (c.forced_width >= 0 && ratio > 0 ? w / ratio : intrinsic.y));
    }

    auto& L = e->layout();
    L.collapsed_margin_top = b.GetEdge(BoxArea::Margin, BoxEdge::Top);
    L.collapsed_margin_bottom = b.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
    bool scroll = v.IsScrollContainer();
    // Scroll reserves room for the bar from the start. Auto begins without one and gains it in the
    // loop below if the content does not fit.
    L.scrollbar_width = v.overflow_y == Style::Overflow::Scroll ? ScrollbarThickness(e, true) : 0;
    L.scrollbar_height = v.overflow_x == Style::Overflow::Scroll ? ScrollbarThickness(e, false) : 0;
    float content_h = 0;
    float baseline = -1;
    ScratchVector<AbsoluteEntry> local_abs_list;
    std::vector<AbsoluteEntry>& local_abs = *local_abs_list;
    bool is_cb =
        v.position != Style::Position::Static || !e->GetParentNode() || dynamic_cast<ElementDocument*>(e);
    std::vector<AbsoluteEntry>* outer_abs = g_absolutes;
    // A bar takes room from the content, which can make the other bar necessary. Bars are added
    // but not taken away between passes, so three are enough: without automatic bars, with one,
    // and with both.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (is_cb) {
            // A new pass registers its out-of-flow elements again, so the entries of the previous
            // one are dropped. Redirecting g_absolutes makes descendants register with this box
            // instead of the outer queue.
            local_abs.clear();
            g_absolutes = &local_abs;
        }
        // Children are laid out against this provisional box; an open height stands at 0 until the
        // content has been measured.
        b.SetContent(Vector2f(w, h_def >= 0 ? h_def : 0));
        float cw = std::max(0.f, w - L.scrollbar_width);
        float ch = h_def >= 0 ? std::max(0.f, h_def - L.scrollbar_height) : -1;
        baseline = -1;
        if (replaced)
            content_h = 0;
        else if (IsFlexContainer(e)) {
            float lo = v.min_height.type == LengthValue::Auto ||
                               (v.min_height.type == LengthValue::Percent && !cb_h_known)
                           ? 0
                           : v.min_height.Resolve(c.cb_height);
            float hi = v.max_height.type == LengthValue::None ||
                               (v.max_height.type == LengthValue::Percent && !cb_h_known)
                           ? kInf
                           : v.max_height.Resolve(c.cb_height, kInf);
            if (border_box)
                lo -= pb_y, hi -= pb_y;
            content_h = LayoutFlex(e, cw, ch, lo, hi);
        } else {
            // Margins collapse through a plain block without border or padding on that side.
            bool plain = c.in_block_flow && !scroll && v.display == Style::Display::Block &&
                         (v.position == Style::Position::Static || v.position == Style::Position::Relative);
            bool top = plain && b.GetEdge(BoxArea::Border, BoxEdge::Top) == 0 &&
                       b.GetEdge(BoxArea::Padding, BoxEdge::Top) == 0;
            // The bottom margin passes through only with an automatic height and no minimum, since
            // a set height could leave space between the last child and the bottom edge.
            bool bottom = plain && h_def < 0 && b.GetEdge(BoxArea::Border, BoxEdge::Bottom) == 0 &&
                          b.GetEdge(BoxArea::Padding, BoxEdge::Bottom) == 0 &&
                          v.min_height.type == LengthValue::Auto;
            float through_top = 0, through_bottom = 0;
            content_h = LayoutBlockChildren(e, cw, ch, baseline, top, bottom, through_top, through_bottom);
            L.collapsed_margin_top =
                top ? CollapseMargins(b.GetEdge(BoxArea::Margin, BoxEdge::Top), through_top)
                    : b.GetEdge(BoxArea::Margin, BoxEdge::Top);
            L.collapsed_margin_bottom =
                bottom ? CollapseMargins(b.GetEdge(BoxArea::Margin, BoxEdge::Bottom), through_bottom)
                       : b.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
        }
        float h = h_def >= 0 ? h_def : clamp_h(content_h + L.scrollbar_height);
        b.SetContent(Vector2f(w, h));
        if (is_cb) {
            g_absolutes = outer_abs;
            // Absolutes of this box are laid out now that its size is final.
            std::vector<AbsoluteEntry>* saved = g_absolutes;
            g_absolutes = &local_abs;
            // This comes after SetContent, because bottom insets and percentage heights need the
            // final size, and before ComputeScrollSize, so that the elements placed here count as
            // scrollable content.
            LayoutPendingAbsolutes(e);
            // Entries that belong further up move to the outer list.
            g_absolutes = saved;
            // Static positions are relative to each element's own parent, so entries can change
            // queues without conversion.
            if (g_absolutes)
                for (auto& a : local_abs)
                    RegisterAbsolute(a.element, a.static_position);
        }
        if (!scroll)
            break;
        ComputeScrollSize(e);
        Vector2f pad = b.GetSize(BoxArea::Padding);
        // A bar is added just for Auto, when none is there yet and the content exceeds the visible
        // area; the 0.01 keeps rounding noise from triggering one.
        bool need_v = v.overflow_y == Style::Overflow::Auto && L.scrollbar_width == 0 &&
                      L.scroll_size.y > pad.y - L.scrollbar_height + 0.01f;
        bool need_h = v.overflow_x == Style::Overflow::Auto && L.scrollbar_height == 0 &&
                      L.scroll_size.x > pad.x - L.scrollbar_width + 0.01f;
        if (need_v)
            L.scrollbar_width = ScrollbarThickness(e, true);
        if (need_h)
            L.scrollbar_height = ScrollbarThickness(e, false);
        // Another pass makes sense only if a new bar takes up room. With thickness 0 it would give
        // the same result.
        if (!(need_v && L.scrollbar_width > 0) && !(need_h && L.scrollbar_height > 0))
            break;
    }
    g_absolutes = outer_abs;
    // Moves the baseline from the content box to the border box, the form callers expect. Flex and
    // replaced boxes leave it at -1, meaning none.
    L.baseline = baseline >= 0 ? baseline + b.GetPosition(BoxArea::Content).y : -1;
    if (scroll)
        LayoutScrollbars(e);
    // position: relative shifts the box without moving anything else.
    L.relative_shift = {};
    if (v.position == Style::Position::Relative) {
        // Left wins over right, and top over bottom below, when both are set.
        if (!v.inset[3].IsAuto())
            L.relative_shift.x = v.inset[3].Resolve(c.cb_width);
        else if (!v.inset[1].IsAuto())
            L.relative_shift.x = -v.inset[1].Resolve(c.cb_width);
        if (!v.inset[0].IsAuto())
            L.relative_shift.y = v.inset[0].Resolve(std::max(0.f, c.cb_height));
        else if (!v.inset[2].IsAuto())
            L.relative_shift.y = -v.inset[2].Resolve(std::max(0.f, c.cb_height));
    }
    // Size, content and scroll state are settled at this point, but the caller has yet to set this
    // element's offset.
    e->OnLayout();
}

// Runs a whole layout, with the viewport as the document's containing area. The queue lives on
// this stack frame, so g_absolutes must be cleared before returning; RegisterAbsolute then ignores
// calls made outside a run.
void LayoutDocument(Element* document, Vector2f viewport) {
    g_viewport = viewport;
    std::vector<AbsoluteEntry> abs;
    g_absolutes = &abs;
    Constraint c;
    c.cb_width = viewport.x;
    c.cb_height = viewport.y;
    c.avail_width = viewport.x;
    LayoutBox(document, c);
    document->layout().offset = Vector2f(document->box_ref().GetEdge(BoxArea::Margin, BoxEdge::Left),
                                         document->box_ref().GetEdge(BoxArea::Margin, BoxEdge::Top));
    // Anything left over (containing block outside the document) is placed against the document.
    for (auto& a : abs)
        LayoutAbsolute(a.element, document, a.static_position);
    g_absolutes = nullptr;
}

// Parents come before children, because a child's position builds on its parent's finished one.
// Calling it on a subtree relies on the positions above being current.
void UpdatePositions(Element* e) {
    Element* p = e->GetParentNode();
    auto& L = e->layout();
    if (!p)
        L.absolute = L.offset + L.relative_shift;
    else {
        // Scrollbar parts do not take the scroll offset, so they stay in place while the content
        // moves under them.
        Vector2f scroll = IsScrollbarPart(e) ? Vector2f() : p->layout().scroll_offset;
        L.absolute = p->layout().absolute + L.offset + L.relative_shift - scroll;
    }
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        UpdatePositions(e->GetChild(i));
}

void EnsureScrollbars(Element* e) {
    // The search is worth making only if there are children beyond the ordinary ones. Finding the
    // vertical bar is enough, as both are created together.
    bool has = e->GetNumChildren(true) > e->GetNumChildren() &&
               std::any_of(e->children().begin(), e->children().end(),
                           [](auto& c) { return c->GetTagName() == "scrollbarvertical"; });
    if (has || !e->computed().IsScrollContainer())
        return;
    for (const char* tag : {"scrollbarvertical", "scrollbarhorizontal"}) {
        // Passing false keeps the bars out of the ordinary child count, where ScrollbarThickness
        // and LayoutScrollbars look for them. The slider is the bar's first child, which
        // LayoutScrollbars relies on.
        auto bar = std::make_unique<Element>(tag);
        bar->AppendChild(std::make_unique<Element>("sliderbar"), false);
        e->AppendChild(std::move(bar), false);
    }
}

} // namespace Rml::Layout
