/*
 * Shows the target specification dialog as a view of its logic's control states. Every control is
 * entered in m_widgets under its id; ShowState copies the logic's states into the widgets and
 * TakeEdits copies the widgets back. User actions that reach the logic follow one cycle: take the
 * edits, let the logic act, then redraw or close. The logic must be initialised before the window
 * is built, which Run sees to.
 */
#include "vld/trackmap/targetspecs_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "vld/codepage.h"

namespace {

// The logic holds Windows-1252 bytes and Qt holds Unicode, so text for display passes through here
// and typed text goes back through Bytes.
QString Text(const std::string& cp1252) {
    return QString::fromStdString(vld::text::Cp1252ToUtf8(cp1252));
}

std::string Bytes(const QString& text) {
    return vld::text::Utf8ToCp1252(text.toStdString());
}

using D = CTargetSpecsDlg;

}  // namespace

CTargetSpecsQtDialog::CTargetSpecsQtDialog(CTargetSpecsDlg& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    // Only a first title: ShowState replaces it with the logic's own.
    setWindowTitle("Set Target Specifications");
    // Entering the widget in m_widgets is what makes ShowState and TakeEdits handle it; a plain
    // QLabel made without this keeps its text and state.
    auto named = [this](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        m_widgets[id] = w;
        return w;
    };
    auto combo = [&](int id) {
        auto* c = new QComboBox;
        named(c, id);
        // The activated signal comes from a user's choice, even of the same entry. The edits are
        // taken first because ShowState rewrites every field and would otherwise drop text just
        // typed.
        connect(c, &QComboBox::activated, this, [this, id](int index) {
            if (m_showing) return;
            TakeEdits();
            if (id == D::IDC_TYPE) m_logic.OnTypeChanged(index);
            ShowState();
        });
        return c;
    };
    auto edit = [&](int id) { return static_cast<QLineEdit*>(named(new QLineEdit, id)); };
    // A spin control: two arrows that step the paired edit.
    auto spin = [&](int id) {
        // The box carries the id, so enabling or hiding it covers both arrows. For id 7 the arrows
        // are named 7-up and 7-down and stay out of m_widgets.
        auto* box = named(new QWidget, id);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        for (int step : {1, -1}) {
            auto* arrow = new QToolButton;
            arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            arrow->setObjectName(QString::number(id) + (step > 0 ? "-up" : "-down"));
            // Taking the edits first makes the step start from the number now in the box, not from
            // the one last shown.
            connect(arrow, &QToolButton::clicked, this, [this, id, step] {
                TakeEdits();
                m_logic.OnSpin(id, step);
                ShowState();
            });
            row->addWidget(arrow);
        }
        return box;
    };
    auto label = [&](int id, const char* text) { return named(new QLabel(text), id); };

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Type:"), 0, 0);
    grid->addWidget(combo(D::IDC_TYPE), 0, 1, 1, 2);
    grid->addWidget(new QLabel("LED Radius:"), 1, 0);
    grid->addWidget(edit(D::IDC_LED_RADIUS), 1, 1);
    grid->addWidget(spin(D::IDC_LED_SPIN), 1, 2);
    grid->addWidget(new QLabel("Colour:"), 2, 0);
    grid->addWidget(combo(D::IDC_COLOR), 2, 1, 1, 2);
    grid->addWidget(named(new QCheckBox("Return"), D::IDC_RETURN), 3, 1);

    auto* fixed = static_cast<QGroupBox*>(named(new QGroupBox("Fixed Search Method"), D::IDC_FIXED_GROUP));
    auto* fixedGrid = new QGridLayout(fixed);
    // The three radio buttons share the group box as parent, which makes them exclude one another.
    fixedGrid->addWidget(named(new QRadioButton("Full Screen"), D::IDC_FULL_SCREEN), 0, 0);
    fixedGrid->addWidget(named(new QRadioButton("Circle Radius"), D::IDC_CIRCLE_RADIO), 1, 0);
    fixedGrid->addWidget(edit(D::IDC_CIRCLE), 1, 1);
    fixedGrid->addWidget(spin(D::IDC_CIRCLE_SPIN), 1, 2);
    fixedGrid->addWidget(named(new QRadioButton("Region"), D::IDC_REGION_RADIO), 2, 0);
    fixedGrid->addWidget(combo(D::IDC_REGION), 2, 1);

    auto* parents = new QGridLayout;
    parents->addWidget(label(D::IDC_PARENTS_LABEL, "Parents"), 0, 0);
    parents->addWidget(label(D::IDC_PRIMARY_LABEL, "Primary:"), 1, 0);
    parents->addWidget(combo(D::IDC_PRIMARY), 1, 1);
    parents->addWidget(label(D::IDC_SECONDARY_LABEL, "Secondary:"), 2, 0);
    parents->addWidget(combo(D::IDC_SECONDARY), 2, 1);

    auto* relative = static_cast<QGroupBox*>(named(new QGroupBox("Relative Search Parameters"), D::IDC_RELATIVE_GROUP));
    auto* relGrid = new QGridLayout(relative);
    const std::tuple<const char*, int, int> relRows[] = {{"Start Angle:", D::IDC_START, D::IDC_START_SPIN},
                                                         {"End Angle:", D::IDC_END, D::IDC_END_SPIN},
                                                         {"Inner Radius:", D::IDC_INNER, D::IDC_INNER_SPIN},
                                                         {"Outer Radius:", D::IDC_OUTER, D::IDC_OUTER_SPIN}};
    int r = 0;
    for (auto [text, e, s] : relRows) {
        relGrid->addWidget(new QLabel(text), r, 0);
        relGrid->addWidget(edit(e), r, 1);
        // The row number advances only here, after the label, edit and arrows of one row are
        // placed.
        relGrid->addWidget(spin(s), r++, 2);
    }
    auto* reference = static_cast<QGroupBox*>(named(new QGroupBox("Reference Parameters"), D::IDC_REF_GROUP));
    auto* refGrid = new QGridLayout(reference);
    // This label and the next go by bare numbers, and TakeEdits asks the logic's At for them as
    // for any other id.
    refGrid->addWidget(label(1100, "Radius:"), 0, 0);
    refGrid->addWidget(edit(D::IDC_DIST), 0, 1);
    refGrid->addWidget(spin(D::IDC_DIST_SPIN), 0, 2);
    refGrid->addWidget(label(1101, "Vector Angle:"), 1, 0);
    refGrid->addWidget(edit(D::IDC_VECTOR_ANGLE), 1, 1);
    refGrid->addWidget(spin(D::IDC_ANGLE_SPIN), 1, 2);

    auto* buttons = new QHBoxLayout;
    auto button = [&](int id, const char* text) {
        auto* b = static_cast<QPushButton*>(named(new QPushButton(text), id));
        connect(b, &QPushButton::clicked, this, [this, id] { Press(id); });
        buttons->addWidget(b);
        return b;
    };
    button(D::ID_OK, "OK")->setDefault(true);
    button(D::IDC_DELETE, "Delete");
    button(D::ID_CANCEL, "Cancel");

    auto* column = new QVBoxLayout(this);
    column->addWidget(label(D::IDC_SUBTITLE, ""));
    column->addLayout(grid);
    column->addWidget(fixed);
    column->addLayout(parents);
    column->addWidget(relative);
    column->addWidget(reference);
    column->addLayout(buttons);
    // Fills the controls before the dialog is first shown.
    ShowState();
    // Where the dialog was last closed.
    const RECT& w = m_logic.m_window;
    // An empty rectangle leaves the placing to Qt.
    if (w.right > w.left && w.bottom > w.top) setGeometry(w.left, w.top, w.right - w.left, w.bottom - w.top);
}

