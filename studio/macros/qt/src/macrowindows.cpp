/*
 * Builds the dialog that edits a macro's variables: a tab bar over child windows, with texts and
 * rectangles worked out by the vld::macros functions. CMacroIODlg owns the variable list, parsed
 * from varText at the first show, and the pages point into it. An edit travels from the controls
 * to the list through ApplyAll, then from the list to varText through StoreVarText, when the
 * editor page is left and when the dialog is accepted. ShowPage switches the pages and brings
 * tabs, buttons and rows into step, and scripts read and change the variables through RunScript.
 */
#include "vld/macros/qt/macrowindows.h"

#include <QApplication>
#include <QBitmap>
#include <QIcon>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/codepage.h"
#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/designext.h"
#include "vld/macros/qt/mypicwind.h"
#include "vld/macros/qt/richtextedit.h"
#include "vld/macros/qt/scriptdialogs.h"
#include "vld/macros/saxnouiwrap.h"
#include "vld/msgbox.h"
#include "vld/qt_file_dialog.h"

using vld::diagram::qt::FromWindows;
using vld::diagram::qt::ToWindows;
using namespace vld::macros;

namespace {

std::string MessageCaption() { return QApplication::applicationName().toStdString(); }

// A text row typed with characters the circuit's 8-bit text has none for is told and its edit
// takes the focus; nothing of the page is stored. Gives that row's variable.
const CSmartValue* RefusedTextRow(CSMWnd& editor) {
    for (int i = 0; i < editor.RowCount(); ++i) {
        CSMRow& row = editor.Row(i);
        if (!row.variable || (row.variable->GetType() != 'T' && row.variable->GetType() != 'S')) continue;
        // Callers test this before ApplyAll, as the conversion to Windows text could not keep such
        // characters: an accented Latin e passes, a Greek alpha does not.
        if (vld::text::Cp1252Holds(row.edit->text().toStdString())) continue;
        vld::ui::messageBox(KTTextNotKeptMessage(row.variable->GetEffectiveName().str()), MessageCaption(),
                            vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        row.edit->setFocus();
        return row.variable;
    }
    return nullptr;
}

// Without a main frame the list is empty: rows then get no standard descriptions and no name
// counts as standard.
std::vector<StandardIORecord> StandardIO() {
    const IKTMainFrame* frame = KTGetMainFrame();
    return frame ? frame->GetStandardIO() : std::vector<StandardIORecord>{};
}

}  // namespace

DialogUnits vld::macros::ApplicationDialogUnits() {
    // A dialog unit is a quarter of the base width and an eighth of the base height; a base of 8
    // by 16 gives 2 pixels per unit both ways.
    const QSize base = vld::diagram::qt::DialogBaseUnits();
    return DialogUnits{base.width() / 4.0, base.height() / 8.0};
}

// The small pictures of the I/O list: one strip of 20 x 20 pictures on white, white shown
// as transparent.
static QIcon IOPicture(int index) {
    // Loaded at the first call and kept, since a QPixmap needs the application object to exist.
    // Q_INIT_RESOURCE may not stand inside a namespace, so this function has to stay outside one.
    static const QPixmap strip = [] {
        Q_INIT_RESOURCE(macros_qt);
        QPixmap pixmap(QStringLiteral(":/vld/macros/macio_images.png"));
        pixmap.setMask(pixmap.createMaskFromColor(Qt::white));
        return pixmap;
    }();
    // Picture 17 is the square from x 340; an index past the strip's end gives an empty icon.
    if (index < 0 || (index + 1) * 20 > strip.width()) return QIcon();
    return QIcon(strip.copy(index * 20, 0, 20, 20));
}

// ---------------------------------------------------------------- CSMRow

CSMRow::~CSMRow() {
    // The controls belong to the window; they go first, as the row does.
    delete label;
    delete edit;
    delete combo;
    delete button;
    delete help;
}

void CSMRow::Create(QWidget* parent, const QRect& rect, const QFont& font, int index) {
    label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    edit = new QLineEdit(parent);
    edit->setFont(font);
    combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("12336"));
    combo->setFont(font);
    combo->hide();
    button = new QPushButton(QStringLiteral("Edit"), parent);
    button->setObjectName(QString::number(22000 + index));
    button->setFont(font);
    help = new QLabel(parent);
    help->setFont(font);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Layout(rect);
}

