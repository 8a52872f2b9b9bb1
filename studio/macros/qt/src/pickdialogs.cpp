/*
 * Lets the user pick a macro file, from a file dialog with a preview pane or from the list of one
 * package folder, and asks what to do when a macro's disk file has changed. Both pickers show a
 * file through ShowMacroFile, which reads it into the dialog's preview and hands the preview's
 * face to the picture. The picture must therefore drop the face before the preview is replaced or
 * destroyed. The reload question stands apart: its static Ask builds the dialog, runs it and
 * returns the choice.
 */
#include "vld/macros/qt/pickdialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/diagram/property.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/macrowindows.h"
#include "vld/macros/qt/mypicwind.h"
#include "vld/macros/qt/shortcutlist.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"
#include "vld/qt_quiet_icons.h"
#include "vld/wholefile.h"

namespace fs = std::filesystem;

namespace {

QString ToQString(const CString& s) { return QString::fromStdString(s.str()); }

// Compares a lower-case copy of the extension, so the case of the file name does not matter. The
// unsigned char parameter matters: std::tolower is undefined for negative char values.
bool IsMacroFile(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".ktm";
}

// Draws a box with two stubs on the left and one on the right. The transparent fill comes first
// because a new QPixmap starts with undefined contents.
QIcon MacroIcon() {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x40, 0x40, 0x5C));
    p.setBrush(QColor(0xE8, 0xE8, 0xEE));
    p.drawRect(4, 3, 12, 14);
    p.drawLine(1, 7, 4, 7);
    p.drawLine(1, 13, 4, 13);
    p.drawLine(16, 10, 19, 10);
    return QIcon(pixmap);
}

// One macro body of a file; null (and the reason in error) when it cannot be read as one.
std::unique_ptr<CBigSymbol> ReadMacroPreview(const fs::path& file, CString* error) {
    std::string why;
    const std::optional<std::string> read = vld::files::ReadWholeFile(file, &why);
    if (!read) {
        if (error) *error = CString("The file \"" + file.string() + "\" could not be opened: " + why);
        return nullptr;
    }
    // The span only views the string's buffer, so read has to stay alive until ReadMacroFile
    // returns.
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(read->data()), read->size());
    auto body = ReadMacroFile(CString(file.filename().string()), bytes);
    if (!body && error) *error = CString("The file \"" + file.string() + "\" could not be read as a macro.");
    return body;
}

// Empties the picture and description, then shows the file's macro: its face and short
// description. A file that is gone or a macro without a face shows nothing; a file that is no
// macro says so. tint colours the face's outline as the package list shows it.
void ShowMacroFile(const fs::path& file, std::unique_ptr<CBigSymbol>& preview, MyPicWind* picture, QLabel* description,
                   bool tint) {
    // The order matters: the picture lets go of the old face before preview.reset() destroys the
    // macro it belongs to.
    picture->SetComponent(nullptr);
    preview.reset();
    description->clear();
    std::error_code ec;
    // The error_code overload reports failure as false instead of throwing, so a missing or
    // unreachable file ends here with the pane already empty.
    if (!fs::is_regular_file(file, ec)) return;
    CString error;
    preview = ReadMacroPreview(file, &error);
    if (!preview) {
        vld::ui::messageBox(error.str(), "", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        return;
    }
    CDiagramSymbol* face = preview->GetFace();
    if (!face) return;
    // Without tint, first is null and the face keeps its own colours; a face with no first child
    // is skipped the same way.
    if (CODComponent* first = tint ? face->GetChild(0) : nullptr) {
        // With red in the low byte, 0xEEE8E8 is red E8, green E8, blue EE: the brush of MacroIcon.
        // 0x5C4040 below matches its pen in the same way.
        first->SetValue(OD_PROP_FILL_COLOR, static_cast<DWORD>(0xEEE8E8));
        first->SetValue(OD_PROP_LINE_COLOR, static_cast<DWORD>(0x5C4040));
    }
    face->ResetCenterPort();
    picture->SetComponent(face);
    description->setText(ToQString(preview->GetShortDescription()));
}

}  // namespace

// ---- CSymbolBrowselDlg ----

