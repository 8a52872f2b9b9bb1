#pragma once
// Lengths with their units, and the ruler that converts them to and from a viewport's
// logical units through the viewport's mapping and a drawing scale.
#include "vld/diagram/mvc/mvcview.h"
#include "vld/diagram/odruler.h"

class CODComponent;

// Unit codes.
enum : WORD {
    OD_INCHES = 0,
    OD_FEET = 1,
    OD_YARDS = 2,
    OD_MILES = 3,
    OD_MILLIMETERS = 4,
    OD_CENTIMETERS = 5,
    OD_METERS = 6,
    OD_KILOMETERS = 7,
    OD_POINTS = 8,
};

// A 32-bit float length with its unit. Set and Assign convert into the measure's own unit;
// comparisons convert the other measure into this one's unit in single precision first.
class CODMeasure {
public:
    static constexpr WORD kUnitCount = 9;

    CODMeasure() = default;
    CODMeasure(WORD unit, float value) : m_value(value), m_unit(unit) {}
    CODMeasure(const CODMeasure&) = default;
    CODMeasure& operator=(const CODMeasure&) = default;
    // Takes the unit and the other's value converted into it.
    CODMeasure(WORD unit, const CODMeasure& other) : m_value(other.In(unit)), m_unit(unit) {}
    virtual ~CODMeasure() = default;

    virtual void Set(WORD unit, float value) { m_value = Convert(value, unit, m_unit); }
    virtual void Assign(const CODMeasure& other) { m_value = other.In(m_unit); }

    float GetValue() const { return m_value; }
    WORD GetUnit() const { return m_unit; }
    // The value expressed in another unit.
    float In(WORD unit) const { return Convert(m_value, m_unit, unit); }

    bool operator==(const CODMeasure& o) const { return m_value == o.In(m_unit); }
    bool operator!=(const CODMeasure& o) const { return !(*this == o); }
    bool operator<(const CODMeasure& o) const { return m_value < o.In(m_unit); }
    bool operator>(const CODMeasure& o) const { return m_value > o.In(m_unit); }
    bool operator<=(const CODMeasure& o) const { return m_value <= o.In(m_unit); }
    bool operator>=(const CODMeasure& o) const { return m_value >= o.In(m_unit); }

    // The string resource that names the unit.
    static UINT GetUnitNameId(WORD unit) { return 22118u + unit; }
    static BOOL IsMetricUnit(WORD unit) { return unit >= OD_MILLIMETERS && unit <= OD_KILOMETERS; }
    // Target units in one source unit, as a 32-bit float; 1 for a code outside the table.
    static float Factor(WORD target, WORD source);
    static float Convert(float value, WORD from, WORD to) { return value * Factor(to, from); }

    float m_value = 0.0f;
    WORD m_unit = OD_INCHES;
};

// Converts between measures and a viewport's logical units; the diagram classes reach it
// through the model's ruler port.
class CODRuler : public IODRuler {
public:
    explicit CODRuler(CMvcLogicalPart* viewport) : m_pViewport(viewport) {}
    CODRuler(const CODRuler&) = delete;
    CODRuler& operator=(const CODRuler&) = delete;
    virtual ~CODRuler() = default;

    virtual void SetUnits(WORD unit) { m_unit = unit; }
    virtual WORD GetUnits() const { return m_unit; }
    // Refused (FALSE, scale kept) unless both lengths are positive and finite.
    virtual BOOL SetScale(const CODMeasure& drawing, const CODMeasure& represented);
    virtual float GetScaleFactor() const { return m_scale; }
    virtual BOOL ConvertToLogical(const CODMeasure& measure, float& logical, int axis) const;
    BOOL ConvertToLogical(WORD unit, float value, float& logical, int axis) const override {
        return ConvertToLogical(CODMeasure(unit, value), logical, axis);
    }
    virtual BOOL ConvertFromLogical(float logical, CODMeasure& measure, int axis) const;
    // The point of a handle (0-8) of the component's bounds.
    virtual void GetComponentPoint(const CODComponent* component, CODMeasure& x, CODMeasure& y, int handle) const;
    virtual void GetComponentSize(const CODComponent* component, CODMeasure& width, CODMeasure& height) const;
    // The length of one logical unit on each axis; nothing for an unknown mapping mode.
    virtual BOOL GetLogicalUnitSize(CODMeasure& x, CODMeasure& y) const;
    virtual void SetLogicalUnitSize(const CODMeasure& x, const CODMeasure& y);
    virtual void GetScale(CODMeasure& drawing, CODMeasure& represented) const {
        drawing = m_drawing;
        represented = m_represented;
    }

    // The length of one logical unit on each axis under a mapping mode, on this screen, with the
    // device and logical extents of the scalable modes; nothing for an unknown mode.
    static BOOL LogicalUnitSizeFor(int mapMode, CSize deviceExtent, CSize logicalExtent, CODMeasure& x,
                                   CODMeasure& y);

    // The screen's dots per inch, read once.
    static int ScreenDpiX();
    static int ScreenDpiY();

private:
    CMvcLogicalPart* m_pViewport;
    WORD m_unit = OD_INCHES;
    CODMeasure m_drawing{OD_INCHES, 1.0f};
    CODMeasure m_represented{OD_INCHES, 1.0f};
    float m_scale = 1.0f;
};
