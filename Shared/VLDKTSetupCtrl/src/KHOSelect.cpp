/*
 * Implements a control that picks a circuit file and shows the notes stored in it. A button click
 * runs KHOSelectLogic::Choose, which calls the file chooser, stores name and path, reports the
 * change, reads the notes and asks for a refresh; a property write takes the same last steps
 * through Written. The dialog lends the logic its notes reader with AttachDialog, and while none
 * is attached nothing is read or redrawn. Names are kept as 8-bit strings and converted where they
 * meet Qt or a BSTR.
 */
#include "VLDKTSetupCtrl/KHOSelect.h"

#include <algorithm>
#include <vector>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "InstallRoot.h"
#include "KTco.h"
#include "vld/clipboard.h"
#include "vld/codepage.h"
#include "vld/qt_file_names.h"
#include "vld/qt_quiet_icons.h"

namespace vld::setup {

namespace {

// Patterns are separated by semicolons here, and QtFileChooser rewrites them for Qt. Qt starts
// with the first entry selected, so both file types show at first.
constexpr FileFilter kFilters[] = {
    {"All KT Control Object File (*.kho, *.khx)", "*.kho;*.khx"},
    {"KT Control Object File (*.kho)", "*.kho"},
    {"KT Control Object File (*.khx)", "*.khx"},
};

// Tells GetProperty and PutProperty which id stands for which value. The change notices sent by
// the setters use the dispid constants directly, not this table.
constexpr KHOSelectLogic::Dispids kDispids{dispid::KHOFileName, dispid::ShowStandardButton, dispid::StandBasePath,
                                           dispid::BasePath};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Swapping byte by byte cannot damage a UTF-8 name, since each byte of a multi-byte character is
// 0x80 or above.
std::string WithSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

std::span<const FileFilter> KHOFileFilters() { return kFilters; }

QString FileNameToQString(std::string_view name) { return vld::FileNameToQt(name); }

std::string FileNameFromQString(const QString& name) { return vld::FileNameFromQt(name); }

// The length is passed explicitly, so the text need not end at the first zero. The caller owns the
// returned BSTR; null means the allocation failed, which GetProperty reports as E_OUTOFMEMORY.
BSTR BstrFromFileName(std::string_view name) {
    const QString text = FileNameToQString(name);
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), static_cast<UINT>(text.size()));
}

// A null BSTR is a valid empty string in COM and gives an empty name. The BSTR stays the caller's
// to free.
std::string FileNameFromBstr(BSTR bstr) {
    if (!bstr) return {};
    return FileNameFromQString(QString::fromUtf16(bstr, static_cast<qsizetype>(SysStringLen(bstr))));
}

