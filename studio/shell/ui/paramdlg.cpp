/*
 * Runs the modal dialog in which a component's name, parameter rows and time slice are edited.
 * QtControllerDialogs::EditParameters unpacks the request into a Context and executes a ParamEdit,
 * whose widgets mirror a CParamEditState: input goes into the state, and showRow then repaints the
 * row from it. Longer texts go through OnFind to a file chooser, a plain text editor, or the
 * script and string editors registered with SetParamTextEditors. OK checks the typed text first,
 * then reads the widgets into the state again and applies it to the symbol.
 */
#include "vld/shell/paramdlg.h"

#include <cstring>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "vld/circuit/cmpspec.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/macros/qt/myeditdlg.h"
#include "vld/macros/qt/vbedit.h"
#include "vld/macros/support.h"
#include "vld/macros/textmarker.h"
#include "vld/msgbox.h"
#include "vld/qt_file_dialog.h"
#include "vld/qt_file_names.h"
#include "vld/shell/dspdlgs.h"
#include "vld/shell/selcmpdlg.h"
#include "vld/shell/qtshell.h"

using vld::shell::CParamEditState;
using vld::shell::FromQt;
using vld::shell::ToQt;

namespace {

// Not owned and null until SetParamTextEditors is called. Without it OnFind reports a script row
// as failed and opens a string row in the plain text editor.
IParamTextEditors* g_editors = nullptr;

// The rows' resource ids: labels, edits, lists, "Default", "Find", help texts.
constexpr int kLabelIds[] = {1003, 1006, 1010, 1014, 1018, 1022};
// These tables run parallel and are indexed by row number, so a further row needs an entry in
// every one of them. Row 0, for instance, has label 1003, edit 1002, list 1039, Default 1005, Find
// 1027 and help 1004.
constexpr int kEditIds[] = {1002, 1007, 1011, 1015, 1019, 1023};
constexpr int kListIds[] = {1039, 1040, 1041, 1042, 1043, 1044};
constexpr int kDefaultIds[] = {1005, 1009, 1013, 1017, 1021, 1025};
constexpr int kFindIds[] = {1027, 1028, 1029, 1030, 1031, 1032};
constexpr int kHelpIds[] = {1004, 1008, 1012, 1016, 1020, 1024};

// Makes the decimal id the Qt object name, so widget 1089 is found as "1089", and returns the same
// pointer so that a widget can be created and named in one expression.
template <class W>
W* Named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

void Show(const std::string& text) { vld::ui::messageBox(text, "TAvixEx", vld::ui::MB_OK); }

// The time slice as the spin button reads it: the text's integer, else the stored one.
bool SliceNumber(const QString& text, int& value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // toInt yields 0 on failure, so the caller's value is overwritten only after a successful
    // parse; stepSlice relies on this for its fallback.
    if (ok) value = v;
    return ok;
}

// A file row holds a file's name, shown and read back as the file system has it; the other rows
// hold the document's text.
QString RowText(const CParamEditState::Row& row, const CString& text) {
    return row.kind == 'F' ? vld::FileNameToQt(text.str()) : ToQt(text);
}
CString RowValue(const CParamEditState::Row& row, const QString& text) {
    return row.kind == 'F' ? CString(vld::FileNameFromQt(text)) : FromQt(text);
}

// The text is replaced only when the editor is accepted, so a cancelled edit leaves the caller's
// string as it was.
IParamTextEditors::Result EditInTextEditor(CString& text, QWidget* parent) {
    CTextEditorDlg editor(text, parent);
    if (editor.exec() != QDialog::Accepted) return IParamTextEditors::Result::Cancelled;
    text = editor.m_text;
    return IParamTextEditors::Result::Edited;
}

}  // namespace

// Stores the bare pointer without taking ownership: the object must outlive its registration, or
// be replaced by null before it is destroyed.
void SetParamTextEditors(IParamTextEditors* editors) { g_editors = editors; }
IParamTextEditors* GetParamTextEditors() { return g_editors; }

IParamTextEditors::Result QtParamTextEditors::EditScript(CString& text, KTSymbol& component, const CString& macVarText,
                                                         QWidget* parent) {
    CVBEditDlg dialog(text, macVarText, parent);
    dialog.component = &component;
    // With no m_document callback set, the script dialog gets a null document.
    dialog.document = m_document ? m_document() : nullptr;
    if (dialog.exec() != QDialog::Accepted) return Result::Cancelled;
    text = dialog.code;
    return Result::Edited;
}

