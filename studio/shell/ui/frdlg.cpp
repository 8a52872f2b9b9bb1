/*
 * Runs the find-and-replace dialog, whose look and visible fields depend on the mode in its
 * settings. The controls are filled from the settings, and both OK and Close write them back, so
 * what was typed is kept either way. On OK the settings are then judged: a refusal leaves the
 * dialog open with the field at fault focused, otherwise it closes and, if there is something to
 * apply, hands the outcome's settings to the callback.
 */
#include "vld/shell/frdlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "vld/circuit/ktdoc.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"
#include "vld/shell/qtshell.h"

using vld::shell::FromQt;
using vld::shell::ToQt;

namespace {

// The edit text is set after the items, because adding the first item to an empty combo box makes
// it current and puts its text in the edit field. NoInsert keeps typed text out of the drop-down
// list.
void FillHistory(QComboBox* box, const std::vector<std::string>& history, const std::string& text) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& h : history) box->addItem(ToQt(h));
    box->setEditText(ToQt(text));
}

// Used when the creator passes no callback. With no main frame or no active document nothing
// happens.
void ApplyToActiveDocument(const KTFindReplaceSettings& settings) {
    IKTMainFrame* frame = KTGetMainFrame();
    if (CKTDoc* doc = frame ? frame->GetActiveDocument() : nullptr) doc->FindReplaceInComponents(settings, true);
}

}  // namespace

CFRDlg::CFRDlg(vld::shell::CFindReplaceSettings& settings, QWidget* parent, Apply apply)
    : QDialog(parent), m_settings(settings), m_apply(apply ? std::move(apply) : Apply(ApplyToActiveDocument)) {
    const vld::shell::FindReplaceLook look = vld::shell::LookOf(settings.mode);
    setWindowTitle(QString::fromLatin1(look.caption));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* texts = new QGridLayout;
    m_findLabel = new QLabel(QString::fromLatin1(look.findLabel), this);
    m_replaceLabel = new QLabel(QString::fromLatin1(look.replaceLabel), this);
    m_find = new QComboBox(this);
    m_replace = new QComboBox(this);
    FillHistory(m_find, settings.findHistory, settings.find);
    FillHistory(m_replace, settings.replaceHistory, settings.replace);
    m_find->setMinimumWidth(220);
    m_replace->setMinimumWidth(220 - look.narrowBy);
    texts->addWidget(m_findLabel, 0, 0);
    texts->addWidget(m_find, 0, 1);
    texts->addWidget(m_replaceLabel, 1, 0);
    texts->addWidget(m_replace, 1, 1);
    left->addLayout(texts);
    auto* groups = new QHBoxLayout;
    m_scope = new QGroupBox(QStringLiteral("Scope"), this);
    auto* scopeLayout = new QVBoxLayout(m_scope);
    const char* scopeTexts[] = {"Selection Only", "Current Page", "All Pages"};
    for (int i = 0; i < 3; ++i) {
        m_scopes[i] = new QRadioButton(QString::fromLatin1(scopeTexts[i]), m_scope);
        scopeLayout->addWidget(m_scopes[i]);
    }
    // A stored scope outside 0 to 2 still selects a button: 7 checks All Pages and -1 Selection
    // Only.
    m_scopes[std::clamp(settings.scope, 0, 2)]->setChecked(true);
    m_scope->setMinimumWidth(120 + look.widenScopeBy);
    m_options = new QGroupBox(QStringLiteral("Options"), this);
    auto* optionsLayout = new QVBoxLayout(m_options);
    m_matchCase = new QCheckBox(QStringLiteral("Match case"), m_options);
    m_wholeWord = new QCheckBox(QStringLiteral("Match Entire Word"), m_options);
    m_matchCase->setChecked(settings.matchCase);
    m_wholeWord->setChecked(settings.matchEntireWord);
    optionsLayout->addWidget(m_matchCase);
    optionsLayout->addWidget(m_wholeWord);
    optionsLayout->addStretch();
    groups->addWidget(m_scope);
    groups->addWidget(m_options);
    left->addLayout(groups);
    outer->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    m_ok = new QPushButton(QString::fromLatin1(look.okText), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(close);
    buttons->addStretch();
    outer->addLayout(buttons);
    // accept and reject are virtual, so these connections reach the overrides below and the
    // controls are read before the dialog closes.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The channel count has no find text and no options.
    m_findLabel->setVisible(look.showFind);
    m_find->setVisible(look.showFind);
    m_options->setVisible(look.showOptions);
    // Keeps the dialog at the size its visible controls need, so modes that hide the find text or
    // the options get a smaller window.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void CFRDlg::takeControls() {
    // The replacement goes as text and as a name: which it becomes is the parameter's to say.
    const QString replace = m_replace->currentText();
    const std::string text = FromQt(replace).str();
    const QString find = m_find->currentText();
    // The last two arguments are true when KeepsText says no for the replacement and for the find
    // text, in that order.
    vld::shell::CloseFindReplace(m_settings, FromQt(find).str(), text, vld::FileNameFromQt(replace),
                                 !vld::shell::KeepsText(replace), !vld::shell::KeepsText(find));
    for (int i = 0; i < 3; ++i)
        if (m_scopes[i]->isChecked()) m_settings.scope = i;
    // Asks whether the group was hidden by the mode, not whether it is on screen now. In a mode
    // without options the stored check values stay as they were.
    if (m_options->isVisibleTo(this)) {
        m_settings.matchCase = m_matchCase->isChecked();
        m_settings.matchEntireWord = m_wholeWord->isChecked();
    }
}

// The controls must be read first, since AcceptFindReplace judges m_settings and not the widgets.
void CFRDlg::accept() {
    takeControls();
    const vld::shell::FindReplaceOutcome outcome = vld::shell::AcceptFindReplace(m_settings);
    if (outcome.kind == vld::shell::FindReplaceOutcome::kRefused) {
        vld::ui::messageBox(outcome.message, "TAvixEx", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        (outcome.aboutFind ? m_find : m_replace)->setFocus();
        return;
    }
    QDialog::accept();
    // Runs after the dialog has been accepted, and on the outcome's settings, not on m_settings.
    // An outcome that is neither refused nor to be applied just closes the dialog.
    if (outcome.kind == vld::shell::FindReplaceOutcome::kApply) m_apply(outcome.settings);
}

void CFRDlg::reject() {
    takeControls();
    QDialog::reject();
}