// Runs a modal dialog and returns nothing when the user cancels. exec spins its own event loop, so
// other events of the program are handled before it returns.
std::optional<std::string> QtFileChooser(const FileChoice& choice, QWidget* parent) {
    QFileDialog dialog(parent, ToQString(choice.title), FileNameToQString(choice.folder));
    vld::qt::UseQuietIcons(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(ToQString(choice.defaultSuffix));
    // Qt's own dialog: its name filters match without regard to case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList filters;
    for (const FileFilter& f : choice.filters) {
        QString patterns = QString::fromLatin1(f.patterns);
        // Qt wants spaces between patterns and reads them from the last pair of parentheses, so
        // the pair already in the description does no harm: the first filter becomes "All KT
        // Control Object File (*.kho, *.khx) (*.kho *.khx)".
        patterns.replace(';', ' ');
        filters << QString("%1 (%2)").arg(QString::fromLatin1(f.description), patterns.trimmed());
    }
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return FileNameFromQString(dialog.selectedFiles().front());
}

KTcoNotesReader::KTcoNotesReader() : m_kt(std::make_unique<CKTco>()) {}

// Defaulted here, where KTco.h makes CKTco a complete type, as the deleter of unique_ptr needs.
KTcoNotesReader::~KTcoNotesReader() = default;

// Passes on a zero-terminated copy of the path, so the caller's string cannot be altered. No value
// means the file could not be read; an empty string means it was read but has no memo.
std::optional<std::string> KTcoNotesReader::ReadNotes(const std::string& path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    if (!m_kt->ReadCOF(name.data())) return std::nullopt;
    char kind[] = "Memos";
    const char* memo = m_kt->GetNameOf(kind, 0);
    return std::string(memo ? memo : "");
}

std::string StandardCircuitFolder() {
    if (auto folder = vld::toolbox::placeUnderInstallRoot("Wyvane/StdProjects")) return *folder;
    // The fallback path is built without a check that the folder exists. Trailing separators go
    // first, so a root of /opt/kt/ gives /opt/kt/Wyvane/StdProjects with no doubled slash.
    std::string folder = vld::toolbox::installRoot();  // the default root when none is found
    while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
    return folder + "/Wyvane/StdProjects";
}

std::string BareFileName(std::string_view path) {
    const auto at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// Shortens only names over 20 characters with a separator at index 2 or later.
// D:/projects/deep/pump.kho has 25 characters and its last separator at 16, so it becomes
// .../pump.kho. The last part is never cut, so the result can still be long.
std::string ShortenedFileName(std::string_view name) {
    const auto at = name.find_last_of("/\\");
    if (name.size() <= 20 || at == std::string_view::npos || at <= 1) return std::string(name);
    return "..." + std::string(name.substr(at));
}

std::string CopyFileNameText(std::string_view name, std::string_view basePath) {
    if (name.size() < 2 || name[0] != '.' || !IsSeparator(name[1])) return std::string(name);
    std::string_view rest = name.substr(2);
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    while (!basePath.empty() && IsSeparator(basePath.back())) basePath.remove_suffix(1);
    return std::string(basePath) + "/" + WithSlashes(std::string(rest));
}

bool PutTextOnClipboard(std::string_view text) {
    IClipboard* clipboard = AfxGetClipboard();
    if (!clipboard) {
        // A host program that installs no clipboard of the system's own still has the
        // desktop's: the text goes there.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
        QGuiApplication::clipboard()->setText(ToQString(text));
        return true;
    }
    if (!clipboard->Open(nullptr)) return false;
    std::vector<BYTE> bytes(text.begin(), text.end());
    // CF_TEXT data has to end with a zero byte.
    bytes.push_back(0);
    // Empty comes first because it clears the old contents; if it fails, SetData is skipped. Close
    // follows in either case, since an open clipboard is blocked for other programs.
    const bool ok = clipboard->Empty() && clipboard->SetData(CF_TEXT, std::move(bytes));
    clipboard->Close();
    return ok;
}

// ---- rules --------------------------------------------------------------------------------

void KHOSelectLogic::Written(DISPID id) {
    // The setters store the value before calling this, so a listener that reads the property back
    // gets the new one. Update then reads the file again, even when only a path property or the
    // button flag was written.
    m_events.Changed(id);
    Update();
}

// The name given is both shown and read. Unlike Choose, this leaves no separate full path behind,
// and the name is not joined to m_basePath before reading.
void KHOSelectLogic::SetKHOFileName(std::string name) {
    m_fileName = std::move(name);
    m_readPath = m_fileName;
    Written(dispid::KHOFileName);
}

void KHOSelectLogic::SetShowStandardButton(VARIANT_BOOL show) {
    m_showStandardButton = show;
    Written(dispid::ShowStandardButton);
}

void KHOSelectLogic::SetStandBasePath(std::string path) {
    m_standBasePath = std::move(path);
    Written(dispid::StandBasePath);
}

void KHOSelectLogic::SetBasePath(std::string path) {
    m_basePath = std::move(path);
    Written(dispid::BasePath);
}

// The reader is borrowed and must stay alive until it is detached with null. Attaching loads the
// notes and asks for a refresh at once; detaching makes Update return early and leaves m_notes as
// they were.
void KHOSelectLogic::AttachDialog(CircuitNotesReader* reader) {
    m_reader = reader;
    Update();
}

std::optional<std::string> KHOSelectLogic::Read() {
    if (!m_reader || m_readPath.size() <= 3) return std::nullopt;
    return m_reader->ReadNotes(WithSlashes(m_readPath));
}

void KHOSelectLogic::Update() {
    if (!m_reader) return;
    // A name that cannot be read shows no notes, not those of the file before.
    m_notes = Read().value_or(std::string());
    m_events.RefreshDialog();
}

// Returns false and changes nothing when the user cancels. The standard button opens the installed
// standard folder, or m_standBasePath when m_olderBuild is set; the browse button opens m_basePath
// in both cases.
bool KHOSelectLogic::Choose(bool standard, const FileChooser& chooser, QWidget* parent) {
    // The standard folder and the base paths are all the file system's names.
    const std::string folder = standard && !m_olderBuild ? StandardCircuitFolder()
                               : standard                ? m_standBasePath
                                                         : m_basePath;
    FileChoice choice{"KHO File Select", "kho", kFilters, folder};
    const std::optional<std::string> path = chooser(choice, parent);
    if (!path || path->empty()) return false;
    // When only the bare name is kept for display, m_readPath still holds the whole path; without
    // it the notes could not be found.
    m_fileName = m_olderBuild ? *path : BareFileName(*path);
    m_readPath = *path;
    // Name and path are both set before anyone is told. The notes are read last, so a KHOChanged
    // handler still finds the previous file's notes, and a name it writes back is the one Update
    // then reads.
    m_events.Changed(dispid::KHOFileName);
    m_events.Fire(dispid::KHOChanged, FileNameToQString(*path));
    Update();
    return true;
}

// The full name is shown while the edit has focus. NameEditLeft stores the edit's text, so a
// shortened one left there would turn ".../pump.kho" into the real file name.
std::string KHOSelectLogic::DisplayedName(bool focused) const {
    return m_olderBuild && !focused ? ShortenedFileName(m_fileName) : m_fileName;
}

void KHOSelectLogic::NameEditLeft(std::string text) {
    // Does nothing unless m_olderBuild is set: there the edit may hold only the bare name, and
    // storing that would overwrite the full path in m_readPath.
    if (m_olderBuild) SetKHOFileName(std::move(text));
}

// The caller frees the returned string. An unknown id leaves result untouched, and a failed
// allocation leaves it a VT_BSTR holding null, which is still valid to clear.
HRESULT KHOSelectLogic::GetProperty(const Dispids& ids, DISPID id, VARIANT* result) const {
    if (id == ids.showStandardButton) {
        result->vt = VT_BOOL;
        result->boolVal = m_showStandardButton;
        return S_OK;
    }
    const std::string* text = id == ids.fileName        ? &m_fileName
                              : id == ids.standBasePath ? &m_standBasePath
                              : id == ids.basePath      ? &m_basePath
                                                        : nullptr;
    if (!text) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    // All three are file-system names, kept as the file system has them.
    result->bstrVal = BstrFromFileName(*text);
    return result->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// The variant's vt is not looked at, so the caller must already have converted it to the type
// listed for the property: VT_BOOL for the button flag, VT_BSTR for the rest.
HRESULT KHOSelectLogic::PutProperty(const Dispids& ids, DISPID id, const VARIANT& v) {
    if (id == ids.fileName)
        SetKHOFileName(FileNameFromBstr(v.bstrVal));
    else if (id == ids.showStandardButton)
        SetShowStandardButton(v.boolVal);
    else if (id == ids.standBasePath)
        SetStandBasePath(FileNameFromBstr(v.bstrVal));
    else if (id == ids.basePath)
        SetBasePath(FileNameFromBstr(v.bstrVal));
    else
        return DISP_E_MEMBERNOTFOUND;
    return S_OK;
}

std::string KHOSelectLogic::FileNameCopyText() const {
    // The clipboard takes the system's 8-bit text; a byte a name holds outside UTF-8 is
    // already that.
    return CopyFileNameText(vld::text::NameToCp1252(m_fileName), vld::text::NameToCp1252(m_basePath));
}

// Reads the file again instead of using m_notes, so the copy has the file's present contents and
// its own line ends, which Refresh changes for display.
std::string KHOSelectLogic::NotesCopyText() { return Read().value_or(std::string()); }

// ---- edits --------------------------------------------------------------------------------

CKHOFileNameEdit::CKHOFileNameEdit(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

// Copy only raises a signal, so the dialog decides what is copied: the name from the logic, not
// the selected or shortened text. The caller deletes the menu.
QMenu* CKHOFileNameEdit::CreateMenu() {
    auto* menu = new QMenu(this);
    connect(menu->addAction("Copy"), &QAction::triggered, this, &CKHOFileNameEdit::CopyCommand);
    return menu;
}

void CKHOFileNameEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit FocusEntered();
}

void CKHOFileNameEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    emit FocusLeft();
}

void CKHOFileNameEdit::contextMenuEvent(QContextMenuEvent* event) {
    // Each right click builds a new menu, and the unique_ptr deletes it when exec returns. Left to
    // its parent alone, it would pile up until the edit went.
    std::unique_ptr<QMenu> menu(CreateMenu());
    menu->exec(event->globalPos());
}

CKHOCircuitNotesEdit::CKHOCircuitNotesEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QMenu* CKHOCircuitNotesEdit::CreateMenu() {
    auto* menu = new QMenu(this);
    connect(menu->addAction("Copy"), &QAction::triggered, this, &CKHOCircuitNotesEdit::CopyCommand);
    return menu;
}

void CKHOCircuitNotesEdit::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(CreateMenu());
    menu->exec(event->globalPos());
}

// ---- control ------------------------------------------------------------------------------

CKHOSelectCtrl::CKHOSelectCtrl(QWidget* parent) : SetupControl(kKHOSelectInfo, parent), m_chooser(QtFileChooser) {
    setObjectName("KHOSelect");
}

CKHOSelectCtrl::~CKHOSelectCtrl() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    // The dialog's destructor calls back into m_logic, so it must go here in the body, while the
    // members still exist. Left to QWidget's clean-up of children, it would run after m_logic is
    // gone.
    DestroyInnerDialog();
}

