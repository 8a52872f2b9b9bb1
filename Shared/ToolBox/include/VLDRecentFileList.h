#pragma once
// Recent-file list of the application's File menu: entries whose files no longer exist are
// hidden and pruned, and menu entries are numbered with their access keys.
//
// The list is kept in the user's profile, HKEY_CURRENT_USER "Software\VLD\<application>\<section>",
// one value per entry named by the entry format ("File1", "File2", ...).
#include <QAction>
#include <QPointer>
#include <string>
#include <vector>

#include "vld/export.h"

class QAction;
class QMenu;

class VLD_EXPORT VLDRecentFileList {
public:
    // The first and fifth arguments are not used; entries are shown in full (no abbreviation).
    VLDRecentFileList(unsigned ignored, const char* section, const char* entryFormat, int size, int ignored2,
                      unsigned start);
    virtual ~VLDRecentFileList();
    VLDRecentFileList(const VLDRecentFileList&) = delete;
    VLDRecentFileList& operator=(const VLDRecentFileList&) = delete;

    virtual void Remove(int index);
    // Puts the file at the top (moving it there when it is already listed).
    virtual void Add(const char* path);
    // False with an empty name when entry index is empty or its file no longer exists.
    virtual bool GetDisplayName(std::string& name, int index, const char* currentDir, int currentDirLength,
                                bool atLeastName = true) const;
    // Replaces item (the menu's recent-file placeholder) by the entries, each an action before it
    // whose data is the entry's index; with no entries the placeholder shows its own text, disabled.
    virtual void UpdateMenu(QMenu* menu, QAction* item);
    virtual void ReadList();
    virtual void WriteList();

    int GetSize() const { return int(m_names.size()); }
    const std::string& operator[](int index) const { return m_names.at(std::size_t(index)); }
    int StartIndex() const { return m_start; }
    int MaxDisplayLength() const { return m_maxDisplayLength; }

    // The menu texts of the entries, as UpdateMenu shows them: entries whose files are gone are
    // removed and the list saved first.
    std::vector<std::string> MenuTexts();
    // "&1 " ... "&9 ", "1&0 ", "11 " ... "16 " by (index + start) & 0xF, then the name with every '&' doubled.
    static std::string MenuText(int index, int start, const std::string& name);

private:
    std::string profileKey() const;
    std::string entryName(int index) const;

    std::vector<std::string> m_names;  // paths as the file system has them (UTF-8 here)
    std::string m_section;
    std::string m_entryFormat;
    int m_start;
    int m_maxDisplayLength = 30;
    std::string m_savedText;  // the placeholder's own text
    std::vector<QPointer<QAction>> m_actions;  // the entries UpdateMenu put in the menu
};