void CSMRow::Layout(const QRect& rect) {
    // Kept so that Bind can lay the row out again once noEdit is known.
    m_rect = rect;
    const RowLayout l = LayoutRow(rect, noEdit);
    label->setGeometry(l.label);
    // The drop-down list's rectangle holds its open list; the closed box is as high as the edit.
    combo->setGeometry(l.combo.x(), l.combo.y(), l.combo.width(), l.edit.height());
    edit->setGeometry(l.edit);
    button->setGeometry(l.button);
    help->setGeometry(l.help);
}

// The script has to be set before this is called, as BindRow chooses the button and the read-only
// state from it. A null value only unbinds and leaves the controls as they are.
void CSMRow::Bind(CSmartValue* value, const std::vector<StandardIORecord>& standardIO) {
    variable = value;
    if (!value) return;
    const RowView view = BindRow(*value, script, standardIO);
    noEdit = view.noEdit;
    action = view.action;
    label->setText(FromWindows(view.label));
    if (view.helpRtf.IsEmpty()) {
        // Set outright: the row may have shown rich text before, and a QLabel left to guess could
        // take angle brackets in the help for markup.
        help->setTextFormat(Qt::PlainText);
        help->setText(FromWindows(view.help));
    } else {
        QTextDocument formatted;
        formatted.setDefaultFont(help->font());
        SetDocumentText(formatted, view.helpRtf);
        help->setTextFormat(Qt::RichText);
        help->setText(formatted.toHtml());
    }
    if (view.combo) {
        edit->hide();
        combo->clear();
        for (const CString& item : view.comboItems) combo->addItem(FromWindows(item));
        combo->setCurrentIndex(view.comboSelection);
        combo->show();
    } else {
        combo->hide();
        edit->setEnabled(view.editEnabled);
        edit->setText(FromWindows(view.editText));
        edit->setCursorPosition(0);
        edit->setVisible(view.editVisible);
    }
    edit->setReadOnly(view.editReadOnly);
    if (!view.editEnabled) edit->setEnabled(false);
    if (!view.editVisible) edit->hide();
    button->setText(FromWindows(view.buttonCaption));
    button->setVisible(view.buttonVisible);
    // The value of noEdit may have changed, and it moves the button into the edit's place.
    Layout(m_rect);
}

// Hands over both controls' contents; ApplyRow uses the one that fits the type. The result is
// empty for an unbound row or a value that fits.
CString CSMRow::Apply() {
    if (!variable) return CString();
    const CString message = ApplyRow(*variable, ToWindows(edit->text()), combo->currentIndex());
    // The edit shows the value brought back into range, so leaving the page again tells it once.
    if (!message.IsEmpty()) edit->setText(FromWindows(BindRow(*variable, script, {}).editText));
    return message;
}

// Showing brings up just the label and help: the edit, combo and button depend on the variable, so
// Bind shows those. Hiding takes all five.
void CSMRow::Show(bool show) {
    if (show) {
        label->show();
        help->show();
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(edit), static_cast<QWidget*>(combo),
                       static_cast<QWidget*>(button), static_cast<QWidget*>(help)})
        w->hide();
}

// ---------------------------------------------------------------- CSMWnd

CSMWnd::CSMWnd(CMacroIODlg* owner, CSmartList* smartList, const QFont& rowFont, QWidget* parent)
    : QWidget(parent), ownerDialog(owner), list(smartList), font(rowFont),
      helpControl(new MacroRichTextEdit(this)), ownFileDialog(std::make_unique<QtFileDialog>(this)),
      fileDialog(ownFileDialog.get()) {
    helpControl->setReadOnly(true);
    helpControl->setFrameShape(QFrame::NoFrame);
    helpControl->hide();
}