void CKHOSelectCtrl::SetFileChooser(FileChooser chooser) {
    // An empty function selects the Qt dialog, so m_chooser can be called at any time without a
    // test.
    m_chooser = chooser ? std::move(chooser) : FileChooser(QtFileChooser);
}

HRESULT CKHOSelectCtrl::GetProperty(DISPID id, VARIANT* result) { return m_logic.GetProperty(kDispids, id, result); }

HRESULT CKHOSelectCtrl::PutProperty(DISPID id, const VARIANT& v) { return m_logic.PutProperty(kDispids, id, v); }

QWidget* CKHOSelectCtrl::CreateInnerDialog() {
    m_dlg = new KHOSelectDialog(m_logic, m_chooser, this);
    return m_dlg;
}

// The dialog's constructor already asks for a refresh through AttachDialog, but m_dlg is set only
// after it returns, so the fields are first filled here.
void CKHOSelectCtrl::InnerDialogCreated() { m_dlg->Refresh(); }

void CKHOSelectCtrl::RefreshDialog() {
    if (m_dlg) m_dlg->Refresh();
}

// KHOChanged goes out twice: as a typed Qt signal, and by id through EmitEvent like any other
// event.
void CKHOSelectCtrl::Fire(DISPID event, const QVariant& value) {
    if (event == dispid::KHOChanged) emit KHOChanged(value.toString());
    EmitEvent(event, value);
}

