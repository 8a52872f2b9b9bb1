/*
 * Lets the user edit a table's cells in a grid, with undo, clipboard keys and fields for kind,
 * size, index and string ID. The dialog works on its own DataTable: rebuild turns it into a
 * DataGrid for the model, and readGrid reads the edited cells back into it. That reading has to
 * come before a change of kind, size or index, because rebuild replaces the cells. Typing,
 * cutting, deleting and pasting go through QDataModel::Apply, which makes one undo command of each
 * edit. The caller's values are stored only after accept has succeeded.
 */
#include "vld/shell/qdatadlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QUndoCommand>
#include <QVBoxLayout>

#include "vld/msgbox.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/selcmpdlg.h"

using vld::shell::DataGrid;
using vld::shell::DataTable;
using vld::shell::FromQt;
using vld::shell::ToQt;

namespace {

// One undo step for a group of cells. Each Change holds the old and the new text, so undo and redo
// are the same write with a different side chosen. QUndoStack::push calls redo, so this is also
// how an edit first reaches the grid.
class CellsCommand : public QUndoCommand {
public:
    CellsCommand(QDataModel& model, std::vector<QDataModel::Change> changes, const QString& text)
        : QUndoCommand(text), m_model(model), m_changes(std::move(changes)) {}
    void redo() override { m_model.Write(m_changes, true); }
    void undo() override { m_model.Write(m_changes, false); }

private:
    // Not owned. The command lives on the undo stack of this same model, so it must not be handed
    // to a stack that outlives the model.
    QDataModel& m_model;
    std::vector<QDataModel::Change> m_changes;
};

}  // namespace

// ---- model ---------------------------------------------------------------------------------------

void QDataModel::SetGrid(DataGrid grid) {
    beginResetModel();
    m_grid = std::move(grid);
    // Recorded commands hold row and column numbers of the old grid; replayed on a smaller one
    // they would write outside its cells.
    m_undo.clear();
    endResetModel();
}

// Pushes the changes that are left after filtering as a single undo step. Read-only cells, rows
// past the end and texts equal to the present one are dropped; if nothing is left, it returns
// false and the undo stack stays as it was. Callers may leave "before" empty, since it is filled
// in here.
bool QDataModel::Apply(std::vector<Change> changes, const QString& text) {
    std::erase_if(changes, [&](Change& c) {
        if (!m_grid.Editable(c.row, c.column) || c.row >= rowCount()) return true;
        // The old text has to be taken before the push writes the new one. A cell holding "3" that
        // is given "3" again is dropped, so no undo step appears that changes nothing.
        c.before = m_grid.cells[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)];
        return c.before == c.after;
    });
    if (changes.empty()) return false;
    m_undo.push(new CellsCommand(*this, std::move(changes), text));
    return true;
}

// Writes one side of each change without checking or recording it, so it must get only changes
// that passed Apply for the present grid. The signal goes out cell by cell so that the view
// repaints.
void QDataModel::Write(const std::vector<Change>& changes, bool after) {
    for (const Change& c : changes) {
        m_grid.cells[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)] = after ? c.after : c.before;
        const QModelIndex at = index(c.row, c.column);
        emit dataChanged(at, at);
    }
}

int QDataModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent must report zero rows, and zero columns below;
    // otherwise the table would look like a tree.
    return parent.isValid() ? 0 : static_cast<int>(m_grid.cells.size());
}

int QDataModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_grid.titles.size());
}

QVariant QDataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return ToQt(m_grid.cells[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())]);
}

QVariant QDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    const auto& texts = orientation == Qt::Horizontal ? m_grid.titles : m_grid.rowLabels;
    // Fewer labels than rows or columns leave the header blank there instead of reading past the
    // end.
    return static_cast<std::size_t>(section) < texts.size() ? QVariant(ToQt(texts[static_cast<std::size_t>(section)]))
                                                            : QVariant();
}

Qt::ItemFlags QDataModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the view opens no editor on the cell. Apply asks Editable again, because
    // cut, delete and paste do not pass through an editor.
    if (m_grid.Editable(index.row(), index.column())) f |= Qt::ItemIsEditable;
    return f;
}

// The view calls this when a cell's editor commits. Text that cannot be kept is reported through
// textNotKept and leaves the cell alone. The result is also false for unchanged text, as Apply
// then has nothing to push.
bool QDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    if (!vld::shell::KeepsText(value.toString())) {
        if (textNotKept) textNotKept(index);
        return false;
    }
    return Apply({{index.row(), index.column(), {}, FromQt(value.toString()).str()}}, QStringLiteral("Edit"));
}

// ---- dialog --------------------------------------------------------------------------------------