// The rows delete their controls here, ahead of the QWidget base, which deletes the children that
// are left.
CSMWnd::~CSMWnd() { rows.clear(); }

// Rebinds the rows to the variables of one group. All rows are unbound first, so spare rows of a
// longer earlier page are skipped by ApplyAll. Rows are created when first needed, then reused for
// later pages.
void CSMWnd::ShowGroup(const CString& group) {
    for (auto& row : rows) row->variable = nullptr;
    currentGroup = group;
    CString pageText = list->GetHelperText("INFO_" + CString(group).MakeUpper());

    const std::vector<StandardIORecord> standardIO = StandardIO();
    std::vector<CSmartValue*> members;
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetAt(i)->GetGroupId() == group) members.push_back(list->GetAt(i));
    const PageLayout layout = LayoutPage(size(), static_cast<int>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i >= rows.size()) {
            rows.push_back(std::make_unique<CSMRow>());
            const int index = static_cast<int>(i);
            rows.back()->Create(this, layout.rows[i], font, index);
            // The index is captured, not the row; it stays right because rows only grows until the
            // window goes.
            connect(rows.back()->button, &QPushButton::clicked, this, [this, index] { OnButton(index); });
        }
        CSMRow& row = *rows[i];
        // Label and help are shown explicitly because a child made after its parent is visible
        // starts hidden.
        row.Show(true);
        row.Layout(layout.rows[i]);
        // The lookup leaves script alone when nothing matches, so the last page's script would
        // otherwise stay on this row.
        row.script.Empty();
        ownerDialog->LookupRowScript("{" + members[i]->GetName() + "}", row.script);
        row.Bind(members[i], standardIO);
    }
    for (std::size_t i = members.size(); i < rows.size(); ++i) rows[i]->Show(false);

    if (pageText.IsEmpty() || layout.help.isEmpty()) {
        helpControl->hide();
    } else {
        helpControl->setGeometry(layout.help);
        helpControl->show();
        SetMacroRichText(helpControl, pageText);
    }
    update();
}

void CSMWnd::ApplyAll() {
    // A value out of range is stored at its limit and told in a box of its own, one per row.
    for (auto& row : rows) {
        const CString message = row->Apply();
        if (!message.IsEmpty()) vld::ui::messageBox(message.str(), MessageCaption(), vld::ui::MB_OK | vld::ui::MB_ICONINFORMATION);
    }
}

// Stores the page first, so a script or dialog starts from what the user typed. Text that cannot
// be kept stops the button altogether.
void CSMWnd::OnButton(int index) {
    if (RefusedTextRow(*this)) return;
    ApplyAll();
    if (index < 0 || index >= RowCount() || !rows[static_cast<std::size_t>(index)]->variable) return;
    CSMRow& row = *rows[static_cast<std::size_t>(index)];
    const CSmartValue& value = *row.variable;
    auto option = [&](int i) { return CString(value.GetOption(i)).Trim(); };
    if (value.GetType() == 'T' && row.action == RowView::Action::File) {
        CString filter = option(2);
        // The stored filter writes a semicolon as a token, which is turned back before the file
        // dialog gets it.
        filter.Replace("<SEMI_COLON>", ";");
        if (filter.IsEmpty()) filter = "*.*|*.*;|";
        CString path = ToWindows(row.edit->text()).Trim();
        // The path goes into the edit alone; the variable gets it at the next ApplyAll. When
        // AskOpenFile gives false the edit stays as it was.
        if (fileDialog && fileDialog->AskOpenFile(option(1), filter, path)) row.edit->setText(FromWindows(path));
        return;
    }
    if (value.GetType() == 'T' && row.action == RowView::Action::MultiLine) {
        if (IKTMainFrame* frame = KTGetMainFrame()) {
            if (auto text = frame->EditMultiLineText(ToWindows(row.edit->text()))) row.edit->setText(FromWindows(*text));
        }
        return;
    }
    if (row.script.IsEmpty()) return;
    // The script can open dialogs and so run events, in which this window may be deleted; self
    // then turns null and no member may be touched.
    QPointer<CSMWnd> self(this);
    setEnabled(false);
    // A copy, because ShowGroup empties and refills row.script while RunScript works from a
    // reference.
    const CString script = row.script;
    ownerDialog->RunScript(script);
    if (!self) return;
    // The script may have changed the list, so the rows are bound to it anew before they are
    // enabled.
    ShowGroup(currentGroup);
    setEnabled(true);
    update();
    setFocus();
}