CSymbolBrowselDlg::CSymbolBrowselDlg(const QString& folder, const QString& filter, QWidget* parent)
    : QFileDialog(parent, QString::fromLatin1(kCaption), folder, filter) {
    vld::qt::UseQuietIcons(*this);
    // The preview and the shortcuts live inside the dialog: the platform's own has no room.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Insert"));

    shortcuts = new CFolderShortcutList(this);
    shortcuts->browser = this;
    // The sidebar is found by the object name Qt gives it inside its own dialog, which is why the
    // native dialog is turned off first. Each lookup is checked, since Qt does not promise this
    // inner structure.
    if (auto* sidebar = findChild<QWidget*>(QStringLiteral("sidebar"))) {
        sidebar->hide();
        sidebar->setEnabled(false);
        if (auto* splitter = qobject_cast<QSplitter*>(sidebar->parentWidget())) splitter->insertWidget(0, shortcuts);
    }

    auto* side = new QWidget(this);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    picture = new MyPicWind(side);
    picture->setMinimumSize(280, 180);
    auto* title = new QLabel(QStringLiteral("Macro Description:"), side);
    description = new QLabel(side);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->setFrameShape(QFrame::StyledPanel);
    column->addWidget(picture, 3);
    column->addWidget(title);
    column->addWidget(description, 2);
    // Adds the pane as a new last column across all rows: in a grid of 3 columns it takes column
    // index 3.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(side, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, this, &CSymbolBrowselDlg::OnFileNameChange);
    // The file dialog took its size before the picture joined it, which left the file list a
    // sliver.
    resize(sizeHint().expandedTo(size()));
}

// The child widgets are deleted by the base class, after the preview member is gone, so the
// picture has to be emptied here.
CSymbolBrowselDlg::~CSymbolBrowselDlg() { picture->SetComponent(nullptr); }

void CSymbolBrowselDlg::OnFileNameChange(const QString& path) {
    if (!path.endsWith(QStringLiteral(".khm"), Qt::CaseInsensitive)) return;
    ShowMacroFile(vld::FileNameFromQt(path), preview, picture, description, false);
}

// ---- CPickPMDlg ----

CPickPMDlg::CPickPMDlg(const CString& packageName, fs::path packageFolder, QWidget* parent)
    : QDialog(parent), folder(std::move(packageFolder)) {
    setWindowTitle(vld::TitleText(vld::FileNameToQt(packageName.str())));  // the package's folder
    const vld::macros::DialogUnits u = vld::macros::ApplicationDialogUnits();
    setFixedSize(u.Map(0, 0, 331, 196).size());
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("1237"));
    list->setGeometry(u.Map(7, 7, 116, 163));
    list->setIconSize(QSize(20, 20));
    picture = new MyPicWind(this);
    picture->setObjectName(QStringLiteral("1240"));
    picture->setGeometry(u.Map(126, 7, 198, 91));
    description = new QLabel(this);
    description->setObjectName(QStringLiteral("1241"));
    description->setGeometry(u.Map(129, 102, 195, 66));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    insert = new QPushButton(QStringLiteral("Insert"), this);
    insert->setGeometry(u.Map(219, 175, 50, 14));
    insert->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(u.Map(274, 175, 50, 14));
    // accept is virtual, so the click runs CPickPMDlg::accept with its check for a picked macro.
    connect(insert, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The preview and Insert follow the highlighted item, picked by mouse or by keyboard. The
    // highlight, not the current item alone: a list given the focus makes its first item
    // current without anyone having picked it.
    connect(list, &QListWidget::itemSelectionChanged, this, [this] {
        // An emptied selection is ignored: the last macro shown stays selected.
        const QList<QListWidgetItem*> picked = list->selectedItems();
        if (!picked.isEmpty()) OnItemClicked(list->row(picked.first()));
    });

    // Row n of the list stands for files[n]. OnItemClicked and accept rely on this, so the list
    // must keep the order of files.
    files = MacroFiles(folder);
    const QIcon icon = MacroIcon();
    for (const fs::path& f : files) list->addItem(new QListWidgetItem(icon, vld::FileNameToQt(f.stem().string())));
}

CPickPMDlg::~CPickPMDlg() {
    // The picture holds the face of the preview: let it go first.
    picture->SetComponent(nullptr);
}

// Returns bare file names, sorted, without entering subfolders. A folder that cannot be opened
// gives an empty list, and an error midway ends the walk but keeps the names found so far.
std::vector<fs::path> CPickPMDlg::MacroFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so one entry whose type cannot be read is skipped without ending the
        // walk.
        std::error_code typeError;
        if (IsMacroFile(it->path()) && it->is_regular_file(typeError)) found.push_back(it->path().filename());
    }
    std::sort(found.begin(), found.end());
    return found;
}