IParamTextEditors::Result QtParamTextEditors::EditString(CString& text, QWidget* parent) {
    // "Macro Helper" edits the formatted text after the marker and hands it back escaped.
    const CString marker(std::string(vld::macros::MarkerPrefix(text.str(), vld::macros::kStringMarker)));
    // The dialog edits this local copy in place. The caller's text changes only on acceptance,
    // when the marker cut off here is put back in front.
    CString body = text.Mid(marker.GetLength());
    CMyEditDlg editor(&body, parent);
    if (editor.exec() != QDialog::Accepted) return Result::Cancelled;
    text = marker + body;
    return Result::Edited;
}

// The context parameter has been moved from by the time m_state is built, so the slice count is
// read from m_context. That requires m_context to be declared before m_state in the class, since
// members are initialized in declaration order.
ParamEdit::ParamEdit(KTSymbol& symbol, const CmpSpec* spec, Context context, QWidget* parent)
    : QDialog(parent),
      m_symbol(symbol),
      m_spec(spec),
      m_context(std::move(context)),
      m_state(symbol, spec, m_context.slices, Show) {
    setWindowTitle(QStringLiteral("Edit Component Parameters"));
    setObjectName(QStringLiteral("ParamEdit"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Named(new QLabel(ToQt(m_state.Description()), this), 1026));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name:"), this));
    m_name = Named(new QLineEdit(ToQt(m_state.Name()), this), 1089);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    if (!m_state.NameShown()) {
        // Disabling matters besides hiding: refuseUnkeptText tests isEnabled to decide whether the
        // name is to be checked. accept still reads the hidden field, which then holds the name it
        // was given here.
        m_name->setEnabled(false);
        m_name->hide();
    }

    auto* grid = new QGridLayout;
    for (int r = 0; r < CParamEditState::kRows; ++r) {
        RowWidgets& w = m_rows[static_cast<std::size_t>(r)];
        w.label = Named(new QLabel(this), kLabelIds[r]);
        w.edit = Named(new QLineEdit(this), kEditIds[r]);
        w.list = Named(new QComboBox(this), kListIds[r]);
        w.def = Named(new QPushButton(QStringLiteral("Default"), this), kDefaultIds[r]);
        w.find = Named(new QPushButton(QStringLiteral("Find"), this), kFindIds[r]);
        w.help = Named(new QLabel(this), kHelpIds[r]);
        grid->addWidget(w.label, r, 0, Qt::AlignRight);
        grid->addWidget(w.edit, r, 1);
        // The list shares the edit's grid cell; showRow makes at most one of the two visible.
        grid->addWidget(w.list, r, 1);
        grid->addWidget(w.def, r, 2);
        grid->addWidget(w.find, r, 3);
        grid->addWidget(w.help, r, 4);
        w.label->setBuddy(w.edit);
        const CParamEditState::Row& row = m_state.GetRow(r);
        // The items must be in place before showRow runs below, because setCurrentIndex can only
        // select an entry that exists.
        for (const std::string& t : row.listTexts) w.list->addItem(ToQt(t));
        // Fires on Return or when focus leaves, not on each keystroke. The row is repainted
        // afterwards because the state may show the text differently from how it was typed.
        connect(w.edit, &QLineEdit::editingFinished, this, [this, r] {
            m_state.OnEditChanged(
                r, RowValue(m_state.GetRow(r), m_rows[static_cast<std::size_t>(r)].edit->text()));
            showRow(r);
        });
        connect(w.def, &QPushButton::clicked, this, [this, r] {
            m_state.OnDefault(r);
            showRow(r);
        });
        connect(w.find, &QPushButton::clicked, this, [this, r] { OnFind(r); });
        showRow(r);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);

    auto* bottom = new QHBoxLayout;
    auto* sliceLabel = new QLabel(QStringLiteral("Time Slice:"), this);
    m_slice = Named(new QLineEdit(ToQt(m_state.TimeSliceText()), this), 1045);
    m_slice->setMaximumWidth(80);
    sliceLabel->setBuddy(m_slice);
    auto* spin = Named(new QWidget(this), 1046);
    auto* spinLayout = new QVBoxLayout(spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    m_up = new QToolButton(spin);
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(spin);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) b->setFixedSize(18, 12);
    spinLayout->addWidget(m_up);
    spinLayout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, [this] { stepSlice(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepSlice(-1); });
    bottom->addWidget(sliceLabel);
    bottom->addWidget(m_slice);
    bottom->addWidget(spin);
    // Hiding the field also takes it out of the check in refuseUnkeptText, which asks whether it
    // is visible.
    if (!m_state.TimeSliceShown())
        for (QWidget* w : {static_cast<QWidget*>(sliceLabel), static_cast<QWidget*>(m_slice), spin}) w->hide();
    bottom->addStretch();
    auto* help = Named(new QPushButton(QStringLiteral("Help"), this), 1033);
    m_duplication = Named(new QPushButton(QStringLiteral("Duplication Info"), this), 1144);
    m_duplication->setVisible(m_state.DuplicationInfoShown());
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    for (QPushButton* b : {help, m_duplication, ok, cancel}) bottom->addWidget(b);
    layout->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // The help page is a fixed-size character array that may be filled to its end without a
        // terminator, so strnlen stops at the array's size. Without a spec or a help callback the
        // button does nothing.
        if (m_context.showHelp && m_spec)
            m_context.showHelp(CString(m_spec->m_helpPage,
                                       static_cast<int>(strnlen(m_spec->m_helpPage, sizeof m_spec->m_helpPage))));
    });
    connect(m_duplication, &QPushButton::clicked, this, [this] {
        CIteratorInfoDlg info(m_symbol, m_spec, m_context.multiProcessor, m_context.processor, this);
        info.exec();
    });
}