void CSMWnd::paintEvent(QPaintEvent*) {
    if (!helpControl->isVisible()) return;
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // A one-pixel pen draws one past the rectangle's width, so this outline falls just outside the
    // control: for one at x 23 and 100 wide, the upright lines are at 22 and 123.
    painter.drawRect(helpControl->geometry().adjusted(-1, -1, 0, 0));
}

// ---------------------------------------------------------------- CBannerWnd

CBannerWnd::CBannerWnd(CSmartList* smartList, const QFont& bannerFont, const CString& macroName, QWidget* parent)
    : QWidget(parent), list(smartList), font(bannerFont) {
    textControl = new MacroRichTextEdit(this);
    textControl->setObjectName(QStringLiteral("3234"));
    textControl->setReadOnly(true);
    textControl->setFrameShape(QFrame::NoFrame);
    nameEdit = new QLineEdit(this);
    nameLabel = new QLabel(QStringLiteral("Macro Name:"), this);
    nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nameLabel->setFont(font);
    nameEdit->setText(FromWindows(macroName));
    nameEdit->setReadOnly(true);
    SetMacroRichText(textControl, list->GetHelperText("INFO_MAIN"));
    infoText = new QLabel(this);
    infoText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    infoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoText->setFont(font);
    infoText->setText(FromWindows(BannerInfoText(*list)));
    picture = new MyPicWind(this);
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CBannerWnd::OnTimer);
    timer->start(500);
}

CBannerWnd::~CBannerWnd() = default;

void CBannerWnd::SetSymbol(CDiagramSymbol* symbol) { picture->SetComponent(symbol); }

// Twice a second, pulls the focus into the name while it has at most one character. With a longer
// name the tick does nothing.
void CBannerWnd::OnTimer() {
    if (isVisible() && !nameEdit->hasFocus() && nameEdit->text().size() <= 1) nameEdit->setFocus();
}

void CBannerWnd::FocusName() { nameEdit->setFocus(); }

void CBannerWnd::resizeEvent(QResizeEvent*) {
    const BannerLayout l = LayoutBanner(size());
    nameLabel->setGeometry(l.nameLabel);
    nameEdit->setGeometry(l.nameEdit);
    picture->setGeometry(l.picture);
    infoText->setGeometry(l.infoText);
    // No widget stands for the frame; it is kept for paintEvent, which draws it behind
    // textControl.
    frame = l.frame;
    textControl->setGeometry(l.textControl);
}

void CBannerWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(frame, Qt::white);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

// ---------------------------------------------------------------- CMacIOWnd

