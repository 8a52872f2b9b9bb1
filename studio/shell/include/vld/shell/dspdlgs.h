#pragma once
// "Assign DSP" and "Duplication Information".
#include <array>
#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QTabBar>
#include <QTreeWidget>

#include "vld/shell/dspinfo.h"

class CmpSpec;
class KTSymbol;

class CApplyDspDlg : public QDialog {
public:
    // The sheet's processor word; eightProcessors for the multi-processor device family.
    CApplyDspDlg(std::uint32_t word, bool eightProcessors, QWidget* parent = nullptr);
    // After OK: the word to store in the sheet.
    std::uint32_t m_word;

    QComboBox* PrimaryList() const { return m_primary; }
    QCheckBox* ReplicateBox() const { return m_replicate; }
    QGroupBox* Group() const { return m_group; }
    QCheckBox* Box(int i) const { return m_boxes[static_cast<std::size_t>(i)]; }
    const vld::shell::CApplyDspState& State() const { return m_state; }
    void accept() override;

private:
    void sync();
    void fitHeight();
    vld::shell::CApplyDspState m_state;
    QComboBox* m_primary;
    QCheckBox* m_replicate;
    QGroupBox* m_group;
    std::array<QCheckBox*, vld::shell::CApplyDspState::kBoxes> m_boxes{};
};

class CIteratorInfoDlg : public QDialog {
public:
    static constexpr int kTabControlWidth = 400;
    // processor: the opening sheet's processor counted from 1.
    CIteratorInfoDlg(const KTSymbol& symbol, const CmpSpec* spec, bool multiProcessor, int processor = 1,
                     QWidget* parent = nullptr);

    QTabBar* Tabs() const { return m_tabs; }
    QTreeWidget* List() const { return m_list; }
    // The processor (from 0) whose instances the list shows.
    int ShownProcessor() const { return m_shown; }
    // The width each tab is given.
    int TabWidth() const { return m_tabWidth; }

private:
    void fill(int processor);
    const KTSymbol& m_symbol;
    const CmpSpec* m_spec;
    std::vector<int> m_tabProcessors;
    QTabBar* m_tabs;
    QTreeWidget* m_list;
    int m_shown = 0;
    int m_tabWidth = 0;
};
