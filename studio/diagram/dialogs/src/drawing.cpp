/*
 * Builds the measurement, zoom and component dialogs as widgets over window-free objects, and the
 * functions that open them. User input goes from a widget's signal into the object behind it, and
 * the Refresh methods and fill() carry that object's state back, blocking signals where an update
 * could pass for a user's choice. Each constructor runs the object's OnInitDialog before it shows
 * its values. OK in the measurement and zoom dialogs must pass the object's OnOK, else showRefusal
 * gives the reason and the dialog stays open. Their openers read the viewport first and write to
 * it only after Accepted, while the component dialog acts as its buttons are pressed.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "vld/diagram/dialogs/qt_dialogs.h"

namespace vld::diagram::qt {

namespace {

// The row index is passed on as the unit's number and set back from it, so the rows must keep the
// units' numeric order without gaps. The combo has no parent until a layout takes it.
QComboBox* unitCombo() {
    auto* c = new QComboBox;
    for (int u = OD_INCHES; u <= OD_KILOMETERS; ++u) c->addItem(QString::fromLatin1(UnitName(u)));
    return c;
}

// Leaves a field alone when it already shows the text: setText would move the cursor to the end
// and drop the undo history while the user is typing.
void showFieldText(QLineEdit* edit, const CString& text) {
    const QString t = FromWindows(text);
    if (edit->text() != t) {
        const QSignalBlocker block(edit);
        edit->setText(t);
    }
}

// Converts dialog units to pixels: a quarter of the base width across, an eighth of the base
// height down. With base units of 8 x 16, 224 x 127 gives 448 x 254. Multiplying before dividing
// keeps the fraction from being lost early.
QSize drawingTemplateSize(int cx, int cy) {
    const QSize b = DialogBaseUnits();
    return QSize(cx * b.width() / 4, cy * b.height() / 8);
}

}  // namespace

// ---- measurements ----

MeasureSheetDialog::MeasureSheetDialog(CODMeasurePropSheet& sheet, QWidget* parent) : QDialog(parent), m_sheet(sheet) {
    setWindowTitle(FromWindows(sheet.GetCaption()));
    m_tabs = new QTabWidget;
    m_tabs->setUsesScrollButtons(false);
    // A sheet may lack any of its three pages. The widgets of an absent page stay null, so code
    // that touches them must test the page first, as Refresh() does.
    if (CODCanvasSizePage* page = sheet.m_canvas.get()) {
        auto* w = new QWidget;
        w->setMinimumSize(drawingTemplateSize(224, 127));
        auto* form = new QFormLayout(w);
        m_unit = unitCombo();
        m_width = new QLineEdit;
        m_height = new QLineEdit;
        m_unit->setObjectName(QStringLiteral("unit"));
        m_width->setObjectName(QStringLiteral("width"));
        m_height->setObjectName(QStringLiteral("height"));
        form->addRow(tr("Unit of Measure:"), m_unit);
        form->addRow(tr("Width:"), m_width);
        form->addRow(tr("Height:"), m_height);
        page->OnInitDialog();
        // Connected only after the combo is filled: the first row added moves the index from -1 to
        // 0, which would reach the page as a choice of unit 0.
        connect(m_unit, &QComboBox::currentIndexChanged, this, [this, page](int i) {
            page->SelectUnit(WORD(i));
            // The mapping page, if there is one, goes through the same step as when an extent
            // field is left, so that Refresh() then shows all pages after the change.
            m_sheet.m_mapping ? m_sheet.m_mapping->OnExtentKillFocus() : void();
            Refresh();
        });
        // textEdited fires for the user's typing but not for setText, so Refresh() cannot write
        // back into the page. The text is stored as typed; a refusal comes only from OnOK.
        connect(m_width, &QLineEdit::textEdited, this, [page](const QString& t) { page->m_strWidth = ToWindows(t); });
        connect(m_height, &QLineEdit::textEdited, this, [page](const QString& t) { page->m_strHeight = ToWindows(t); });
        m_tabs->addTab(w, QString::fromLatin1(page->GetCaption()));
    }
    if (CODDrawingScalePage* page = sheet.m_scale.get()) {
        auto* w = new QWidget;
        w->setMinimumSize(drawingTemplateSize(224, 127));
        auto* g = new QGridLayout(w);
        m_drawing = new QLineEdit;
        m_represents = new QLineEdit;
        m_drawingUnit = unitCombo();
        m_representsUnit = unitCombo();
        g->addWidget(new QLabel(tr("Drawing units")), 0, 0);
        g->addWidget(m_drawing, 0, 1);
        g->addWidget(m_drawingUnit, 0, 2);
        g->addWidget(new QLabel(tr("Represents")), 1, 0);
        g->addWidget(m_represents, 1, 1);
        g->addWidget(m_representsUnit, 1, 2);
        g->setRowStretch(2, 1);
        page->OnInitDialog();
        connect(m_drawing, &QLineEdit::textEdited, this, [page](const QString& t) { page->m_strDrawing = ToWindows(t); });
        connect(m_represents, &QLineEdit::textEdited, this,
                [page](const QString& t) { page->m_strRepresents = ToWindows(t); });
        // The row goes straight into the page's field and nothing else is shown anew, unlike the
        // canvas page's unit, which ends in Refresh().
        connect(m_drawingUnit, &QComboBox::currentIndexChanged, this, [page](int i) { page->m_nDrawingUnit = WORD(i); });
        connect(m_representsUnit, &QComboBox::currentIndexChanged, this,
                [page](int i) { page->m_nRepresentsUnit = WORD(i); });
        m_tabs->addTab(w, QString::fromLatin1(page->GetCaption()));
    }
    if (CODCoordinateMappingPage* page = sheet.m_mapping.get()) {
        auto* w = new QWidget;
        w->setMinimumSize(drawingTemplateSize(224, 127));
        auto* g = new QGridLayout(w);
        m_mode = new QComboBox;
        m_mode->setObjectName(QStringLiteral("mode"));
        for (const auto& mode : CODCoordinateMappingPage::kModes) m_mode->addItem(QString::fromLatin1(mode.name));
        g->addWidget(new QLabel(tr("Mapping Mode:")), 0, 0);
        g->addWidget(m_mode, 0, 1, 1, 2);
        // The order is shared: index i names the same extent here, in m_extents, in SetExtentText
        // and in m_strExtents. Reordering one alone would put values under the wrong label.
        const char* names[] = {"Physical Extent X:", "Physical Extent Y:", "Logical Extent X:", "Logical Extent Y:"};
        for (int i = 0; i < 4; ++i) {
            m_extents[std::size_t(i)] = new QLineEdit;
            m_extents[std::size_t(i)]->setObjectName(QStringLiteral("extent%1").arg(i));
            g->addWidget(new QLabel(tr(names[i])), 1 + i, 0);
            g->addWidget(m_extents[std::size_t(i)], 1 + i, 1);
            connect(m_extents[std::size_t(i)], &QLineEdit::textEdited, this,
                    [page, i](const QString& t) { page->SetExtentText(i, ToWindows(t)); });
            // Typing only stores the text; the page works on it when Enter is pressed or the focus
            // leaves, so the fields are not rewritten under the user's hands.
            connect(m_extents[std::size_t(i)], &QLineEdit::editingFinished, this, [this, page] {
                page->OnExtentKillFocus();
                Refresh();
            });
        }
        m_unitX = new QLabel;
        m_unitY = new QLabel;
        m_unitX->setObjectName(QStringLiteral("unitX"));
        m_unitY->setObjectName(QStringLiteral("unitY"));
        g->addWidget(new QLabel(tr("1 Logical X Unit    =")), 5, 0);
        g->addWidget(m_unitX, 5, 1, 1, 2);
        g->addWidget(new QLabel(tr("1 Logical Y Unit    =")), 6, 0);
        g->addWidget(m_unitY, 6, 1, 1, 2);
        // Carried, never offered.
        m_yUp = new QCheckBox(tr("Positive Y Up"));
        // Refresh() still sets the box from m_bYUp, but no signal is connected, so nothing flows
        // back to the page.
        m_yUp->setVisible(false);
        m_yUp->setEnabled(false);
        g->addWidget(m_yUp, 7, 0);
        g->setRowStretch(8, 1);
        page->OnInitDialog();
        connect(m_mode, &QComboBox::currentIndexChanged, this, [this, page](int i) {
            page->SelectModeIndex(i);
            Refresh();
        });
        m_tabs->addTab(w, QString::fromLatin1(page->GetCaption()));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &MeasureSheetDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MeasureSheetDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(m_tabs);
    v->addWidget(buttons);
    Refresh();
}

void MeasureSheetDialog::Refresh() {
    if (CODCanvasSizePage* page = m_sheet.m_canvas.get()) {
        // Without the blockers on the combos, setting an index would run the handlers as if the
        // user had chosen: SelectUnit or SelectModeIndex, and then Refresh() again from inside
        // itself.
        const QSignalBlocker block(m_unit);
        m_unit->setCurrentIndex(page->m_nUnit);
        showFieldText(m_width, page->m_strWidth);
        showFieldText(m_height, page->m_strHeight);
    }
    if (CODDrawingScalePage* page = m_sheet.m_scale.get()) {
        const QSignalBlocker b1(m_drawingUnit), b2(m_representsUnit);
        showFieldText(m_drawing, page->m_strDrawing);
        showFieldText(m_represents, page->m_strRepresents);
        // A unit number beyond the last row shows as the last row instead of a blank combo. The
        // page keeps its own number until the user picks another.
        m_drawingUnit->setCurrentIndex(std::min<int>(page->m_nDrawingUnit, OD_KILOMETERS));
        m_representsUnit->setCurrentIndex(std::min<int>(page->m_nRepresentsUnit, OD_KILOMETERS));
    }
    if (CODCoordinateMappingPage* page = m_sheet.m_mapping.get()) {
        const QSignalBlocker block(m_mode);
        m_mode->setCurrentIndex(page->GetModeIndex());
        for (std::size_t i = 0; i < 4; ++i) {
            showFieldText(m_extents[i], page->m_strExtents[i]);
            m_extents[i]->setEnabled(page->m_bExtentsEnabled);
        }
        m_unitX->setText(FromWindows(page->m_strUnitX));
        m_unitY->setText(FromWindows(page->m_strUnitY));
        m_yUp->setChecked(page->m_bYUp);
    }
}

// Only a sheet that passes OnOK reaches QDialog::accept(), which makes exec() return Accepted and
// so lets ShowMeasurements() write to the viewport.
void MeasureSheetDialog::accept() {
    CString message;
    if (!m_sheet.OnOK(&message)) {
        showRefusal(this, FromWindows(message));
        return;
    }
    QDialog::accept();
}

// ---- zoom ----

ZoomDialog::ZoomDialog(CODZoomDlg& zoom, QWidget* parent) : QDialog(parent), m_zoom(zoom) {
    setWindowTitle(tr("Zoom"));
    m_combo = new QComboBox;
    m_combo->setObjectName(QStringLiteral("c1109"));
    m_combo->setEditable(true);
    for (const char* choice : CODZoomDlg::kChoices) m_combo->addItem(QString::fromLatin1(choice));
    zoom.OnInitDialog();
    m_combo->setCurrentText(FromWindows(zoom.m_strText));
    // Catches both picked and typed text. It is connected last because filling the combo changes
    // its text too, and the first choice would overwrite the magnification read from the viewport.
    connect(m_combo, &QComboBox::currentTextChanged, this, [this](const QString& t) { m_zoom.m_strText = ToWindows(t); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZoomDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZoomDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Magnification %:"), m_combo);
    form->addRow(buttons);
}

void ZoomDialog::accept() {
    // Takes the text once more so that OnOK judges exactly what the box shows, even if no change
    // was ever signalled.
    m_zoom.m_strText = ToWindows(m_combo->currentText());
    CString message;
    if (!m_zoom.OnOK(&message)) {
        showRefusal(this, FromWindows(message));
        return;
    }
    QDialog::accept();
}

// ---- components ----

ComponentsDialog::ComponentsDialog(CODComponentDlg& dialog, QWidget* parent) : QDialog(parent), m_dialog(dialog) {
    setWindowTitle(tr("Components"));
    // The list and buttons are direct children without a layout; resizeEvent() gives them their
    // places, so a widget added here needs a place there too.
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("c1075"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setItemDelegate(new SampleDelegate(SampleDelegate::Component, m_list));
    m_ok = new QPushButton(tr("OK"), this);
    m_goTo = new QPushButton(tr("&Go To"), this);
    m_properties = new QPushButton(tr("&Properties..."), this);
    m_delete = new QPushButton(tr("&Delete"), this);
    m_goTo->setObjectName(QStringLiteral("c1081"));
    m_properties->setObjectName(QStringLiteral("c1116"));
    m_delete->setObjectName(QStringLiteral("c1076"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_goTo, &QPushButton::clicked, this, [this] {
        // Selection changes are not passed on as they happen, so each button copies the selection
        // first; otherwise the action would run on the old one.
        takeSelection();
        m_dialog.OnGoTo();
    });
    connect(m_properties, &QPushButton::clicked, this, [this] {
        takeSelection();
        m_dialog.OnProperties();
        // The action may have changed the components, so the rows are rebuilt from the dialog's
        // list, along with the selection and the buttons' state.
        fill();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        takeSelection();
        m_dialog.OnDelete();
        fill();
    });
    // Needs the buttons to exist, since their texts can widen the units. With units of 8 x 16 the
    // smallest size is 240 x 160 and the dialog opens at 320 x 256.
    const QSize b = baseUnits();
    setMinimumSize(30 * b.width(), 10 * b.height());
    dialog.OnInitDialog();
    fill();
    resize(std::max(40 * b.width(), 30 * b.width()), std::max(16 * b.height(), 10 * b.height()));
}

// Row i must stay entry i of m_dialog.m_list, because takeSelection() matches them by index.
// clear() deletes the old items, and each new one belongs to the list widget it is created in.
void ComponentsDialog::fill() {
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (int i = 0; i < m_dialog.m_list.GetCount(); ++i) {
        CODComponent* c = m_dialog.m_list.GetComponent(i);
        auto* it = new QListWidgetItem(FromWindows(CODComponentLB::ItemText(c)), m_list);
        it->setData(SampleDelegate::DataRole, int(m_dialog.m_list.GetIconId(c)));
        // Works only once the item is in the list, as selection is kept by the view and not by the
        // item.
        it->setSelected(m_dialog.m_list.GetSel(i));
    }
    Refresh();
}

// Copies unselected rows too, which clears selections the user has dropped. The double bound keeps
// the index valid in both lists should their lengths differ.
void ComponentsDialog::takeSelection() {
    for (int i = 0; i < m_list->count() && i < m_dialog.m_list.GetCount(); ++i)
        m_dialog.m_list.SetSel(i, m_list->item(i)->isSelected());
}

void ComponentsDialog::Refresh() {
    m_goTo->setEnabled(m_dialog.m_bGoToEnabled);
    m_properties->setEnabled(m_dialog.m_bPropertiesEnabled);
    m_delete->setEnabled(m_dialog.m_bDeleteEnabled);
}

// The base units of the layout: the font's, widened when a button's text would not fit in
// ten of them.
QSize ComponentsDialog::baseUnits() const {
    QSize b = DialogBaseUnits();
    // Adding 9 rounds the division up: a button 84 pixels wide needs 9 per unit, giving 90, where
    // plain division would give 8 and only 80.
    for (const QPushButton* button : {m_ok, m_goTo, m_properties, m_delete})
        b.setWidth(std::max(b.width(), (button->sizeHint().width() + 9) / 10));
    return b;
}

void ComponentsDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize b = baseUnits();
    // The units are worked out anew at each resize, so the places follow the current font and
    // button texts.
    const CODComponentDlg::Layout l = CODComponentDlg::ComputeLayout(width(), height(), b.width(), b.height());
    auto place = [](QWidget* w, const CRect& r) { w->setGeometry(int(r.left), int(r.top), int(r.Width()), int(r.Height())); };
    place(m_ok, l.ok);
    place(m_goTo, l.goTo);
    place(m_properties, l.properties);
    place(m_delete, l.del);
    place(m_list, l.list);
}

// ---- openers ----

int ShowMeasurements(QWidget* parent, CODViewport* viewport) {
    if (!viewport) return QDialog::Rejected;
    CODMeasurePropSheet sheet;
    // Filled before the dialog is built, because the constructor looks at which pages the sheet
    // has and initialises them. The dialog keeps a reference, so the sheet must outlive it.
    ODReadMeasureSheet(sheet, *viewport);
    MeasureSheetDialog dialog(sheet, parent);
    const int result = dialog.exec();
    if (result == QDialog::Accepted) ODWriteMeasureSheet(sheet, *viewport);
    return result;
}

int ShowZoom(QWidget* parent, CODViewport* viewport) {
    if (!viewport) return QDialog::Rejected;
    CODZoomDlg zoom;
    ODReadZoom(zoom, *viewport);
    ZoomDialog dialog(zoom, parent);
    const int result = dialog.exec();
    if (result == QDialog::Accepted) ODWriteZoom(zoom, *viewport);
    return result;
}

// A null viewport does not stop this dialog; it then runs without a model. Nothing is written
// after exec(), since the buttons have already acted, so closing with Escape undoes nothing.
int ShowComponents(QWidget* parent, CODViewport* viewport, const CODComponentSet& components) {
    CODComponentDlg dlg;
    dlg.SetComponents(components);
    dlg.SetModel(viewport ? viewport->GetODModel() : nullptr);
    dlg.SetViewport(viewport);
    // The callback is set before the dialog exists, so it captures this pointer by reference and
    // finds the dialog as parent once it is assigned below.
    ComponentsDialog* shown = nullptr;
    dlg.openProperties = [&](const CODComponentSet& chosen) {
        ShowComponentProperties(shown, viewport, chosen, IDS_OD_PROPERTIES);
    };
    ComponentsDialog dialog(dlg, parent);
    shown = &dialog;
    return dialog.exec();
}

}  // namespace vld::diagram::qt
