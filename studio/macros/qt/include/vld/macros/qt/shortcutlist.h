#pragma once
// The folder shortcuts beside the macro file dialog's file list: the studio's macro folder
// first ("VLD"), then the user's own, kept in the profile. A folder (or a file, standing for
// its folder) dropped on the list becomes a shortcut after the user names it; "Remove" of
// the context menu takes one away again; a click makes the file dialog show that folder.
//
//     CFolderShortcutList list(parent);      // reads the profile
//     list.browser = fileDialog;             // the dialog to steer; may stay null
//     ...                                    // the profile is written when the list goes
#include <QHash>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <filesystem>
#include <functional>
#include <vector>

#include <QDialog>

#include "vld/cstring.h"

class QFileDialog;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

// "Add Symbol Shortcut Path": the caller sets the three texts and runs it; on OK the name
// and tip are taken back (the path is shown, never edited).
class CAddShortcutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAddShortcutDlg(QWidget* parent = nullptr);
    ~CAddShortcutDlg() override;

    CString path;
    CString name;
    CString tipText;

    QLineEdit* PathEdit() const { return pathEdit; }
    QLineEdit* NameEdit() const { return nameEdit; }
    QPlainTextEdit* TipEdit() const { return tipEdit; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* pathEdit;
    QLineEdit* nameEdit;
    QPlainTextEdit* tipEdit;
};

// Tips on a whole window or on rectangles of it, shown when the mouse rests there.
class CMyToolTipCtrl : public QObject {
    Q_OBJECT
public:
    explicit CMyToolTipCtrl(QObject* parent = nullptr) : QObject(parent) {}
    ~CMyToolTipCtrl() override;

    void AddWindowTool(QWidget* window, const CString& text);
    void AddRectTool(QWidget* window, const CString& text, const QRect& rect, int toolId);
    // The tip shown at a point of the window: the last rectangle holding it, else the window's.
    CString TipAt(QWidget* window, const QPoint& point) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RectTool {
        QRect rect;
        int id = 0;
        CString text;
    };
    struct Tools {
        CString windowText;
        bool hasWindowTool = false;
        std::vector<RectTool> rects;
    };
    void Watch(QWidget* window);
    QHash<QWidget*, Tools> m_tools;
};

class CFolderShortcutList : public QListWidget {
    Q_OBJECT
public:
    struct f_Struct {
        CString path;
        CString name;
        bool standard = false;
        CString tipText;

        // path "&&&" name "&&&" tip: the text before the first "&&&" is the path, of the rest
        // the text before the next one the name and after it the tip. Without a first "&&&"
        // nothing changes; without a second only the path.
        void ParseText(const CString& text);
    };

    // Where the list keeps the user's shortcuts (HKCU).
    static constexpr const char* kProfileKey = "Software\\VLD\\TAvixEx\\My Section";
    static constexpr const char* kProfileValue = "Composite Shortcut Directories";
    static constexpr const char* kListTip = "Drag folder to add shortcut, \r\n right click to remove.";

    // The standard entry, then one per piece of the profile text before each "apapapapa"
    // (text after the last one is ignored).
    static std::vector<f_Struct> FromProfile(const CString& macroFolder, const CString& profileText);
    // Every shortcut but the standard one, as the profile keeps them.
    static CString ProfileText(const std::vector<f_Struct>& shortcuts);
    // The folder a dropped name stands for: a file's folder, a folder itself.
    static CString DroppedFolder(const CString& dropped, bool isFolder);

    // What a drop asks of the user: Yes/No/Cancel to replacing a listed folder (IDYES to go
    // on), and the new shortcut's name and tip (false when cancelled).
    struct DropQuestions {
        std::function<int(const CString& message)> replace;
        std::function<bool(f_Struct& shortcut)> name;
        // Why a folder cannot be kept.
        std::function<void(const CString& message)> tell;
    };
    // Why the shortcut would not come back from the profile as it is (a text holding a mark
    // the profile ends its texts with); empty when it would.
    static CString Unstorable(const f_Struct& shortcut);
    // The rules of a drop on a list of shortcuts; true when the list changed.
    static bool AddDropped(std::vector<f_Struct>& shortcuts, const CString& folder, const DropQuestions& ask);

    // macroFolder: the standard entry's folder; empty takes the studio's.
    explicit CFolderShortcutList(QWidget* parent = nullptr, const CString& macroFolder = CString());
    ~CFolderShortcutList() override;

    // The file dialog a click steers; may be null.
    QPointer<QFileDialog> browser;

    const std::vector<f_Struct>& Shortcuts() const { return shortcuts; }
    CMyToolTipCtrl* Tips() const { return tips; }
    // The drop of one name through the questions; the widget's drop event comes here.
    void DropName(const CString& dropped);
    // True when the shortcut has the context menu (every one but the standard entry).
    bool OffersMenu(int index) const;
    // "Remove" on the shortcut that was right-clicked last.
    void OnRemove();
    // Steers the file dialog to the shortcut's folder when it exists.
    void OnShortcutClicked(int index);
    // Replaces the questions a drop asks (tests); the dialogs by default.
    void SetDropQuestions(DropQuestions questions) { ask = std::move(questions); }
    int menuItem = -1;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Rebuild();

    std::vector<f_Struct> shortcuts;
    CMyToolTipCtrl* tips = nullptr;
    QMenu* menu;
    DropQuestions ask;
};
