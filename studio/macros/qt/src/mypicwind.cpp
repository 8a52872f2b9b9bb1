#include "vld/macros/qt/mypicwind.h"

#include <QPainter>

#include "vld/qt_dc.h"

MyPicWind::MyPicWind(QWidget* parent) : QWidget(parent) {
    // The whole area is painted every time: no background fill of Qt's own first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MyPicWind::~MyPicWind() = default;

void MyPicWind::SetComponent(CODComponent* component) {
    m_component = component;
    update();
}

void MyPicWind::PaintComponent(QPainter& painter, const QRect& area, CODComponent* component) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, Qt::white);
    if (component) {
        const CRect bounds = component->GetBounds();
        // Centre the bounds in the area, wherever the component stands on its sheet.
        const int dx = area.left() + (area.width() - bounds.Width()) / 2 - bounds.left;
        const int dy = area.top() + (area.height() - bounds.Height()) / 2 - bounds.top;
        CQtPainterDC dc(painter);
        dc.SetViewportOrg(dx, dy);
        dc.IntersectClipRect(area.left() - dx, area.top() - dy, area.right() + 1 - dx, area.bottom() + 1 - dy);
        component->Draw(&dc);
    }
    painter.restore();
}

void MyPicWind::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintComponent(painter, rect(), m_component.get());
}
