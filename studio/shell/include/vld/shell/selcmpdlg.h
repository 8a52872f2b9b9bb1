#pragma once
// "Select component to place" and the Qt dialogs of the circuit editor's controller.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>

#include "vld/shell/ctavixdialogs.h"
#include "vld/shell/selcmp.h"

class QComboBox;
class QLabel;
class QPushButton;
class MyPicWind;
class VLDListbox;
class KTSymbol;

// The selection dialog: a category, the components the document's device is offered in it, the
// chosen one's description and a picture of its symbol (built once per choice).
class SelCmp : public QDialog {
public:
    struct Services {
        std::function<const CmpSpec*(int)> spec;
        std::filesystem::path componentFolder;
        bool developerMode = false;
        // The main frame's "Sort component list" preference, and its change for this run.
        std::function<bool()> sorted;
        std::function<void(bool)> setSorted;
        std::function<void(const CString&)> showHelp;
    };
    SelCmp(const vld::shell::SelCmpRequest& request, Services services, QWidget* parent = nullptr);
    ~SelCmp() override;

    // After OK: the chosen component code, -1 when the chosen line is no component.
    int m_nChosen = -1;

    QComboBox* Categories() const { return m_categories; }
    VLDListbox* Components() const { return m_list; }
    QLabel* Description() const { return m_description; }
    MyPicWind* Preview() const { return m_preview; }
    // How often a preview symbol was built (once per chosen component).
    int PreviewBuilds() const { return m_builds; }

private:
    void fillComponents();
    void choose(int row);
    vld::shell::SelCmpRequest m_request;
    Services m_services;
    vld::shell::SelCmpRules m_rules;
    QComboBox* m_categories;
    VLDListbox* m_list;
    QLabel* m_description;
    MyPicWind* m_preview;
    int m_builds = 0;
};

namespace vld::shell {

// Moves a small pop-up just below and right of the mouse pointer, kept on its screen.
void PlaceBesidePointer(QWidget& popup);

// The controller's dialogs as the studio's Qt dialogs.
class QtControllerDialogs : public IKTControllerDialogs {
public:
    QtControllerDialogs(SelCmp::Services services, std::function<QWidget*()> parent);
    std::optional<int> SelectComponent(const SelCmpRequest& request) override;
    bool EditTagName(CString& text) override;
    bool EditMemo(CString& text) override;
    std::optional<IndexResult> EditIndexing() override;
    void ShowDuplicationInfo(const KTSymbol& symbol, const CmpSpec* spec, bool multiProcessor, int processor) override;
    // "Edit Component Parameters" (paramdlg.cpp) and "Data Table" (qdatadlg.cpp).
    bool EditParameters(KTSymbol& symbol, const ParamEditRequest& request) override;
    bool EditDataTable(DataTableValues& values) override;
    // "Macro Port Layout" on the working copy.
    bool AdjustPortLayout(CBigSymbol& body) override;
    void ShowHelpTopic(const CString& topic) override;
    void Message(const CString& text) override;

private:
    // The window the dialogs open over, or none.
    QWidget* parent() const { return m_parent ? m_parent() : nullptr; }

    SelCmp::Services m_services;
    std::function<QWidget*()> m_parent;
};

// The circuit editor in the studio: every sheet canvas made from now on gets the circuit
// editor's controller, its menus and page set-up shown over the window `parent` answers, its
// dialogs as QtControllerDialogs, and the editor's cursors are drawn.
void InstallCircuitEditor(SelCmp::Services services, std::function<QWidget*()> parent);
// The pictures of the hot-spot and port cursors.
void RegisterCircuitCursors();

}  // namespace vld::shell