RECT CTargetSpecsQtDialog::WindowRect() const {
    const QRect g = geometry();
    // One is added because QRect's right and bottom lie inside the window: top 50 and height 300
    // give bottom() 349, stored as 350, so bottom minus top is the height again.
    return RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

// Escape, the close box and the Cancel button all end here, so the logic gets the window's place
// on each of these ways out.
void CTargetSpecsQtDialog::reject() {
    m_logic.OnCancel(WindowRect());
    QDialog::reject();
}

QWidget* CTargetSpecsQtDialog::Control(int id) const {
    auto it = m_widgets.find(id);
    return it != m_widgets.end() ? it->second : nullptr;
}

void CTargetSpecsQtDialog::ShowState() {
    // Tells the combo handler that changes made during the redraw are not the user's.
    m_showing = true;
    setWindowTitle(Text(m_logic.Title()));
    for (const auto& [id, state] : m_logic.Controls()) {
        QWidget* w = Control(id);
        // The logic may list an id that has no widget here.
        if (w == nullptr) continue;
        w->setEnabled(state.enabled);
        w->setVisible(state.visible);
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Entries are rebuilt on each redraw, so the selection has to be set after them; -1
            // shows none.
            c->clear();
            for (const auto& item : state.items) c->addItem(Text(item.first), item.second);
            c->setCurrentIndex(state.selection);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setText(Text(state.text));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            // Other labels keep the text they were built with.
            if (id == D::IDC_SUBTITLE) l->setText(Text(state.text));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
            // Qt will not uncheck the checked button of an exclusive group, so a radio choice
            // moves when the new button is checked.
            b->setChecked(state.checked);
        }
    }
    m_showing = false;
}

void CTargetSpecsQtDialog::TakeEdits() {
    for (const auto& [id, w] : m_widgets) {
        // Asked for every widget, labels and group boxes included, though only combos, edits and
        // checkable buttons write anything back. Hidden and disabled controls are copied too.
        CTargetSpecsDlg::Control& state = m_logic.At(id);
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            state.selection = c->currentIndex();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            state.text = Bytes(e->text());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
            state.checked = b->isChecked();
        }
    }
}

// A refused OK redraws, so whatever the logic changed in its states becomes visible. Delete closes
// as accepted, so Run returns true for it as for OK. Any other id is a cancel and goes through the
// overridden reject.
void CTargetSpecsQtDialog::Press(int id) {
    TakeEdits();
    if (id == D::ID_OK) {
        if (m_logic.OnOK(WindowRect())) accept();
        else ShowState();
    } else if (id == D::IDC_DELETE) {
        m_logic.OnDelete();
        accept();
    } else {
        reject();
    }
}

bool CQtTargetSpecsPort::Run(CTargetSpecsDlg& dialog) {
    // The window's constructor already reads the control states, so this has to come first.
    dialog.Initialize();
    CTargetSpecsQtDialog window(dialog, m_parent);
    return window.exec() == QDialog::Accepted;
}
