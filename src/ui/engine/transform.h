// Transforms: an ordered list of 2D primitives, composed about the centre of the element's border box.
#pragma once

#include <vector>

#include "ui/engine/property.h"

namespace Rml {

struct NumericValue {
    float number = 0;
    Property::Unit unit = Property::PX;
};

namespace Transforms {
struct Translate2D {
    NumericValue x, y;
};
struct Scale2D {
    float x = 1, y = 1;
};
struct Rotate2D {
    NumericValue angle{0, Property::DEG};
};
} // namespace Transforms

struct TransformPrimitive {
    enum class Type : uint8_t { Translate2D, Scale2D, Rotate2D };
    TransformPrimitive(Transforms::Translate2D t) : type(Type::Translate2D), translate(t) {}
    TransformPrimitive(Transforms::Scale2D s) : type(Type::Scale2D), scale(s) {}
    TransformPrimitive(Transforms::Rotate2D r) : type(Type::Rotate2D), rotate(r) {}
    Type type;
    Transforms::Translate2D translate{};
    Transforms::Scale2D scale{};
    Transforms::Rotate2D rotate{};
};

class Transform {
public:
    using PrimitiveList = std::vector<TransformPrimitive>;
    Transform() = default;
    explicit Transform(PrimitiveList list) : primitives_(std::move(list)) {}
    static TransformPtr MakeProperty(PrimitiveList list) {
        return std::make_shared<Transform>(std::move(list));
    }
    void AddPrimitive(const TransformPrimitive& p) { primitives_.push_back(p); }
    const PrimitiveList& GetPrimitives() const { return primitives_; }
    size_t GetNumPrimitives() const { return primitives_.size(); }
    // The matrix for a box of the given size; percentages refer to that size, dp to the ratio.
    Matrix4f GetMatrix(Vector2f box_size, float dp_ratio) const;

private:
    PrimitiveList primitives_;
};

} // namespace Rml
