#pragma once
// The tracker choice and config dialogs without widgets: what they show, what each button
// does, what they hand back.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vld/trackmap/trackerlink.h"

class CSelectMachineDlg {
public:
    enum : int { IDD = 145, IDC_LIST = 1000, IDC_DEFAULT = 1123 };

    explicit CSelectMachineDlg(CKDTrackerLink& link, std::string caption = "Select KD2")
        : m_link(link), m_caption(std::move(caption)) {}
    // Discovery; false when the dialog ends with cancel at once (its message was shown).
    bool Initialize();
    const std::string& Caption() const { return m_caption; }
    const std::vector<KDDevice>& Devices() const { return m_devices; }
    int Selection() const { return m_selection; }
    void Select(int index) { m_selection = index; }
    bool Ticked() const { return m_ticked; }
    void SetTicked(bool on) { m_ticked = on; }
    // False with an empty list: the dialog ends as cancelled.
    bool OnOK();

    // Results.
    std::string m_name;
    std::uint32_t m_address = 0;
    bool m_useDefault = false;

private:
    CKDTrackerLink& m_link;
    std::string m_caption;
    std::vector<KDDevice> m_devices;
    int m_selection = -1;
    bool m_ticked = false;
};

// The list of map files in a tracker's "configs" share that three dialogs share.
class CKDConfigList {
public:
    enum : int { IDC_PATH = 1006, IDC_CURRENT = 1007, IDC_LIST = 1005 };

    // root: where the shares are mounted; empty for the "Shares" setting's.
    CKDConfigList(std::string sharePath, std::string current, std::filesystem::path root = {})
        : m_sharePath(std::move(sharePath)), m_current(std::move(current)), m_root(std::move(root)) {}
    std::string PathLabel() const { return "Path: " + m_sharePath; }
    std::string CurrentLabel() const { return "Current: " + m_current; }
    // Asks the tracker which config it runs now: true with its name, false (after telling the user)
    // when it gives no trusted answer, and Delete then deletes nothing.
    std::function<bool(std::string&)> askCurrent;
    const std::vector<std::string>& Items() const { return m_items; }
    // Fills the list from the share, leaving out the given names.
    void Fill(const std::vector<std::string>& leaveOut = {});
    // The first entry that begins with the current config (case ignored), else 0; -1 when empty.
    int FindCurrent() const;
    // \\host\configs\<name>.kdm
    std::string ConfigPath(const std::string& name) const { return m_sharePath + "\\" + name + ".kdm"; }

protected:
    std::filesystem::path Root() const { return m_root.empty() ? kdlink::ShareRoot() : m_root; }
    // The share the path names, opened without following a link; empty when it cannot be used.
    vld::files::Folder OpenConfigs() const;

    std::string m_sharePath;
    std::string m_current;
    std::filesystem::path m_root;
    std::vector<std::string> m_items;
};

class CUseConfigDlg : public CKDConfigList {
public:
    enum : int { IDD = 149, IDC_SELECT = 1, IDC_CANCEL = 2, RESULT_SELECT = 1009, RESULT_CANCEL = -1 };
    using CKDConfigList::CKDConfigList;

    void Initialize();
    int Selection() const { return m_selection; }
    void Select(int index) { m_selection = index; }
    int OnSelect();
    int OnCancel() { return m_result = RESULT_CANCEL; }

    std::string m_name;
    int m_result = RESULT_CANCEL;

private:
    int m_selection = -1;
};

class CPurgeConfig : public CKDConfigList {
public:
    enum : int { IDD = 146, IDC_DELETE = 1004, IDC_APPLY = 1, IDC_CANCEL = 2 };
    using CKDConfigList::CKDConfigList;

    void Initialize();
    // Multiple selection: indexes into Items().
    const std::vector<int>& Selection() const { return m_selection; }
    void Select(std::vector<int> indexes) { m_selection = std::move(indexes); }
    void OnDelete();
    // Deletes the marked configs; the dialog then ends with OK.
    void OnApply();
    void OnCancel() { m_toDelete.clear(); }
    const std::vector<std::string>& ToDelete() const { return m_toDelete; }

    // Once set in a dialog it stays set: Apply then always deselects the deleted current config.
    bool m_currentDeleted = false;
    // The configs Apply removed.
    std::vector<std::string> m_deleted;

private:
    std::vector<int> m_selection;
    std::vector<std::string> m_toDelete;
};

class CSendConfig : public CKDConfigList {
public:
    enum : int { IDD = 151, IDC_NAME = 1124, IDC_SEND = 1, IDC_CANCEL = 2 };
    // A typed name must fit the select request: "SELECTCONFIG:" and the name.
    static constexpr int kMaxNameLength = static_cast<int>(kdlink::kMaxConfigName);
    using CKDConfigList::CKDConfigList;

    void Initialize();
    int Selection() const { return m_selection; }
    void Select(int index) { m_selection = index; }
    void SetEditText(std::string text) { m_edit = std::move(text); }
    // False while the dialog stays open.
    bool OnSend();

    std::string m_name;

private:
    int m_selection = -1;
    std::string m_edit;
};