CMacIOWnd::CMacIOWnd(CDiagramSymbol* macroSymbol, std::vector<HopTagHelp> hopRecords,
                     std::vector<HopTagHelp> tagRecords, QWidget* parent)
    : QWidget(parent), symbol(macroSymbol), hops(std::move(hopRecords)), tags(std::move(tagRecords)) {
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("3500"));
    list->setRootIsDecorated(false);
    list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    list->setHeaderLabels({QStringLiteral("Direction"), QStringLiteral("Name"), QStringLiteral("Type"),
                           QStringLiteral("Description")});
    list->setIconSize(QSize(20, 20));
    // Otherwise the last column would stretch and ignore the width from LayoutIO.
    list->header()->setStretchLastSection(false);
    ports = new QRadioButton(QStringLiteral("Ports"), this);
    hopsButton = new QRadioButton(QStringLiteral("Hops"), this);
    tagsButton = new QRadioButton(QStringLiteral("Tags"), this);
    hideStandards = new QCheckBox(QStringLiteral("Hide Standards"), this);
    hideStandards->setFont(list->font());
    hideStandards->hide();
    // The box shows the window's state; a click inverts it through OnHideStandards.
    hideStandards->setCheckable(true);
    connect(hideStandards, &QCheckBox::clicked, this, [this] { OnHideStandards(); });
    // QAbstractButton sends clicked for the user's clicks and not for setChecked, so ShowPage can
    // set the buttons without being called again.
    connect(ports, &QRadioButton::clicked, this, [this] { ShowPage(IOPage::Ports); });
    connect(hopsButton, &QRadioButton::clicked, this, [this] { ShowPage(IOPage::Hops); });
    connect(tagsButton, &QRadioButton::clicked, this, [this] { ShowPage(IOPage::Tags); });
    ports->setChecked(true);
    ShowPage(IOPage::Ports);
}

CMacIOWnd::~CMacIOWnd() = default;

QRadioButton* CMacIOWnd::PageButton(IOPage page) const {
    return page == IOPage::Ports ? ports : page == IOPage::Hops ? hopsButton : tagsButton;
}

// Fills the list from scratch; clear() deletes the old items, which the tree owns. The filter for
// standards does not apply to ports, so its box shows only on the other two pages.
void CMacIOWnd::ShowPage(IOPage page) {
    list->clear();
    for (IOPage p : {IOPage::Ports, IOPage::Hops, IOPage::Tags}) PageButton(p)->setChecked(p == page);
    hideStandards->setVisible(page != IOPage::Ports);
    const CBigSymbol* body = symbol ? symbol->GetBody() : nullptr;
    for (const IORow& row : IORows(page, body, hops, tags, showAll, StandardIO())) {
        auto* item = new QTreeWidgetItem(list, {FromWindows(row.direction), FromWindows(row.name), FromWindows(row.type),
                                                FromWindows(row.description)});
        item->setIcon(0, IOPicture(row.image));
    }
}

void CMacIOWnd::OnHideStandards() {
    // The state is showAll, and the box shows its opposite. The box is hidden on the ports page,
    // so the page to fill again is Hops or Tags.
    showAll = !showAll;
    hideStandards->setChecked(!showAll);
    ShowPage(hopsButton->isChecked() ? IOPage::Hops : IOPage::Tags);
}

void CMacIOWnd::resizeEvent(QResizeEvent*) {
    const IOLayout l = LayoutIO(size());
    ports->setGeometry(l.ports);
    hopsButton->setGeometry(l.hops);
    tagsButton->setGeometry(l.tags);
    hideStandards->setGeometry(l.hideStandards);
    list->setGeometry(l.list);
    for (int i = 0; i < 4; ++i) list->setColumnWidth(i, std::max(0, l.columns[i]));
}

// ---------------------------------------------------------------- CMacroIODlg

CMacroIODlg::CMacroIODlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Configure Circuit Macro"));
    const DialogUnits u = ApplicationDialogUnits();
    const QRect box = u.Map(0, 0, 535, 433);
    setFixedSize(box.size());
    tabs = new QTabBar(this);
    tabs->setObjectName(QStringLiteral("1182"));
    tabs->setGeometry(u.Map(7, 7, 521, 14));
    auto button = [&](const char* text, int id, QRect rect) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::number(id));
        b->setGeometry(rect);
        // Keeps Enter in an edit from pressing one of these buttons.
        b->setAutoDefault(false);
        return b;
    };
    done = button("Done", 1, u.Map(478, 405, 50, 20));
    cancel = button("Cancel", 2, u.Map(7, 405, 50, 20));
    prev = button("< Prev", 1180, u.Map(333, 405, 50, 20));
    next = button("Next >", 1181, u.Map(387, 405, 50, 20));
    macroDialog = button("Macro Dialog", 1200, u.Map(121, 65, 184, 44));
    macroDialog->hide();
    connect(done, &QPushButton::clicked, this, &CMacroIODlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CMacroIODlg::reject);
    connect(prev, &QPushButton::clicked, this, &CMacroIODlg::OnPrev);
    connect(next, &QPushButton::clicked, this, &CMacroIODlg::OnNext);
    connect(macroDialog, &QPushButton::clicked, this, &CMacroIODlg::OnMacroDialog);
    // Whichever way the tab changes (a click, the arrow keys, the mouse wheel), its page shows;
    // the tabs added while the dialog opens come before the pages exist.
    connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && editor) ShowPage(index);
    });
}

