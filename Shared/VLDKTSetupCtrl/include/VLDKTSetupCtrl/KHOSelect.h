#pragma once
// KHOSelect: a compiled circuit file, chosen from the standard circuits or from a folder of
// the host's choice, and its circuit notes.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "VLDKTSetupCtrl/ControlEvents.h"
#include "VLDKTSetupCtrl/SetupControl.h"

class CKTco;
class QMenu;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vld::setup {

// One entry of the file dialog's filter: its text and its patterns ("*.kho;*.khx").
struct FileFilter {
    const char* description;
    const char* patterns;
};
VLD_EXPORT std::span<const FileFilter> KHOFileFilters();

// File names stay as the file system has them (its bytes), whatever text form the control's
// other texts take: a name turned into Windows-1252 would name another file, or none, once
// it holds a character outside plain ASCII. These turn them to and from Qt's and the
// properties' text.
VLD_EXPORT QString FileNameToQString(std::string_view name);
VLD_EXPORT std::string FileNameFromQString(const QString& name);
VLD_EXPORT BSTR BstrFromFileName(std::string_view name);  // the caller frees it
VLD_EXPORT std::string FileNameFromBstr(BSTR bstr);

// What the file dialog is asked; the chooser answers the chosen file's full path as the file
// system has it, or nothing when the user cancels.
struct FileChoice {
    std::string title;          // "KHO File Select"
    std::string defaultSuffix;  // "kho"
    std::span<const FileFilter> filters;
    std::string folder;  // as the file system has it
};
using FileChooser = std::function<std::optional<std::string>(const FileChoice& choice, QWidget* parent)>;
// The chooser over QFileDialog; patterns match without regard to case.
VLD_EXPORT std::optional<std::string> QtFileChooser(const FileChoice& choice, QWidget* parent);

// Reads a circuit file's notes; nothing when the file cannot be read.
class CircuitNotesReader {
public:
    virtual ~CircuitNotesReader() = default;
    virtual std::optional<std::string> ReadNotes(const std::string& path) = 0;
};

// The reader over the device control library: one CKTco for the reader's life.
class VLD_EXPORT KTcoNotesReader : public CircuitNotesReader {
public:
    KTcoNotesReader();
    ~KTcoNotesReader() override;
    KTcoNotesReader(const KTcoNotesReader&) = delete;
    KTcoNotesReader& operator=(const KTcoNotesReader&) = delete;
    std::optional<std::string> ReadNotes(const std::string& path) override;

private:
    std::unique_ptr<CKTco> m_kt;
};

// The folder of the standard circuits: Wyvane/StdProjects under the installation root.
VLD_EXPORT std::string StandardCircuitFolder();
// The file name part of a path written with '/' or '\'.
VLD_EXPORT std::string BareFileName(std::string_view path);
// The older build's display of a long name: past 20 characters, "..." and the name from its
// last separator on (when that lies past the second character).
VLD_EXPORT std::string ShortenedFileName(std::string_view name);
// The text "Copy" puts on the clipboard for a file name: a name beginning with "./" or ".\"
// is joined to basePath with one separator.
VLD_EXPORT std::string CopyFileNameText(std::string_view fileName, std::string_view basePath);
// Puts Windows-1252 text on the process's clipboard as CF_TEXT, or on the desktop's when the
// process installed none; false without either.
VLD_EXPORT bool PutTextOnClipboard(std::string_view text);

class VLD_EXPORT KHOSelectLogic {
public:
    // olderBuild: the rules of the older build: a chosen file's name is its full path, shown
    // shortened; ShowStandardButton shows the standard button, which opens in StandBasePath.
    explicit KHOSelectLogic(ControlEvents& events, bool olderBuild = false)
        : m_events(events), m_olderBuild(olderBuild) {}

    const std::string& KHOFileName() const { return m_fileName; }
    VARIANT_BOOL ShowStandardButton() const { return m_showStandardButton; }
    const std::string& StandBasePath() const { return m_standBasePath; }
    const std::string& BasePath() const { return m_basePath; }
    void SetKHOFileName(std::string name);
    void SetShowStandardButton(VARIANT_BOOL show);
    void SetStandBasePath(std::string path);
    void SetBasePath(std::string path);

    // The dialog's reader (owned by the dialog); null: no dialog.
    void AttachDialog(CircuitNotesReader* reader);
    bool HasDialog() const { return m_reader != nullptr; }
    const std::string& Notes() const { return m_notes; }
    // What the file-name edit shows (the older build shows the full name while the edit has
    // the focus), and whether the standard button shows.
    std::string DisplayedName(bool focused = false) const;
    // The older build writes KHOFileName with the edit's text when the edit loses the focus.
    void NameEditLeft(std::string text);
    bool StandardButtonVisible() const { return !m_olderBuild || IsTrue(m_showStandardButton); }

