/*
 * Lays Qt controls over two logic objects: one dialog whose arrow buttons shift and scale, and one
 * that picks a region type from a list. Each constructor initialises its logic before reading it,
 * then builds the controls under their numeric ids. In the first dialog a click goes straight to
 * the logic, and ShowState finds the controls by id to bring them in line with it. The second
 * keeps the choice in its list until Finish hands over the row.
 */
#include "vld/trackmap/scaledialogs_qt.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "vld/codepage.h"

namespace {

using S = CScaleRegions;

// Hands back the same pointer with its own type, so a control can be made, named and used in one
// expression. ShowState's lookups depend on this name.
template <class W>
W* Named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

}  // namespace

CScaleRegionsQtDialog::CScaleRegionsQtDialog(CScaleRegions& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    // The choices of the last opening, or the first opening's defaults.
    m_logic.Initialize();
    setWindowTitle("Scale/Offset Objects");
    // Four arrows around each group, drawn by the style: our own pictures.
    auto arrows = [this](const char* title, int up, int down, int left, int right) {
        auto* box = new QGroupBox(title);
        auto* grid = new QGridLayout(box);
        const std::tuple<int, Qt::ArrowType, int, int> buttons[] = {
            {up, Qt::UpArrow, 0, 1}, {down, Qt::DownArrow, 2, 1}, {left, Qt::LeftArrow, 1, 0}, {right, Qt::RightArrow, 1, 2}};
        // Grid cells leave the centre empty: up is at row 0, column 1 and left at row 1, column 0.
        for (auto [id, arrow, row, column] : buttons) {
            auto* b = Named(new QToolButton, id);
            b->setArrowType(arrow);
            // The id is copied into the handler, since the loop's variable is gone by the time of
            // a click.
            connect(b, &QToolButton::clicked, this, [this, id = id] { m_logic.Press(id); });
            grid->addWidget(b, row, column);
        }
        return box;
    };
    auto* groups = new QHBoxLayout;
    groups->addWidget(arrows("Offset", S::IDC_OFFSET_UP, S::IDC_OFFSET_DOWN, S::IDC_OFFSET_LEFT, S::IDC_OFFSET_RIGHT));
    groups->addWidget(arrows("Scale", S::IDC_SCALE_UP, S::IDC_SCALE_DOWN, S::IDC_SCALE_LEFT, S::IDC_SCALE_RIGHT));

    auto* about = new QHBoxLayout;
    for (auto [id, text] : {std::pair{int(S::IDC_ON_ORIGIN), "On Origin"}, std::pair{int(S::IDC_ON_CENTER), "On Center"}}) {
        auto* r = Named(new QRadioButton(text), id);
        // A change of choice toggles two buttons, the old one off and the new one on; only the new
        // one is reported.
        connect(r, &QRadioButton::toggled, this, [this, id = id](bool on) {
            if (on) m_logic.SetAbout(id);
        });
        about->addWidget(r);
    }
    auto* aboutBox = new QGroupBox;
    aboutBox->setLayout(about);
    auto* steps = new QHBoxLayout;
    for (auto [id, text] : {std::pair{int(S::IDC_X1), "x1"}, std::pair{int(S::IDC_X10), "x10"}, std::pair{int(S::IDC_X50), "x50"}}) {
        auto* r = Named(new QRadioButton(text), id);
        connect(r, &QRadioButton::toggled, this, [this, id = id](bool on) {
            if (on) m_logic.SetStep(id);
        });
        steps->addWidget(r);
    }
    // The steps need a box of their own: radio buttons exclude others under the same parent, so
    // sharing one with the origin and center pair would let a step clear that choice.
    auto* stepBox = new QGroupBox;
    stepBox->setLayout(steps);
    auto* symmetric = Named(new QCheckBox("Symmetric"), S::IDC_SYMMETRIC);
    // The redraw follows because the logic decides which scale arrows are hidden.
    connect(symmetric, &QCheckBox::toggled, this, [this](bool on) {
        m_logic.SetSymmetric(on);
        ShowState();
    });
    auto* buttons = new QHBoxLayout;
    auto* ok = Named(new QPushButton("OK"), 1);
    auto* cancel = Named(new QPushButton("Cancel"), 2);
    // When the logic refuses, the dialog stays open.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (m_logic.OnOK(WindowRect())) accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_logic.OnCancel(WindowRect());
        reject();
    });
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* column = new QVBoxLayout(this);
    column->addLayout(groups);
    column->addWidget(aboutBox);
    column->addWidget(stepBox);
    column->addWidget(symmetric);
    column->addLayout(buttons);
    // Must come after the layouts are installed: only then are the controls children of the
    // dialog, where findChild can reach them.
    ShowState();
    const RECT& w = m_logic.Window();
    // An empty rectangle is ignored and Qt chooses the place and size.
    if (w.right > w.left && w.bottom > w.top) setGeometry(w.left, w.top, w.right - w.left, w.bottom - w.top);
}

RECT CScaleRegionsQtDialog::WindowRect() const {
    const QRect g = geometry();
    // QRect's right and bottom are the last pixel inside, RECT's are one past it. With left 100
    // and width 400, right() is 499 and 500 is stored, which gives 400 again at the next opening.
    return RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

void CScaleRegionsQtDialog::ShowState() {
    // One pass serves both radio groups, as an id is checked if it is either current choice.
    for (int id : {int(S::IDC_ON_ORIGIN), int(S::IDC_ON_CENTER), int(S::IDC_X1), int(S::IDC_X10), int(S::IDC_X50)})
        findChild<QRadioButton*>(QString::number(id))->setChecked(id == m_logic.About() || id == m_logic.Step());
    auto* symmetric = findChild<QCheckBox*>(QString::number(S::IDC_SYMMETRIC));
    // Without the block, a changed tick would run the toggled handler, which calls this method
    // again.
    symmetric->blockSignals(true);
    symmetric->setChecked(m_logic.Symmetric());
    symmetric->blockSignals(false);
    for (int id : {int(S::IDC_SCALE_LEFT), int(S::IDC_SCALE_RIGHT)})
        findChild<QToolButton*>(QString::number(id))->setVisible(!m_logic.IsHidden(id));
}

CChangeTypeQtDialog::CChangeTypeQtDialog(CChangeTypeDlg& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_list(Named(new QListWidget, CChangeTypeDlg::IDC_LIST)) {
    m_logic.Initialize();
    setWindowTitle("Change Region Type");
    for (const std::string& item : m_logic.Items()) m_list->addItem(QString::fromStdString(vld::text::Cp1252ToUtf8(item)));
    m_list->setCurrentRow(m_logic.Selection());
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { Finish(); });
    auto* ok = Named(new QPushButton("OK"), 1);
    auto* cancel = Named(new QPushButton("Cancel"), 2);
    connect(ok, &QPushButton::clicked, this, [this] { Finish(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

// With no current row the list gives -1, which is passed on as it is.
void CChangeTypeQtDialog::Finish() {
    m_logic.Select(m_list->currentRow());
    m_logic.OnOK();
    accept();
}