// ---- inner dialog -------------------------------------------------------------------------

KHOSelectDialog::KHOSelectDialog(KHOSelectLogic& logic, const FileChooser& chooser, QWidget* parent, bool olderForm)
    : QWidget(parent), m_logic(logic), m_chooser(chooser), m_olderForm(olderForm) {
    setObjectName("KHOSelectDialog");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = m_group = new QGroupBox("KHO Circuit File", this);
    group->setObjectName("idc_241");
    outer->addWidget(group);
    auto* rows = m_rows = new QVBoxLayout(group);

    m_standard = new QPushButton("Standard KHOs", group);
    m_standard->setObjectName("idc_210");
    rows->addWidget(m_standard, 0, Qt::AlignRight);
    auto* nameLabel = new QLabel("File Name:", group);
    nameLabel->setObjectName("idc_242");
    rows->addWidget(nameLabel);
    auto* nameRow = new QHBoxLayout;
    m_name = new CKHOFileNameEdit(group);
    m_name->setObjectName("idc_243");
    nameRow->addWidget(m_name, 1);
    auto* browse = new QPushButton("...", group);
    browse->setObjectName("idc_240");
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance("....") + 16);
    nameRow->addWidget(browse);
    rows->addLayout(nameRow);
    m_notesPart = new QWidget(group);
    auto* notesRows = new QVBoxLayout(m_notesPart);
    notesRows->setContentsMargins(0, 0, 0, 0);
    m_notesLabel = new QLabel("Circuit Notes:", m_notesPart);
    m_notesLabel->setObjectName("idc_244");
    notesRows->addWidget(m_notesLabel);
    m_notes = new CKHOCircuitNotesEdit(m_notesPart);
    m_notes->setObjectName("idc_209");
    notesRows->addWidget(m_notes, 1);
    rows->addWidget(m_notesPart, 1);
    if (m_olderForm) {
        // The notes start 200 twips below the name box, whatever the style's spacing; with the
        // notes hidden the space below the name stays empty.
        constexpr int kSpacing = 6;
        rows->setSpacing(kSpacing);
        // The layout already puts 6 px between the rows, so a top margin of 13 - 6 = 7 makes up
        // the 13 px, which is 200 twips at 96 dpi.
        notesRows->setContentsMargins(0, 13 - kSpacing, 0, 0);
        rows->addStretch(0);
        // The notes take what height is left: a low control hides them rather than growing.
        m_notesPart->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        // The name box stays where it is when the button is hidden.
        QSizePolicy keep = m_standard->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        m_standard->setSizePolicy(keep);
    }

    connect(m_standard, &QPushButton::clicked, this, [this] { m_logic.Choose(true, m_chooser, this); });
    connect(browse, &QPushButton::clicked, this, [this] { m_logic.Choose(false, m_chooser, this); });
    connect(m_name, &CKHOFileNameEdit::CopyCommand, this,
            [this] { PutTextOnClipboard(m_logic.FileNameCopyText()); });
    connect(m_name, &CKHOFileNameEdit::FocusEntered, this, &KHOSelectDialog::Refresh);
    // Refresh follows the store because leaving the edit can change how the name is shown, from
    // full to shortened.
    connect(m_name, &CKHOFileNameEdit::FocusLeft, this, [this] {
        m_logic.NameEditLeft(FileNameFromQString(m_name->text()));
        Refresh();
    });
    connect(m_notes, &CKHOCircuitNotesEdit::CopyCommand, this,
            [this] { PutTextOnClipboard(m_logic.NotesCopyText()); });
    // Has to stay last: it reads the notes at once and can lead to a refresh, which uses the
    // widgets made above.
    m_logic.AttachDialog(&m_reader);
}