CMacroIODlg::~CMacroIODlg() {
    // The pages point into the list: they go before it does.
    delete editor;
    delete banner;
    delete ioWnd;
}

void CMacroIODlg::showEvent(QShowEvent* event) {
    OnInitDialog();
    QDialog::showEvent(event);
}

void CMacroIODlg::OnInitDialog() {
    // A show event can come again, for instance after the dialog was hidden; tabs and pages are
    // made once. Without a symbol no page is made, so ShowPage does nothing and accept stores
    // nothing.
    if (initialised) return;
    initialised = true;
    if (!symbol) return;
    setWindowTitle("Adjust Properties for " + FromWindows(macroName));
    tabs->addTab(QStringLiteral("Overview"));
    // Parsed before the pages are made, as the banner reads its texts from the list in its
    // constructor.
    list.ParseText(varText);
    pageGroups = ::PageGroups(list);
    // The Overview tab stands for entry 0, so tab index and pageGroups index stay equal; ShowPage
    // depends on that.
    for (std::size_t i = 1; i < pageGroups.size(); ++i) tabs->addTab(FromWindows(pageGroups[i]));

    const QRect area(10, 30, width() - 20, height() - 60);
    const QFont font = tabs->font();
    banner = new CBannerWnd(&list, font, macroName, this);
    banner->setObjectName(QStringLiteral("4012"));
    banner->setGeometry(area);
    banner->SetSymbol(symbol);
    editor = new CSMWnd(this, &list, font, this);
    editor->setObjectName(QStringLiteral("4013"));
    editor->setGeometry(area);
    std::vector<HopTagHelp> hops, tags;
    symbol->GetHopTagLists(&hops, &tags);
    ioWnd = new CMacIOWnd(symbol, std::move(hops), std::move(tags), this);
    ioWnd->setObjectName(QStringLiteral("4014"));
    ioWnd->setGeometry(area);
    // The pages' area reaches under the buttons along the bottom: those stay on top.
    for (QWidget* w : {static_cast<QWidget*>(tabs), static_cast<QWidget*>(done), static_cast<QWidget*>(cancel),
                       static_cast<QWidget*>(prev), static_cast<QWidget*>(next), static_cast<QWidget*>(macroDialog)})
        w->raise();
    macroDialog->hide();
    ShowPage(0);
}

int CMacroIODlg::PageCount() const { return tabs->count(); }

int CMacroIODlg::CurrentPage() const { return tabs->currentIndex(); }

void CMacroIODlg::StoreVarText() { varText = list.GetText("*", "*"); }