QData::QData(const DataTable& table, QWidget* parent) : QDialog(parent), m_table(table) {
    setWindowTitle(QStringLiteral("Data Table"));
    setObjectName(QStringLiteral("QData"));
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("1077"));
    // Items are added in the order of the kind numbers, so the combo box index and m_table.kind
    // are the same number; SetKind relies on that.
    for (int k = 0; k < DataTable::kKinds; ++k) m_kind->addItem(QString::fromLatin1(vld::shell::TableKindText(k)));
    m_sizeLabel = new QLabel(this);
    m_size = new QSpinBox(this);
    m_size->setObjectName(QStringLiteral("1079"));
    m_size->setRange(1, DataTable::kMaxSize);
    m_indexLabel = new QLabel(QStringLiteral("Index:"), this);
    m_index = new QSpinBox(this);
    m_index->setObjectName(QStringLiteral("1086"));
    m_stringId = new QLineEdit(ToQt(table.stringId), this);
    m_stringId->setObjectName(QStringLiteral("1089"));
    m_stringId->setMaxLength(DataTable::kMaxStringId);
    auto* idLabel = new QLabel(QStringLiteral("String ID:"), this);
    m_sizeLabel->setBuddy(m_size);
    m_indexLabel->setBuddy(m_index);
    idLabel->setBuddy(m_stringId);
    fields->addWidget(m_kind, 0, 0);
    fields->addWidget(m_sizeLabel, 0, 1, Qt::AlignRight);
    fields->addWidget(m_size, 0, 2);
    fields->addWidget(m_indexLabel, 0, 3, Qt::AlignRight);
    fields->addWidget(m_index, 0, 4);
    fields->addWidget(idLabel, 1, 1, Qt::AlignRight);
    fields->addWidget(m_stringId, 1, 2, 1, 3);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    fields->addWidget(ok, 0, 5);
    fields->addWidget(cancel, 1, 5);
    fields->setColumnStretch(6, 1);
    layout->addLayout(fields);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("1076"));
    m_view->setModel(&m_model);
    // Told once the grid's editor has closed: a message box over an open editor would take its
    // focus and commit the same text again.
    m_model.textNotKept = [this](const QModelIndex& at) {
        QMetaObject::invokeMethod(
            this,
            [this, row = at.row(), column = at.column()] {
                // The call is queued, so the grid may have been rebuilt smaller by now. Plain row
                // and column numbers can be checked against it, whereas a QModelIndex would be
                // stale after the reset.
                if (row < m_model.rowCount() && column < m_model.columnCount())
                    refuseCellText(m_model.index(row, column));
            },
            Qt::QueuedConnection);
    };
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    layout->addWidget(m_view, 1);
    // Without the grid ("Disabled") the fields keep to the top rather than float in the middle.
    layout->addStretch(0);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QString::number(kMenuId));
    struct Item {
        const char* text;
        QKeySequence keys;
        std::function<void()> run;
    };
    const Item items[] = {
        {"&Undo\tCtrl+Z", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_model.Undo().undo(); }},
        {"&Redo\tCtrl+Y", QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { m_model.Undo().redo(); }},
        {"Cu&t\tCtrl+X", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { Cut(); }},
        {"&Copy\tCtrl+C", QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy(); }},
        {"&Paste\tCtrl+V", QKeySequence(Qt::CTRL | Qt::Key_V), [this] { Paste(); }},
    };
    for (const Item& item : items) {
        // The menu shows the key in its text; the grid takes the key through its own action.
        m_menu->addAction(QString::fromLatin1(item.text), this, item.run);
        auto* key = new QAction(m_view);
        key->setShortcut(item.keys);
        // The key works only while the grid itself has the focus. In an open cell editor or the
        // String ID field, Ctrl+C and Delete stay with that field's text.
        key->setShortcutContext(Qt::WidgetShortcut);
        connect(key, &QAction::triggered, this, item.run);
        m_view->addAction(key);
    }
    auto* del = new QAction(m_view);
    del->setShortcut(QKeySequence::Delete);
    del->setShortcutContext(Qt::WidgetShortcut);
    connect(del, &QAction::triggered, this, [this] { Delete(); });
    m_view->addAction(del);
    // A scroll area reports this position in viewport coordinates, so the viewport has to map it;
    // mapping by the view would shift the menu by the headers.
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_menu->popup(m_view->viewport()->mapToGlobal(at)); });

    m_building = true;
    // Values out of range go to the nearest allowed one and are read back below, so that table and
    // fields agree: a size of 0 becomes 1. The signals are connected only afterwards, so setting
    // these starts no rebuild.
    m_kind->setCurrentIndex(std::clamp(m_table.kind, 0, DataTable::kKinds - 1));
    m_size->setValue(std::clamp(m_table.size, 1, DataTable::kMaxSize));
    m_building = false;
    m_table.kind = m_kind->currentIndex();
    m_table.size = m_size->value();
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int k) { SetKind(k); });
    connect(m_size, &QSpinBox::valueChanged, this, [this](int v) { SetSize(v); });
    connect(m_index, &QSpinBox::valueChanged, this, [this](int v) { SetIndex(v); });
    rebuild();
    if (m_table.kind == DataTable::kDisabled) {
        // Only the fields: the dialog takes their size.
        layout->activate();
        resize(sizeHint());
    } else {
        resize(640, 480);
    }
}

