// Transforms: an ordered list of 2D primitives, composed about the centre of the element's border box.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "ui/engine/property.h"

namespace Rml {

struct NumericValue {
    float number = 0;
    Property::Unit unit = Property::PX;
    bool operator==(const NumericValue&) const = default;
};

namespace Transforms {
struct Translate2D {
    NumericValue x, y;
    bool operator==(const Translate2D&) const = default;
};
struct Scale2D {
    float x = 1, y = 1;
    bool operator==(const Scale2D&) const = default;
};
struct Rotate2D {
    NumericValue angle{0, Property::DEG};
    bool operator==(const Rotate2D&) const = default;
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
    bool operator==(const TransformPrimitive&) const = default;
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
    // Becomes the given primitives, reusing its storage when there are no more of them than before.
    void Assign(std::initializer_list<TransformPrimitive> list) { primitives_.assign(list); }
    bool Equals(std::initializer_list<TransformPrimitive> list) const {
        return std::equal(primitives_.begin(), primitives_.end(), list.begin(), list.end());
    }
    const PrimitiveList& GetPrimitives() const { return primitives_; }
    size_t GetNumPrimitives() const { return primitives_.size(); }
    // The matrix for a box of the given size; percentages refer to that size, dp to the ratio.
    Matrix4f GetMatrix(Vector2f box_size, float dp_ratio) const;

private:
    PrimitiveList primitives_;
};

} // namespace Rml
