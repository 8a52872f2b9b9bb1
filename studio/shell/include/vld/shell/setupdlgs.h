/*
 * Four Qt dialogs that gather settings and a text from the user. A caller constructs one, runs it
 * and, after OK, reads the outcome from a public member or, for the preferences, through Values()
 * and MakeDefault(). Each overrides accept(), so OK passes through the dialog's own code before it
 * closes. The accessors hand out the dialog's own controls, which are valid only while the dialog
 * lives.
 */
#pragma once
// "Sheet Setup", "Indexing Setup", "Preferences" and "Memo...".
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "vld/cstring.h"
#include "vld/shell/dialogs.h"
#include "vld/shell/qtshell.h"

class CPageSpec : public QDialog {
public:
    CPageSpec(const CString& name, int width, int height, QWidget* parent = nullptr);
    // After OK.
    vld::shell::PageSpecResult m_result;

    QLineEdit* NameEdit() const { return m_name; }
    // The enumerator is the array index and is not checked, so it must be 0 to 2, in step with
    // m_options.
    QRadioButton* Option(vld::shell::PageSpecResult::Option o) const { return m_options[o]; }
    QLineEdit* WidthEdit() const { return m_width; }
    QLineEdit* HeightEdit() const { return m_height; }
    void accept() override;

private:
    // These pointers have no initialiser: the constructor must set each one before an accessor or
    // accept() uses it.
    QLineEdit* m_name;
    QRadioButton* m_options[3];
    QLineEdit* m_width;
    QLineEdit* m_height;
};

class CIndexDlg : public QDialog {
public:
    explicit CIndexDlg(QWidget* parent = nullptr);
    // After OK.
    vld::shell::IndexResult m_result;

    QLineEdit* StepEdit() const { return m_step; }
    QCheckBox* RangeBox() const { return m_range; }
    QCheckBox* ChannelsBox() const { return m_channels; }
    QCheckBox* TimeSlicesBox() const { return m_timeSlices; }
    void accept() override;

private:
    QLineEdit* m_step;
    QCheckBox* m_range;
    QCheckBox* m_channels;
    QCheckBox* m_timeSlices;
};

class CPreferenceDlg : public QDialog {
public:
    explicit CPreferenceDlg(const vld::shell::Preferences& values, QWidget* parent = nullptr);
    // After OK: the values, and whether "Make Default" was pressed.
    vld::shell::Preferences Values() const { return m_state.values; }
    bool MakeDefault() const { return m_state.MakeDefault(); }

    QCheckBox* SortBox() const { return m_sort; }
    QCheckBox* EmbedBox() const { return m_embed; }
    QRadioButton* MinimiseDelay() const { return m_delay; }
    QRadioButton* MinimiseComponents() const { return m_components; }
    QLineEdit* WidthEdit() const { return m_width; }
    QLineEdit* HeightEdit() const { return m_height; }
    QPushButton* MakeDefaultButton() const { return m_makeDefault; }
    void accept() override;

private:
    void changed();
    // Values() and MakeDefault() read this state, not the controls, so an entry counts only once
    // it is carried over here.
    vld::shell::CPreferenceState m_state;
    QCheckBox* m_sort;
    QCheckBox* m_embed;
    QRadioButton* m_delay;
    QRadioButton* m_components;
    QLineEdit* m_width;
    QLineEdit* m_height;
    QPushButton* m_makeDefault;
};

class MemoDlg : public QDialog {
public:
    explicit MemoDlg(const CString& text, QWidget* parent = nullptr);
    // Holds bytes while the edit holds Unicode; FromQt turns a character Windows-1252 lacks into
    // '?', which KeepsText detects beforehand.
    CString m_text;
    vld::shell::LimitedTextEdit* Edit() const { return m_edit; }
    void accept() override;

private:
    vld::shell::LimitedTextEdit* m_edit;
};
