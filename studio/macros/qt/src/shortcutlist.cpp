/*
 * Shows a list of folder shortcuts that a file browser can jump to, lets the user add one by
 * dropping a file or folder, and keeps the list in the user's settings. The settings text is
 * parsed once in the list's constructor, changed in memory, and written back in its destructor.
 * Row i of the widget is entry i of the shortcuts vector, so a change to the vector has to be
 * followed by Rebuild, which also renews the tool tips. The rules for parsing, storing and adding
 * entries work on plain data and put their questions through callbacks, which the constructor ties
 * to message boxes and the naming dialog.
 */
#include "vld/macros/qt/shortcutlist.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>
#include <system_error>

#include "vld/circuit/ktshell.h"
#include "vld/macros/qt/macrowindows.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"
#include "vld/qt_paste_safe_edit.h"
#include "vld/settings.h"

namespace {

// The parsing code skips these marks by their lengths, 3 and 9, written as numbers. Changing a
// mark means changing those too, and makes settings already stored unreadable.
constexpr const char* kSeparator = "&&&";
constexpr const char* kEntryEnd = "apapapapa";

// For ordinary texts; folder paths and names go through vld::FileNameToQt and vld::FileNameFromQt
// instead.
QString Q(const CString& s) { return QString::fromStdString(s.str()); }
CString C(const QString& s) { return CString(s.toStdString()); }

// The two item pictures: the studio's folder, a user's folder.
QIcon FolderIcon(bool standard) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = standard ? QColor(0x3A, 0x6E, 0xB5) : QColor(0xD8, 0xA8, 0x38);
    p.setPen(body.darker(140));
    p.setBrush(body.lighter(120));
    // The tab goes first, so that the body, which starts at 10 while the tab reaches down to 12,
    // covers its lower edge.
    p.drawRect(3, 7, 12, 5);
    p.setBrush(body);
    p.drawRect(3, 10, 26, 17);
    return QIcon(pixmap);
}

}  // namespace

// ---- CMyToolTipCtrl ----

CMyToolTipCtrl::~CMyToolTipCtrl() {
    // The keys are all live windows here, because Watch removes a window from the map when it is
    // destroyed.
    for (auto it = m_tools.begin(); it != m_tools.end(); ++it) it.key()->removeEventFilter(this);
}

void CMyToolTipCtrl::Watch(QWidget* window) {
    // A second insert would replace the window's tools with an empty set, so a known window is
    // left as it is.
    if (m_tools.contains(window)) return;
    m_tools.insert(window, Tools{});
    window->installEventFilter(this);
    // A window that goes takes its tools with it.
    connect(window, &QObject::destroyed, this, [this, window] { m_tools.remove(window); });
}

// A window has one text of this kind, and a later call replaces it; AddRectTool adds to the
// rectangles instead.
void CMyToolTipCtrl::AddWindowTool(QWidget* window, const CString& text) {
    if (!window) return;
    Watch(window);
    Tools& tools = m_tools[window];
    tools.windowText = text;
    tools.hasWindowTool = true;
}

void CMyToolTipCtrl::AddRectTool(QWidget* window, const CString& text, const QRect& rect, int toolId) {
    if (!window) return;
    Watch(window);
    m_tools[window].rects.push_back(RectTool{rect, toolId, text});
}

// Searches the rectangles from the last added to the first, so where two overlap the later one
// wins. A point outside them all gets the window's own text, and a window without one gives an
// empty string.
CString CMyToolTipCtrl::TipAt(QWidget* window, const QPoint& point) const {
    const auto it = m_tools.constFind(window);
    if (it == m_tools.constEnd()) return CString();
    for (auto r = it->rects.rbegin(); r != it->rects.rend(); ++r)
        if (r->rect.contains(point)) return r->text;
    return it->hasWindowTool ? it->windowText : CString();
}

bool CMyToolTipCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Watch installs this filter on widgets only, which is what makes the cast valid.
        auto* window = static_cast<QWidget*>(watched);
        auto* help = static_cast<QHelpEvent*>(event);
        // A list's items are laid out in its viewport; the tools are given in its coordinates.
        const CString tip = TipAt(window, help->pos());
        // Hiding takes away a tip still showing from the place the mouse was over before.
        if (tip.IsEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), vld::FileNameToQt(tip.str()), window);  // a folder's path
        // The event ends here even without a tip, so the watched widget does not go on to show one
        // of its own.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- CAddShortcutDlg ----

