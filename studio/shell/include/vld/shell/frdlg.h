#pragma once
// The find-and-replace dialog in its three modes: component names, a parameter, the number of
// channels.
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "vld/shell/findreplace.h"

class CFRDlg : public QDialog {
public:
    using Apply = std::function<void(const KTFindReplaceSettings&)>;
    // The settings of the mode's profile section; apply receives the change (by default the
    // active document's find and replace, counting first).
    explicit CFRDlg(vld::shell::CFindReplaceSettings& settings, QWidget* parent = nullptr, Apply apply = {});

    void accept() override;
    void reject() override;

    QComboBox* FindText() const { return m_find; }
    QComboBox* ReplaceText() const { return m_replace; }
    QLabel* FindLabel() const { return m_findLabel; }
    QLabel* ReplaceLabel() const { return m_replaceLabel; }
    QGroupBox* Options() const { return m_options; }
    QGroupBox* Scope() const { return m_scope; }
    QPushButton* OkButton() const { return m_ok; }
    QRadioButton* ScopeButton(int scope) const { return m_scopes[scope]; }
    QCheckBox* MatchCase() const { return m_matchCase; }
    QCheckBox* MatchEntireWord() const { return m_wholeWord; }

private:
    void takeControls();
    vld::shell::CFindReplaceSettings& m_settings;
    Apply m_apply;
    QLabel* m_findLabel;
    QLabel* m_replaceLabel;
    QComboBox* m_find;
    QComboBox* m_replace;
    QGroupBox* m_scope;
    QRadioButton* m_scopes[3];
    QGroupBox* m_options;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWord;
    QPushButton* m_ok;
};
