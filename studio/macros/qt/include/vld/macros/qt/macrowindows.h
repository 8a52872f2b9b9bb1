#pragma once
// "Configure Circuit Macro" and its pages: the Overview (CBannerWnd with the symbol picture),
// one page of rows per parameter group (CSMWnd, a CSMRow per variable), the I/O list
// (CMacIOWnd), scripts behind row buttons and the dialog script. The rules are in
// macroconfig.h; these widgets show what those compute and hand the user's actions back.
//
//     CMacroIODlg dialog(parent);
//     dialog.symbol = macroSymbol;           // without one the dialog shows nothing
//     dialog.varText = variableText;         // device variables already filled in
//     dialog.macroName = name;
//     dialog.dialogScript = script;          // may be empty
//     dialog.rowScripts = rowScripts;        // "{name}" + script per row button
//     if (dialog.exec() == QDialog::Accepted) use(dialog.varText);
#include <QDialog>
#include <QWidget>
#include <memory>
#include <vector>

#include "vld/circuit/spectable.h"
#include "vld/cstring.h"
#include "vld/macros/qt/macroconfig.h"
#include "vld/macros/smartvalue.h"

class CDiagramSymbol;
class CMacroIODlg;
class IODFileDialog;
class MyPicWind;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTimer;
class QTreeWidget;

namespace vld::macros {
class MacroRichTextEdit;
// The pixels of a dialog unit in the application's font, as the templates are laid out.
DialogUnits ApplicationDialogUnits();
}

// One row of a page: bold name, edit or drop-down list, button, help.
class CSMRow {
public:
    CSMRow() = default;
    CSMRow(const CSMRow&) = delete;
    CSMRow& operator=(const CSMRow&) = delete;
    ~CSMRow();

    void Create(QWidget* parent, const QRect& rect, const QFont& font, int index);
    void Layout(const QRect& rect);
    // Shows the variable in the controls; none unbinds the row.
    void Bind(CSmartValue* variable, const std::vector<StandardIORecord>& standardIO);
    // The controls back into the variable; the out-of-range message, if any.
    CString Apply();
    void Show(bool show);

    bool noEdit = false;
    CSmartValue* variable = nullptr;
    CString script;
    vld::macros::RowView::Action action = vld::macros::RowView::Action::None;

    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* button = nullptr;
    QLabel* help = nullptr;

private:
    QRect m_rect;
};

// The rows of one parameter group and the page's help text under them.
class CSMWnd : public QWidget {
    Q_OBJECT
public:
    CSMWnd(CMacroIODlg* ownerDialog, CSmartList* list, const QFont& font, QWidget* parent = nullptr);
    ~CSMWnd() override;

    void ShowGroup(const CString& group);
    // Every bound row's controls into its variable; each out-of-range number is told once.
    void ApplyAll();
    // The row button of row index.
    void OnButton(int index);

    int RowCount() const { return static_cast<int>(rows.size()); }
    CSMRow& Row(int index) { return *rows[static_cast<std::size_t>(index)]; }
    vld::macros::MacroRichTextEdit* HelpControl() const { return helpControl; }
    // The file dialog of "!FILE" rows; the Qt one unless a test gives another.
    void SetFileDialog(IODFileDialog* dialog) { fileDialog = dialog; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::unique_ptr<CSMRow>> rows;
    CMacroIODlg* ownerDialog;
    CSmartList* list;
    QFont font;
    CString currentGroup;
    vld::macros::MacroRichTextEdit* helpControl;
    std::unique_ptr<IODFileDialog> ownFileDialog;
    IODFileDialog* fileDialog;
};

// The Overview page: name, symbol picture, descriptive lines and the main help text.
class CBannerWnd : public QWidget {
    Q_OBJECT
public:
    CBannerWnd(CSmartList* list, const QFont& font, const CString& macroName, QWidget* parent = nullptr);
    ~CBannerWnd() override;

    void SetSymbol(CDiagramSymbol* symbol);
    // The focus timer's step: the name field takes the focus while it is (nearly) empty.
    void OnTimer();
    void FocusName();

    QLabel* InfoText() const { return infoText; }
    QLineEdit* NameEdit() const { return nameEdit; }
    MyPicWind* Picture() const { return picture; }
    vld::macros::MacroRichTextEdit* TextControl() const { return textControl; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CSmartList* list;
    QFont font;
    vld::macros::MacroRichTextEdit* textControl;
    QLabel* infoText;
    QLabel* nameLabel;
    MyPicWind* picture;
    QLineEdit* nameEdit;
    QRect frame;
    QTimer* timer;
};

// The ports, hops and tags of a macro in a list.
class CMacIOWnd : public QWidget {
    Q_OBJECT
public:
    CMacIOWnd(CDiagramSymbol* symbol, std::vector<HopTagHelp> hops,
              std::vector<HopTagHelp> tags, QWidget* parent = nullptr);
    ~CMacIOWnd() override;

    void ShowPage(vld::macros::IOPage page);
    void OnHideStandards();

    QTreeWidget* List() const { return list; }
    QCheckBox* HideStandards() const { return hideStandards; }
    QRadioButton* PageButton(vld::macros::IOPage page) const;
    bool ShowAll() const { return showAll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CDiagramSymbol* symbol;
    std::vector<HopTagHelp> hops, tags;
    bool showAll = true;
    QTreeWidget* list;
    QRadioButton* ports;
    QRadioButton* hopsButton;
    QRadioButton* tagsButton;
    QCheckBox* hideStandards;
};

class CMacroIODlg : public QDialog {
    Q_OBJECT
public:
    explicit CMacroIODlg(QWidget* parent = nullptr);
    ~CMacroIODlg() override;

    // Set by the caller before the dialog is shown.
    CDiagramSymbol* symbol = nullptr;
    CString varText;
    CString dialogScript;
    std::vector<CString> rowScripts;
    CString macroName;

    // Builds the pages; runs once, when the dialog is first shown.
    void OnInitDialog();
    void ShowPage(int index);
    void RunScript(const CString& script);
    bool LookupRowScript(const CString& key, CString& script) const;

    int PageCount() const;
    int CurrentPage() const;
    const std::vector<CString>& PageGroups() const { return pageGroups; }
    CSmartList& List() { return list; }
    QTabBar* Tabs() const { return tabs; }
    QPushButton* PrevButton() const { return prev; }
    QPushButton* NextButton() const { return next; }
    QPushButton* DoneButton() const { return done; }
    QPushButton* CancelButton() const { return cancel; }
    QPushButton* MacroDialogButton() const { return macroDialog; }
    CBannerWnd* Banner() const { return banner; }
    CSMWnd* Editor() const { return editor; }
    CMacIOWnd* IOWindow() const { return ioWnd; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnPrev();
    void OnNext();
    void OnMacroDialog();
    void StoreVarText();

    CSmartList list;
    std::vector<CString> pageGroups;
    bool initialised = false;
    QTabBar* tabs;
    QPushButton* prev;
    QPushButton* next;
    QPushButton* done;
    QPushButton* cancel;
    QPushButton* macroDialog;
    CBannerWnd* banner = nullptr;
    CSMWnd* editor = nullptr;
    CMacIOWnd* ioWnd = nullptr;
};
