#pragma once
// MyPicWind: the small picture of a symbol, drawn centred on white. The macro banner, the
// macro picking and browse dialogs and the component selection dialog show one.
//
//     MyPicWind picture(parent);
//     picture.SetComponent(symbol);   // any diagram component; held by a counted reference
//     picture.setGeometry(15, 79, 200, 150);
//
// The component is drawn with the context's origin moved, never by moving the component: the
// symbol may be the one on the sheet, and its model must see no change from being shown.
#include <QWidget>

#include "vld/diagram/component.h"
#include "vld/refcount.h"

class QPainter;

class MyPicWind : public QWidget {
    Q_OBJECT
public:
    explicit MyPicWind(QWidget* parent = nullptr);
    ~MyPicWind() override;

    // The component to draw, or none (the picture is then plain white).
    void SetComponent(CODComponent* component);
    CODComponent* GetComponent() const { return m_component.get(); }

    // Fills the area white and draws the component centred in it, clipped to it. Used by the
    // window's painting; callers may draw into images and printouts with it too.
    static void PaintComponent(QPainter& painter, const QRect& area, CODComponent* component);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SmartPtr<CODComponent> m_component;
};
