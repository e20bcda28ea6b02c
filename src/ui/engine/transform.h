// Transforms: an ordered list of 2D primitives, composed about the centre of the element's border box.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <span>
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

// One primitive, holding the values of its own kind only (a transform's primitives are read for every
// matrix worked out, so they are kept short).
struct TransformPrimitive {
    enum class Type : uint8_t { Translate2D, Scale2D, Rotate2D };
    TransformPrimitive() : TransformPrimitive(Transforms::Translate2D{}) {}
    TransformPrimitive(Transforms::Translate2D t) : type(Type::Translate2D), translate(t) {}
    TransformPrimitive(Transforms::Scale2D s) : type(Type::Scale2D), scale(s) {}
    TransformPrimitive(Transforms::Rotate2D r) : type(Type::Rotate2D), rotate(r) {}
    Type type;
    union {
        Transforms::Translate2D translate;
        Transforms::Scale2D scale;
        Transforms::Rotate2D rotate;
    };
    bool operator==(const TransformPrimitive& o) const {
        if (type != o.type)
            return false;
        switch (type) {
        case Type::Translate2D:
            return translate == o.translate;
        case Type::Scale2D:
            return scale == o.scale;
        case Type::Rotate2D:
            return rotate == o.rotate;
        }
        return false;
    }
};

// A transform of the plane (all an element's transform makes): a matrix's first two columns and its
// translation.
struct PlaneTransform {
    float a = 1, b = 0, c = 0, d = 1, x = 0, y = 0;
    static PlaneTransform Of(const Matrix4f& m) { return {m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13]}; }
    Matrix4f ToMatrix() const {
        Matrix4f m;
        m.m[0] = a;
        m.m[1] = b;
        m.m[4] = c;
        m.m[5] = d;
        m.m[12] = x;
        m.m[13] = y;
        return m;
    }
};

// A transform's primitives are kept in the transform itself up to a few (all a menu sets), so reading
// them costs no more cache lines than the transform's own; a longer list goes to the heap.
class Transform {
public:
    using PrimitiveList = std::vector<TransformPrimitive>;
    Transform() = default;
    explicit Transform(const PrimitiveList& list) { Assign(list.begin(), list.end()); }
    static TransformPtr MakeProperty(const PrimitiveList& list) { return std::make_shared<Transform>(list); }
    void AddPrimitive(const TransformPrimitive& p) {
        if (count_ < kKept) {
            kept_[count_++] = p;
            return;
        }
        if (more_.empty())
            more_.assign(kept_.begin(), kept_.end());
        more_.push_back(p);
        ++count_;
    }
    // Becomes the given primitives, reusing its storage when there are no more of them than before.
    void Assign(std::initializer_list<TransformPrimitive> list) { Assign(list.begin(), list.end()); }
    bool Equals(std::initializer_list<TransformPrimitive> list) const {
        const std::span<const TransformPrimitive> own = GetPrimitives();
        return std::equal(own.begin(), own.end(), list.begin(), list.end());
    }
    std::span<const TransformPrimitive> GetPrimitives() const {
        return {count_ <= kKept ? kept_.data() : more_.data(), count_};
    }
    size_t GetNumPrimitives() const { return count_; }
    // The matrix for a box of the given size; percentages refer to that size, dp to the ratio.
    Matrix4f GetMatrix(Vector2f box_size, float dp_ratio) const;
    PlaneTransform GetPlaneTransform(Vector2f box_size, float dp_ratio) const;

private:
    static constexpr size_t kKept = 3;
    template <typename It> void Assign(It first, It last) {
        const size_t n = size_t(std::distance(first, last));
        if (n <= kKept) {
            std::copy(first, last, kept_.begin());
            more_.clear();
        } else {
            more_.assign(first, last);
        }
        count_ = n;
    }
    size_t count_ = 0;
    std::array<TransformPrimitive, kKept> kept_;
    // All the primitives when there are more than kKept.
    PrimitiveList more_;
};

} // namespace Rml
