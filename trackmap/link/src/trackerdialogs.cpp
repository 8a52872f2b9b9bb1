#include "vld/trackmap/trackerdialogs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vld/msgbox.h"

namespace {

constexpr const char* kTrackerCaption = "KDMap";

}  // namespace

bool CSelectMachineDlg::Initialize() {
    m_ticked = !m_link.TrackerChosen();
    if (!m_link.Discover(m_devices))
        return false;
    m_selection = 0;
    return true;
}

bool CSelectMachineDlg::OnOK() {
    if (m_devices.empty())
        return false;
    const std::size_t index = m_selection >= 0 && std::size_t(m_selection) < m_devices.size() ? std::size_t(m_selection) : 0;
    m_useDefault = m_ticked;
    m_name = m_devices[index].name;
    m_address = m_devices[index].address;
    return true;
}

vld::files::Folder CKDConfigList::OpenConfigs() const {
    // \\<address>\configs, as ResolveShare takes it.
    if (!kdlink::ResolveShare(Root(), m_sharePath))
        return {};
    const std::string rest = m_sharePath.substr(2);
    const std::string address = rest.substr(0, rest.find('\\'));
    if (rest.substr(address.size()) != "\\configs")
        return {};
    return kdlink::OpenShareFolder(Root(), address, "configs");
}

void CKDConfigList::Fill(const std::vector<std::string>& leaveOut) {
    m_items.clear();
    for (std::string& name : kdlink::ListConfigs(OpenConfigs()))
        if (std::find(leaveOut.begin(), leaveOut.end(), name) == leaveOut.end())
            m_items.push_back(std::move(name));
}

int CKDConfigList::FindCurrent() const {
    if (m_items.empty())
        return -1;
    // The running config itself, before any whose name merely begins with its name (z11 for z1):
    // the highlighted entry is the one Enter switches to.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (kdlink::SameLetters(m_items[i], m_current))
            return static_cast<int>(i);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (kdlink::SameLetters(std::string_view(m_items[i]).substr(0, m_current.size()), m_current))
            return static_cast<int>(i);
    return 0;
}

void CUseConfigDlg::Initialize() {
    Fill();
    m_name.clear();
    m_selection = FindCurrent();
}

int CUseConfigDlg::OnSelect() {
    m_name = m_selection >= 0 && std::size_t(m_selection) < m_items.size() ? m_items[std::size_t(m_selection)] : "";
    return m_result = RESULT_SELECT;
}

void CPurgeConfig::Initialize() {
    m_toDelete.clear();
    Fill();
}

void CPurgeConfig::OnDelete() {
    std::vector<int> selected;
    for (int i : m_selection)
        if (i >= 0 && std::size_t(i) < m_items.size())
            selected.push_back(i);
    if (selected.empty())
        return;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    // The current config shown may be an old answer: the tracker is asked again, and the label
    // shows its answer. Without one nothing is deleted: the running config could go unasked.
    std::string now;
    if (askCurrent) {
        if (!askCurrent(now)) return;
        m_current = now;
    }
    for (int i : selected) {
        const std::string& name = m_items[std::size_t(i)];
        if (name == m_current) {
            if (vld::ui::messageBox("Config '" + name + "' is the currently selected config.\r\nDo you want to delete it?",
                                    kTrackerCaption, vld::ui::MB_YESNO) != vld::ui::IDYES)
                continue;
            m_currentDeleted = true;
        }
        m_toDelete.push_back(name);
    }
    const int last = selected.back();
    Fill(m_toDelete);
    m_selection.clear();
    if (!m_items.empty())
        m_selection.push_back(std::min(last, static_cast<int>(m_items.size()) - 1));
}

void CPurgeConfig::OnApply() {
    const vld::files::Folder configs = OpenConfigs();
    for (const std::string& name : m_toDelete) {
        const std::string remote = ConfigPath(name);
        const std::string file = name + ".kdm";
        // Only the regular file itself goes, in the share itself; a link or folder of that name stays.
        vld::files::RemoveFile(configs, file);
        struct stat st{};
        if (!configs || ::fstatat(configs.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            vld::ui::messageBox("Error.  Could not delete config item: " + remote +
                                    "\nIt may be in use by another application.",
                                kTrackerCaption, vld::ui::MB_OK);
        } else {
            m_deleted.push_back(name);
        }
    }
    m_toDelete.clear();
}

void CSendConfig::Initialize() {
    Fill();
    m_selection = FindCurrent();
    m_name = m_current;
}

bool CSendConfig::OnSend() {
    std::string name;
    if (m_selection >= 0 && std::size_t(m_selection) < m_items.size())
        name = m_items[std::size_t(m_selection)];
    if (!m_edit.empty())
        name = m_edit;
    name = kdlink::TrimBlanks(name);
    if (name.empty())
        return false;
    // A longer name could not be selected on the tracker after it was written: the user learns
    // so now, and the dialog stays open for a shorter one.
    if (name.size() > std::size_t(kMaxNameLength)) {
        vld::ui::messageBox(kdlink::ConfigNameTooLong(name.size()), kTrackerCaption, vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (std::isalnum(u) || c == '_'))
            continue;
        const char shown = u >= 0x20 && u < 0x7F ? c : '?';
        vld::ui::messageBox(std::string("Invalid character in config name:\r\n") + shown, kTrackerCaption, vld::ui::MB_OK);
        return false;
    }
    m_name = name;
    return true;
}
