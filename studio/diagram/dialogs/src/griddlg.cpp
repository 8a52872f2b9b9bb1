/*
 * Lets the user edit a CODGridDlg's settings in a Qt dialog. The constructor copies the current
 * values into widgets, and the edits stay in those widgets until accept() runs. There both spacing
 * texts go through the grid object's own Validate first, so a refusal shows its message and leaves
 * the dialog open for correction. Cancel closes the dialog without calling Validate or assigning a
 * setting.
 */
#include "vld/diagram/dialogs/qt_griddlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace vld::diagram::qt {

namespace {

// Formatting is left to CODGridDlg, so the field opens with the text its SpacingText gives for the
// value.
QString number(float v) { return QString::fromLatin1(CODGridDlg::SpacingText(v).GetString()); }

// The object name is "c" plus the control id, so id 1062 would give "c1062" and the widget can be
// looked up by it.
QLineEdit* field(UINT id, float value) {
    auto* e = new QLineEdit(number(value));
    e->setObjectName(QStringLiteral("c%1").arg(id));
    return e;
}

QCheckBox* check(UINT id, const QString& text, BOOL on) {
    auto* c = new QCheckBox(text);
    c->setObjectName(QStringLiteral("c%1").arg(id));
    // BOOL is an integer type, so a nonzero value of whatever size counts as checked.
    c->setChecked(on != 0);
    return c;
}

}  // namespace

GridDialog::GridDialog(CODGridDlg& grid, QWidget* parent) : QDialog(parent), m_grid(grid) {
    setWindowTitle(tr("Grid Properties"));
    m_visible = check(CODGridDlg::kVisibleId, tr("Grid &Visible"), grid.m_bGridVisible);
    m_snap = check(CODGridDlg::kSnapId, tr("&Snap To Grid"), grid.m_bSnapToGrid);
    m_angle = check(CODGridDlg::kAngleSnapId, tr("&Angle Snap"), grid.m_bAngleSnap);
    m_horizontal = field(CODGridDlg::kHorizontalId, grid.m_fHorzSpacing);
    m_vertical = field(CODGridDlg::kVerticalId, grid.m_fVertSpacing);
    // Read once and shared, so both spacings show the same unit.
    const QString unit = QString::fromLatin1(grid.GetUnitLabel());
    m_horizontalUnit = new QLabel(unit);
    m_horizontalUnit->setObjectName(QStringLiteral("c%1").arg(CODGridDlg::kHorizontalUnitId));
    m_verticalUnit = new QLabel(unit);
    m_verticalUnit->setObjectName(QStringLiteral("c%1").arg(CODGridDlg::kVerticalUnitId));
    m_color = new ColorButton(CODGridDlg::kColorId, this);
    m_color->setText(tr("Grid Color"));  // the accessible name; the face shows the colour
    m_color->setToolTip(tr("Grid Color"));
    m_color->SetShowsName(true);
    m_color->SetColor(grid.m_gridColor);
    m_color->setMinimumWidth(160);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &GridDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GridDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_visible, 0, 0, 1, 3);
    layout->addWidget(m_snap, 1, 0, 1, 3);
    layout->addWidget(m_angle, 2, 0, 1, 3);
    // The labels' mnemonics go to their fields.
    auto* horizontalLabel = new QLabel(tr("&Horizontal:"));
    horizontalLabel->setBuddy(m_horizontal);
    auto* verticalLabel = new QLabel(tr("&Vertical:"));
    verticalLabel->setBuddy(m_vertical);
    layout->addWidget(horizontalLabel, 3, 0);
    layout->addWidget(m_horizontal, 3, 1);
    layout->addWidget(m_horizontalUnit, 3, 2);
    layout->addWidget(verticalLabel, 4, 0);
    layout->addWidget(m_vertical, 4, 1);
    layout->addWidget(m_verticalUnit, 4, 2);
    auto* colorLabel = new QLabel(tr("Grid Color"));
    colorLabel->setBuddy(m_color);
    layout->addWidget(colorLabel, 5, 0);
    layout->addWidget(m_color, 5, 1, 1, 2);
    layout->addWidget(buttons, 6, 0, 1, 3);
}

void GridDialog::accept() {
    CString message;
    // Validate runs before the assignments below, so refused spacing text leaves those four
    // members as they were.
    if (!m_grid.Validate(ToWindows(m_horizontal->text()), ToWindows(m_vertical->text()), message)) {
        showRefusal(this, FromWindows(message));
        return;
    }
    m_grid.m_bGridVisible = m_visible->isChecked();
    m_grid.m_bSnapToGrid = m_snap->isChecked();
    m_grid.m_bAngleSnap = m_angle->isChecked();
    m_grid.m_gridColor = m_color->GetColor();
    // Closes the dialog with the Accepted result, and is reached only when the spacings passed.
    QDialog::accept();
}

}  // namespace vld::diagram::qt
