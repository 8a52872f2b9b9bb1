#pragma once
// The tracker choice, config and settings dialogs as Qt dialogs over their logic; every
// control's object name is its resource id. Each Run function initialises the logic (the
// hardware choice runs its discovery there) and shows the dialog modally.
#include <QDialog>

#include "vld/trackmap/settingsdlg.h"
#include "vld/trackmap/trackerdialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

class CSelectMachineQtDialog : public QDialog {
public:
    CSelectMachineQtDialog(CSelectMachineDlg& logic, QWidget* parent = nullptr);

private:
    CSelectMachineDlg& m_logic;
    QListWidget* m_list;
    QCheckBox* m_default;
};

// The three config dialogs share their labels and list.
class CConfigListQtDialog : public QDialog {
protected:
    CConfigListQtDialog(CKDConfigList& logic, const char* title, bool multiple, QWidget* parent);
    void FillList();
    CKDConfigList& m_configs;
    QListWidget* m_list;
};

class CUseConfigQtDialog : public CConfigListQtDialog {
public:
    CUseConfigQtDialog(CUseConfigDlg& logic, QWidget* parent = nullptr);

private:
    CUseConfigDlg& m_logic;
};

class CPurgeConfigQtDialog : public CConfigListQtDialog {
public:
    CPurgeConfigQtDialog(CPurgeConfig& logic, QWidget* parent = nullptr);

private:
    void ShowSelection();
    CPurgeConfig& m_logic;
};

class CSendConfigQtDialog : public CConfigListQtDialog {
public:
    CSendConfigQtDialog(CSendConfig& logic, QWidget* parent = nullptr);

private:
    CSendConfig& m_logic;
    QLineEdit* m_name;
};

class CSettingsQtDialog : public QDialog {
public:
    CSettingsQtDialog(CSettings& logic, QWidget* parent = nullptr);

protected:
    void reject() override;

private:
    RECT WindowRect() const;
    void ShowFields();
    void TakeFields();
    CSettings& m_logic;
};

bool RunSelectMachineDialog(CSelectMachineDlg& logic, QWidget* parent);
int RunUseConfigDialog(CUseConfigDlg& logic, QWidget* parent);
bool RunPurgeConfigDialog(CPurgeConfig& logic, QWidget* parent);
bool RunSendConfigDialog(CSendConfig& logic, QWidget* parent);
bool RunSettingsDialog(CSettings& logic, QWidget* parent);
