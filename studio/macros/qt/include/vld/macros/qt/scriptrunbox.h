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

private:
    void Show();

    QString m_title;
    std::chrono::steady_clock::duration m_showAfter;
    int m_depth = 0;
    bool m_stop = false;
    std::string m_what;
    std::chrono::steady_clock::time_point m_since{};
    std::chrono::steady_clock::time_point m_lastPump{};
    QPointer<QDialog> m_box;
};
