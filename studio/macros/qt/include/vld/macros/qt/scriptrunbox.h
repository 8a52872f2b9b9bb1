#pragma once
// What the user sees while a script runs on the window thread: once a run has gone on for a
// moment, a box names what runs and offers Stop; from then on the windows keep answering
// between the script's steps. Input goes to the box alone while it is up.
//
//     CScriptRunBox runs(QStringLiteral("TAvixEx"));
//     vld::ui::setScriptRunView(&runs);
#include <QPointer>
#include <QString>

#include <chrono>
#include <string>

#include "vld/msgbox.h"

class QDialog;
class QLabel;

class CScriptRunBox : public vld::ui::ScriptRunView {
public:
    // title: the caption of the box; showAfter: how long a run goes on before the box shows.
    explicit CScriptRunBox(QString title, std::chrono::milliseconds showAfter = std::chrono::milliseconds(500));
    ~CScriptRunBox() override;
    CScriptRunBox(const CScriptRunBox&) = delete;
    CScriptRunBox& operator=(const CScriptRunBox&) = delete;

    void begin(const std::string& what) override;
    bool carryOn() override;
    void end() override;

    // The box while it is up, else null.
    QDialog* Box() const { return m_box.data(); }
    // A run is under way.
    bool Running() const { return m_depth > 0; }
    // The user would close a window while a run goes on: asks whether to stop the run. On Yes
    // the run stops at its next step, a box of the script's that is up goes as Ctrl+Break takes
    // it, and true is returned; false when nothing runs or the user keeps the run.
    bool AskToStop();

    // From now on the window manager's close of a window that a script's boxes (this box, or a
    // MsgBox or InputBox of the script) block asks to stop the script, and on Yes closes the
    // window as the user asked, once the script has let go of it. Once per program; the run
    // boxes and the script dialogs call it.
    static void WatchCloses();

private:
    void Show();
    QString What() const;  // what runs, as a sentence begins

    QString m_title;
    std::chrono::steady_clock::duration m_showAfter;
    int m_depth = 0;
    bool m_stop = false;
    bool m_asking = false;
    std::string m_what;
    std::chrono::steady_clock::time_point m_since{};
    std::chrono::steady_clock::time_point m_lastPump{};
    QPointer<QDialog> m_box;
};