// Repaints one row from the state and is safe to call from the edit's own handler, since setText
// does not emit editingFinished.
void ParamEdit::showRow(int r) {
    const CParamEditState::Row& row = m_state.GetRow(r);
    RowWidgets& w = m_rows[static_cast<std::size_t>(r)];
    const bool edited = row.visible && row.edited;
    w.label->setText(ToQt(row.label));
    w.help->setText(ToQt(row.help));
    w.label->setVisible(edited);
    w.help->setVisible(edited);
    w.def->setVisible(edited && !row.missing);
    w.edit->setVisible(edited && !row.isList);
    w.list->setVisible(edited && row.isList);
    // Depends on visible but not on edited, so a row that can't be typed into may still offer its
    // Find button.
    w.find->setVisible(row.visible && row.findShown);
    w.find->setText(ToQt(row.findText));
    if (row.isList) w.list->setCurrentIndex(row.selection);
    else w.edit->setText(RowText(row, row.shown));
}

void ParamEdit::stepSlice(int step) {
    // The symbol's stored slice is the starting point when the field holds no integer: with 3
    // stored and "abc" typed, the down button gives 2.
    int value = m_symbol.GetTSlice();
    SliceNumber(m_slice->text(), value);
    // Keeps the result between -1 and the slice count: with 20 slices, stepping up from 20 stays
    // at 20. The inner max keeps the upper bound from falling below -1, which std::clamp does not
    // allow.
    value = std::clamp(value + step, -1, std::max(m_context.slices, -1));
    m_slice->setText(QString::number(value));
}

// Chooses the tool by the row's kind, 'F' for a file and 'T' for text; for other kinds the row is
// merely repainted.
void ParamEdit::OnFind(int r) {
    const CParamEditState::Row& row = m_state.GetRow(r);
    if (row.kind == 'F') {
        std::optional<CString> chosen;
        if (m_context.chooseFile) {
            chosen = m_context.chooseFile(this);
        } else {
            CString path;
            if (QtFileDialog(this).AskOpenFileTitled("", "*.F32", "", kFileFilter, path)) chosen = path;
        }
        // An empty optional means the choice was cancelled, and the row keeps its value.
        if (chosen) m_state.OnTextChosen(r, *chosen);
    } else if (row.kind == 'T') {
        CString text = FromQt(m_rows[static_cast<std::size_t>(r)].edit->text());
        // The edit box holds row.shown, so for a row that isn't edited in place the text itself is
        // taken from row.text.
        if (!row.edited) text = row.text;
        // The script component's Script row holds code however it starts: an empty one too
        // opens the script editor, and gets the marker that says what it holds.
        if (r == 0 && (m_symbol.GetCode() & 0xFFF) == kMacroScript && text.Left(8) != "[Script]")
            text = "[Script]\r\n" + text;
        IParamTextEditors::Result result = IParamTextEditors::Result::Cancelled;
        // Both markers are eight characters long, hence Left(8), and the match is exact, including
        // case.
        if (text.Left(8) == "[Script]") {
            result = g_editors ? g_editors->EditScript(text, m_symbol, m_context.initialText.value_or(CString()), this)
                               : IParamTextEditors::Result::Failed;
            // Reached both when no editors are registered and when the script editor itself
            // reports failure; a cancelled edit stays silent.
            if (result == IParamTextEditors::Result::Failed) Show(kScriptFailed);
        } else if (text.Left(8) == "[String]" && g_editors) {
            result = g_editors->EditString(text, this);
        } else {
            result = EditInTextEditor(text, this);
        }
        // A marker added above lives only in the local text, so cancelling or failing does not
        // leave it in the row.
        if (result == IParamTextEditors::Result::Edited) m_state.OnTextChosen(r, text);
    }
    showRow(r);
}