void CPickPMDlg::OnItemClicked(int row) {
    // Picking the same row again does not read the file again. As selected is set before the read,
    // a file that fails shows its message once, until another row has been picked.
    if (row < 0 || row >= static_cast<int>(files.size()) || row == selected) return;
    selected = row;
    // Always the folder joined with the name: the process's current folder stays as it is.
    ShowMacroFile(folder / files[static_cast<std::size_t>(row)], preview, picture, description, true);
}

void CPickPMDlg::accept() {
    // The full path is stored before the dialog closes, for the caller to use. With nothing picked
    // the path stays empty and the dialog stays open.
    if (selected >= 0) chosenPath = folder / files[static_cast<std::size_t>(selected)];
    if (chosenPath.empty()) {
        vld::ui::messageBox("Please pick a valid Macro", "", vld::ui::MB_OK);
        return;
    }
    QDialog::accept();
}

// ---- CReloadChoiceDlg ----

const std::vector<CReloadChoiceDlg::Button>& CReloadChoiceDlg::Buttons() {
    // The order here is the order on screen, left to right. The constructor's widths and the
    // buttons vector use the same index, so a new entry also needs a width.
    static const std::vector<Button> buttons{{1193, "Yes", Yes},
                                             {1194, "Yes to All", YesToAll},
                                             {1196, "No", No},
                                             {1197, "Break Link", BreakLink},
                                             {1195, "Overwrite Disk File", OverwriteDiskFile}};
    return buttons;
}

CReloadChoiceDlg::CReloadChoiceDlg(QWidget* parent) : QDialog(parent) {
    const vld::macros::DialogUnits u = vld::macros::ApplicationDialogUnits();
    setFixedSize(u.Map(0, 0, 343, 68).size());
    auto* question =
        new QLabel(QStringLiteral("This macro file has been modified on the disk, do you want to reload it?"), this);
    question->setGeometry(u.Map(7, 7, 329, 10));
    pathText = new QLabel(this);
    pathText->setObjectName(QStringLiteral("1198"));
    pathText->setGeometry(u.Map(7, 20, 329, 20));
    pathText->setWordWrap(true);
    const int widths[] = {40, 50, 40, 55, 85};
    int left = 7;
    for (std::size_t i = 0; i < Buttons().size(); ++i) {
        const Button& b = Buttons()[i];
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setObjectName(QString::number(b.id));
        button->setGeometry(u.Map(left, 46, widths[i], 15));
        // Each button starts 6 units after the one before: the left edges are 7, 53, 109, 155 and
        // 216, and the last button ends at 301 of 343.
        left += widths[i] + 6;
        connect(button, &QPushButton::clicked, this, [this, c = b.choice] {
            // Stored before accept() ends exec(), so Ask finds it.
            choice = c;
            accept();
        });
        buttons.push_back(button);
    }
}

CReloadChoiceDlg::~CReloadChoiceDlg() = default;

// Finds the choice's place in the table and returns the widget created at that index, or null for
// a choice the table does not hold.
QPushButton* CReloadChoiceDlg::ButtonOf(Choice c) const {
    for (std::size_t i = 0; i < Buttons().size(); ++i)
        if (Buttons()[i].choice == c) return buttons[i];
    return nullptr;
}

// The texts are filled in here, not in the constructor, because Ask sets title, filePath and
// noDiskFile only after construction.
void CReloadChoiceDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The macro's title is the sheet's 8-bit text; its file is named as the file system has it.
    setWindowTitle(vld::diagram::qt::FromWindows(title));
    pathText->setText(noDiskFile ? vld::diagram::qt::FromWindows(title) : vld::FileNameToQt(filePath.str()));
    // Without a disk file there is nothing to overwrite, so that button is hidden. The result is
    // used unchecked: the table must keep its OverwriteDiskFile entry.
    ButtonOf(OverwriteDiskFile)->setVisible(!noDiskFile);
}

// Blocks until the user answers. Returns the Choice as an int, or -1 when the dialog is dismissed
// without a button, for example with Escape.
int CReloadChoiceDlg::Ask(const CString& title, const CString& filePath, bool noDiskFile, QWidget* parent) {
    CReloadChoiceDlg dialog(parent);
    dialog.title = title;
    dialog.filePath = filePath;
    dialog.noDiskFile = noDiskFile;
    return dialog.exec() == QDialog::Accepted ? dialog.choice : -1;
}
