#pragma once
// The bus monitor's windows: the main dialog (resource 102) and its rack panels. They show what
// the headless model holds and hand every action to it.
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "BusMonModel.h"
#include "NetworkCheck.h"
#include "Programmer.h"
#include "SystemTester.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QFrame;
class QListWidget;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QEventLoop;

namespace jbusmon {

// The rack pictures 135, 137 and 141, drawn by the program.
QPixmap RackPicture(int id);
// The program icon (resource 128), drawn by the program.
QIcon ProgramIcon();
// Message boxes of the platform layer shown as Qt boxes.
void InstallQtMessageBoxes();

// Hooks the device programmer and the network check fill.
struct Hooks {
    static JRack::ProgrammerHook& programmer();
    static std::function<void(QWidget* owner)>& checkNetwork();
};

class RackWidget : public QWidget {
    Q_OBJECT
public:
    RackWidget(JRack& rack, QWidget* parent);
    void setRack(JRack& rack) { m_rack = &rack; }
    JRack& rack() const { return *m_rack; }
    // Runs a panel command for the menu position (also used by tests).
    void command(int id, bool ctrl = false, bool shift = false);
    int menuPosition() const { return m_menuPosition; }

signals:
    void rescanRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    JRack* m_rack;
    int m_menuPosition = 0;
};

// The device programmer (resource 103) over DeviceProgrammer; the image is written on a worker
// thread that reports through queued signals.
class CH21KDlg : public QDialog {
    Q_OBJECT
public:
    CH21KDlg(int interfaceCode, int deviceCode, bool preselected, bool update, QWidget* parent = nullptr);
    ~CH21KDlg() override;
    DeviceProgrammer& programmer() { return m_programmer; }
    QWidget* control(int id) const;
    bool writing() const { return m_thread.joinable(); }
    // The file chooser of "Browse" (a file dialog unless replaced).
    std::function<std::string(const std::string& folder)> chooseFile;

public slots:
    void ProgramClicked();
    // "Refresh": reconnects to the interface chosen in the list and lists the devices again.
    void Refresh();
    void InterfaceChanged();

signals:
    void status(QString address, QString time, int progress);
    void written(bool ok);
    void programmingEnded(bool ok);

protected:
    void reject() override;

private:
    void Fill();
    void Finish(bool ok);
    bool AskStop();

    DeviceProgrammer m_programmer;
    bool m_preselected, m_update;
    std::map<int, QWidget*> m_controls;
    std::thread m_thread;
    std::optional<BootImage> m_image;
    bool m_closedByWriter = false;   // the end of programming closed the dialog
};

// The network check (resource 143): scans when it opens and on "Scan".
class CCheckNetwork : public QDialog {
    Q_OBJECT
public:
    explicit CCheckNetwork(NetworkScanner scanner, QWidget* parent = nullptr);
    QListWidget* list() const { return m_list; }
    QPushButton* copyButton() const { return m_copy; }
    const std::string& copied() const { return m_copied; }

public slots:
    void Scan();
    void CopySelection();

private:
    NetworkScanner m_scanner;
    QListWidget* m_list;
    QPushButton* m_copy;
    std::string m_copied;
};

// Carries the tester's reports from its thread to the dialog as queued signals.
class TesterBridge : public QObject {
    Q_OBJECT
signals:
    void progress(int lParam);
    void ended(int wParam);
};

class CjBusMonDlg : public QDialog {
    Q_OBJECT
public:
    explicit CjBusMonDlg(StartOptions options, QWidget* parent = nullptr);
    ~CjBusMonDlg() override;

    BusMonModel& model() { return m_model; }
    SystemTester& tester() { return *m_tester; }
    QWidget* control(int id) const;
    const std::vector<RackWidget*>& panels() const { return m_panels; }
    // The boot test of "/test": reboot, then the transfer test on the tester thread; input ends
    // it after the current round. Retried while the user answers Retry; true when it passed.
    bool RunBootTest(int rounds = 1000);
    // Set by input while the boot test runs.
    static std::atomic<bool>& inputSeen();

public slots:
    void Rescan();
    void OnButton(int id);
    void StartTest(int rounds);
    // The About box (resource 100), modal.
    void ShowAbout();

signals:
    void testEnded(bool passed);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void done(int r) override;

private:
    void Initialise();
    bool RunBootRounds(int rounds);
    void Refresh();
    void Layout();
    void OnProgress(int position);
    void OnEnd(int wParam);

    BusMonModel m_model;
    TesterBridge m_bridge;
    std::unique_ptr<SystemTester> m_tester;
    std::map<int, QWidget*> m_controls;
    QFrame* m_frame = nullptr;
    QTimer* m_timer = nullptr;
    std::vector<RackWidget*> m_panels;
    // While the boot test runs: its event loop and where its result goes.
    QEventLoop* m_bootLoop = nullptr;
    bool* m_bootPassed = nullptr;
};

}  // namespace jbusmon