// A text row or the name typed with characters the document's text has none for is told, and
// the dialog stays open on it with nothing stored.
bool ParamEdit::refuseUnkeptText() {
    for (int r = 0; r < CParamEditState::kRows; ++r) {
        const CParamEditState::Row& row = m_state.GetRow(r);
        QLineEdit* edit = m_rows[static_cast<std::size_t>(r)].edit;
        // File rows are passed over because RowValue converts them as file names rather than
        // document text; lists have no typed text to check.
        if (!row.visible || !row.edited || row.isList || row.kind != 'T') continue;
        if (vld::shell::KeepsText(edit->text())) continue;
        Show(KTTextNotKeptMessage(row.name));
        edit->setFocus();
        return true;
    }
    if (m_name->isEnabled() && !vld::shell::KeepsText(m_name->text())) {
        Show(KTNameNotKeptMessage());
        m_name->setFocus();
        return true;
    }
    // isVisibleTo asks whether the field itself was hidden within the dialog, regardless of
    // whether the dialog is on screen.
    if (m_slice->isVisibleTo(this) && !vld::shell::KeepsText(m_slice->text())) {
        Show(vld::shell::FieldNotKeptMessage("Time Slice"));
        m_slice->setFocus();
        return true;
    }
    return false;
}

// The check comes before anything is stored, so a refusal leaves both state and symbol untouched
// by this call. The rows are then read again, since the last typed text may not have raised
// editingFinished. Apply must follow the rows, name and slice, as it writes what the state holds
// by then.
void ParamEdit::accept() {
    if (refuseUnkeptText()) return;
    for (int r = 0; r < CParamEditState::kRows; ++r) {
        const CParamEditState::Row& row = m_state.GetRow(r);
        if (!row.visible || !row.edited) continue;
        const RowWidgets& w = m_rows[static_cast<std::size_t>(r)];
        if (row.isList) m_state.OnListSelected(r, w.list->currentIndex());
        else m_state.OnEditChanged(r, RowValue(row, w.edit->text()));
    }
    m_state.SetName(FromQt(m_name->text()));
    m_state.SetTimeSliceText(FromQt(m_slice->text()));
    m_changed = m_state.Apply(m_symbol);
    QDialog::accept();
}

namespace vld::shell {

// Returns true only if the dialog was accepted and reports a change; pressing OK with nothing
// altered counts the same as Cancel.
bool QtControllerDialogs::EditParameters(KTSymbol& symbol, const ParamEditRequest& request) {
    ParamEdit::Context context;
    context.slices = request.timeSlices;
    // Devices from type 10 on run several processors.
    context.multiProcessor = ((request.deviceWord >> 16) & 0xFF) >= 10;
    // The processor is held in the upper bits: 0x00030000 gives 3, while a zero there is raised to
    // 1.
    context.processor = std::max(1, static_cast<int>(request.sheetProcessors >> 16));
    // Capturing this is sound because the dialog is modal and is destroyed before this method
    // returns.
    context.showHelp = [this](const CString& topic) { ShowHelpTopic(topic); };
    context.initialText = request.initialText;
    ParamEdit dialog(symbol, request.spec, std::move(context), parent());
    return dialog.exec() == QDialog::Accepted && dialog.Changed();
}

}  // namespace vld::shell
