#pragma once
// MsgBox and InputBox of a script run where the user sits: a Qt message box with the button
// set, icon and default button the script asked for, and a text input box. The script waits
// for the answer; its texts are Windows-1252.
//
//     CScriptDialogs dialogs(window, "VBA Script");
//     engine.setDialogs(&dialogs);
#include <QPointer>
#include <QString>
#include <QWidget>

#include "vld/script.h"

class CScriptDialogs : public vld::script::Dialogs {
public:
    // owner: the window the boxes belong to (may go away); title: the caption of a box whose
    // script gave none.
    CScriptDialogs(QWidget* owner, QString title);

    int32_t messageBox(std::string_view prompt, int32_t buttons, std::string_view title) override;
    bool inputBox(std::string_view prompt, std::string_view title, std::string_view defaultText,
                  std::string& text) override;
    // Ctrl+Break in a box ends the run that asked, as VBA's break does.
    bool brokeIn() override;
    // Breaks into the run whose box is up now, as Ctrl+Break in it does; false when no box of
    // a script is up.
    static bool BreakOpenBox();
    // A box of a script is up now on this thread.
    static bool BoxOpen();

private:
    QWidget* Owner() const;
    QString Title(std::string_view title) const;

    QPointer<QWidget> m_owner;
    QString m_title;
    bool m_broke = false;  // the last box was broken out of
};
