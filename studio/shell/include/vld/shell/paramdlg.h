#pragma once
// "Edit Component Parameters" (ParamEdit): the component's name, six parameter rows of an edit
// or a drop-down list with "Default", "Find"/"Edit" and a help line, and the time slice.
#include <array>
#include <functional>
#include <optional>

#include <QDialog>

#include "vld/cstring.h"
#include "vld/shell/paramedit.h"

class CKTDoc;
class CmpSpec;
class KTSymbol;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The script and string editors a text parameter opens; the main frame installs the studio's.
class IParamTextEditors {
public:
    enum class Result { Edited, Cancelled, Failed };
    // text holds the row's text and receives the edited one; the script editor tries the code
    // out on the component whose parameter holds it, with the macro variables of macVarText.
    virtual Result EditScript(CString& text, KTSymbol& component, const CString& macVarText, QWidget* parent) = 0;
    virtual Result EditString(CString& text, QWidget* parent) = 0;

protected:
    ~IParamTextEditors() = default;
};
// Null (the start): scripts cannot be edited, strings open the text editor.
void SetParamTextEditors(IParamTextEditors* editors);
IParamTextEditors* GetParamTextEditors();

// The studio's editors: "VBA Script" (CVBEditDlg) tries scripts out on the given document,
// formatted strings go to "Macro Helper" (CMyEditDlg).
class QtParamTextEditors final : public IParamTextEditors {
public:
    // document: the circuit whose set-up and tags a script run sees; may give null.
    explicit QtParamTextEditors(std::function<CKTDoc*()> document) : m_document(std::move(document)) {}
    Result EditScript(CString& text, KTSymbol& component, const CString& macVarText, QWidget* parent) override;
    Result EditString(CString& text, QWidget* parent) override;

private:
    std::function<CKTDoc*()> m_document;
};

class ParamEdit : public QDialog {
public:
    static constexpr int kDialogId = 133;
    static constexpr const char* kScriptFailed = "Failed Init VB editor, contact VLD.";
    static constexpr const char* kFileFilter =
        "Raw floating point file (*.F32)|*.F32|Raw 32-bit integer file (*.I32)|*.I32|Raw 16-bit integer file "
        "(*.I16)|*.I16|Ascii text file (*.TXT)|*.TXT|Wave file (*.wav)|*.wav|All Files (*.*)|*.*||";

    struct Context {
        // The device set-up's number of time slices.
        int slices = 0;
        // For "Duplication Info": several processors, and the sheet's processor from 1.
        bool multiProcessor = false;
        int processor = 1;
        // "Help" opens the component's help topic.
        std::function<void(const CString& topic)> showHelp;
        // 'F' rows: the chosen file, or nothing; null: a file dialog.
        std::function<std::optional<CString>(QWidget* parent)> chooseFile;
        // The macro-variable text a script is tried out with (the variables its design
        // defines); none: no variables. The rows keep their own texts.
        std::optional<CString> initialText;
    };

    ParamEdit(KTSymbol& symbol, const CmpSpec* spec, Context context, QWidget* parent = nullptr);

    const vld::shell::CParamEditState& State() const { return m_state; }
    QLineEdit* ValueEdit(int row) const { return m_rows[static_cast<std::size_t>(row)].edit; }
    QComboBox* ValueList(int row) const { return m_rows[static_cast<std::size_t>(row)].list; }
    QPushButton* DefaultButton(int row) const { return m_rows[static_cast<std::size_t>(row)].def; }
    QPushButton* FindButton(int row) const { return m_rows[static_cast<std::size_t>(row)].find; }
    QLabel* Label(int row) const { return m_rows[static_cast<std::size_t>(row)].label; }
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* TimeSliceEdit() const { return m_slice; }
    QToolButton* SliceUp() const { return m_up; }
    QToolButton* SliceDown() const { return m_down; }
    QPushButton* DuplicationButton() const { return m_duplication; }

    // After OK: whether the component changed.
    bool Changed() const { return m_changed; }
    // "Find" or "Edit" of a row.
    void OnFind(int row);
    void accept() override;

private:
    struct RowWidgets {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        QComboBox* list = nullptr;
        QPushButton* def = nullptr;
        QPushButton* find = nullptr;
        QLabel* help = nullptr;
    };
    void showRow(int row);
    bool refuseUnkeptText();
    void stepSlice(int step);

    KTSymbol& m_symbol;
    const CmpSpec* m_spec;
    Context m_context;
    vld::shell::CParamEditState m_state;
    std::array<RowWidgets, vld::shell::CParamEditState::kRows> m_rows;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_slice = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QPushButton* m_duplication = nullptr;
    bool m_changed = false;
};
