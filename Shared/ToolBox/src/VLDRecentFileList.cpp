#include "VLDRecentFileList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "vld/qt_file_names.h"
#include "vld/settings.h"

namespace {

using vld::settings::Hive;

bool fileExists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A path as the list keeps it: absolute, without "." and "..", so a file opened again by
// another spelling is found where it is listed.
std::string listed(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

std::string programName() {
    std::string name = program_invocation_short_name;
    auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

}  // namespace

VLDRecentFileList::VLDRecentFileList(unsigned, const char* section, const char* entryFormat, int size, int,
                                     unsigned start)
    : m_names(std::size_t(size > 0 ? size : 0)),
      m_section(section ? section : ""),
      m_entryFormat(entryFormat ? entryFormat : ""),
      m_start(int(start)) {}

VLDRecentFileList::~VLDRecentFileList() = default;

std::string VLDRecentFileList::profileKey() const {
    std::string app = QCoreApplication::applicationName().toStdString();
    if (app.empty()) app = programName();
    return "Software\\VLD\\" + app + "\\" + m_section;
}

std::string VLDRecentFileList::entryName(int index) const {
    std::string name = m_entryFormat;
    auto at = name.find("%d");
    std::string number = std::to_string(index + 1);
    if (at != std::string::npos)
        name.replace(at, 2, number);
    else
        name += number;
    return name;
}

void VLDRecentFileList::Remove(int index) {
    if (index < 0 || index >= GetSize()) return;
    m_names.erase(m_names.begin() + index);
    m_names.emplace_back();
}

void VLDRecentFileList::Add(const char* path) {
    if (!path || !*path || m_names.empty()) return;
    const std::string entry = listed(path);
    auto it = std::find_if(m_names.begin(), m_names.end(),
                           [&](const std::string& n) { return !n.empty() && listed(n) == entry; });
    if (it == m_names.end()) it = m_names.end() - 1;
    std::rotate(m_names.begin(), it, it + 1);
    m_names.front() = entry;
}

bool VLDRecentFileList::GetDisplayName(std::string& name, int index, const char*, int, bool) const {
    name.clear();
    if (index < 0 || index >= GetSize() || !fileExists(m_names[std::size_t(index)])) return false;
    name = m_names[std::size_t(index)];
    return true;
}

void VLDRecentFileList::ReadList() {
    std::string key = profileKey();
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        // The path's characters, whichever form the settings file has: a UTF-16 export's
        // entries name the same files as a UTF-8 one's.
        m_names[i] = vld::settings::readUtf8String(Hive::CurrentUser, key, entryName(int(i))).value_or("");
    }
}

void VLDRecentFileList::WriteList() {
    // The whole list in one replacement of the file (none when it did not change).
    std::vector<vld::settings::Change> changes;
    for (int i = 0; i < GetSize(); ++i) {
        const std::string& n = m_names[std::size_t(i)];
        // A path is characters: a UTF-16 export holds them as such, not its bytes one by one.
        changes.push_back({entryName(i), n.empty() ? std::nullopt : std::optional(vld::settings::Value::utf8String(n))});
    }
    vld::settings::writeValues(Hive::CurrentUser, profileKey(), changes);
}

std::string VLDRecentFileList::MenuText(int index, int start, const std::string& name) {
    int n = (index + start) & 0xF;
    std::string text;
    if (n <= 8) text += '&';
    text += (n == 9) ? std::string("1&0") : std::to_string(n + 1);
    text += ' ';
    // '&' marks the access key in a menu text, so the name's own ones are doubled. Multi-byte
    // characters never hold an '&' byte, so byte-wise doubling keeps them whole.
    for (char c : name) {
        text += c;
        if (c == '&') text += '&';
    }
    return text;
}

std::vector<std::string> VLDRecentFileList::MenuTexts() {
    for (int i = 0; i < GetSize();) {
        if (!m_names[std::size_t(i)].empty() && !fileExists(m_names[std::size_t(i)]))
            Remove(i);
        else
            ++i;
    }
    WriteList();

    std::vector<std::string> texts;
    std::vector<char> cwd(260);
    if (!::getcwd(cwd.data(), cwd.size() - 1)) return texts;
    std::string currentDir = std::string(cwd.data()) + "/";
    for (int i = 0; i < GetSize(); ++i) {
        std::string name;
        if (!GetDisplayName(name, i, currentDir.c_str(), int(currentDir.size()), true)) break;
        texts.push_back(MenuText(i, m_start, name));
    }
    return texts;
}

void VLDRecentFileList::UpdateMenu(QMenu* menu, QAction* item) {
    if (!item) return;
    if (m_savedText.empty()) m_savedText = item->text().toStdString();
    auto clearActions = [&] {
        for (const QPointer<QAction>& a : m_actions) delete a.data();
        m_actions.clear();
    };
    auto showEmpty = [&] {
        if (!m_savedText.empty()) item->setText(QString::fromStdString(m_savedText));
        item->setEnabled(false);
        item->setVisible(true);
    };
    if (m_names.empty() || m_names.front().empty()) {
        clearActions();
        showEmpty();
        return;
    }
    if (!menu) return;
    clearActions();
    std::vector<std::string> texts = MenuTexts();
    if (texts.empty()) {
        showEmpty();
        return;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto* action = new QAction(vld::FileNameToQt(texts[i]), menu);  // a path as the file system has it
        action->setData(int(i));
        menu->insertAction(item, action);
        m_actions.push_back(action);
    }
    item->setVisible(false);
}
