// The box of an element: content size and the padding, border and margin edges around it.
#pragma once

#include "ui/engine/types.h"

namespace Rml {

enum class BoxArea { Margin = 0, Border = 1, Padding = 2, Content = 3 };
enum class BoxEdge { Top = 0, Right = 1, Bottom = 2, Left = 3 };

class Box {
public:
    Box() = default;
    explicit Box(Vector2f content) : content_(content) {}
    Vector2f GetSize(BoxArea area = BoxArea::Content) const {
        Vector2f s = content_;
        for (int a = int(BoxArea::Padding); a >= int(area); --a) {
            s.x += edges_[a][1] + edges_[a][3];
            s.y += edges_[a][0] + edges_[a][2];
        }
        return s;
    }
    // Offset of an area's top-left from the border box's top-left.
    Vector2f GetPosition(BoxArea area) const {
        if (area == BoxArea::Margin)
            return {-edges_[0][3], -edges_[0][0]};
        Vector2f p;
        for (int a = int(BoxArea::Border); a < int(area); ++a) {
            p.x += edges_[a][3];
            p.y += edges_[a][0];
        }
        return p;
    }
    float GetEdge(BoxArea area, BoxEdge edge) const {
        return area == BoxArea::Content ? 0 : edges_[int(area)][int(edge)];
    }
    void SetEdge(BoxArea area, BoxEdge edge, float v) {
        if (area != BoxArea::Content)
            edges_[int(area)][int(edge)] = v;
    }
    void SetContent(Vector2f c) { content_ = c; }
    Vector2f GetContent() const { return content_; }
    float Horizontal(BoxArea area) const { return edges_[int(area)][1] + edges_[int(area)][3]; }
    float Vertical(BoxArea area) const { return edges_[int(area)][0] + edges_[int(area)][2]; }

private:
    Vector2f content_;
    float edges_[3][4] = {}; // margin, border, padding; top right bottom left
};

} // namespace Rml
