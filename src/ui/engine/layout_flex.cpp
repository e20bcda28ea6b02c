// Flexbox: lines, flexible lengths, alignment on both axes, gaps, wrapping and reversal.
#include <cmath>

#include "ui/engine/layout_internal.h"
#include "ui/engine/scratch_vector.h"

namespace Rml::Layout {

namespace {

// Working record for one in-flow child. Main sizes are border-box sizes and exclude margins, which
// OuterMain adds back. Index 0 of each margin pair is the flow's start side, so under a reversed
// direction it holds the right or bottom margin. Items stay in document order; reversal is done at
// the end by mirroring positions.
struct Item {
    Element* el;
    float base = 0;   // flex base size (border box)
    float hypo = 0;   // hypothetical main size (border box)
    float target = 0; // resolved main size (border box)
    // kInf stands for no maximum, so the clamps can run without a separate test.
    float min_main = 0, max_main = kInf;
    float pb_main = 0, pb_cross = 0;
    float margin_main[2] = {0, 0}; // start, end
    float margin_cross[2] = {0, 0};
    bool auto_main[2] = {false, false};
    bool auto_cross[2] = {false, false};
    float cross = 0;    // border-box cross size
    float baseline = 0; // from the cross-start margin edge
    bool frozen = false;
    float main_pos = 0, cross_pos = 0;
    Style::AlignItems align = Style::AlignItems::Stretch;
    bool text = false; // loose text: an anonymous item
};

// Half-open range [begin, end) of indexes into the item list. Lines follow each other without
// holes, so together they cover the whole list.
struct Line {
    size_t begin, end;
    float cross = 0;
    float cross_pos = 0;
    float max_baseline = 0;
};

// Where free space goes along an axis: the offset of the first box and extra space between boxes.
// Shared by justify-content (main axis) and align-content (cross axis, whose first six keywords are
// the same distributions).
void DistributeFreeSpace(Style::JustifyContent how, float free, size_t n, float& start, float& between) {
    // The caller presets start to 0 and between to the gap, so cases add to between rather than
    // overwrite it. FlexEnd and Center accept negative free space: overflow then spills past the
    // start edge, or equally past both edges.
    switch (how) {
    case Style::JustifyContent::FlexStart:
        break;
    case Style::JustifyContent::FlexEnd:
        start = free;
        break;
    case Style::JustifyContent::Center:
        start = free / 2;
        break;
    case Style::JustifyContent::SpaceBetween:
        // A lone box stays at the start, which also avoids dividing by zero, and overflowing boxes
        // keep just the plain gap. With 60 free and 3 boxes, each gap gains 30.
        if (n > 1 && free > 0)
            between += free / float(n - 1);
        break;
    case Style::JustifyContent::SpaceAround:
        // Half a share goes at each end: 60 free over 3 boxes gives start 10 and 20 more between
        // boxes. Without positive free space the row is centred instead.
        if (free > 0) {
            start = free / float(n) / 2;
            between += free / float(n);
        } else
            start = free / 2;
        break;
    case Style::JustifyContent::SpaceEvenly:
        // The ends get the same share as the gaps: 60 free over 3 boxes makes four shares of 15.
        if (free > 0) {
            start = free / float(n + 1);
            between += free / float(n + 1);
        } else
            start = free / 2;
        break;
    }
}

float OuterMain(const Item& it, float size) {
    return size + it.margin_main[0] + it.margin_main[1];
}

// Sets target and frozen for the items of one line by repeated passes. Each pass shares out the
// space, clamps the results and freezes the offenders. Needs a definite avail; LayoutFlex copies
// hypo into target itself when the main size stays indefinite.
void ResolveFlexibleLengths(std::vector<Item>& items, const Line& line, float avail, float gap) {
    size_t n = line.end - line.begin;
    // The test for n matters because n - 1 on an unsigned zero would wrap to a huge count.
    float gaps = gap * float(n > 0 ? n - 1 : 0);
    float sum_hypo = gaps;
    for (size_t i = line.begin; i < line.end; ++i)
        sum_hypo += OuterMain(items[i], items[i].hypo);
    // Growing or shrinking is decided once, from the clamped hypothetical sizes, and holds for all
    // passes.
    bool grow = avail - sum_hypo > 0;
    for (size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        float factor = grow ? it.el->computed().flex_grow : it.el->computed().flex_shrink;
        it.target = it.hypo;
        // An item that can't flex in the chosen direction is fixed at its hypothetical size. While
        // growing, for example, a base of 200 already cut to a maximum of 150 has nothing to gain
        // and stays at 150.
        it.frozen = factor == 0 || (grow && it.base > it.hypo) || (!grow && it.base < it.hypo);
    }
    // Frozen items count at their final size, the others at their base size, so the result changes
    // from pass to pass as items freeze.
    auto free_space = [&] {
        float used = gaps;
        for (size_t i = line.begin; i < line.end; ++i)
            used += OuterMain(items[i], items[i].frozen ? items[i].target : items[i].base);
        return avail - used;
    };
    // Taken after the first freezing but before any distribution, because the rule for small
    // factor sums below scales this first value.
    float initial_free = free_space();
    // Each ordinary pass freezes at least one item: a zero total freezes all that are left, and a
    // nonzero total needs an item violating in that direction. The cap bounds the work; items
    // still unfrozen at that point keep their last clamped target.
    for (int guard = 0; guard < 32; ++guard) {
        bool any = false;
        float sum_factor = 0;
        for (size_t i = line.begin; i < line.end; ++i)
            if (!items[i].frozen) {
                any = true;
                sum_factor += grow ? items[i].el->computed().flex_grow : items[i].el->computed().flex_shrink;
            }
        if (!any)
            break;
        float remaining = free_space();
        // Factors that sum to less than 1 hand out just that fraction of the space. A single item
        // with flex-grow 0.5 and 100 free grows by 50, not 100.
        if (sum_factor < 1) {
            float scaled = initial_free * sum_factor;
            if (std::abs(scaled) < std::abs(remaining))
                remaining = scaled;
        }
        // Targets are computed from base, not from the previous target, so repeated passes don't
        // add up. With 90 remaining and factors 1 and 2, the items gain 30 and 60.
        if (grow) {
            for (size_t i = line.begin; i < line.end; ++i)
                if (!items[i].frozen)
                    items[i].target =
                        items[i].base +
                        (sum_factor > 0 ? remaining * items[i].el->computed().flex_grow / sum_factor : 0);
        } else {
            // Shrinking is weighted by factor times inner base size, so large items give up more
            // and padding and border don't count. Bases 300 and 100 without padding, factor 1
            // each, in 300 of space: the overflow of 100 splits into 75 and 25, leaving 225 and
            // 75.
            float sum_scaled = 0;
            for (size_t i = line.begin; i < line.end; ++i)
                if (!items[i].frozen)
                    sum_scaled += items[i].el->computed().flex_shrink * (items[i].base - items[i].pb_main);
            for (size_t i = line.begin; i < line.end; ++i) {
                Item& it = items[i];
                if (it.frozen)
                    continue;
                float scaled = it.el->computed().flex_shrink * (it.base - it.pb_main);
                it.target = it.base + (sum_scaled > 0 ? remaining * scaled / sum_scaled : 0);
            }
        }
        // Clamp and freeze by the sign of the total violation.
        float total = 0;
        ScratchVector<float> violations;
        std::vector<float>& violation = *violations;
        violation.assign(n, 0);
        for (size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen)
                continue;
            // The lower limit includes padding and border, since a border box can't be smaller
            // than those. It is applied after the maximum, so the minimum wins when the two
            // conflict.
            float lo = std::max(it.min_main, it.pb_main);
            float clamped = std::max(std::min(it.target, it.max_main), lo);
            // Positive where a minimum raised the item, negative where a maximum cut it.
            violation[i - line.begin] = clamped - it.target;
            total += clamped - it.target;
            it.target = clamped;
        }
        for (size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen)
                continue;
            float vi = violation[i - line.begin];
            // Two items with base 0 and flex-grow 1 share 300, and the first has a maximum of 100.
            // Both aim for 150, the first is cut by 50, the total is -50, so it alone freezes at
            // 100. The next pass gives the second item the remaining 200.
            if (total == 0 || (total > 0 && vi > 0) || (total < 0 && vi < 0))
                it.frozen = true;
        }
    }
}

} // namespace

