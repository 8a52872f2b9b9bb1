/*
 * Puts Qt pages in front of the property sheet's presenters, the CODCompPropPage objects that hold
 * the values. A user action on a page calls a presenter method, then Refresh rewrites the widgets
 * from the presenter's members, so the presenter decides what is shown. The dialog makes a tab for
 * each page that makePage recognises, checks the page being left on a tab change, and passes OK,
 * Apply and Cancel to the sheet. Text the circuit's code page cannot hold stays in its field and
 * blocks leaving, Apply and OK. The two Show functions build sheet and dialog together and run
 * them modally.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "vld/codepage.h"
#include "vld/diagram/dialogs/qt_dialogs.h"

namespace vld::diagram::qt {

// A replaceable function object, so a caller can put something else in place of the message box,
// which blocks until it is dismissed. It must not be left empty, because calling an empty
// std::function throws.
std::function<void(QWidget*, const QString&)> showRefusal = [](QWidget* parent, const QString& message) {
    QMessageBox::warning(parent, QApplication::applicationName(), message);
};

namespace {

// Returns the pointer with its own type, so it can wrap a new expression inside a layout call. Id
// 1062 gives the object name "c1062".
template <class W>
W* named(W* w, UINT id) {
    w->setObjectName(QStringLiteral("c%1").arg(id));
    return w;
}

// Takes a narrow string because some labels come from the presenter's own table, as kLabels does
// on the Edit page.
QCheckBox* check(const char* text, UINT id) { return named(new QCheckBox(QString::fromLatin1(text)), id); }

// Shows a presenter's check state without emitting the box's signals. A state other than mixed or
// OD_CHECK_ON shows as unchecked. Tristate is on only while the box is mixed, so a user cannot
// click an ordinary box into the mixed state.
void setCheck(QCheckBox* box, int state) {
    const QSignalBlocker block(box);
    if (state == OD_CHECK_MIXED) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setTristate(false);
        box->setChecked(state == OD_CHECK_ON);
    }
}

// A click ends the mixed state: the box is an ordinary two-state box again.
template <class F>
void onClick(QCheckBox* box, F f) {
    // Listens to clicked, which setChecked does not emit, so a Refresh does not come back through
    // here. Qt has already advanced the state when this runs: a mixed box has moved on to checked,
    // so f gets true, and an ordinary box passes its new state.
    QObject::connect(box, &QCheckBox::clicked, box, [box, f] {
        const bool on = box->checkState() != Qt::Unchecked;
        box->setTristate(false);
        box->setChecked(on);
        f(on);
    });
}

// The delegate is a child of its list and goes with it. Pages rely on the delegate being a
// SampleDelegate when they cast it to set colours.
QListWidget* sampleList(SampleDelegate::Kind kind, UINT id) {
    auto* list = named(new QListWidget, id);
    list->setItemDelegate(new SampleDelegate(kind, list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// Brings a list in line with the presenter's list and selection. With an equal count the items are
// updated in place, which keeps the item objects and the scroll position; a different count
// rebuilds the list. Signals are blocked so that the changes are not reported as user actions.
void fillList(QListWidget* list, const CODDataList& items) {
    const QSignalBlocker block(list);
    if (list->count() != items.GetCount()) {
        list->clear();
        for (int i = 0; i < items.GetCount(); ++i) {
            auto* it = new QListWidgetItem(FromWindows(items.GetItem(i).text), list);
            it->setData(SampleDelegate::DataRole, items.GetItem(i).data);
        }
    } else {
        for (int i = 0; i < items.GetCount(); ++i) {
            list->item(i)->setText(FromWindows(items.GetItem(i).text));
            list->item(i)->setData(SampleDelegate::DataRole, items.GetItem(i).data);
        }
    }
    // A negative selection means none. The current row and the selection are separate things in
    // Qt, so the selection is cleared explicitly as well.
    list->setCurrentRow(items.GetCurSel(), QItemSelectionModel::ClearAndSelect);
    if (items.GetCurSel() < 0) list->clearSelection();
    // The delegate's colours can change while the item data stays the same, so the repaint is
    // asked for here.
    list->viewport()->update();
}

// Writes only a differing text, because QLineEdit::setText moves the cursor to the end. Refresh
// runs after each accepted keystroke, so an unconditional write would throw the cursor out of the
// middle of a word being edited.
void setText(QLineEdit* edit, const CString& text) {
    const QString t = FromWindows(text);
    if (edit->text() != t) {
        const QSignalBlocker block(edit);
        edit->setText(t);
    }
}

// The field argument is the label the user sees beside the edit, so the message points to the
// right one.
QString NotKeptMessage(const QString& field) {
    return QStringLiteral("The text typed into '%1' has characters the circuit's text cannot keep: it was not changed.")
        .arg(field);
}

// A text field whose typed text reaches the presenter only when the circuit's 8-bit text holds
// it; otherwise the field keeps what was typed and the page refuses to be left with it.
template <class Set>
void connectKeptText(QLineEdit* edit, bool* lost, Set set) {
    // textEdited comes from user edits and not from setText, so a Refresh cannot alter the flag.
    // The flag is set before the presenter is called, because that call ends in Refresh, which
    // reads it. Typing a Greek omega after "R1" sets the flag and leaves the presenter at "R1";
    // deleting the omega clears it and sends "R1" again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [lost, set](const QString& t) {
        *lost = !vld::text::Cp1252Holds(t.toStdString());
        if (!*lost) set(t);
    });
}

// The page's size from its template: 224 x 127 dialog units.
QSize templateSize(int cx = 224, int cy = 127) {
    // A dialog unit is a quarter of the base width across and an eighth of the base height down.
    // With a base of 6 x 13 pixels, 224 x 127 units give 336 x 206. Multiplying first loses a
    // fraction only once.
    const QSize b = DialogBaseUnits();
    return QSize(cx * b.width() / 4, cy * b.height() / 8);
}

// Common base of the pages: it keeps the presenter under its exact type for the page, and hands it
// out as a plain CODCompPropPage for the dialog. The page holds a reference, so the presenter must
// outlive the widget.
template <class Presenter>
class PageT : public PageWidget {
public:
    explicit PageT(Presenter& page) : m_page(page) { setMinimumSize(templateSize()); }
    CODCompPropPage& Page() override { return m_page; }

protected:
    // Every user action goes to the presenter, then the page shows the result.
    template <class F>
    auto act(F f) {
        // Forwards all the signal's arguments to f, which is why the radio button handlers take a
        // bool they do not use. Refresh runs even if the presenter turned the action down, and so
        // puts the widget back to the value that holds.
        return [this, f](auto&&... args) {
            f(args...);
            Refresh();
        };
    }
    Presenter& m_page;
};

// ---- General ----

class GeneralPage : public PageT<CODGeneralCompPP> {
public:
    // Builds the name and type fields and the bitmap group. Connections come last, when the
    // widgets they use exist.
    explicit GeneralPage(CODGeneralCompPP& p) : PageT(p) {
        auto* form = new QFormLayout;
        m_name = named(new QLineEdit, 1062);
        m_type = named(new QLineEdit, 1067);
        // The type is shown but not edited, so it has no connection to the presenter.
        m_type->setReadOnly(true);
        form->addRow(named(new QLabel(tr("Name")), 1063), m_name);
        form->addRow(named(new QLabel(tr("Type")), 1068), m_type);
        m_group = named(new QGroupBox(tr("Bitmap Properties")), 1061);
        auto* g = new QGridLayout(m_group);
        m_transparent = check("Transparent", 1064);
        m_color = new ColorButton(1065);
        g->addWidget(m_transparent, 0, 0, 1, 2);
        g->addWidget(named(new QLabel(tr("Transparency Color: ")), 1066), 1, 0);
        g->addWidget(m_color, 1, 1);
        auto* v = new QVBoxLayout(this);
        v->addLayout(form);
        v->addSpacing(5);
        v->addWidget(m_group);
        v->addStretch();
        // The flag is a member of the page that owns the edit, so the pointer stays valid for as
        // long as the edit can send signals.
        connectKeptText(m_name, &m_nameLost, act([this](const QString& t) { m_page.SetName(ToWindows(t)); }));
        onClick(m_transparent, act([this](bool on) { m_page.ClickTransparent(on); }));
        connect(m_color, &ColorButton::colorChanged, this, act([this](UINT id, COLORREF c) { m_page.OnColorChanged(id, c); }));
    }
    // An empty string means there is nothing to refuse. The dialog asks this on a tab change and
    // before Apply and OK.
    QString NotKeptRefusal() const override { return m_nameLost ? NotKeptMessage(tr("Name")) : QString(); }
    void Refresh() override {
        // While the flag is set the presenter still has the older name. Writing it here would wipe
        // out the user's text on the next refresh, for example after a click on Transparent.
        if (!m_nameLost) setText(m_name, m_page.m_strName);
        setText(m_type, m_page.m_strType);
        m_name->setEnabled(m_page.m_bNameEnabled);
        m_type->setEnabled(m_page.m_bTypeEnabled);
        m_group->setVisible(m_page.m_bImageGroup);
        // Passed as a check state rather than a bool, so the mixed state can be shown.
        setCheck(m_transparent, m_page.m_nTransparent);
        m_color->SetColor(m_page.m_crTransparent);
        // Disabling the page disables its children too. Qt remembers a child that was disabled on
        // its own, so enabling the page does not undo the settings above.
        setEnabled(m_page.IsPageEnabled());
    }

private:
    QLineEdit* m_name;
    // True while the name field shows text that the presenter was not given.
    bool m_nameLost = false;
    QLineEdit* m_type;
    QGroupBox* m_group;
    QCheckBox* m_transparent;
    ColorButton* m_color;
};

// ---- Edit ----

class EditPage : public PageT<CODEditCompPP> {
public:
    // The same index picks a box's label, control id, check state and enabled flag, and is what
    // Click receives. The enumerators of CODEditCompPPData are indexes into that same order.
    explicit EditPage(CODEditCompPP& p) : PageT(p) {
        using D = CODEditCompPPData;
        for (int i = 0; i < 9; ++i) {
            m_boxes[i] = check(CODEditCompPP::kLabels[i], CODEditCompPP::kControlIds[i]);
            onClick(m_boxes[i], act([this, i](bool on) { m_page.Click(i, on); }));
        }
        auto* general = named(new QGroupBox(tr("General Edit")), 1031);
        auto* gl = new QVBoxLayout(general);
        gl->addWidget(m_boxes[D::CanEditProps]);
        gl->addWidget(m_boxes[D::ReadOnly]);
        gl->addStretch();
        auto* graphic = named(new QGroupBox(tr("Graphic Edit")), 1032);
        auto* gr = new QGridLayout(graphic);
        // Seven boxes fill two columns row by row: k = 0 goes to row 0, column 0, k = 1 to row 0,
        // column 1, and k = 6 to row 3, column 0. Together with the two in the general group they
        // must cover all nine, since a box that joins no layout gets no parent here.
        const int order[] = {D::Select, D::Scale, D::Move, D::Stretch, D::Rotate, D::Contain, D::VertexEdit};
        for (int k = 0; k < 7; ++k) gr->addWidget(m_boxes[order[k]], k / 2, k % 2);
        // Row 4 is the first empty one and takes the spare height, which keeps the boxes together
        // at the top.
        gr->setRowStretch(4, 1);
        auto* h = new QHBoxLayout(this);
        h->addWidget(general, 2);
        h->addWidget(graphic, 3);
    }
    void Refresh() override {
        // All nine are rewritten after a click on one, so whatever the presenter changes in the
        // others shows at once.
        for (int i = 0; i < 9; ++i) {
            setCheck(m_boxes[i], m_page.m_checks[i]);
            m_boxes[i]->setEnabled(m_page.m_enabled[i]);
        }
        setEnabled(m_page.IsPageEnabled());
    }

private:
    // Indexed like the presenter's m_checks and m_enabled.
    std::array<QCheckBox*, 9> m_boxes{};
};

// ---- Text ----

class TextPage : public PageT<CODTextCompPP> {
public:
    explicit TextPage(CODTextCompPP& p) : PageT(p) {
        m_text = named(new QLineEdit, 1153);
        m_multi = check("Multiple Lines", 1152);
        m_break = check("Word Break", 1156);
        // Radio buttons with the same parent exclude one another. A group box for each direction
        // keeps the horizontal choice independent of the vertical one.
        auto* horz = new QGroupBox(tr("Horizontal Alignment"));
        auto* vert = new QGroupBox(tr("Vertical Alignment"));
        auto* hl = new QVBoxLayout(horz);
        auto* vl = new QVBoxLayout(vert);
        const std::pair<const char*, UINT> hs[] = {{"Left", 1157}, {"Center", 1158}, {"Right", 1159}};
        const std::pair<const char*, UINT> vs[] = {{"Top", 1160}, {"Center", 1161}, {"Bottom", 1162}};
        for (int i = 0; i < 3; ++i) {
            m_horz[i] = named(new QRadioButton(QString::fromLatin1(hs[i].first)), hs[i].second);
            m_vert[i] = named(new QRadioButton(QString::fromLatin1(vs[i].first)), vs[i].second);
            hl->addWidget(m_horz[i]);
            vl->addWidget(m_vert[i]);
            connect(m_horz[i], &QRadioButton::clicked, this, act([this, i](bool) { m_page.SelectHorz(i); }));
            // Vertical alignments are numbered 0, 4 and 8, unlike the horizontal 0, 1 and 2.
            // Bottom, with i = 2, therefore sends 8, and Refresh has to compare with the same 4 *
            // i.
            connect(m_vert[i], &QRadioButton::clicked, this, act([this, i](bool) { m_page.SelectVert(4 * i); }));
        }
        auto* grid = new QGridLayout(this);
        grid->addWidget(named(new QLabel(tr("Text")), 1154), 0, 0);
        grid->addWidget(m_text, 0, 1, 1, 2);
        grid->addWidget(m_multi, 1, 1);
        grid->addWidget(m_break, 1, 2);
        grid->addWidget(horz, 2, 1);
        grid->addWidget(vert, 2, 2);
        grid->setRowStretch(3, 1);
        connectKeptText(m_text, &m_textLost, act([this](const QString& t) { m_page.SetText(ToWindows(t)); }));
        onClick(m_multi, act([this](bool on) { m_page.ClickMultiline(on); }));
        onClick(m_break, act([this](bool on) { m_page.ClickWordBreak(on); }));
    }
    QString NotKeptRefusal() const override { return m_textLost ? NotKeptMessage(tr("Text")) : QString(); }
    void Refresh() override {
        // Text the presenter did not receive must survive a refresh caused by another control on
        // the page.
        if (!m_textLost) setText(m_text, m_page.m_strText);
        setCheck(m_multi, m_page.m_bMultiline ? OD_CHECK_ON : OD_CHECK_CLEAR);
        setCheck(m_break, m_page.m_bWordBreak ? OD_CHECK_ON : OD_CHECK_CLEAR);
        m_break->setEnabled(m_page.m_bWordBreakEnabled);
        for (int i = 0; i < 3; ++i) {
            // Qt ignores a request to uncheck the checked button of an exclusive set, so the old
            // button goes off when the new one is checked. Going from Left to Right, the first
            // pass changes nothing and the third switches both.
            const QSignalBlocker b1(m_horz[i]), b2(m_vert[i]);
            m_horz[i]->setChecked(m_page.m_nHorz == i);
            m_vert[i]->setChecked(m_page.m_nVert == 4 * i);
        }
        setEnabled(m_page.IsPageEnabled());
    }

private:
    QLineEdit* m_text;
    // True while the text field shows text that the presenter was not given.
    bool m_textLost = false;
    QCheckBox* m_multi;
    QCheckBox* m_break;
    // Position i stands for alignment i in m_horz and for 4 * i in m_vert.
    std::array<QRadioButton*, 3> m_horz{}, m_vert{};
};

// ---- Labels ----

class LabelPage : public PageT<CODLabelCompPP> {
public:
    explicit LabelPage(CODLabelCompPP& p) : PageT(p) {
        m_enable = check("Enable Orientation", 1164);
        auto* group = named(new QGroupBox(tr("Label Orientation")), 1095);
        auto* g = new QGridLayout(group);
        // The radios sit where their anchors are around the picture.
        const int cell[9][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {1, 1}};
        // Anchors 0 to 7 run clockwise from the top left corner and 8 is the centre. Anchor 3, for
        // instance, goes to row 1, column 2, the middle of the right side. The table must stay in
        // the order of kAnchorLabels and kAnchorIds.
        for (int a = 0; a < 9; ++a) {
            m_anchors[a] = named(new QRadioButton(QString::fromLatin1(CODLabelCompPP::kAnchorLabels[a])),
                                 CODLabelCompPP::kAnchorIds[a]);
            g->addWidget(m_anchors[a], cell[a][0], cell[a][1]);
            connect(m_anchors[a], &QRadioButton::clicked, this, act([this, a](bool) { m_page.SelectAnchor(a); }));
        }
        // These fields belong to line mode. They share the group with the radio buttons, and
        // Refresh shows one set or the other.
        m_percentLabel = named(new QLabel(tr("Percentage Along Line:")), 1165);
        m_distanceLabel = named(new QLabel(tr("Distance from Line:")), 1166);
        m_percent = named(new QLineEdit, 1163);
        m_distance = named(new QLineEdit, 1167);
        g->addWidget(m_percentLabel, 3, 0);
        g->addWidget(m_percent, 3, 1);
        g->addWidget(m_distanceLabel, 4, 0);
        g->addWidget(m_distance, 4, 1);
        auto* offset = new QGroupBox(tr("Orientation Offset"));
        auto* of = new QFormLayout(offset);
        m_x = named(new QLineEdit, 1099);
        m_y = named(new QLineEdit, 1101);
        of->addRow(named(new QLabel(tr("X:")), 1100), m_x);
        of->addRow(named(new QLabel(tr("Y:")), 1102), m_y);
        auto* v = new QVBoxLayout(this);
        v->addWidget(m_enable);
        auto* h = new QHBoxLayout;
        h->addWidget(group, 3);
        h->addWidget(offset, 1, Qt::AlignTop);
        v->addLayout(h);
        v->addStretch();
        onClick(m_enable, act([this](bool on) { m_page.ClickEnable(on); }));
        // The four number fields send their text on each edit. As long as the presenter keeps the
        // string as typed, the refresh that follows finds it equal and leaves the cursor alone.
        connect(m_x, &QLineEdit::textEdited, this, act([this](const QString& t) { m_page.SetOffsetX(ToWindows(t)); }));
        connect(m_y, &QLineEdit::textEdited, this, act([this](const QString& t) { m_page.SetOffsetY(ToWindows(t)); }));
        connect(m_percent, &QLineEdit::textEdited, this,
                act([this](const QString& t) { m_page.SetPercentAlong(ToWindows(t)); }));
        connect(m_distance, &QLineEdit::textEdited, this,
                act([this](const QString& t) { m_page.SetDistance(ToWindows(t)); }));
    }
    void Refresh() override {
        // A plain yes or no in the presenter, so this box does not show the mixed state.
        setCheck(m_enable, m_page.m_bEnable ? OD_CHECK_ON : OD_CHECK_CLEAR);
        for (int a = 0; a < 9; ++a) {
            const QSignalBlocker b(m_anchors[a]);
            m_anchors[a]->setChecked(m_page.m_nAnchor == a);
            // The opposite of the condition on the line fields below, so the two sets are not
            // shown together.
            m_anchors[a]->setVisible(!m_page.m_bLineMode);
            m_anchors[a]->setEnabled(m_page.RadiosEnabled());
        }
        // The casts give the braced list a single element type; from a mix of QLineEdit and QLabel
        // pointers the compiler could not deduce one.
        for (QWidget* w : {static_cast<QWidget*>(m_percent), static_cast<QWidget*>(m_distance),
                           static_cast<QWidget*>(m_percentLabel), static_cast<QWidget*>(m_distanceLabel)}) {
            w->setVisible(m_page.m_bLineMode);
            w->setEnabled(m_page.LineFieldsEnabled());
        }
        setText(m_x, m_page.m_strX);
        setText(m_y, m_page.m_strY);
        setText(m_percent, m_page.m_strPercent);
        setText(m_distance, m_page.m_strDistance);
        m_x->setEnabled(m_page.OffsetsEnabled());
        m_y->setEnabled(m_page.OffsetsEnabled());
        setEnabled(m_page.IsPageEnabled());
    }

private:
    QCheckBox* m_enable;
    // Indexed by anchor number, not by place in the grid.
    std::array<QRadioButton*, 9> m_anchors{};
    QLabel* m_percentLabel;
    QLabel* m_distanceLabel;
    QLineEdit* m_percent;
    QLineEdit* m_distance;
    QLineEdit* m_x;
    QLineEdit* m_y;
};

// ---- Line ----

class LinePage : public PageT<CODLineCompPP> {
public:
    // Style and width are lists of drawn samples, and a click is passed on as the row of the item,
    // so the rows must stay in the presenter's order.
    explicit LinePage(CODLineCompPP& p) : PageT(p) {
        m_color = new ColorButton(1069);
        m_transparent = check("Transparent", 1128);
        m_styles = sampleList(SampleDelegate::LineStyle, 1071);
        m_widths = sampleList(SampleDelegate::LineWidth, 1073);
        m_colorLabel = named(new QLabel(tr("Color: ")), 1070);
        m_styleLabel = named(new QLabel(tr("Style: ")), 1072);
        m_widthLabel = named(new QLabel(tr("Width: ")), 1074);
        auto* g = new QGridLayout(this);
        g->addWidget(m_colorLabel, 0, 0);
        g->addWidget(m_color, 0, 1, Qt::AlignLeft);
        g->addWidget(m_transparent, 0, 2);
        g->addWidget(m_styleLabel, 1, 0, 1, 2);
        g->addWidget(m_widthLabel, 1, 2);
        g->addWidget(m_styles, 2, 0, 1, 2);
        g->addWidget(m_widths, 2, 2);
        connect(m_color, &ColorButton::colorChanged, this, act([this](UINT id, COLORREF c) { m_page.OnColorChanged(id, c); }));
        onClick(m_transparent, act([this](bool on) { m_page.ClickTransparent(on); }));
        // itemClicked comes from a mouse click and not from setting the current row, so fillList
        // does not trigger a selection.
        connect(m_styles, &QListWidget::itemClicked, this,
                act([this](QListWidgetItem* it) { m_page.SelectStyleIndex(m_styles->row(it)); }));
        connect(m_widths, &QListWidget::itemClicked, this,
                act([this](QListWidgetItem* it) { m_page.SelectWidthIndex(m_widths->row(it)); }));
    }
    void Refresh() override {
        m_color->SetColor(m_page.m_crColor);
        setCheck(m_transparent, m_page.m_nTransparent);
        // The samples are drawn in the line's current colour. The cast relies on sampleList having
        // installed the delegate, and the repaint comes from fillList.
        for (auto* list : {m_styles, m_widths})
            static_cast<SampleDelegate*>(list->itemDelegate())->fore = m_page.m_crColor;
        fillList(m_styles, m_page.m_styles);
        fillList(m_widths, m_page.m_widths);
        // One flag governs the colour, both lists and their labels. The Transparent box is left
        // out, so it stays usable while the rest is off.
        const BOOL on = m_page.m_bColorEnabled;
        m_color->setEnabled(on);
        m_colorLabel->setEnabled(on);
        m_styleLabel->setEnabled(on);
        m_widthLabel->setEnabled(on);
        // A list needs both the common flag and its own.
        m_styles->setEnabled(on && m_page.m_bStyleEnabled);
        m_widths->setEnabled(on && m_page.m_bWidthEnabled);
        setEnabled(m_page.IsPageEnabled());
    }

private:
    ColorButton* m_color;
    QCheckBox* m_transparent;
    QListWidget* m_styles;
    QListWidget* m_widths;
    QLabel* m_colorLabel;
    QLabel* m_styleLabel;
    QLabel* m_widthLabel;
};

// ---- Fill ----

class FillPage : public PageT<CODFillCompPP> {
public:
    // Built like the line page, with two colours and one list of hatch samples.
    explicit FillPage(CODFillCompPP& p) : PageT(p) {
        m_fore = new ColorButton(1043);
        m_back = new ColorButton(1041);
        m_transparent = check("Transparent Fill", 1049);
        m_transparentBk = check("Transparent Background", 1048);
        m_hatches = sampleList(SampleDelegate::Hatch, 1045);
        m_hatches->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_foreLabel = named(new QLabel(tr("Foreground Color: ")), 1044);
        m_backLabel = named(new QLabel(tr("Background Color: ")), 1042);
        m_hatchLabel = named(new QLabel(tr("Hatch: ")), 1046);
        auto* g = new QGridLayout(this);
        g->addWidget(m_foreLabel, 0, 0);
        g->addWidget(m_fore, 0, 1, Qt::AlignLeft);
        g->addWidget(m_transparent, 0, 2);
        g->addWidget(m_backLabel, 1, 0);
        g->addWidget(m_back, 1, 1, Qt::AlignLeft);
        g->addWidget(m_transparentBk, 1, 2);
        g->addWidget(m_hatchLabel, 2, 0);
        g->addWidget(m_hatches, 3, 0, 1, 3);
        // Both buttons call the same presenter method, so the id passed with the colour is what
        // tells foreground from background.
        connect(m_fore, &ColorButton::colorChanged, this, act([this](UINT id, COLORREF c) { m_page.OnColorChanged(id, c); }));
        connect(m_back, &ColorButton::colorChanged, this, act([this](UINT id, COLORREF c) { m_page.OnColorChanged(id, c); }));
        onClick(m_transparent, act([this](bool on) { m_page.ClickTransparent(on); }));
        onClick(m_transparentBk, act([this](bool on) { m_page.ClickTransparentBk(on); }));
        connect(m_hatches, &QListWidget::itemClicked, this,
                act([this](QListWidgetItem* it) { m_page.SelectHatchIndex(m_hatches->row(it)); }));
    }
    void Refresh() override {
        m_fore->SetColor(m_page.m_crColor);
        m_back->SetColor(m_page.m_crBkColor);
        setCheck(m_transparent, m_page.m_nTransparent);
        setCheck(m_transparentBk, m_page.m_nTransparentBk);
        // The hatch samples take their colours from the hatch list itself rather than from the two
        // colour members, and are set before fillList asks for the repaint.
        auto* d = static_cast<SampleDelegate*>(m_hatches->itemDelegate());
        d->fore = m_page.m_hatches.GetForeColor();
        d->back = m_page.m_hatches.GetBackColor();
        d->transparentBack = m_page.m_hatches.GetTransparentBk();
        fillList(m_hatches, m_page.m_hatches);
        // The transparent fill box is missing from this list on purpose of use: it remains
        // available while m_bOthersEnabled turns the other controls off.
        for (QWidget* w : std::initializer_list<QWidget*>{m_fore, m_back, m_transparentBk, m_hatches, m_foreLabel,
                                                          m_backLabel, m_hatchLabel})
            w->setEnabled(m_page.m_bOthersEnabled);
        setEnabled(m_page.IsPageEnabled());
    }

private:
    ColorButton* m_fore;
    ColorButton* m_back;
    QCheckBox* m_transparent;
    QCheckBox* m_transparentBk;
    QListWidget* m_hatches;
    QLabel* m_foreLabel;
    QLabel* m_backLabel;
    QLabel* m_hatchLabel;
};

// ---- Font ----

class FontSample : public QWidget {
public:
    // Keeps no copy of the font, only the presenter to ask, so its owner has to call update()
    // after a change.
    explicit FontSample(CODFontCompPP& page) : m_page(page) { setMinimumHeight(40); }

protected:
    void paintEvent(QPaintEvent*) override {
        const CODFontCompPP::Sample s = m_page.GetSample();
        QPainter p(this);
        QFont f(FromWindows(s.face));
        // The height may be negative, as Windows font heights often are, and Qt wants a pixel size
        // above zero: -16 becomes 16, and 0 becomes 1.
        f.setPixelSize(std::max(1, std::abs(s.height)));
        // The weight is cast without scaling, so it has to be on the scale that QFont::Weight
        // uses.
        f.setWeight(QFont::Weight(s.weight));
        f.setItalic(s.italic);
        f.setUnderline(s.underline);
        f.setStrikeOut(s.strikeOut);
        p.setFont(f);
        p.setPen(ToQColor(s.color));
        p.setClipRect(rect());
        p.drawText(rect(), Qt::AlignCenter, FromWindows(s.text));
    }

private:
    CODFontCompPP& m_page;
};

// The size can be typed or picked from a list. Both ways end in the presenter, and the refresh
// that follows brings the edit, the list and the sample back into step.
class FontPage : public PageT<CODFontCompPP> {
public:
    explicit FontPage(CODFontCompPP& p) : PageT(p) {
        m_faces = named(new QListWidget, 1052);
        // This list has its own set-up because its items are drawn by the font kind of delegate
        // and carry a type instead of sample data.
        m_faces->setItemDelegate(new SampleDelegate(SampleDelegate::Font, m_faces));
        m_faces->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_styles = named(new QListWidget, 1058);
        m_sizeText = named(new QLineEdit, 1054);
        m_sizes = new QListWidget;
        m_sizes->setObjectName(QStringLiteral("sizes"));
        m_underline = check("Underline", 1060);
        m_strike = check("Strike-Out", 1057);
        m_color = new ColorButton(1050);
        auto* sample = named(new QGroupBox(tr("Sample")), 1056);
        auto* sl = new QVBoxLayout(sample);
        // The sample reads the same presenter as the page, so there is no font to pass between
        // them.
        m_sample = named(new FontSample(p), 1055);
        sl->addWidget(m_sample);
        auto* g = new QGridLayout(this);
        g->addWidget(new QLabel(tr("Font:")), 0, 0);
        g->addWidget(new QLabel(tr("Font Style:")), 0, 1);
        g->addWidget(new QLabel(tr("Size:")), 0, 2);
        g->addWidget(m_faces, 1, 0, 2, 1);
        g->addWidget(m_styles, 1, 1, 2, 1);
        g->addWidget(m_sizeText, 1, 2);
        g->addWidget(m_sizes, 2, 2);
        auto* effects = new QVBoxLayout;
        effects->addWidget(m_underline);
        effects->addWidget(m_strike);
        auto* colorRow = new QHBoxLayout;
        colorRow->addWidget(named(new QLabel(tr("Text Color: ")), 1059));
        colorRow->addWidget(m_color);
        colorRow->addStretch();
        effects->addLayout(colorRow);
        g->addLayout(effects, 3, 0);
        g->addWidget(sample, 3, 1, 1, 2);
        g->setColumnStretch(0, 3);
        g->setColumnStretch(1, 2);
        g->setColumnStretch(2, 1);
        connect(m_faces, &QListWidget::itemClicked, this,
                act([this](QListWidgetItem* it) { m_page.SelectFaceIndex(m_faces->row(it)); }));
        connect(m_styles, &QListWidget::itemClicked, this,
                act([this](QListWidgetItem* it) { m_page.SelectStyleIndex(m_styles->row(it)); }));
        connect(m_sizes, &QListWidget::itemClicked, this,
                act([this](QListWidgetItem* it) { m_page.SelectSizeIndex(m_sizes->row(it)); }));
        connect(m_sizeText, &QLineEdit::textEdited, this, act([this](const QString& t) { m_page.SetSizeText(ToWindows(t)); }));
        onClick(m_underline, act([this](bool on) { m_page.ClickUnderline(on); }));
        onClick(m_strike, act([this](bool on) { m_page.ClickStrikeOut(on); }));
        connect(m_color, &ColorButton::colorChanged, this, act([this](UINT id, COLORREF c) { m_page.OnColorChanged(id, c); }));
    }
    void Refresh() override {
        {
            const QSignalBlocker block(m_faces);
            // The faces are filled again only when their number changes; otherwise the items stay
            // untouched and just the selection follows. fillList does not fit here, since it
            // copies an item's data and not its type.
            if (m_faces->count() != m_page.m_faces.GetCount()) {
                m_faces->clear();
                for (int i = 0; i < m_page.m_faces.GetCount(); ++i) {
                    auto* it = new QListWidgetItem(FromWindows(m_page.m_faces.GetText(i)), m_faces);
                    it->setData(SampleDelegate::DataRole, m_page.m_faces.GetItem(i).type);
                }
            }
            m_faces->setCurrentRow(m_page.m_faces.GetCurSel(), QItemSelectionModel::ClearAndSelect);
            // As in fillList, a negative index means that no face is selected.
            if (m_page.m_faces.GetCurSel() < 0) m_faces->clearSelection();
        }
        fillList(m_styles, m_page.m_styles);
        fillList(m_sizes, m_page.m_sizes);
        setText(m_sizeText, m_page.m_strSize);
        setCheck(m_underline, m_page.m_nUnderline);
        setCheck(m_strike, m_page.m_nStrikeOut);
        m_color->SetColor(m_page.m_crColor);
        // The colour button is not in this list, so the text colour stays available when the lists
        // are off.
        for (QWidget* w : std::initializer_list<QWidget*>{m_faces, m_styles, m_sizes, m_sizeText, m_underline, m_strike})
            w->setEnabled(m_page.m_bListsEnabled);
        // Needed on each refresh, because the sample has no other way to learn that the font, size
        // or colour changed.
        m_sample->update();
        setEnabled(m_page.IsPageEnabled());
    }

private:
    QListWidget* m_faces;
    QListWidget* m_styles;
    QLineEdit* m_sizeText;
    QListWidget* m_sizes;
    QCheckBox* m_underline;
    QCheckBox* m_strike;
    ColorButton* m_color;
    FontSample* m_sample;
};

// ---- Position and Size ----

class PosSizePage : public PageT<CODPosSizeCompPP> {
public:
    // A page for reading only: four rows of labels with no connections, so its values change only
    // when something calls Refresh.
    explicit PosSizePage(CODPosSizeCompPP& p) : PageT(p) {
        // Replaces the default size that PageT set, as this page has a template of its own.
        setMinimumSize(templateSize(229, 124));
        auto* g = new QGridLayout(this);
        const char* names[] = {"Left:", "Top:", "Width:", "Height:"};
        const UINT values[] = {1144, 1145, 1146, 1147}, units[] = {1138, 1139, 1148, 1149};
        for (int i = 0; i < 4; ++i) {
            g->addWidget(new QLabel(tr(names[i])), i, 0);
            // Row i uses the same index for the caption, both control ids and the presenter's
            // ValueText and UnitText, so the four arrays must keep one order.
            m_values[i] = named(new QLabel, values[i]);
            m_values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_units[i] = named(new QLabel, units[i]);
            g->addWidget(m_values[i], i, 1);
            g->addWidget(m_units[i], i, 2);
        }
        // The empty column 3 and row 4 take the spare room, so the labels stay together at the top
        // left.
        g->setColumnStretch(3, 1);
        g->setRowStretch(4, 1);
    }
    void Refresh() override {
        for (int i = 0; i < 4; ++i) {
            m_values[i]->setText(FromWindows(m_page.ValueText(i)));
            m_units[i]->setText(FromWindows(m_page.UnitText(i)));
        }
    }

private:
    std::array<QLabel*, 4> m_values{}, m_units{};
};

// Picks the widget by the presenter's run-time type; the first match wins, so a presenter derived
// from another one listed here would have to be tested before its base. An unknown type gives
// null, and the dialog then makes no tab for it. The new page has no parent until it is added to
// the tabs.
PageWidget* makePage(CODCompPropPage* page) {
    if (auto* p = dynamic_cast<CODGeneralCompPP*>(page)) return new GeneralPage(*p);
    if (auto* p = dynamic_cast<CODEditCompPP*>(page)) return new EditPage(*p);
    if (auto* p = dynamic_cast<CODTextCompPP*>(page)) return new TextPage(*p);
    if (auto* p = dynamic_cast<CODLabelCompPP*>(page)) return new LabelPage(*p);
    if (auto* p = dynamic_cast<CODLineCompPP*>(page)) return new LinePage(*p);
    if (auto* p = dynamic_cast<CODFillCompPP*>(page)) return new FillPage(*p);
    if (auto* p = dynamic_cast<CODFontCompPP*>(page)) return new FontPage(*p);
    if (auto* p = dynamic_cast<CODPosSizeCompPP*>(page)) return new PosSizePage(*p);
    return nullptr;
}

}  // namespace

// ---- the sheet ----

CompPropSheetDialog::CompPropSheetDialog(CODCompPropSheet& sheet, QWidget* parent)
    : QDialog(parent), m_sheet(sheet), m_fonts(std::make_unique<QtFontCatalog>()) {
    setWindowTitle(FromWindows(sheet.GetCaption()));
    // The catalogue belongs to the dialog and the sheet gets a bare pointer, which the destructor
    // takes back. It is set before Prepare so that it is there if Prepare needs fonts.
    m_sheet.SetFontCatalog(m_fonts.get());
    m_sheet.Prepare();
    m_tabs = new QTabWidget;
    m_tabs->setUsesScrollButtons(false);
    for (CODCompPropPage* page : m_sheet.GetPages()) {
        if (auto* font = dynamic_cast<CODFontCompPP*>(page)) font->SetCatalog(m_fonts.get());
        PageWidget* w = makePage(page);
        if (!w) continue;
        // The test on m_apply covers a change reported while the pages are still being set up,
        // before the button exists, and a sheet that shows no Apply button.
        page->onModified = [this] {
            if (m_apply) m_apply->setEnabled(true);
        };
        // Refresh copies the presenter's members into the widgets, so the presenter is initialised
        // first.
        page->OnInitDialog();
        w->Refresh();
        // A page enters m_pages and the tabs together, and a skipped one enters neither. This
        // keeps tab index i equal to m_pages[i], which the tab change handler depends on.
        m_pages.push_back(w);
        m_tabs->addTab(w, QString::fromLatin1(page->GetCaption()));
    }
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    if (m_sheet.IsApplyShown()) {
        m_apply = m_buttons->addButton(QDialogButtonBox::Apply);
        m_apply->setProperty("commandId", kApplyId);
        // Starts disabled and is enabled by the first onModified call that follows.
        m_apply->setEnabled(false);
        connect(m_apply, &QPushButton::clicked, this, &CompPropSheetDialog::Apply);
    }
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CompPropSheetDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CompPropSheetDialog::reject);
    // Leaving a page checks its fields; a refused field keeps the page.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // The signal arrives after the tabs have switched, so m_current still names the page being
        // left. Going from tab 0 to tab 2, page 0 is checked; if it refuses, tab 0 is shown again
        // and m_current stays 0.
        if (m_current >= 0 && m_current < int(m_pages.size()) && m_current != index) {
            // Asked before OnKillActive, because the presenter was not given the lost text and
            // cannot refuse it.
            const QString notKept = m_pages[std::size_t(m_current)]->NotKeptRefusal();
            if (!notKept.isEmpty()) {
                // Blocks the dialog's own handler while the old tab is put back. The tab bar and
                // the page stack inside are separate objects, so they still switch.
                const QSignalBlocker block(m_tabs);
                m_tabs->setCurrentIndex(m_current);
                showRefusal(this, notKept);
                return;
            }
            CString message;
            if (!m_pages[std::size_t(m_current)]->Page().OnKillActive(message)) {
                const QSignalBlocker block(m_tabs);
                m_tabs->setCurrentIndex(m_current);
                showRefusal(this, FromWindows(message));
                return;
            }
        }
        m_current = index;
    });
    auto* v = new QVBoxLayout(this);
    v->addWidget(m_tabs);
    v->addWidget(m_buttons);
}

CompPropSheetDialog::~CompPropSheetDialog() {
    // The presenters belong to the sheet, which outlives the dialog. Their callbacks hold this,
    // and their catalogue pointers lead to m_fonts, so both are cleared here, before the members
    // are destroyed.
    for (CODCompPropPage* page : m_sheet.GetPages()) page->onModified = nullptr;
    m_sheet.SetFontCatalog(nullptr);
    for (CODCompPropPage* page : m_sheet.GetPages())
        if (auto* font = dynamic_cast<CODFontCompPP*>(page)) font->SetCatalog(nullptr);
}

// Hidden pages are refreshed as well, so a tab opened later shows the values as they are now.
void CompPropSheetDialog::refreshAll() {
    for (PageWidget* w : m_pages) w->Refresh();
}

// Looks for a field with text that cannot be kept, brings the first such page to the front and
// reports it. Returns true when the caller must stop.
bool CompPropSheetDialog::refusedNotKept() {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const QString notKept = m_pages[i]->NotKeptRefusal();
        if (notKept.isEmpty()) continue;
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentWidget(m_pages[i]);
        // The blocked signal means the tab change handler does not run, so m_current is set by
        // hand. Otherwise the next tab change would check the wrong page.
        m_current = m_tabs->currentIndex();
        showRefusal(this, notKept);
        return true;
    }
    return false;
}

// Unkept text is checked first, since the sheet does not know of it. If the sheet refuses, the
// Apply button stays enabled and the user can correct the value and try again.
void CompPropSheetDialog::Apply() {
    if (refusedNotKept()) return;
    CString message;
    if (!m_sheet.OnApplyNow(&message)) {
        showRefusal(this, FromWindows(message));
        return;
    }
    // Done after OnApplyNow, so a change reported during the apply does not leave the button
    // enabled.
    if (m_apply) m_apply->setEnabled(false);
    refreshAll();
}

// Runs the same two checks as Apply but through the sheet's OnOK. The dialog closes only when both
// pass.
void CompPropSheetDialog::accept() {
    if (refusedNotKept()) return;
    CString message;
    if (!m_sheet.OnOK(&message)) {
        showRefusal(this, FromWindows(message));
        return;
    }
    QDialog::accept();
}

// Escape and the window's close button also arrive here in Qt, so the sheet hears of those as a
// cancel too.
void CompPropSheetDialog::reject() {
    m_sheet.OnCancel();
    QDialog::reject();
}

int ShowComponentProperties(QWidget* parent, CODViewport* viewport, const CODComponentSet& components, UINT captionId,
                            DWORD mask) {
    // Without a viewport no dialog appears, and the caller gets the same result as for Cancel.
    if (!viewport) return QDialog::Rejected;
    // A caption id of 0 asks for the standard one. The read-only caption needs a model that denies
    // editing; with no model the ordinary caption is used.
    if (!captionId) {
        CODModel* model = viewport->GetODModel();
        captionId = model && !model->GetCanEditProps() ? IDS_OD_COMPPROPS_READONLY : IDS_OD_COMPPROPS;
    }
    // Declared before the dialog and so destroyed after it, which the dialog's destructor and its
    // pages need.
    CODCompPropSheet sheet(components, viewport, captionId, mask);
    CompPropSheetDialog dialog(sheet, parent);
    const int result = dialog.exec();
    // Repaints whatever the result was, since Apply may have changed components before the user
    // pressed Cancel.
    if (viewport->GetWindow()) viewport->GetWindow()->Invalidate(TRUE);
    return result;
}

int ShowDefaultProperties(QWidget* parent, CODViewport* viewport) {
    if (!viewport) return QDialog::Rejected;
    CODModel* model = viewport->GetODModel();
    // The caption follows the same rule as for components. The default sheet goes to the same
    // dialog class, which works with it through the CODCompPropSheet interface.
    CODDefPropSheet sheet(viewport, model && !model->GetCanEditProps() ? IDS_OD_DEFPROPS_READONLY : IDS_OD_DEFPROPS);
    CompPropSheetDialog dialog(sheet, parent);
    return dialog.exec();
}

}  // namespace vld::diagram::qt
