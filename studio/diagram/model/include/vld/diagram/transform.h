#pragma once
// The affine transform of a diagram component (its geometry into its parent's coordinates)
// and the per-thread stack on which the transforms of nested components are composed while
// drawing and while regions are built.
#include <vector>

#include "vld/archive.h"
#include "vld/object.h"
#include "vld/wintypes.h"

struct XFORM {
    FLOAT eM11;
    FLOAT eM12;
    FLOAT eM21;
    FLOAT eM22;
    FLOAT eDx;
    FLOAT eDy;
};

class CODTransform : public CObject {
    DECLARE_SERIAL(CODTransform)
public:
    CODTransform() = default;
    CODTransform(const CODTransform&) = default;
    CODTransform& operator=(const CODTransform&) = default;
    CODTransform(float m11, float m12, float m21, float m22, float dx, float dy)
        : m_m11(m11), m_m12(m12), m_m21(m21), m_m22(m22), m_dx(dx), m_dy(dy) {}

    void Identity() { *this = CODTransform(); }
    BOOL IsIdentity() const;
    void GetXForm(XFORM& out) const;
    // Row 0 (m11, m12), 1 (m21, m22), 2 (dx, dy).
    void GetRow(int row, float& a, float& b) const;

    // A transform that maps a point by `other` first, then by this one.
    CODTransform Compose(const CODTransform& other) const;
    CODTransform& operator*=(const CODTransform& other) { return *this = Compose(other); }

    // The moves, scalings and rotations below act after the transform's existing effect.
    void Translate(int dx, int dy);
    void TranslateF(float dx, float dy);
    void SetTranslation(int x, int y);
    BOOL HasTranslation() const { return m_dx != 0.0f || m_dy != 0.0f; }
    void GetTranslation(int& x, int& y) const;
    void ScaleBy(float sx, float sy);
    void ScaleAbout(float sx, float sy, float x, float y);
    // Tenths of a degree; the right angles are exact.
    void RotateBy(int angle);
    void RotateAbout(int angle, float x, float y, int ax, int ay);

    void GetScale(float& sx, float& sy) const;
    BOOL IsScaled() const;
    BOOL HasUnequalScale() const;
    // Tenths of a degree; 0 when a scale factor is 0.
    int GetRotation() const;
    BOOL HasRotation() const { return GetRotation() != 0; }

    void TransformPointF(float& x, float& y) const;
    POINT TransformPoint(int x, int y) const;
    void TransformPoints(POINT* points, int count) const;
    void TransformPoints(const POINT* src, POINT* dest, int count) const;
    // A transform without an inverse (zero or non-finite determinant) answers points unchanged.
    POINT InverseTransformPoint(int x, int y) const;
    void InverseTransformPoints(POINT* points, int count) const;
    void InverseTransformPoints(const POINT* src, POINT* dest, int count) const;

    CODTransform Add(const CODTransform& o) const;
    CODTransform Subtract(const CODTransform& o) const;
    CODTransform& operator+=(const CODTransform& o) { return *this = Add(o); }
    CODTransform& operator-=(const CODTransform& o) { return *this = Subtract(o); }
    bool operator==(const CODTransform& o) const;
    bool operator!=(const CODTransform& o) const { return !(*this == o); }

    void Serialize(CArchive& ar) override;

    float m_m11 = 1.0f;
    float m_m12 = 0.0f;
    float m_m21 = 0.0f;
    float m_m22 = 1.0f;
    float m_dx = 0.0f;
    float m_dy = 0.0f;
};

// One per thread; its top maps the coordinates of the component being processed into
// drawing coordinates. Pops beyond the pushes answer the identity and change nothing.
class CODTransformStack {
public:
    CODTransformStack() { m_list.reserve(10); }
    virtual ~CODTransformStack() = default;
    CODTransformStack(const CODTransformStack&) = delete;
    CODTransformStack& operator=(const CODTransformStack&) = delete;

    // The new top is the old top composed with the transform (which applies first); with
    // none, a copy of the old top.
    void Push(const CODTransform* transform);
    CODTransform Pop();
    const CODTransform& Top() const { return m_list.empty() ? m_base : m_list.back(); }
    bool IsEmpty() const { return m_list.empty(); }
    std::size_t GetDepth() const { return m_list.size(); }

private:
    std::vector<CODTransform> m_list;
    const CODTransform m_base;
};

// The calling thread's stack, made on first use.
CODTransformStack& GetThreadTransformStack();
