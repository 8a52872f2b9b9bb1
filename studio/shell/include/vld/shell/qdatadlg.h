#pragma once
// "Data Table" (QData): the table's kind, size, index and string ID over a grid of its values,
// with undo, cut, copy, paste and delete on the grid and a tab-separated clipboard.
#include <functional>

#include <QAbstractTableModel>
#include <QDialog>
#include <QUndoStack>

#include "vld/shell/qdata.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTableView;

// The grid's cells as a table model; edits go through the undo stack.
class QDataModel : public QAbstractTableModel {
public:
    explicit QDataModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetGrid(vld::shell::DataGrid grid);
    const vld::shell::DataGrid& Grid() const { return m_grid; }
    QUndoStack& Undo() { return m_undo; }

    struct Change {
        int row, column;
        std::string before, after;
    };
    // One undoable step; cells that cannot be edited are left out. False when nothing changed.
    bool Apply(std::vector<Change> changes, const QString& text);
    // Writes the texts without an undo step (the step's own do and undo).
    void Write(const std::vector<Change>& changes, bool after);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // A cell typed with characters the table's 8-bit text has none for keeps its text and is
    // handed here to be told.
    std::function<void(const QModelIndex&)> textNotKept;

private:
    vld::shell::DataGrid m_grid;
    QUndoStack m_undo;
};

class QData : public QDialog {
public:
    static constexpr int kDialogId = 152;
    static constexpr int kMenuId = 165;
    explicit QData(const vld::shell::DataTable& table, QWidget* parent = nullptr);

    // After OK: the table read back from the dialog.
    const vld::shell::DataTable& Table() const { return m_table; }
    QDataModel& Model() { return m_model; }
    QTableView* GridView() const { return m_view; }
    QComboBox* KindList() const { return m_kind; }
    QSpinBox* SizeBox() const { return m_size; }
    QSpinBox* IndexBox() const { return m_index; }
    QLabel* SizeLabel() const { return m_sizeLabel; }
    QLineEdit* StringIdEdit() const { return m_stringId; }
    // Menu 165 with the grid's commands.
    QMenu* ContextMenu() const { return m_menu; }

    void SetKind(int kind);
    void SetSize(int size);
    void SetIndex(int index);
    // The grid's commands on the selected cells.
    void Copy();
    void Cut();
    void Paste();
    void Delete();
    void accept() override;

protected:
    // Enter in a cell being edited ends that edit, as in a spreadsheet, instead of pressing OK
    // before the typed text reaches the cell.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    // A kind or size changed: the grid read back, the field set and shown, the grid rebuilt.
    void change(int& field, int value, const std::function<void()>& show);
    void showControls();
    // The grid read back into the table; a cell that holds no value is told and made current,
    // and the table stays as it was.
    bool readGrid();
    std::vector<QDataModel::Change> selectedChanges(const std::string& to) const;
    // A text for a cell that the table's text cannot keep: told as the cell's field, which is
    // made current; nothing is written.
    void refuseCellText(const QModelIndex& at);

    vld::shell::DataTable m_table;
    QDataModel m_model;
    QComboBox* m_kind = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QSpinBox* m_size = nullptr;
    QLabel* m_indexLabel = nullptr;
    QSpinBox* m_index = nullptr;
    QLineEdit* m_stringId = nullptr;
    QTableView* m_view = nullptr;
    QMenu* m_menu = nullptr;
    bool m_building = false;
};
