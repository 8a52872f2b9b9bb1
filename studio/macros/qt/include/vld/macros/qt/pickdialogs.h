#pragma once
// The macro browse dialog is the file dialog for macro files, with the picture and short
// description of the selected one and the folder shortcuts in place of its side bar.
// "Pick Macros" lists the macro files of one package folder with a picture and the short
// description of the clicked one; "Macro file changed?" asks what to do with a placed macro
// whose file changed on disk.
//
//     CPickPMDlg pick(package.name, package.folder, parent);
//     if (pick.exec() == QDialog::Accepted) place(pick.chosenPath);
//
//     CReloadChoiceDlg ask(parent);
//     ask.title = name; ask.filePath = path; ask.noDiskFile = !hasOwnFile;
//     int choice = ask.exec() == QDialog::Accepted ? ask.choice : -1;
#include <QDialog>
#include <QFileDialog>
#include <filesystem>
#include <memory>
#include <vector>

#include "vld/cstring.h"

class CBigSymbol;
class CFolderShortcutList;
class MyPicWind;
class QLabel;
class QListWidget;
class QPushButton;

class CSymbolBrowselDlg : public QFileDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Insert TAvix Macro Symbol";

    CSymbolBrowselDlg(const QString& folder, const QString& filter, QWidget* parent = nullptr);
    ~CSymbolBrowselDlg() override;

    // The selection changed: a ".khm" file (any case) is shown, any other is passed over.
    void OnFileNameChange(const QString& path);

    MyPicWind* Picture() const { return picture; }
    QLabel* Description() const { return description; }
    CFolderShortcutList* Shortcuts() const { return shortcuts; }
    CBigSymbol* Preview() const { return preview.get(); }

private:
    std::unique_ptr<CBigSymbol> preview;
    MyPicWind* picture;
    QLabel* description;
    CFolderShortcutList* shortcuts;
};

class CPickPMDlg : public QDialog {
    Q_OBJECT
public:
    CPickPMDlg(const CString& packageName, std::filesystem::path packageFolder, QWidget* parent = nullptr);
    ~CPickPMDlg() override;

    // The package folder's "*.ktm" files (any case), in name order.
    static std::vector<std::filesystem::path> MacroFiles(const std::filesystem::path& folder);

    // Shows the item's macro; nothing when it is shown already.
    void OnItemClicked(int row);

    std::filesystem::path chosenPath;  // the result
    int selected = -1;

    QListWidget* List() const { return list; }
    MyPicWind* Picture() const { return picture; }
    QLabel* Description() const { return description; }
    QPushButton* InsertButton() const { return insert; }
    CBigSymbol* Preview() const { return preview.get(); }
    void accept() override;

private:
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;
    std::unique_ptr<CBigSymbol> preview;
    QListWidget* list;
    MyPicWind* picture;
    QLabel* description;
    QPushButton* insert;
};

class CReloadChoiceDlg : public QDialog {
    Q_OBJECT
public:
    enum Choice { Yes = 0, YesToAll = 1, No = 2, BreakLink = 3, OverwriteDiskFile = 4 };
    struct Button {
        int id;
        const char* text;
        Choice choice;
    };
    // The five buttons: control id, text, the choice it stands for.
    static const std::vector<Button>& Buttons();

    explicit CReloadChoiceDlg(QWidget* parent = nullptr);
    ~CReloadChoiceDlg() override;

    int choice = 0;
    CString title;
    CString filePath;
    bool noDiskFile = false;

    // The dialog run modally: the choice, or -1 when it was closed otherwise.
    static int Ask(const CString& title, const CString& filePath, bool noDiskFile, QWidget* parent = nullptr);
    QPushButton* ButtonOf(Choice choice) const;
    QLabel* PathText() const { return pathText; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<QPushButton*> buttons;
    QLabel* pathText;
};