void QData::showControls() {
    const int kind = m_table.kind;
    // Relies on the order of the kind numbers: kFIR and the kinds numbered above it show a size.
    const bool sized = kind >= DataTable::kFIR;
    m_sizeLabel->setText(QString::fromLatin1(vld::shell::TableSizeLabel(kind)));
    m_sizeLabel->setVisible(sized);
    m_size->setVisible(sized);
    const bool indexShown = kind != DataTable::kStateMachine && kind != DataTable::kDisabled;
    m_indexLabel->setVisible(indexShown);
    m_index->setVisible(indexShown);
    const bool grid = kind != DataTable::kDisabled;
    // isHidden tells whether the grid itself was switched off; isVisible would also be false while
    // the dialog is not yet up.
    const bool wasShown = !m_view->isHidden();
    m_view->setVisible(grid);
    // Turning the grid off or on while the dialog is up shrinks it to the fields, or gives the
    // grid its room back.
    if (isVisible() && wasShown != grid) {
        if (QLayout* l = layout()) l->activate();
        // Only a side that is too small grows: 800 by 300 becomes 800 by 480.
        resize(grid ? size().expandedTo(QSize(640, 480)) : sizeHint());
    }
}

// Brings the index field, headers and model in line with m_table. The cells are built from m_table
// alone, so edits that readGrid has not taken over are lost, and the undo history goes with the
// old grid.
void QData::rebuild() {
    m_building = true;
    const int rows = vld::shell::RowCount(m_table.kind, m_table.size);
    // Setting the range can move the value and emit valueChanged, which SetIndex ignores while
    // m_building is set. Fewer rows pull the index down: with 8 rows, and kMaxSize no smaller,
    // index 12 becomes 8.
    m_index->setRange(1, std::min(rows, DataTable::kMaxSize));
    m_table.index = std::clamp(m_table.index, 1, std::min(rows, DataTable::kMaxSize));
    m_index->setValue(m_table.index);
    m_building = false;
    DataGrid grid = vld::shell::BuildDataGrid(m_table);
    m_view->horizontalHeader()->setDefaultSectionSize(grid.columnWidth);
    m_view->verticalHeader()->setFixedWidth(grid.labelWidth);
    m_model.SetGrid(std::move(grid));
    showControls();
}

