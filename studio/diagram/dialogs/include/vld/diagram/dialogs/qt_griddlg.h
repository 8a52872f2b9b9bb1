#pragma once
// The "Grid Properties" dialog as a Qt dialog over CODGridDlg: the three switches, both
// spacings with the unit's name beside them, and the grid colour well. OK refuses a spacing
// outside the limits (showRefusal) and stays open.
#include <QDialog>

#include "vld/diagram/dialogs/griddlg.h"
#include "vld/diagram/dialogs/qt_dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vld::diagram::qt {

class GridDialog : public QDialog {
public:
    explicit GridDialog(CODGridDlg& grid, QWidget* parent = nullptr);
    void accept() override;

    QCheckBox* Visible() const { return m_visible; }
    QCheckBox* Snap() const { return m_snap; }
    QCheckBox* AngleSnap() const { return m_angle; }
    QLineEdit* Horizontal() const { return m_horizontal; }
    QLineEdit* Vertical() const { return m_vertical; }
    QLabel* HorizontalUnit() const { return m_horizontalUnit; }
    QLabel* VerticalUnit() const { return m_verticalUnit; }
    ColorButton* Color() const { return m_color; }

private:
    CODGridDlg& m_grid;
    QCheckBox *m_visible, *m_snap, *m_angle;
    QLineEdit *m_horizontal, *m_vertical;
    QLabel *m_horizontalUnit, *m_verticalUnit;
    ColorButton* m_color;
};

}  // namespace vld::diagram::qt
