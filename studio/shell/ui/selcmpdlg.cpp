/*
 * Shows the modal picker for a component to place, and answers the circuit controller's other
 * dialog requests with Qt dialogs. In the picker a category change refills the component list, and
 * a refill or a new row ends in choose(), which sets the chosen code, the description and the
 * preview picture. The editing methods of QtControllerDialogs build a new dialog for each request
 * and copy text or results back once it was accepted. InstallCircuitEditor ties this together: it
 * sets the cursors, creates the dialog and command objects and hands both to the controller code.
 */
#include "vld/shell/selcmpdlg.h"

#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/macros/qt/adjportdlg.h"
#include "vld/macros/qt/mypicwind.h"
#include "vld/diagram/dialogs/qt_commands.h"
#include "vld/msgbox.h"
#include "vld/qt_window_host.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/dspdlgs.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/setupdlgs.h"
#include "vld/shell/shellwnds.h"

namespace {

// The array length bounds the search for the terminating zero, so a field that fills its array
// completely is still read without running past its end.
template <std::size_t N>
QString fieldText(const char (&text)[N]) {
    return QString::fromLatin1(text, static_cast<int>(strnlen(text, N)));
}

// Returns the widget it was given, so creation and naming fit in one expression; the decimal id
// becomes the object name by which findChild can reach the widget.
template <class W>
W* named(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

}  // namespace

// Members initialise in the order the class declares them, so m_services must stay declared before
// m_rules, which reads m_services.spec and not the moved-from argument.
SelCmp::SelCmp(const vld::shell::SelCmpRequest& request, Services services, QWidget* parent)
    : QDialog(parent), m_request(request), m_services(std::move(services)), m_rules(m_services.spec) {
    setWindowTitle(QStringLiteral("Select component to place"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Select Category:"), this));
    m_categories = named(new QComboBox(this), 1098);
    for (const std::string& c : m_rules.Categories()) m_categories->addItem(QString::fromStdString(c));
    left->addWidget(m_categories);
    left->addWidget(new QLabel(QStringLiteral("Select Component:"), this));
    m_list = named(new VLDListbox(this), 1036);
    m_list->SetOwner(
        [this](unsigned command) {
            if (command != VLDListbox::kSortCommand || !m_services.setSorted) return;
            // The state is asked afresh at each command. Without a sorted callback the list counts
            // as unsorted, so the request is then to sort.
            m_services.setSorted(!(m_services.sorted && m_services.sorted()));
            // The list does not reorder itself: the refill reads sorted() again and asks the rules
            // for the lines in the new order.
            fillComponents();
        },
        [this] { return m_services.sorted && m_services.sorted(); });
    left->addWidget(m_list, 1);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    m_description = named(new QLabel(QStringLiteral("No description for this item."), this), 1001);
    m_description->setWordWrap(true);
    m_description->setMinimumHeight(48);
    right->addWidget(m_description);
    m_preview = named(new MyPicWind(this), 1102);
    m_preview->setMinimumSize(220, 180);
    right->addWidget(m_preview, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* help = named(buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole), 1103);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // Looked up at the click, so the help follows the current choice; with no choice, no
        // specification or no showHelp callback the button does nothing.
        const CmpSpec* spec = m_nChosen >= 0 && m_services.spec ? m_services.spec(m_nChosen) : nullptr;
        if (spec && m_services.showHelp) m_services.showHelp(CString(fieldText(spec->m_helpPage).toLatin1().constData()));
    });
    right->addWidget(buttons);
    layout->addLayout(right, 1);

    // Set before the signals are connected, so this does not fill the list early. The explicit
    // fillComponents() below makes the first fill, when all widgets and connections exist.
    m_categories->setCurrentIndex(m_rules.StartIndex(request.startCategory.GetString()));
    connect(m_categories, &QComboBox::currentIndexChanged, this, [this] { fillComponents(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { choose(row); });
    // accept() needs no item: the press that begins a double-click has already made the item
    // current, and choose() has run for it.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    fillComponents();
    resize(560, 360);
    // The arrows choose among the components, not among the categories.
    m_list->setFocus(Qt::OtherFocusReason);
}

SelCmp::~SelCmp() = default;

// Rebuilds the list from the rules with the filter of the moment. The first line becomes current,
// so a refill does not keep the earlier choice.
void SelCmp::fillComponents() {
    vld::shell::SelCmpRules::Filter filter;
    filter.deviceWord = m_request.deviceWord;
    filter.severalProcessors = m_request.severalProcessors;
    filter.developerMode = m_services.developerMode;
    filter.sorted = m_services.sorted && m_services.sorted();
    // Clearing, adding and selecting would each be able to raise currentRowChanged and build a
    // preview for a passing row. With the signals blocked, the call at the end runs choose() just
    // once.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const std::string& line : m_rules.Components(m_categories->currentText().toStdString(), filter))
        m_list->addItem(QString::fromStdString(line));
    m_list->setCurrentRow(m_list->count() > 0 ? 0 : -1);
    choose(m_list->currentRow());
}

// The code comes from the text of the line, not from its row, so the lines must keep a form that
// CodeOf can read. Without an item m_nChosen becomes -1, the mark for no choice that the Help
// button also tests.
void SelCmp::choose(int row) {
    const QListWidgetItem* item = row >= 0 ? m_list->item(row) : nullptr;
    m_nChosen = item ? m_rules.CodeOf(item->text().toStdString()) : -1;
    const CmpSpec* spec = m_nChosen >= 0 ? m_rules.Spec(m_nChosen) : nullptr;
    if (!spec) {
        m_preview->SetComponent(nullptr);
        return;
    }
    m_description->setText(fieldText(spec->m_description).trimmed());
    // The picture is built once for each choice and only drawn on repaints.
    SmartPtr<KTSymbol> symbol(new KTSymbol);
    // The token names the symbol file: "Gain" asks for "Gain.sym", resolved against the component
    // folder.
    const std::string token = fieldText(spec->m_token).toStdString();
    ++m_builds;
    // If the symbol cannot be built the preview is emptied, but m_nChosen keeps the code, since
    // the choice does not depend on the picture.
    if (symbol->BuildFromSpec(CCmpSpecTable::Resolve(m_services.componentFolder, token + ".sym"), m_nChosen, spec))
        m_preview->SetComponent(symbol.get());
    else
        m_preview->SetComponent(nullptr);
}

namespace vld::shell {

// Places a popup that has not been shown yet 12 pixels below and right of the pointer, or on the
// other side where the screen ends.
void PlaceBesidePointer(QWidget& popup) {
    // The size is needed for the box before the first show, when no layout pass has set it yet.
    popup.adjustSize();
    const QPoint pointer = QCursor::pos();
    QRect box(pointer + QPoint(12, 12), popup.size());
    // Where no screen holds the pointer there is no room to test against, and the box stays at its
    // first place.
    if (const QScreen* screen = QGuiApplication::screenAt(pointer)) {
        // For a room from x 0 to 1919, a pointer at 1900 and a popup 200 wide, the box spans 1912
        // to 2111; it is moved to end at 1888 and so begins at 1689.
        const QRect room = screen->availableGeometry();
        // Kept on the screen: above or left of the pointer where there is no room below or right.
        if (box.right() > room.right()) box.moveRight(pointer.x() - 12);
        if (box.bottom() > room.bottom()) box.moveBottom(pointer.y() - 12);
        // Done last so that left and top win: a popup larger than the room runs off at the right
        // or bottom and keeps its title in view.
        box.moveLeft(std::max(box.left(), room.left()));
        box.moveTop(std::max(box.top(), room.top()));
    }
    popup.move(box.topLeft());
}

QtControllerDialogs::QtControllerDialogs(SelCmp::Services services, std::function<QWidget*()> parent)
    : m_services(std::move(services)), m_parent(std::move(parent)) {}

// Cancel gives nullopt; otherwise the result is the code that the last choose() left in the
// dialog.
std::optional<int> QtControllerDialogs::SelectComponent(const SelCmpRequest& request) {
    SelCmp dialog(request, m_services, parent());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.m_nChosen;
}

// The caller's text is written only after acceptance, so a cancelled edit leaves it as it was.
bool QtControllerDialogs::EditTagName(CString& text) {
    TagNameDlg dialog(text, parent());
    // Beside the tag it names: the double-click that opens it was on the tag.
    PlaceBesidePointer(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    text = dialog.m_text;
    return true;
}

bool QtControllerDialogs::EditMemo(CString& text) {
    MemoDlg dialog(text, parent());
    if (dialog.exec() != QDialog::Accepted) return false;
    text = dialog.m_text;
    return true;
}

std::optional<IndexResult> QtControllerDialogs::EditIndexing() {
    CIndexDlg dialog(parent());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.m_result;
}

void QtControllerDialogs::ShowDuplicationInfo(const KTSymbol& symbol, const CmpSpec* spec, bool multiProcessor,
                                              int processor) {
    CIteratorInfoDlg dialog(symbol, spec, multiProcessor, processor, parent());
    dialog.exec();
}

// The dialog gets the address of the caller's symbol, not a copy, and it must be set before exec()
// starts the event loop.
bool QtControllerDialogs::AdjustPortLayout(CBigSymbol& body) {
    CAdjPortDlg dialog(parent());
    dialog.body = &body;
    return dialog.exec() == QDialog::Accepted;
}

void QtControllerDialogs::ShowHelpTopic(const CString& topic) {
    if (m_services.showHelp) m_services.showHelp(topic);
}

void QtControllerDialogs::Message(const CString& text) { vld::ui::messageBox(text.GetString(), "TAvixEx", vld::ui::MB_OK); }

}  // namespace vld::shell

namespace vld::shell {

// QCursor needs an existing QGuiApplication, so call this after the application object is made.
void RegisterCircuitCursors() {
    using vld::qt::QtWindowHost;
    // Up and down step a counter; any other hot spot acts on press; a port starts a link.
    QtWindowHost::SetProgramCursor(IDC_KT_INC, QtWindowHost::BadgeCursor(QString::fromUtf8("\u25b2")));
    QtWindowHost::SetProgramCursor(IDC_KT_DEC, QtWindowHost::BadgeCursor(QString::fromUtf8("\u25bc")));
    QtWindowHost::SetProgramCursor(IDC_KT_PORT, QtWindowHost::BadgeCursor(QString::fromUtf8("\u25ce")));
    QtWindowHost::SetProgramCursor(IDC_KT_HIT, QCursor(Qt::PointingHandCursor));
}

void InstallCircuitEditor(SelCmp::Services services, std::function<QWidget*()> parent) {
    RegisterCircuitCursors();
    // One of each for the program's life: every sheet's controller points at them.
    static std::unique_ptr<QtControllerDialogs> dialogs;
    static std::unique_ptr<vld::diagram::qt::QtCommandHost> commands;
    // The parent function is copied because the next line still calls it. A repeated call destroys
    // the earlier objects here, so the two registrations below must follow each time to replace
    // their addresses.
    dialogs = std::make_unique<QtControllerDialogs>(std::move(services), parent);
    // The command host gets the window that exists now, while the dialogs object keeps the
    // function itself.
    commands = std::make_unique<vld::diagram::qt::QtCommandHost>(parent ? parent() : nullptr);
    CTAvixController::SetDialogs(dialogs.get());
    InstallCTAvixController(commands.get());
}

}  // namespace vld::shell