// On a problem the user sees the message and lands on the cell at fault. Callers must stop on
// false: they neither switch the table's shape nor close the dialog.
bool QData::readGrid() {
    const auto problem = vld::shell::ReadDataGrid(m_model.Grid(), m_table);
    if (!problem) return true;
    vld::ui::messageBox(problem->message, "Data Table", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    m_view->setCurrentIndex(m_model.index(problem->row, problem->column));
    m_view->setFocus();
    return false;
}

// Shared by SetKind and SetSize. The field is a member of m_table, so it may change only after
// readGrid, as the cells on screen were built for the old kind and size. The show callback sets
// the widget for calls that did not come from it.
void QData::change(int& field, int value, const std::function<void()>& show) {
    // What was typed into the grid stays when it is built anew; a cell that holds no value
    // keeps the table as it is until it is mended.
    if (!readGrid()) {
        // The widget already shows the refused pick, so it goes back to the table's value;
        // m_building keeps these setters from starting another change.
        m_building = true;
        m_kind->setCurrentIndex(m_table.kind);
        m_size->setValue(std::clamp(m_table.size, 1, DataTable::kMaxSize));
        m_building = false;
        return;
    }
    field = value;
    m_building = true;
    show();
    m_building = false;
    rebuild();
}

void QData::SetKind(int kind) {
    if (m_building || kind < 0 || kind >= DataTable::kKinds || kind == m_table.kind) return;
    change(m_table.kind, kind, [&] { m_kind->setCurrentIndex(kind); });
}

void QData::SetSize(int size) {
    if (m_building || size < 1 || size > DataTable::kMaxSize || size == m_table.size) return;
    change(m_table.size, size, [&] { m_size->setValue(size); });
}

// Differs from change in that a failure puts back only the index field. For a state machine the
// grid and its undo history stay, so the clamp that rebuild would do is done here.
void QData::SetIndex(int index) {
    if (m_building || index == m_table.index) return;
    if (!readGrid()) {
        m_building = true;
        m_index->setValue(m_table.index);
        m_building = false;
        return;
    }
    m_table.index = index;
    // The state machine's labels do not show the index.
    if (m_table.kind != DataTable::kStateMachine) rebuild();
    else m_table.index = std::clamp(index, 1, vld::shell::RowCount(m_table.kind, m_table.size));
}

// Read-only cells may be in the list, as Apply drops them and also fills in the old texts.
std::vector<QDataModel::Change> QData::selectedChanges(const std::string& to) const {
    std::vector<QDataModel::Change> changes;
    for (const QModelIndex& i : m_view->selectionModel()->selectedIndexes())
        changes.push_back({i.row(), i.column(), {}, to});
    return changes;
}

// Copies the whole rectangle around the selection, with the unselected cells inside it: picking
// row 0, column 0 and row 2, column 1 gives three rows of two cells. An empty selection leaves the
// clipboard alone.
void QData::Copy() {
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QModelIndex& i : selected) {
        top = std::min(top, i.row());
        left = std::min(left, i.column());
        bottom = std::max(bottom, i.row());
        right = std::max(right, i.column());
    }
    std::vector<std::vector<std::string>> block;
    const DataGrid& g = m_model.Grid();
    for (int r = top; r <= bottom; ++r) {
        block.emplace_back();
        for (int c = left; c <= right; ++c)
            block.back().push_back(g.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    }
    QApplication::clipboard()->setText(ToQt(vld::shell::CellsToText(block)));
}

void QData::Cut() {
    // Must come before Apply empties the cells. Read-only cells are copied but keep their text.
    Copy();
    m_model.Apply(selectedChanges({}), QStringLiteral("Cut"));
}

void QData::Delete() { m_model.Apply(selectedChanges({}), QStringLiteral("Delete")); }

// Puts the block's top left at the current cell, or at the first selected one if there is none.
// From row 2, column 1, a block of two by two fills rows 2 and 3, columns 1 and 2. Block rows may
// differ in length, and the whole paste is one undo step.
void QData::Paste() {
    QModelIndex at = m_view->currentIndex();
    if (!at.isValid()) {
        const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return;
        at = selected.front();
    }
    const QString text = QApplication::clipboard()->text();
    // One character that cannot be kept refuses the whole paste, so that no part of it is written.
    if (!vld::shell::KeepsText(text)) {
        refuseCellText(at);
        return;
    }
    const auto block = vld::shell::TextToCells(FromQt(text).str());
    std::vector<QDataModel::Change> changes;
    for (std::size_t r = 0; r < block.size(); ++r)
        for (std::size_t c = 0; c < block[r].size(); ++c)
            changes.push_back({at.row() + static_cast<int>(r), at.column() + static_cast<int>(c), {}, block[r][c]});
    m_model.Apply(std::move(changes), QStringLiteral("Paste"));
}

void QData::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focus = QApplication::focusWidget();
    // An open cell editor is a child of the viewport. Enter there belongs to the cell; passed on
    // to QDialog it would press the default OK button.
    if (enter && focus && focus->parentWidget() == m_view->viewport()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void QData::refuseCellText(const QModelIndex& at) {
    const DataGrid& g = m_model.Grid();
    // Named as the grid's problems are: "Row I1, B0", a state machine's rows from S0.
    const bool states = m_table.kind == DataTable::kStateMachine;
    const QString row =
        states ? QStringLiteral("S%1").arg(at.row()) : QStringLiteral("I%1").arg(at.row() + 1);
    const auto column = static_cast<std::size_t>(at.column());
    const std::string field = QStringLiteral("Row %1, ").arg(row).toStdString() +
                              (column < g.titles.size() ? g.titles[column] : std::string());
    vld::ui::messageBox(vld::shell::FieldNotKeptMessage(field), "Data Table",
                        vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    m_view->setCurrentIndex(at);
    m_view->setFocus();
}

// The string ID is stored only after both checks pass. Either failure leaves the dialog open with
// the focus where the text has to be mended.
void QData::accept() {
    if (!vld::shell::KeepsText(m_stringId->text())) {
        vld::ui::messageBox(vld::shell::FieldNotKeptMessage("String ID"), "Data Table",
                            vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        m_stringId->setFocus();
        return;
    }
    if (!readGrid()) return;
    m_table.stringId = FromQt(m_stringId->text()).str();
    QDialog::accept();
}

namespace vld::shell {

// The dialog edits a table made from the values, so Cancel leaves the values untouched even if
// readGrid has already stored cells in that table.
bool QtControllerDialogs::EditDataTable(DataTableValues& values) {
    QData dialog(TableFromValues(values), parent());
    if (dialog.exec() != QDialog::Accepted) return false;
    StoreTableValues(dialog.Table(), values);
    return true;
}

}  // namespace vld::shell
