#pragma once
// The diagram editor's dialogs as Qt widgets, thin over the window-free sheets and dialogs:
// the widgets show the state those keep and hand every user action to them. The Show...
// functions are what the editor's commands call: each runs its dialog modally on a viewport
// and answers QDialog::Accepted or Rejected.
#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <vector>

#include "vld/diagram/dialogs/compsheet.h"
#include "vld/diagram/dialogs/measuresheet.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;

namespace vld::diagram::qt {

// The Apply button's command id.
inline constexpr int kApplyId = 0x3021;

// Tells the user why a field was refused; the dialog stays open. Tests replace it.
extern std::function<void(QWidget* parent, const QString& message)> showRefusal;

// The screen's font families as the Font page lists them: scalable faces count as TrueType.
class QtFontCatalog : public IODFontCatalog {
public:
    std::vector<ODFontFamily> GetFamilies() const override;
};

// The dialog base units of the application font (average character width and height).
QSize DialogBaseUnits();

QString FromWindows(const CString& text);
CString ToWindows(const QString& text);
QColor ToQColor(COLORREF color);
COLORREF ToColorRef(const QColor& color);

// A colour well: shows its colour and lets the user pick another; tells (control id, colour).
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    ColorButton(UINT id, QWidget* parent = nullptr);
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }
    // Picks a colour as the user would; the notice follows.
    void Choose(COLORREF color);
    // A well beside the colour's name, for a button with the room, instead of a bar of colour.
    void SetShowsName(bool on);
    // The name the button shows for a colour: the basic colours' own names, else its RGB.
    static QString ColorName(COLORREF color);
signals:
    void colorChanged(UINT id, COLORREF color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UINT m_id;
    COLORREF m_color = 0;
    bool m_showsName = false;
};

// Draws the owner-drawn lists' items: a 20 x 12 picture or a sample, then the text.
class SampleDelegate : public QStyledItemDelegate {
public:
    enum Kind { LineStyle, LineWidth, Hatch, Component, Font };
    // Item data roles: the item's integer, and for hatches and samples the colours.
    static constexpr int DataRole = Qt::UserRole + 1;
    SampleDelegate(Kind kind, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Colours of the samples.
    COLORREF fore = 0;
    COLORREF back = 0xFFFFFF;
    bool transparentBack = false;

private:
    Kind m_kind;
};

// The 20 x 12 picture of a bitmap id 22001-22014; an empty picture for another id.
QPixmap DialogBitmap(UINT id);

class PageWidget;

// The component property sheet (and, over a CODDefPropSheet, the default one).
class CompPropSheetDialog : public QDialog {
    Q_OBJECT
public:
    CompPropSheetDialog(CODCompPropSheet& sheet, QWidget* parent = nullptr);
    ~CompPropSheetDialog() override;
    CODCompPropSheet& Sheet() { return m_sheet; }
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* ApplyButton() const { return m_apply; }
    // The page widgets in tab order.
    const std::vector<PageWidget*>& Pages() const { return m_pages; }
    void accept() override;
    void reject() override;
    void Apply();

private:
    void refreshAll();
    // Whether a page holds text the circuit cannot keep: that page is shown, with the refusal.
    bool refusedNotKept();
    CODCompPropSheet& m_sheet;
    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
    QPushButton* m_apply = nullptr;
    std::vector<PageWidget*> m_pages;
    int m_current = 0;
    std::unique_ptr<QtFontCatalog> m_fonts;
};

// One property page: the widgets over one page presenter.
class PageWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual CODCompPropPage& Page() = 0;
    // Shows the presenter's state.
    virtual void Refresh() = 0;
    // The refusal of a field whose typed text the circuit's 8-bit text cannot hold (it was not
    // passed on), or empty when every field is kept.
    virtual QString NotKeptRefusal() const { return {}; }
};

class MeasureSheetDialog : public QDialog {
    Q_OBJECT
public:
    MeasureSheetDialog(CODMeasurePropSheet& sheet, QWidget* parent = nullptr);
    QTabWidget* Tabs() const { return m_tabs; }
    void accept() override;
    void Refresh();

private:
    void readFields();
    CODMeasurePropSheet& m_sheet;
    QTabWidget* m_tabs;
    QComboBox* m_unit = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_drawing = nullptr;
    QComboBox* m_drawingUnit = nullptr;
    QLineEdit* m_represents = nullptr;
    QComboBox* m_representsUnit = nullptr;
    QComboBox* m_mode = nullptr;
    std::array<QLineEdit*, 4> m_extents{};
    QLabel* m_unitX = nullptr;
    QLabel* m_unitY = nullptr;
    QCheckBox* m_yUp = nullptr;
};

class ZoomDialog : public QDialog {
    Q_OBJECT
public:
    ZoomDialog(CODZoomDlg& zoom, QWidget* parent = nullptr);
    QComboBox* Combo() const { return m_combo; }
    void accept() override;

private:
    CODZoomDlg& m_zoom;
    QComboBox* m_combo;
};

class ComponentsDialog : public QDialog {
    Q_OBJECT
public:
    ComponentsDialog(CODComponentDlg& dialog, QWidget* parent = nullptr);
    QListWidget* List() const { return m_list; }
    QPushButton* GoTo() const { return m_goTo; }
    QPushButton* Properties() const { return m_properties; }
    QPushButton* Delete() const { return m_delete; }
    void Refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill();
    void takeSelection();
    QSize baseUnits() const;
    CODComponentDlg& m_dialog;
    QListWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_goTo;
    QPushButton* m_properties;
    QPushButton* m_delete;
};

int ShowComponentProperties(QWidget* parent, CODViewport* viewport, const CODComponentSet& components,
                            UINT captionId = 0, DWORD mask = OD_PP_ALL);
int ShowDefaultProperties(QWidget* parent, CODViewport* viewport);
int ShowMeasurements(QWidget* parent, CODViewport* viewport);
int ShowZoom(QWidget* parent, CODViewport* viewport);
int ShowComponents(QWidget* parent, CODViewport* viewport, const CODComponentSet& components);

}  // namespace vld::diagram::qt
