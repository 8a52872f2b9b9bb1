#pragma once
// The studio's small window classes as Qt widgets: the document's child frame, the source
// listing with its printing, the tag name and text editors, and the drawings that stand for
// the studio's resource pictures.
#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include "vld/cstring.h"
#include "vld/qt_paste_safe_edit.h"

class QPrinter;

namespace vld::shell {

// Texts cross the Qt boundary as Windows-1252 bytes.
QString ToQt(const CString& text);
QString ToQt(const std::string& text);
CString FromQt(const QString& text);
// Whether FromQt keeps every character of text; one Windows-1252 has none for comes back as
// '?', which a dialog tells rather than stores.
bool KeepsText(const QString& text);
// What a dialog tells of a field's text that KeepsText refuses, the field named as the dialog
// labels it.
std::string FieldNotKeptMessage(const std::string& field);
// An edited text KeepsText refuses is told and the edit takes the focus back: true when the
// text may be stored.
bool KeepsEditedText(QWidget* edit, const QString& text);
// File-system names, the titles made of them and the messages that carry them cross as the
// file system has them (vld::FileNameToQt: a byte outside UTF-8 shows as its Windows-1252
// character and comes back as that byte through vld::FileNameFromQt).
QString NameToQt(const CString& name);
QString NameToQt(const std::string& name);

// The studio's pictures, drawn here: the task list's error and warning images, the build
// pane's "Output" and "Task List" tab images, the tab drag cursor and the splash picture.
QIcon ErrorImage();
QIcon WarningImage();
QIcon OutputTabImage();
QIcon TaskListTabImage();
QCursor TabDragCursor();
QPixmap SplashPicture();
// A circuit document's picture: its child window's icon.
QIcon DocumentIcon();

// A multi-line edit that holds at most a number of characters, on typing and on pasting.
class LimitedTextEdit : public vld::qt::PasteSafePlainTextEdit {
public:
    explicit LimitedTextEdit(int limit, QWidget* parent = nullptr);
    int Limit() const { return m_limit; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    int room() const;
    int m_limit;
};

}  // namespace vld::shell

// The MDI child frame of a circuit document.
class CChildFrame : public QMdiSubWindow {
public:
    explicit CChildFrame(QWidget* parent = nullptr);
    // The view goes first: its document goes with this window, after it.
    ~CChildFrame() override;
    // What the tabbed MDI area asks of a frame: shown on the tabs only while the window is
    // visible.
    bool IsShownOnTabs() const { return isVisible(); }
    // Asked whenever the window is to close (its close button, its tab, Ctrl+F4, its system
    // menu): false keeps it open. None: it closes.
    void SetCloseQuery(std::function<bool()> query) { m_closeQuery = std::move(query); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> m_closeQuery;
    bool m_closeWaiting = false;  // a close waits for an event loop to return
};

// The generated "C" source, read-only, with printing.
class SrcView : public QDialog {
public:
    static constexpr const char* kJobName = "TAvixEx: print system layout component list";
    static constexpr const char* kPrintFailed = "Error printing text.\r\n Print aborted.";
    static constexpr int kMarginMm = 15;

    explicit SrcView(const CString& text, QWidget* parent = nullptr);
    CString m_text;

    // The pages the text takes on the printer: 15 mm margins, a fixed-pitch face.
    static std::vector<std::string> Paginate(QPrinter& printer, const CString& text);
    // Prints the text; false after a failure, which was reported and the job aborted.
    static bool PrintText(QPrinter& printer, const CString& text);

private:
    void onPrint();
    QPlainTextEdit* m_edit;
};

// The one-line editor of a tag or hop name, over a drop-down list that is hidden until
// the caller offers entries.
class TagNameDlg : public QDialog {
public:
    explicit TagNameDlg(const CString& text, QWidget* parent = nullptr);
    CString m_text;

    // Offers entries in the list and shows it.
    void ShowList(const std::vector<CString>& entries);
    QLineEdit* Edit() const { return m_edit; }
    QComboBox* List() const { return m_list; }
    void accept() override;

private:
    QLineEdit* m_edit;
    QComboBox* m_list;
};

// "Edit Text": a multi-line text with "Done" and "Cancel".
class CTextEditorDlg : public QDialog {
public:
    explicit CTextEditorDlg(const CString& text, QWidget* parent = nullptr);
    CString m_text;
    QPlainTextEdit* Edit() const { return m_edit; }
    void accept() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();
    QPlainTextEdit* m_edit;
    QPushButton* m_done;
    QPushButton* m_cancel;
    int m_margin = 10;
};