// Lays out the children of e and returns its content height: the cross size for a row, the main
// size for a column. A negative content_h means the height is indefinite. The order is fixed: main
// sizes must be resolved before items are laid out for their cross sizes, those give the line
// sizes, and just then can items be stretched and placed. The edges of e must already be in its
// box, as origin is read from them.
float LayoutFlex(Element* e, float content_w, float content_h, float min_h, float max_h) {
    const ComputedValues& v = e->computed();
    bool row =
        v.flex_direction == Style::FlexDirection::Row || v.flex_direction == Style::FlexDirection::RowReverse;
    bool reverse = v.flex_direction == Style::FlexDirection::RowReverse ||
                   v.flex_direction == Style::FlexDirection::ColumnReverse;
    bool wrap = v.flex_wrap != Style::FlexWrap::Nowrap;
    const Box& box = e->box_ref();
    // Corner of the content area, measured from the border-box corner of e. Item positions are
    // computed relative to it and shifted by it at the end.
    Vector2f origin(box.GetEdge(BoxArea::Border, BoxEdge::Left) +
                        box.GetEdge(BoxArea::Padding, BoxEdge::Left),
                    box.GetEdge(BoxArea::Border, BoxEdge::Top) + box.GetEdge(BoxArea::Padding, BoxEdge::Top));
    // The height is raised to 0 before resolving, so a percentage gap against an indefinite height
    // of -1 can't turn negative.
    float main_gap = row ? v.column_gap.Resolve(content_w) : v.row_gap.Resolve(std::max(0.f, content_h));
    float cross_gap = row ? v.row_gap.Resolve(std::max(0.f, content_h)) : v.column_gap.Resolve(content_w);
    float avail_main = row ? content_w : content_h; // -1 when indefinite (column, auto height)
    float cross_size = row ? content_h : content_w; // -1 when indefinite
    if (!row && avail_main < 0 && max_h < kInf)
        avail_main = -1;

    ScratchVector<Item> item_list;
    std::vector<Item>& items = *item_list;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (IsScrollbarPart(c))
            continue;
        if (c->IsTextNode()) {
            // Loose text becomes an anonymous item; white space alone makes none.
            static_cast<ElementText*>(c)->fragments().clear();
            c->box_ref() = Box();
            float mn, mx;
            TextIntrinsicWidths(c, mn, mx);
            if (mx <= 0)
                continue;
            Item it;
            it.el = c;
            it.text = true;
            // Text has no box to stretch, so stretch falls back to the start edge.
            it.align =
                v.align_items == Style::AlignItems::Stretch ? Style::AlignItems::FlexStart : v.align_items;
            // In a row the text starts at its larger intrinsic width and may shrink down to the
            // smaller one, wrapping on the way.
            if (row) {
                it.base = mx;
                it.min_main = mn;
            } else {
                float bl;
                // In a column the main size is a height, known just after breaking the text at the
                // container's width. The position passed here is provisional; the final loop
                // places the text again. Setting the minimum to the base keeps the text from being
                // shrunk.
                it.base = LayoutLooseText(e, c, content_w, origin, bl);
                it.min_main = it.base;
            }
            it.hypo = std::max(it.base, it.min_main);
            items.push_back(it);
            continue;
        }
        if (!IsDisplayed(c)) {
            c->box_ref() = Box();
            continue;
        }
        if (IsOutOfFlow(c)) {
            // Such a child gets no Item, so it takes neither space nor a gap in any line.
            RegisterAbsolute(c, origin);
            continue;
        }
        const ComputedValues& cv = c->computed();
        // Must come before the reads from b below, which take margins, borders and padding from
        // the box.
        ComputeEdges(c, content_w);
        Box& b = c->box_ref();
        Item it;
        it.el = c;
        // Main-start is the right (bottom) edge when the direction is reversed.
        int ms = row ? (reverse ? 1 : 3) : (reverse ? 2 : 0),
            me = row ? (reverse ? 3 : 1) : (reverse ? 0 : 2), cs = row ? 0 : 3, ce = row ? 2 : 1;
        // Edges are numbered 0 top, 1 right, 2 bottom, 3 left. For a reversed row ms is 1 and me
        // is 3, so margin_main[0] holds the right margin.
        it.margin_main[0] = b.GetEdge(BoxArea::Margin, BoxEdge(ms));
        it.margin_main[1] = b.GetEdge(BoxArea::Margin, BoxEdge(me));
        it.margin_cross[0] = b.GetEdge(BoxArea::Margin, BoxEdge(cs));
        it.margin_cross[1] = b.GetEdge(BoxArea::Margin, BoxEdge(ce));
        it.auto_main[0] = cv.margin[ms].IsAuto();
        it.auto_main[1] = cv.margin[me].IsAuto();
        it.auto_cross[0] = cv.margin[cs].IsAuto();
        it.auto_cross[1] = cv.margin[ce].IsAuto();
        float pb_x = b.Horizontal(BoxArea::Border) + b.Horizontal(BoxArea::Padding);
        float pb_y = b.Vertical(BoxArea::Border) + b.Vertical(BoxArea::Padding);
        it.pb_main = row ? pb_x : pb_y;
        it.pb_cross = row ? pb_y : pb_x;
        bool border_box = cv.box_sizing == Style::BoxSizing::BorderBox;
        // Turns a specified length into a border-box size. With 30 of padding and border, a
        // content-box length of 100 becomes 130, while a border-box length of 20 is raised to 30.
        auto to_border = [&](float v_, float pb) { return border_box ? std::max(v_, pb) : v_ + pb; };
        Style::AlignSelf self = cv.align_self;
        // The cast relies on AlignSelf listing the AlignItems keywords in the same order, shifted
        // by one place to make room for Auto.
        it.align = self == Style::AlignSelf::Auto ? v.align_items : Style::AlignItems(int(self) - 1);

        const LengthValue& main_size = row ? cv.width : cv.height;
        // Percentages along the main axis can be resolved just when the container's main size is
        // definite.
        bool main_known = avail_main >= 0;
        // Content size along the main axis (border box).
        auto content_main = [&]() {
            if (row)
                return IntrinsicContentWidth(c, false) + pb_x;
            // A column item's content height depends on its width, so the child is really laid out
            // here with an indefinite height. The width follows the same stretch or shrink-to-fit
            // choice as the later cross-size pass, so both break lines alike. The align and margin
            // fields must be set before this runs.
            Constraint k;
            k.cb_width = content_w;
            k.cb_height = -1;
            k.avail_width = content_w;
            bool stretch = it.align == Style::AlignItems::Stretch && cv.width.IsAuto() && !it.auto_cross[0] &&
                           !it.auto_cross[1];
            if (stretch)
                k.forced_width = std::max(0.f, content_w - it.margin_cross[0] - it.margin_cross[1] - pb_x);
            else if (cv.width.IsAuto())
                k.shrink_to_fit = true;
            LayoutBox(c, k);
            return b.GetSize(BoxArea::Border).y;
        };
        // The base size comes from flex-basis if it is usable, else from width or height, else
        // from the content. A percentage against an indefinite main size counts as unusable and
        // falls through to the next source.
        if (cv.flex_basis.type == LengthValue::Px ||
            (cv.flex_basis.type == LengthValue::Percent && main_known))
            it.base = to_border(cv.flex_basis.Resolve(avail_main), it.pb_main);
        else if (main_size.type == LengthValue::Px || (main_size.type == LengthValue::Percent && main_known))
            it.base = to_border(main_size.Resolve(avail_main), it.pb_main);
        else
            it.base = content_main();
        const LengthValue& mn = row ? cv.min_width : cv.min_height;
        const LengthValue& mx = row ? cv.max_width : cv.max_height;
        if (mn.type == LengthValue::Auto) {
            // Automatic minimum: the content size, capped by a definite specified size.
            if (cv.IsScrollContainer())
                it.min_main = 0;
            else {
                // With a content size of 120 and a specified width of 80, the automatic minimum is
                // 80, so the item can still shrink to the size it was given.
                float content_min = row ? IntrinsicContentWidth(c, true) + pb_x : content_main();
                if (main_size.type == LengthValue::Px ||
                    (main_size.type == LengthValue::Percent && main_known))
                    content_min = std::min(content_min, to_border(main_size.Resolve(avail_main), it.pb_main));
                it.min_main = content_min;
            }
        } else
            it.min_main = mn.type == LengthValue::Percent && !main_known
                              ? 0
                              : to_border(mn.Resolve(avail_main), it.pb_main);
        // A percentage maximum without a definite main size is ignored, leaving max_main at kInf.
        if (mx.type != LengthValue::None && !(mx.type == LengthValue::Percent && !main_known))
            it.max_main = to_border(mx.Resolve(avail_main), it.pb_main);
        // Applying the minimum last lets it win: base 50, maximum 100 and minimum 120 give 120.
        it.hypo = std::max(std::min(it.base, it.max_main), it.min_main);
        items.push_back(it);
    }

    // Lines.
    ScratchVector<Line> line_list;
    std::vector<Line>& lines = *line_list;
    {
        size_t begin = 0;
        float used = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            float outer = OuterMain(items[i], items[i].hypo);
            // The test i > begin guarantees each line at least one item, so an oversized item gets
            // a line to itself. The 0.01 absorbs rounding. With 300 available, a gap of 10 and
            // three items of 100, the running size is 100, 210, then 320, so the third item wraps.
            if (wrap && avail_main >= 0 && i > begin && used + main_gap + outer > avail_main + 0.01f) {
                lines.push_back({begin, i});
                begin = i;
                used = 0;
            }
            used += (i > begin ? main_gap : 0) + outer;
        }
        // An empty container still gets one empty line, because lines[0] is accessed later without
        // a check.
        if (begin < items.size() || lines.empty())
            lines.push_back({begin, items.size()});
    }

    // Main sizes. An indefinite main size (column with auto height) is the largest line's size,
    // clamped by the container's min and max.
    float used_main_max = 0;
    for (auto& line : lines) {
        float used = 0;
        for (size_t i = line.begin; i < line.end; ++i)
            used += OuterMain(items[i], items[i].hypo) + (i > line.begin ? main_gap : 0);
        used_main_max = std::max(used_main_max, used);
    }
    float main_size = avail_main;
    if (main_size < 0) {
        main_size = row ? used_main_max : std::max(std::min(used_main_max, max_h), min_h);
        // When min or max height changed the content-based size, the column becomes definite and
        // its items must flex to fit. Content of 500 under a maximum of 300 makes them shrink; if
        // nothing was clamped, avail_main stays negative and they keep their hypothetical sizes.
        if (!row && used_main_max != main_size)
            avail_main = main_size;
    }
    for (auto& line : lines) {
        if (avail_main >= 0)
            ResolveFlexibleLengths(items, line, main_size, main_gap);
        else
            for (size_t i = line.begin; i < line.end; ++i)
                items[i].target = items[i].hypo;
    }

    // Hypothetical cross sizes: lay each item out with its main size.
    for (Item& it : items) {
        Element* c = it.el;
        if (it.text) {
            float bl;
            float mn, mx;
            TextIntrinsicWidths(c, mn, mx);
            // Text is broken again at its resolved width, since flexing may have changed it and
            // with it the height.
            float width = row ? it.target : std::min(content_w, mx);
            float h = LayoutLooseText(e, c, width, origin, bl);
            it.cross = row ? h : width;
            // Without a usable baseline the bottom edge serves instead, as for boxes below.
            it.baseline = row && bl >= 0 ? bl : it.cross;
            continue;
        }
        const ComputedValues& cv = c->computed();
        Constraint k;
        k.cb_width = content_w;
        k.cb_height = content_h;
        k.avail_width = content_w;
        if (row) {
            // Forced sizes are content-box sizes, so padding and border are taken off the
            // border-box target.
            k.forced_width = std::max(0.f, it.target - it.pb_main);
        } else {
            k.forced_height = std::max(0.f, it.target - it.pb_main);
            bool stretch = it.align == Style::AlignItems::Stretch && cv.width.IsAuto() && !it.auto_cross[0] &&
                           !it.auto_cross[1];
            if (stretch)
                k.forced_width =
                    std::max(0.f, content_w - it.margin_cross[0] - it.margin_cross[1] - it.pb_cross);
            else if (cv.width.IsAuto())
                k.shrink_to_fit = true;
        }
        LayoutBox(c, k);
        Vector2f size = c->box_ref().GetSize(BoxArea::Border);
        it.cross = row ? size.y : size.x;
        float bl = c->layout().baseline;
        // The start margin is included so that baselines of items with different margins can be
        // compared on the line.
        it.baseline = it.margin_cross[0] + (row && bl >= 0 ? bl : it.cross);
    }

    // Line cross sizes.
    bool single = !wrap;
    for (auto& line : lines) {
        float mx = 0, max_bl = 0, max_below = 0;
        for (size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            float outer = it.cross + it.margin_cross[0] + it.margin_cross[1];
            // Baseline items are measured as a group, above and below the shared baseline.
            // Baselines 20 and 30 with outer sizes 40 and 35 need 30 above and 20 below, so the
            // line is 50, taller than either item.
            if (it.align == Style::AlignItems::Baseline && row) {
                max_bl = std::max(max_bl, it.baseline);
                max_below = std::max(max_below, outer - it.baseline);
            } else
                mx = std::max(mx, outer);
        }
        line.cross = std::max(mx, max_bl + max_below);
        line.max_baseline = max_bl;
    }
    float total_cross = 0;
    for (size_t l = 0; l < lines.size(); ++l)
        total_cross += lines[l].cross + (l ? cross_gap : 0);
    float container_cross = cross_size;
    if (container_cross < 0)
        container_cross = row ? std::max(std::min(total_cross, max_h), min_h) : total_cross;
    // A container that can't wrap gives its one line the full cross size, so alignment works
    // against the container and not just the tallest item.
    if (single && (cross_size >= 0 || row))
        lines[0].cross = container_cross;

    // align-content distributes the free cross space between lines.
    {
        float free = container_cross - total_cross;
        float start = 0, between = cross_gap;
        size_t n = lines.size();
        if (!single) {
            if (v.align_content == Style::AlignContent::Stretch) {
                // Lines grow by equal shares but don't shrink when they overflow.
                if (free > 0)
                    for (auto& line : lines)
                        line.cross += free / float(n);
            } else {
                DistributeFreeSpace(static_cast<Style::JustifyContent>(v.align_content), free, n, start,
                                    between);
            }
        }
        float pos = start;
        for (size_t l = 0; l < n; ++l) {
            lines[l].cross_pos = pos;
            pos += lines[l].cross + between;
        }
        // Mirrors the finished line positions: in a container of 100, a line of 30 at 0 moves to
        // 70.
        if (v.flex_wrap == Style::FlexWrap::WrapReverse)
            for (auto& line : lines)
                line.cross_pos = container_cross - line.cross_pos - line.cross;
    }

    for (auto& line : lines) {
        // Stretch, then place on the cross axis.
        for (size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            Element* c = it.el;
            const ComputedValues& cv = c->computed();
            const LengthValue& cross_len = row ? cv.height : cv.width;
            if (!it.text && it.align == Style::AlignItems::Stretch && cross_len.IsAuto() &&
                !it.auto_cross[0] && !it.auto_cross[1]) {
                // The stretched size is a border-box size, so the item's margins come off the line
                // size first.
                float want = line.cross - it.margin_cross[0] - it.margin_cross[1];
                const LengthValue& mn = row ? cv.min_height : cv.min_width;
                const LengthValue& mx = row ? cv.max_height : cv.max_width;
                float base = row ? std::max(0.f, container_cross) : content_w;
                float lo =
                    mn.type == LengthValue::Px || mn.type == LengthValue::Percent ? mn.Resolve(base) : 0;
                float hi = mx.type == LengthValue::Px || mx.type == LengthValue::Percent
                               ? mx.Resolve(base, kInf)
                               : kInf;
                // For content-box sizing the limits exclude padding and border, which are added so
                // they compare with want.
                if (cv.box_sizing == Style::BoxSizing::ContentBox)
                    lo += it.pb_cross, hi += it.pb_cross;
                want = std::max(std::min(want, hi), std::max(lo, it.pb_cross));
                // A row item was laid out earlier at its natural height, so its contents need a
                // second layout at the stretched one. The tolerance skips that work when the
                // height hardly changes.
                if (row && std::abs(want - it.cross) > 0.001f) {
                    Constraint k;
                    k.cb_width = content_w;
                    k.cb_height = content_h;
                    k.forced_width = std::max(0.f, it.target - it.pb_main);
                    k.forced_height = std::max(0.f, want - it.pb_cross);
                    LayoutBox(c, k);
                }
                it.cross = want;
            }
            float outer = it.cross + it.margin_cross[0] + it.margin_cross[1];
            float free = line.cross - outer;
            float off = 0;
            // Auto margins replace alignment on this axis. Two of them centre the item, one at the
            // start pushes it to the end, and one at the end leaves it at the start. Overflow
            // counts as zero free space.
            if (it.auto_cross[0] || it.auto_cross[1]) {
                if (it.auto_cross[0] && it.auto_cross[1])
                    off = std::max(0.f, free) / 2;
                else if (it.auto_cross[0])
                    off = std::max(0.f, free);
            } else {
                Style::AlignItems a = it.align;
                // Lines now run from the opposite edge, so start and end trade places inside each
                // line too.
                if (v.flex_wrap == Style::FlexWrap::WrapReverse) {
                    if (a == Style::AlignItems::FlexStart)
                        a = Style::AlignItems::FlexEnd;
                    else if (a == Style::AlignItems::FlexEnd)
                        a = Style::AlignItems::FlexStart;
                }
                switch (a) {
                case Style::AlignItems::FlexEnd:
                    off = free;
                    break;
                case Style::AlignItems::Center:
                    off = free / 2;
                    break;
                case Style::AlignItems::Baseline:
                    // Moves the item so its baseline meets the line's deepest one: with 20 against
                    // 30 it shifts by 10.
                    off = row ? line.max_baseline - it.baseline : 0;
                    break;
                default:
                    break;
                }
            }
            it.cross_pos = line.cross_pos + off + it.margin_cross[0];
        }
        // Main axis: auto margins take free space first, otherwise justify-content.
        float used = 0;
        int autos = 0;
        size_t n = line.end - line.begin;
        for (size_t i = line.begin; i < line.end; ++i) {
            used += OuterMain(items[i], items[i].target) + (i > line.begin ? main_gap : 0);
            autos += int(items[i].auto_main[0]) + int(items[i].auto_main[1]);
        }
        float free = main_size - used;
        float start = 0, between = main_gap, auto_share = 0;
        // Each auto margin gets an equal share: 90 free and three auto margins give 30 apiece. If
        // any exist, justify-content is skipped, and an overflowing line simply begins at the
        // start edge.
        if (autos > 0 && free > 0)
            auto_share = free / float(autos);
        else if (autos == 0) {
            DistributeFreeSpace(v.justify_content, free, n, start, between);
        }
        float pos = start;
        for (size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            float ms = it.margin_main[0] + (it.auto_main[0] ? auto_share : 0);
            float me = it.margin_main[1] + (it.auto_main[1] ? auto_share : 0);
            it.main_pos = pos + ms;
            pos += ms + it.target + me + between;
            // Flips the position to the other end: a target of 100 at 0 in a main size of 300
            // lands at 200. The running pos is kept unflipped for the next item.
            if (reverse)
                it.main_pos = main_size - it.main_pos - it.target;
            if (it.text) {
                // Lines are placed for good now that the item's position is known.
                float bl;
                Vector2f pos = origin + (row ? Vector2f(it.main_pos, it.cross_pos)
                                             : Vector2f(it.cross_pos, it.main_pos));
                LayoutLooseText(e, it.el, row ? it.target : it.cross, pos, bl);
                continue;
            }
            Box& b = it.el->box_ref();
            // Keep the used auto margins in the box so geometry queries see them.
            b.SetEdge(BoxArea::Margin, BoxEdge(row ? (reverse ? 1 : 3) : (reverse ? 2 : 0)), ms);
            b.SetEdge(BoxArea::Margin, BoxEdge(row ? (reverse ? 3 : 1) : (reverse ? 0 : 2)), me);
            it.el->layout().offset =
                origin + (row ? Vector2f(it.main_pos, it.cross_pos) : Vector2f(it.cross_pos, it.main_pos));
        }
    }
    // Baseline of the container: the first item's.
    if (!items.empty() && !items[0].text && items[0].el->layout().baseline >= 0)
        e->layout().baseline = items[0].el->layout().offset.y - origin.y + items[0].el->layout().baseline;
    // The result is a content-box height without the padding and border of e.
    return row ? container_cross : main_size;
}

} // namespace Rml::Layout
