#pragma once
// The scale/offset and region type dialogs as Qt dialogs over their logic; every control's
// object name is its resource id.
#include <QDialog>

#include "vld/trackmap/scaledialogs.h"

class QListWidget;

class CScaleRegionsQtDialog : public QDialog {
public:
    CScaleRegionsQtDialog(CScaleRegions& logic, QWidget* parent = nullptr);
    void ShowState();

private:
    RECT WindowRect() const;
    CScaleRegions& m_logic;
};

class CChangeTypeQtDialog : public QDialog {
public:
    CChangeTypeQtDialog(CChangeTypeDlg& logic, QWidget* parent = nullptr);

private:
    void Finish();
    CChangeTypeDlg& m_logic;
    QListWidget* m_list;
};