    // The four properties' DISPIDs, which differ between the builds.
    struct Dispids {
        DISPID fileName, showStandardButton, standBasePath, basePath;
    };
    // Reads and writes a property by DISPID; DISP_E_MEMBERNOTFOUND for any other.
    HRESULT GetProperty(const Dispids& ids, DISPID id, VARIANT* result) const;
    HRESULT PutProperty(const Dispids& ids, DISPID id, const VARIANT& value);

    // A file dialog: the standard circuits or BasePath. True when a file was chosen.
    bool Choose(bool standard, const FileChooser& chooser, QWidget* parent);
    // The texts of the two "Copy" commands.
    std::string FileNameCopyText() const;
    std::string NotesCopyText();

private:
    void Written(DISPID dispid);
    void Update();
    std::optional<std::string> Read();

    ControlEvents& m_events;
    bool m_olderBuild;
    // Both as the file system has them.
    std::string m_fileName = "*.kho";
    std::string m_readPath = "*.kho";  // the full path of a chosen file; a written name as given
    VARIANT_BOOL m_showStandardButton = VARIANT_FALSE;
    std::string m_standBasePath;
    std::string m_basePath;
    CircuitNotesReader* m_reader = nullptr;
    std::string m_notes;
};

// The read-only edits with their one-item "Copy" menu.
class VLD_EXPORT CKHOFileNameEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CKHOFileNameEdit(QWidget* parent);
    // The right-click menu (the caller owns it).
    QMenu* CreateMenu();

signals:
    void CopyCommand();
    void FocusEntered();
    void FocusLeft();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class VLD_EXPORT CKHOCircuitNotesEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CKHOCircuitNotesEdit(QWidget* parent);
    QMenu* CreateMenu();

signals:
    void CopyCommand();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class KHOSelectDialog;

class VLD_EXPORT CKHOSelectCtrl : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit CKHOSelectCtrl(QWidget* parent = nullptr);
    ~CKHOSelectCtrl() override;

    std::string GetKHOFileName() const { return m_logic.KHOFileName(); }
    void SetKHOFileName(std::string name) { m_logic.SetKHOFileName(std::move(name)); }
    VARIANT_BOOL GetShowStandardButton() const { return m_logic.ShowStandardButton(); }
    void SetShowStandardButton(VARIANT_BOOL show) { m_logic.SetShowStandardButton(show); }
    std::string GetStandBasePath() const { return m_logic.StandBasePath(); }
    void SetStandBasePath(std::string path) { m_logic.SetStandBasePath(std::move(path)); }
    std::string GetBasePath() const { return m_logic.BasePath(); }
    void SetBasePath(std::string path) { m_logic.SetBasePath(std::move(path)); }

    // Stands in front of the file dialogs (tests inject one); an empty one restores QtFileChooser.
    void SetFileChooser(FileChooser chooser);
    const KHOSelectLogic& Logic() const { return m_logic; }

signals:
    void KHOChanged(const QString& newName);

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    bool MakesDialogInDesignMode() const override { return true; }
    QWidget* CreateInnerDialog() override;
    void InnerDialogCreated() override;

private:
    void Changed(DISPID dispid) override { NotifyChanged(dispid); }
    void Fire(DISPID event, const QVariant& value) override;
    void RefreshDialog() override;

    KHOSelectLogic m_logic{*this};
    FileChooser m_chooser;
    KHOSelectDialog* m_dlg = nullptr;
};

class VLD_EXPORT KHOSelectDialog : public QWidget {
    Q_OBJECT
public:
    // olderForm: the older build's form, which keeps its fields 200 twips (13 px) from the
    // control's edges and the notes 200 twips below the name, and hides the notes when the
    // control is too low for them.
    KHOSelectDialog(KHOSelectLogic& logic, const FileChooser& chooser, QWidget* parent, bool olderForm = false);
    ~KHOSelectDialog() override;
    void Refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceOlderForm();

    KHOSelectLogic& m_logic;
    const FileChooser& m_chooser;
    KTcoNotesReader m_reader;
    QGroupBox* m_group;
    QVBoxLayout* m_rows;
    QPushButton* m_standard;
    CKHOFileNameEdit* m_name;
    QWidget* m_notesPart;  // the notes' label and box
    QLabel* m_notesLabel;
    CKHOCircuitNotesEdit* m_notes;
    bool m_olderForm;
};

}  // namespace vld::setup