// Stores the page being left, hides the pages, then shows what PageStateFor asks for. Storing
// comes first because ShowGroup binds the same rows to other variables.
void CMacroIODlg::ShowPage(int index) {
    if (!symbol || index < 0 || index >= PageCount()) return;
    // A hidden editor has nothing new to store: its rows were applied when it was left.
    if (editor->isVisible()) {
        if (const CSmartValue* refused = RefusedTextRow(*editor)) {
            // The page stays, and so does its tab, whichever way it was left.
            const auto at = std::find(pageGroups.begin(), pageGroups.end(), refused->GetGroupId());
            // Without the block, setCurrentIndex would call ShowPage again and tell the refusal
            // twice.
            const QSignalBlocker quiet(tabs);
            if (at != pageGroups.end()) tabs->setCurrentIndex(static_cast<int>(at - pageGroups.begin()));
            return;
        }
        editor->ApplyAll();
        StoreVarText();
    }
    editor->hide();
    banner->hide();
    ioWnd->hide();
    macroDialog->hide();
    const PageState state = PageStateFor(index, PageCount(), !dialogScript.IsEmpty());
    if (state.banner) {
        banner->show();
        banner->FocusName();
    }
    if (state.macroDialog) macroDialog->show();
    if (state.editor) {
        editor->show();
        editor->ShowGroup(pageGroups[static_cast<std::size_t>(index)]);
    }
    prev->setEnabled(state.prevEnabled);
    next->setEnabled(state.nextEnabled);
    {
        const QSignalBlocker quiet(tabs);  // the page is shown already
        tabs->setCurrentIndex(index);
    }
    update();
}

void CMacroIODlg::OnPrev() {
    if (CurrentPage() - 1 >= 0) ShowPage(CurrentPage() - 1);
}

void CMacroIODlg::OnNext() {
    if (CurrentPage() + 1 < PageCount()) ShowPage(CurrentPage() + 1);
}

// Disables the dialog while the script runs and enables it again only if it still exists.
void CMacroIODlg::OnMacroDialog() {
    QPointer<CMacroIODlg> self(this);
    setEnabled(false);
    RunScript(dialogScript);
    if (!self) return;
    setEnabled(true);
    setFocus();
}

bool CMacroIODlg::LookupRowScript(const CString& key, CString& script) const {
    // Qualified, since the member of the same name would hide the free function.
    return vld::macros::LookupRowScript(rowScripts, key, script);
}

// Runs a script on the text of the variables and takes over its changes only when the whole run
// succeeds. An engine that cannot start, a failed run or a non-empty log ends it before the list
// is changed.
void CMacroIODlg::RunScript(const CString& script) {
    if (script.IsEmpty()) return;
    // The script reads the variables as the page shows them: a row button applies the rows to
    // the list before it runs the script, so the text the script gets is taken from the list.
    StoreVarText();
    CSaxNoUiWrap host;
    CConfigScriptExt config(varText);
    auto tell = [](const CString& text) { vld::ui::messageBox(text.str(), MessageCaption(), vld::ui::MB_OK); };
    QPointer<CMacroIODlg> self(this);
    // The callback can outlive the dialog's deletion during the run; the QPointer is null then and
    // the call does nothing.
    if (!host.CreateEngine([self](bool enable) {
            if (self) self->setEnabled(enable);
        }) ||
        !host.AddExtension(&config, "VLD.")) {
        tell("Error creating VBA engine: \n" + host.GetErrorText());
        return;
    }
    CScriptDialogs dialogs(this, QString::fromStdString(MessageCaption()));
    host.SetDialogs(&dialogs);
    host.SetRunName("the configuration script");
    host.GetEngine()->setPrintHandler(PrintMacroScriptLine);
    if (!host.RunScript("", script, CDiagramSymbol::kDesignScriptSeconds)) {
        tell("Error executing VB code: \n" + host.GetErrorText());
        return;
    }
    // Anything the extension logged counts as a failure: it is told and the changes are dropped.
    if (!config.GetLog().IsEmpty()) {
        tell(config.GetLog());
        return;
    }
    // Goes back to the stored text, lays the script's changes over it and renews varText. Rows may
    // point at replaced variables afterwards, so CSMWnd::OnButton binds them again.
    list.ParseText(varText);
    list.UpdateFromText(config.GetChanges(), true);
    StoreVarText();
}

// A refused text keeps the dialog open. Pages left earlier are stored already, so just the current
// rows are applied; varText has to be ready before QDialog::accept, since ConfigureMacro reads it
// once exec returns.
void CMacroIODlg::accept() {
    if (editor) {
        if (RefusedTextRow(*editor)) return;
        editor->ApplyAll();
        StoreVarText();
    }
    QDialog::accept();
}