CAddShortcutDlg::CAddShortcutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add Symbol Shortcut Path"));
    // The rectangles below are in dialog units, and u.Map turns each into pixels.
    const vld::macros::DialogUnits u = vld::macros::ApplicationDialogUnits();
    setFixedSize(u.Map(0, 0, 186, 134).size());
    auto label = [this](const char* text, QRect rect) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setGeometry(rect);
    };
    label("Path:", u.Map(12, 11, 18, 8));
    label("Name:", u.Map(12, 28, 22, 8));
    label("ToolTip:", u.Map(12, 48, 27, 8));
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("1138"));
    pathEdit->setGeometry(u.Map(40, 7, 139, 14));
    // The path is shown for information: accept checks the path member and never reads this field.
    pathEdit->setEnabled(false);
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("1139"));
    nameEdit->setGeometry(u.Map(40, 26, 139, 14));
    tipEdit = new vld::qt::PasteSafePlainTextEdit(this);
    tipEdit->setObjectName(QStringLiteral("1174"));
    tipEdit->setGeometry(u.Map(7, 59, 172, 50));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(u.Map(27, 113, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(u.Map(118, 113, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CAddShortcutDlg::~CAddShortcutDlg() = default;

// The fields are filled here because the caller sets path, name and tipText after construction,
// when the constructor has already run.
void CAddShortcutDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    pathEdit->setText(vld::FileNameToQt(path.str()));
    nameEdit->setText(vld::FileNameToQt(name.str()));  // the folder's name until the user changes it
    tipEdit->setPlainText(Q(tipText));
    nameEdit->setFocus();
}

// Works on local copies until the check has passed, so a refused text leaves the members as they
// were and the dialog open.
void CAddShortcutDlg::accept() {
    const CString typedName(vld::FileNameFromQt(nameEdit->text()));
    const CString typedTip = C(tipEdit->toPlainText());
    // A text the profile would cut is refused here, where the user can change it.
    const CString why = CFolderShortcutList::Unstorable({path, typedName, false, typedTip});
    if (!why.IsEmpty()) {
        vld::ui::messageBox(why.str(), "", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return;
    }
    name = typedName;
    tipText = typedTip;
    QDialog::accept();
}

// ---- CFolderShortcutList::f_Struct ----

void CFolderShortcutList::f_Struct::ParseText(const CString& text) {
    // "/a&&&b&&&c" gives path "/a", name "b" and tip "c". Without a first mark the entry stays
    // unchanged; without a second only the path is set. Further marks stay in the tip, as only the
    // first two split.
    const int first = text.Find(kSeparator);
    if (first < 0) return;
    path = text.Left(first);
    const CString rest = text.Mid(first + 3);
    const int second = rest.Find(kSeparator);
    if (second < 0) return;
    name = rest.Left(second);
    tipText = rest.Mid(second + 3);
}

// ---- CFolderShortcutList: rules ----

std::vector<CFolderShortcutList::f_Struct> CFolderShortcutList::FromProfile(const CString& macroFolder,
                                                                            const CString& profileText) {
    std::vector<f_Struct> list;
    // The standard entry is not read from the settings but made anew, so it follows the current
    // macro folder and comes first even when the profile is empty.
    list.push_back(f_Struct{macroFolder, "VLD", true, "VLD Standard"});
    int start = 0;
    // Each end mark closes one entry: in "/a&&&b&&&capapapapa" it is found at 10, and the next
    // search starts at 19. Text after the last end mark is dropped.
    for (int end; (end = profileText.Find(kEntryEnd, start)) >= 0; start = end + 9) {
        f_Struct entry;
        entry.ParseText(profileText.Mid(start, end - start));
        list.push_back(entry);
    }
    return list;
}

// Writes the form FromProfile reads. The texts are not checked here, so entries must have passed
// Unstorable before they join the list.
CString CFolderShortcutList::ProfileText(const std::vector<f_Struct>& shortcuts) {
    CString text;
    // Every entry but the standard one: after the macro folder's entry was replaced by a user's
    // own, the first entry is a user's and is kept too.
    for (const f_Struct& s : shortcuts)
        if (!s.standard) text += s.path + kSeparator + s.name + kSeparator + s.tipText + kEntryEnd;
    return text;
}

// Returns the message to show the user, or an empty string when all three texts can be stored.
CString CFolderShortcutList::Unstorable(const f_Struct& shortcut) {
    // Each text must end where the mark after it begins: none of the marks inside it, and no
    // end of it that runs into the mark ("R&" before "&&&", "map" before "apapapapa").
    const auto fits = [](const CString& text, const char* next) {
        const std::string s = text.str();
        // Joined to its mark, "R&" becomes "R&&&&", where "&&&" is found at 1 instead of 2, so it
        // is refused. The end mark is looked for in every text, since FromProfile cuts entries at
        // it before it splits them.
        return s.find(kEntryEnd) == std::string::npos && (s + next).find(next) == s.size();
    };
    // Each text is paired with the mark ProfileText puts after it. A tip may therefore contain
    // "&&&", which ParseText leaves in place.
    for (const auto& [text, next] : {std::pair{&shortcut.path, kSeparator}, {&shortcut.name, kSeparator},
                                     {&shortcut.tipText, kEntryEnd}})
        if (!fits(*text, next))
            return "\"" + *text + "\" cannot be kept in a shortcut: \"&&&\" and \"apapapapa\" mark where its texts end.";
    return CString();
}

// A dropped file stands for the folder it lies in: "/a/b.txt" gives "/a" and "/b.txt" gives "/". A
// name without a slash comes back unchanged.
CString CFolderShortcutList::DroppedFolder(const CString& dropped, bool isFolder) {
    if (isFolder) return dropped;
    const int slash = dropped.ReverseFind('/');
    if (slash < 0) return dropped;
    return slash == 0 ? CString("/") : dropped.Left(slash);
}

// False means the list is untouched; true means it may have changed and the caller should rebuild.
// A callback that is not set counts as a refusal, or for tell as silence.
bool CFolderShortcutList::AddDropped(std::vector<f_Struct>& shortcuts, const CString& folder, const DropQuestions& ask) {
    // Checked before the question below, so that no existing entry is given up for a folder that
    // cannot be stored.
    if (const CString why = Unstorable({folder, CString(), false, CString()}); !why.IsEmpty()) {
        if (ask.tell) ask.tell(why);
        return false;
    }
    // Compares paths alone, so the standard entry can be replaced too. Any answer but Yes, Cancel
    // included, ends the drop with the list as it was.
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        if (shortcuts[i].path != folder) continue;
        if (!ask.replace || ask.replace(folder + " already exists, rename it?") != vld::ui::IDYES) return false;
        shortcuts.erase(shortcuts.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    f_Struct entry;
    entry.path = folder;
    // "/lib/parts" is offered as "parts"; the root folder "/" gives an empty name.
    const int slash = folder.ReverseFind('/');
    entry.name = slash >= 0 ? folder.Mid(slash + 1) : folder;
    entry.tipText = folder;
    // The replaced entry is gone even when the naming is cancelled: the user said Yes to it.
    if (!ask.name || !ask.name(entry)) return true;
    // The naming step may have changed the name and tip, so the whole entry is checked again. The
    // result is still true, as the old entry may already be erased.
    if (const CString why = Unstorable(entry); !why.IsEmpty()) {
        if (ask.tell) ask.tell(why);
        return true;
    }
    entry.standard = false;
    // A replacement goes to the end too, not to the place of the entry it replaces.
    shortcuts.push_back(entry);
    return true;
}

// ---- CFolderShortcutList: the widget ----

CFolderShortcutList::CFolderShortcutList(QWidget* parent, const CString& macroFolder) : QListWidget(parent) {
    setObjectName(QStringLiteral("4486"));
    setViewMode(QListView::IconMode);
    // Makes a single column of icons that the user cannot rearrange, which keeps rows in step with
    // the vector.
    setFlow(QListView::TopToBottom);
    setMovement(QListView::Static);
    setWrapping(false);
    setIconSize(QSize(35, 35));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::Box);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(222, 222, 222));
    setPalette(pal);

    CString folder = macroFolder;
    // Without a folder from the caller the main frame's is used; with no frame either, the
    // standard entry has an empty path.
    if (folder.IsEmpty())
        if (IKTMainFrame* frame = KTGetMainFrame()) folder = CString(frame->GetMacroFolder().string());
    const auto stored = vld::settings::readUtf8String(vld::settings::Hive::CurrentUser, kProfileKey, kProfileValue);
    shortcuts = FromProfile(folder, CString(stored.value_or(std::string())));

    menu = new QMenu(QStringLiteral("ShortcutFolder"), this);
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this, &CFolderShortcutList::OnRemove);
    ask.replace = [](const CString& message) {
        return vld::ui::messageBox(message.str(), "", vld::ui::MB_YESNOCANCEL);
    };
    ask.tell = [](const CString& message) {
        vld::ui::messageBox(message.str(), "", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    };
    // The entry is changed only on OK; false tells AddDropped that the naming was cancelled.
    ask.name = [this](f_Struct& entry) {
        CAddShortcutDlg dialog(this);
        dialog.path = entry.path;
        dialog.name = entry.name;
        dialog.tipText = entry.tipText;
        if (dialog.exec() != QDialog::Accepted) return false;
        entry.name = dialog.name;
        entry.tipText = dialog.tipText;
        return true;
    };
    Rebuild();
}

// Additions and removals reach the settings here, not when they are made.
CFolderShortcutList::~CFolderShortcutList() {
    vld::settings::write(vld::settings::Hive::CurrentUser, kProfileKey, kProfileValue,
                         vld::settings::Value::utf8String(ProfileText(shortcuts).str()));
}

void CFolderShortcutList::Rebuild() {
    clear();
    // Old rectangles belong to the old rows, so the tool tips are made anew instead of added to.
    delete tips;
    tips = new CMyToolTipCtrl(this);
    tips->AddWindowTool(viewport(), kListTip);
    for (const f_Struct& s : shortcuts) addItem(new QListWidgetItem(FolderIcon(s.standard), vld::FileNameToQt(s.name.str())));
    // The rectangles read next are right only once the new items are laid out, which Qt would
    // otherwise put off.
    doItemsLayout();
    for (int i = 0; i < count(); ++i)
        tips->AddRectTool(viewport(), shortcuts[static_cast<std::size_t>(i)].path, visualItemRect(item(i)), i + 1);
    setFocus();
}

void CFolderShortcutList::DropName(const CString& dropped) {
    // With an error code the test does not throw; a path that cannot be examined counts as a file,
    // and its parent folder is taken.
    std::error_code ec;
    const bool isFolder = std::filesystem::is_directory(dropped.str(), ec);
    if (AddDropped(shortcuts, DroppedFolder(dropped, isFolder), ask)) Rebuild();
}

// The first row has no menu, whichever entry stands there, so it cannot be removed this way.
bool CFolderShortcutList::OffersMenu(int index) const {
    return index >= 1 && index < static_cast<int>(shortcuts.size());
}

// Acts on the row mouseReleaseEvent stored and checks it again, since the menu does not block.
// Resetting it to -1 makes a repeated call do nothing.
void CFolderShortcutList::OnRemove() {
    if (!OffersMenu(menuItem)) return;
    shortcuts.erase(shortcuts.begin() + menuItem);
    menuItem = -1;
    Rebuild();
}

void CFolderShortcutList::OnShortcutClicked(int index) {
    if (index < 0 || index >= static_cast<int>(shortcuts.size()) || !browser) return;
    std::error_code ec;
    const CString& path = shortcuts[static_cast<std::size_t>(index)].path;
    // A folder that has gone since it was stored is passed over without a message, and the browser
    // stays where it is.
    if (!std::filesystem::is_directory(path.str(), ec)) return;
    browser->setDirectory(vld::FileNameToQt(path.str()));
}

// Any URL is let in here and while moving; whether it is a local file is tested at the drop.
void CFolderShortcutList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CFolderShortcutList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Takes the first URL alone, however many were dropped, and ignores it unless it is a local file.
void CFolderShortcutList::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    DropName(CString(vld::FileNameFromUrl(urls.first())));
}

void CFolderShortcutList::mousePressEvent(QMouseEvent* event) {
    // The right button acts on its release only.
    if (event->button() == Qt::RightButton) return;
    // A shortcut opens on the press, before the base class handles the selection.
    if (event->button() == Qt::LeftButton) {
        const QModelIndex hit = indexAt(event->position().toPoint());
        if (hit.isValid()) OnShortcutClicked(hit.row());
    }
    QListWidget::mousePressEvent(event);
}

void CFolderShortcutList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QListWidget::mouseReleaseEvent(event);
        return;
    }
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (!hit.isValid() || !OffersMenu(hit.row())) return;
    // popup returns at once, so the row is stored first for OnRemove to find when the user picks
    // the command.
    menuItem = hit.row();
    menu->popup(event->globalPosition().toPoint());
}