KHOSelectDialog::~KHOSelectDialog() {
    // Focus leaving the name edit while the widgets go writes nothing.
    m_name->disconnect(this);
    // The logic belongs to the control and outlives this dialog, so it must drop its pointer to
    // m_reader before that member is destroyed.
    m_logic.AttachDialog(nullptr);
}

void KHOSelectDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_olderForm) PlaceOlderForm();
}

void KHOSelectDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_olderForm) PlaceOlderForm();
}

void KHOSelectDialog::PlaceOlderForm() {
    // The fields keep 200 twips (13 px) from the control's edges, the group's frame included.
    const QRect inside = m_group->contentsRect();
    // QRect::right() is the last column inside, hence the extra 1. In a group 300 wide whose
    // contents run from 3 to 296, the right frame is 300 - 1 - 296 = 3 px and the margin becomes
    // 13 - 3 = 10.
    const int frameLeft = inside.left(), frameRight = m_group->width() - 1 - inside.right();
    const int frameBottom = m_group->height() - 1 - inside.bottom();
    QMargins margins = m_rows->contentsMargins();
    margins.setLeft(std::max(0, 13 - frameLeft));
    margins.setRight(std::max(0, 13 - frameRight));
    margins.setBottom(std::max(0, 13 - frameBottom));
    // Activating the layout moves the name box at once, so the position measured below is up to
    // date. Unchanged margins are skipped to avoid a needless new layout.
    if (margins != m_rows->contentsMargins()) {
        m_rows->setContentsMargins(margins);
        m_rows->activate();
    }
    // The notes show while there is room for their label and a box of its least height
    // between the name box and the bottom margin.
    const int nameBottom = m_name->mapTo(this, QPoint(0, m_name->height())).y();
    const QLayout* notesRows = m_notesPart->layout();
    const int needed = notesRows->contentsMargins().top() + m_notesLabel->sizeHint().height() + notesRows->spacing() +
                       m_notes->minimumSizeHint().height();
    // Say the name box ends at 80, row spacing is 6 and the notes need 99. A height of 200 leaves
    // 200 - 13 - 86 = 101 and they show; 197 leaves 98 and they are hidden.
    const int room = height() - 13 - (nameBottom + m_rows->spacing());
    const bool fits = room >= needed;
    // isVisibleTo tells whether the notes would show once the dialog does. isVisible would be
    // false for as long as the dialog itself is hidden.
    if (m_notesPart->isVisibleTo(this) != fits) m_notesPart->setVisible(fits);
}

void KHOSelectDialog::Refresh() {
    m_standard->setVisible(m_logic.StandardButtonVisible());
    const QString name = FileNameToQString(m_logic.DisplayedName(m_name->hasFocus()));
    // Text is set only when it differs, since setText moves the cursor and drops the selection.
    if (m_name->text() != name) m_name->setText(name);
    QString notes = ToQString(m_logic.Notes());
    // toPlainText returns plain \n line ends. With \r\n kept, the comparison below would never
    // match, and each refresh would reset the text and its scroll position.
    notes.replace("\r\n", "\n");
    if (m_notes->toPlainText() != notes) m_notes->setPlainText(notes);
}

}  // namespace vld::setup
