/*
 * Draws the program's windows and passes user input to the models behind them. The main dialog
 * sends each button to BusMonModel and then copies the model's state into its widgets with
 * Refresh, which also creates and drops the rack panels. Two operations run on their own threads,
 * the transfer test and the boot image write; both report through queued signals, so widgets are
 * touched on the GUI thread only. The device programmer checks an image, erases, writes and
 * finishes in that order. Closing a window has to stop and join its thread first, which is why
 * done, reject and the destructors do more than close.
 */
#include "Dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QListWidget>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "jDrvc.h"
#include "vld/msgbox.h"
#include "vld/qt_file_names.h"
#include "vld/qt_quiet_icons.h"

namespace jbusmon {

namespace {

constexpr const char* kCaption = "jBusMon";

// Splits a 0xRRGGBB value: 0xFF4000 gives red 255, green 64, blue 0.
QColor Colour(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The wait cursor while the bus is busy.
void WaitCursor(bool on) {
    // Qt keeps override cursors on a stack, so each call with true needs exactly one with false;
    // an early return between them would leave the wait cursor on.
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

int Box(const std::string& text, unsigned type) { return vld::ui::messageBox(text, kCaption, type); }

}  // namespace

JRack::ProgrammerHook& Hooks::programmer() {
    // Created on first use and handed out by reference, so a caller can both test whether a hook
    // is set and replace it. The main dialog fills it only when it is empty.
    static JRack::ProgrammerHook hook;
    return hook;
}

std::function<void(QWidget*)>& Hooks::checkNetwork() {
    static std::function<void(QWidget*)> hook;
    return hook;
}

// Translates the Windows-style type flags into a QMessageBox and its answer back into the ID
// codes, so code without Qt can ask questions through vld::ui::messageBox.
void InstallQtMessageBoxes() {
    vld::ui::setMessageBoxPresenter([](const std::string& text, const std::string& caption, unsigned type) {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(QString::fromStdString(caption));
        box.setText(vld::FileNameToQt(text));  // a message may name a file (the rack file's)
        // The icon flags are tested before the button set: a retry/cancel box with the error flag
        // shows the error icon, and only a yes/no box without a tested icon flag gets the question
        // mark.
        box.setIcon(type & vld::ui::MB_ICONERROR         ? QMessageBox::Critical
                    : type & vld::ui::MB_ICONINFORMATION ? QMessageBox::Information
                    : (type & 0xF) == vld::ui::MB_YESNO  ? QMessageBox::Question
                                                         : QMessageBox::NoIcon);
        // The low four bits select the button set; the icon flags lie above them and are masked
        // off.
        switch (type & 0xF) {
        case vld::ui::MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case vld::ui::MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case vld::ui::MB_RETRYCANCEL: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        switch (box.exec()) {
        case QMessageBox::Cancel: return int(vld::ui::IDCANCEL);
        case QMessageBox::Yes: return int(vld::ui::IDYES);
        case QMessageBox::No: return int(vld::ui::IDNO);
        case QMessageBox::Retry: return int(vld::ui::IDRETRY);
        default: return int(vld::ui::IDOK);
        }
    });
}

QPixmap RackPicture(int id) {
    QPixmap pm(kPictureWidth, kPictureHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = id == kPictureKJ ? QColor(46, 62, 84) : id == kPictureMulti ? QColor(40, 44, 52) : QColor(58, 62, 68);
    p.setPen(QPen(QColor(20, 20, 24), 1));
    p.setBrush(body);
    // The half-pixel offset centres the one-pixel outline on a pixel row, so its straight edges
    // stay sharp under antialiasing.
    p.drawRoundedRect(QRectF(0.5, 0.5, kPictureWidth - 1, kPictureHeight - 1), 4, 4);
    // Mounting ears with their screws.
    p.setBrush(QColor(150, 154, 160));
    // The left screws start 6 pixels from the edge and the right ones, 6 wide from width - 12, end
    // 6 pixels from it, so the ears are symmetric.
    for (int x : {6, kPictureWidth - 12}) {
        p.drawEllipse(QRectF(x, 6, 6, 6));
        p.drawEllipse(QRectF(x, kPictureHeight - 12, 6, 6));
    }
    // The device bays under the two text columns (one wide bay in a multi-processor rack).
    const int left = id == kPictureMulti ? 31 : 23;
    p.setPen(QPen(QColor(16, 16, 20), 1));
    auto bay = [&](int x, int w) {
        // Dark fronts, so the red, white and cyan texts stand out.
        QLinearGradient g(0, 4, 0, kPictureHeight - 4);
        g.setColorAt(0, QColor(38, 40, 46));
        g.setColorAt(1, QColor(20, 21, 24));
        p.setBrush(g);
        // The inset keeps neighbouring outlines apart: with left at 23 the first bay spans 24.5 to
        // 125.5 and the second begins at 128.5.
        p.drawRect(QRectF(x + 1.5, 4.5, w - 3, kPictureHeight - 9));
    };
    if (id == kPictureMulti) {
        bay(left, 206);
        p.setPen(Qt::NoPen);
        // The row of eight small lamps marks the multi-processor picture, at a pitch of 6 with
        // 3-pixel dots.
        for (int j = 0; j < 8; ++j) {
            p.setBrush(QColor(80, 200, 120));
            p.drawEllipse(QRectF(left + 10 + j * 6, kPictureHeight - 9, 3, 3));
        }
    } else {
        bay(left, 104);
        bay(left + 104, 102);
    }
    // The power lamp.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 230, 110));
    p.drawEllipse(QRectF(kPictureWidth - 16, kPictureHeight / 2 - 2, 4, 4));
    return pm;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes are given on a 16-unit grid and scaled, so u is 1, 2 and 3 for the three
        // sizes, and each is drawn afresh instead of being stretched.
        const double u = size / 16.0;
        // A rack front: two device bays, the power lamp.
        p.setPen(QPen(QColor(20, 20, 24), u * 0.5));
        p.setBrush(QColor(46, 62, 84));
        p.drawRoundedRect(QRectF(0.5 * u, 3 * u, 15 * u, 10 * u), 1.5 * u, 1.5 * u);
        p.setBrush(QColor(24, 26, 30));
        p.drawRect(QRectF(2 * u, 5 * u, 5 * u, 6 * u));
        p.drawRect(QRectF(7.5 * u, 5 * u, 5 * u, 6 * u));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 230, 110));
        p.drawEllipse(QRectF(13.2 * u, 7.2 * u, 1.6 * u, 1.6 * u));
        p.setBrush(QColor(255, 64, 64));
        p.drawRect(QRectF(3 * u, 7.5 * u, 3 * u, 1 * u));
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(QRectF(8.5 * u, 7.5 * u, 3 * u, 1 * u));
        icon.addPixmap(pm);
    }
    return icon;
}

// ---- Rack panel

RackWidget::RackWidget(JRack& rack, QWidget* parent) : QWidget(parent), m_rack(&rack) {}

// The rack decides what to write and where, given the font's height; this method only picks the
// colour and alignment of each item.
void RackWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, RackPicture(m_rack->picture()));
    const QFontMetrics fm(font());
    for (const TextItem& t : m_rack->Paint(fm.height())) {
        // Black stands for ordinary text and follows the palette, so it stays readable under a
        // dark theme; other colours are used as given.
        p.setPen(t.rgb == kBlack ? palette().color(QPalette::WindowText) : Colour(t.rgb));
        const QRect box(t.x, t.y, t.width, t.height);
        const int align = t.align == TextItem::Align::Centre       ? Qt::AlignCenter
                          : t.align == TextItem::Align::BottomLeft ? Qt::AlignLeft | Qt::AlignBottom
                                                                   : Qt::AlignLeft | Qt::AlignVCenter;
        // Without the clip flag off, a text wider than its box in the current font would be cut
        // short.
        p.drawText(box, align | Qt::TextSingleLine | Qt::TextDontClip, QString::fromStdString(t.text));
    }
}

void RackWidget::contextMenuEvent(QContextMenuEvent* e) {
    auto* dialog = qobject_cast<CjBusMonDlg*>(window());
    // No menu during a test, since its commands would use the bus the tester is working on, nor
    // outside the rack's hot area.
    if ((dialog && dialog->model().testRunning()) || e->pos().x() < m_rack->hotLeft() || e->pos().x() > m_rack->hotRight())
        return;
    // Kept in a member because command() reads it after the menu has closed. With the rack number
    // it forms the device code, rack * 2 + position: rack 3, position 1 gives 7.
    m_menuPosition = m_rack->MenuPosition(e->pos().x());
    // Shift is read before the menu opens because it helps decide which items appear; Ctrl is read
    // after the choice and only alters the chosen command.
    const bool shift = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    // An update is offered only with a firmware image that opens and passes the checks; a
    // greyed item says why.
    const std::string problem = FirmwareImageProblem(m_rack->rack() * 2 + m_menuPosition);
    const bool usable = problem.empty();
    const MenuItems items = m_rack->Menu(m_menuPosition, shift, usable, problem);
    QMenu menu(this);
    QAction* reboot = menu.addAction("Reboot Rack");
    QAction* details = items.details ? menu.addAction("KW DSP Details") : nullptr;
    QAction* update = items.update ? menu.addAction(QString::fromStdString(items.updateText)) : nullptr;
    if (update) {
        // Both must agree: the rack may grey the item for its own reasons, and an unusable image
        // greys it in any case.
        update->setEnabled(!items.updateGrey && usable);
        if (!items.updateTip.empty()) {
            update->setStatusTip(QString::fromStdString(items.updateTip));
            update->setToolTip(QString::fromStdString(items.updateTip));
            menu.setToolTipsVisible(true);
        }
    }
    menu.addSeparator();
    QAction* programmer = items.programmer ? menu.addAction(QString::fromStdString(items.programmerText)) : nullptr;
    QAction* chosen = menu.exec(e->globalPos());
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    // This return has to come before the comparisons: a dismissed menu yields null, and an item
    // that was not added is null too, so the two would match.
    if (!chosen)
        return;
    if (chosen == reboot)
        command(JRack::kCmdReboot);
    else if (chosen == details)
        command(JRack::kCmdDetails);
    else if (chosen == update)
        command(JRack::kCmdUpdate, ctrl, shift);
    else if (chosen == programmer)
        command(JRack::kCmdProgrammer, ctrl, shift);
}

// Runs one menu command on the device at m_menuPosition. The wait cursor and the rescan belong
// here, as the rack itself knows nothing of the dialog.
void RackWidget::command(int id, bool ctrl, bool shift) {
    auto* dialog = qobject_cast<CjBusMonDlg*>(window());
    // Outside the main dialog there is no chosen interface, so the optical one is assumed.
    const int iface = dialog ? dialog->model().options().interfaceCode : kOptical;
    switch (id) {
    case JRack::kCmdDetails: Box(m_rack->DspDetails(m_menuPosition), vld::ui::MB_OK); break;
    case JRack::kCmdReboot:
        WaitCursor(true);
        m_rack->Reboot(iface);
        WaitCursor(false);
        emit rescanRequested();
        break;
    case JRack::kCmdProgrammer:
    case JRack::kCmdUpdate: {
        // The rescan may destroy this panel's rack (one that no longer answers, or still resets
        // after programming): what the warning needs is taken first, the rack looked up again.
        const int position = m_menuPosition, number = m_rack->rack();
        const bool programmed =
            m_rack->OpenProgrammer(position, id == JRack::kCmdUpdate, ctrl, shift, iface, Hooks::programmer());
        // The programmer opens a nested event loop and the rescan follows, so the dialog is
        // tracked by a guarded pointer that turns null if it is destroyed.
        QPointer<CjBusMonDlg> owner(dialog);
        // The connected Rescan runs directly inside this emit, so the lookup below already sees
        // the new rack list. The rescan happens even when nothing was programmed.
        emit rescanRequested();
        if (!programmed)
            break;
        // Without a main dialog the panel's own rack is still used; with one, the number is looked
        // up again and gives null if the rack has gone, which skips the warning.
        const JRack* rack = !dialog ? m_rack : owner ? owner->model().rack(number) : nullptr;
        const std::string warning = rack ? rack->DisagreementMessage(position) : std::string();
        if (!warning.empty())
            Box(warning, vld::ui::MB_ICONERROR);
        break;
    }
    default: break;
    }
}

// ---- Device programmer

namespace {
// These ids are the keys of m_controls and the widgets' object names, so a control can be reached
// by number from either side.
constexpr int kTypeList = 1039, kInterfaceList = 1038, kDeviceList = 1043, kEraseButton = 1045, kInstructions = 1092,
              kProgrammerList = 1044, kFileEdit = 1046, kBrowse = 1047, kProgramButton = 1048, kProgressBar = 1049,
              kAddress = 1053, kTimeLeft = 1101, kRefresh = 1051, kConnection = 1040, kEraseGroup = 1041,
              kProgramGroup = 1042, kTypeLabel = 1096, kInterfaceLabel = 1097, kDeviceLabel = 1098,
              kProgrammerLabel = 1099, kFileLabel = 1100;
constexpr const char* kStopQuestion =
    "Device programming is not complete.  If you stop now you will\nhave to reprogram this device again before you "
    "can use it.\n\nAre you sure you want to stop?";

// The DSP code file the user picks, asked as QFileDialog::getOpenFileName asks; empty when
// cancelled.
std::string ChooseFirmwareFile(QWidget* parent, const std::string& folder) {
    QFileDialog dialog(parent, {}, vld::FileNameToQt(folder), "DSP code file (*.dxe);;All Files (*.*)");
    vld::qt::UseQuietIcons(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Acceptance with an empty selection counts as a cancel, which also keeps first() from being
    // called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return vld::FileNameFromQt(dialog.selectedFiles().first());
}
}  // namespace

// Builds the controls at fixed positions, then adapts them to the mode. Without a preselected
// device the user goes through connection, erase and program by hand; with one, those parts are
// hidden and the device is erased once the dialog is open; with update the writing starts by
// itself as well.
CH21KDlg::CH21KDlg(int interfaceCode, int deviceCode, bool preselected, bool update, QWidget* parent)
    : QDialog(parent), m_programmer(interfaceCode, deviceCode, preselected, update), m_preselected(preselected),
      m_update(update) {
    setObjectName("103");
    setWindowTitle("Corvel3 Device Programmer");
    // The programmer has no window of its own and asks its questions through this hook, which
    // blocks until the user answers.
    m_programmer.ask = [this](const std::string& text, unsigned type) {
        const int answer = Box(text, type);
        // What the box covered is painted now: the bus work that may follow (a reset and
        // reconnection after an erase) keeps the event loop from doing it for seconds.
        repaint();
        if (QWidget* owner = parentWidget())
            owner->window()->repaint();
        return answer;
    };
    auto add = [this](int id, QWidget* w, int x, int y, int width, int height) {
        // The coordinates are relative to the dialog for every control, since the group boxes are
        // siblings of what they surround, not parents.
        w->setObjectName(QString::number(id));
        w->setGeometry(x, y, width, height);
        m_controls[id] = w;
        return w;
    };
    add(kConnection, new QGroupBox("#1 Connection", this), 10, 10, 420, 60);
    add(kTypeLabel, new QLabel("Dev. Type:", this), 20, 32, 68, 26);
    add(kInterfaceLabel, new QLabel("Interface:", this), 226, 32, 70, 26);
    add(kDeviceLabel, new QLabel("Device ID:", this), 20, 98, 68, 26);
    add(kProgrammerLabel, new QLabel("Device", this), 20, 214, 68, 26);
    add(kFileLabel, new QLabel("uCode File", this), 20, 246, 68, 26);
    auto* types = new QComboBox(this);
    for (const std::string& t : ProgrammerTypes())
        types->addItem(QString::fromStdString(t));
    add(kTypeList, types, 90, 32, 110, 26);
    auto* ifaces = new QComboBox(this);
    // The order is fixed by InterfaceChanged, which reads index 1 as USB, 2 as optical and
    // anything else as not connected.
    ifaces->addItems({"Select...", "USB", "Glasnet"});
    add(kInterfaceList, ifaces, 300, 32, 120, 26);
    add(kEraseGroup, new QGroupBox("#2 Erase...", this), 10, 76, 420, 60);
    add(kDeviceList, new QComboBox(this), 90, 98, 180, 26);
    add(kEraseButton, new QPushButton("Erase Device!", this), 290, 98, 130, 26);
    auto* instructions = new QPlainTextEdit(this);
    instructions->setReadOnly(true);
    add(kInstructions, instructions, 10, 142, 420, 44);
    add(kProgramGroup, new QGroupBox("#3 Program...", this), 10, 192, 420, 150);
    add(kProgrammerList, new QComboBox(this), 90, 214, 180, 26);
    add(kFileEdit, new QLineEdit(this), 90, 246, 250, 26);
    add(kBrowse, new QPushButton("Browse", this), 346, 246, 74, 26);
    add(kProgramButton, new QPushButton("Program Device!", this), 20, 280, 140, 26);
    auto* bar = new QProgressBar(this);
    bar->setTextVisible(false);
    add(kProgressBar, bar, 170, 284, 250, 18);
    add(kAddress, new QLabel("---", this), 20, 312, 140, 20);
    add(kTimeLeft, new QLabel("Time remaining: hh:mm:ss", this), 170, 312, 250, 20);
    add(kRefresh, new QPushButton("Refresh", this), 240, 350, 90, 26);
    add(kDone, new QPushButton("Done", this), 340, 350, 90, 26);
    setFixedSize(440, 386);
    // Enter means "Done", never an erase or a write.
    for (auto& [id, w] : m_controls)
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->setAutoDefault(false);
    static_cast<QPushButton*>(m_controls[kDone])->setDefault(true);
    // Programming only for a device given by the caller: the connection and erase parts go.
    if (m_preselected) {
        for (int id : {kConnection, kTypeLabel, kTypeList, kInterfaceLabel, kInterfaceList, kEraseGroup, kDeviceLabel,
                       kDeviceList, kEraseButton, kRefresh, kInstructions, kProgrammerLabel, kProgrammerList, kBrowse})
            m_controls[id]->hide();
        // The file was chosen by device code, so it may be seen but not edited.
        m_controls[kFileEdit]->setEnabled(false);
        if (m_update)
            m_controls[kDone]->hide();
        // The program group moves to the top; the file takes the row of the hidden device list
        // and the width of the hidden Browse button.
        for (auto& [id, w] : m_controls)
            w->move(w->x(), std::max(0, w->y() - 182 - (w->y() > 214 ? 32 : 0)));
        // The loop above raised everything by 182 and rows below 214 by 32 more: the file row goes
        // from 246 to 32, the program button from 280 to 66.
        m_controls[kFileEdit]->resize(330, 26);
        m_controls[kProgramGroup]->resize(420, 150 - 32);
        // The same two amounts come off the height: 386 - 182 - 32 = 172.
        setFixedSize(440, 386 - 182 - 32);
    } else {
        m_controls[kTimeLeft]->hide();
    }
    ifaces->setCurrentIndex(interfaceCode == kUsb ? 1 : 2);
    types->setCurrentIndex(m_programmer.type());
    // An empty name means no known firmware file for the device code, and the field is left blank
    // for the user to fill.
    const std::string file = FirmwareFileName(deviceCode);
    if (!file.empty())
        static_cast<QLineEdit*>(m_controls[kFileEdit])->setText(vld::FileNameToQt(FirmwareFolder() + "/" + file));
    // Shown only while a KQ type is chosen and no boot-programming device is there (Fill).
    instructions->setPlainText("To program, hold the Mode button on the front of the device and simultaneously "
                               "press the Refresh button below:");
    instructions->hide();
    // The activated signal comes from user choices only, so the index changes made here and in
    // Fill do not start a reconnection.
    connect(types, &QComboBox::activated, this, [this](int t) {
        m_programmer.SelectType(t);
        Fill();
    });
    connect(ifaces, &QComboBox::activated, this, &CH21KDlg::InterfaceChanged);
    connect(static_cast<QPushButton*>(m_controls[kRefresh]), &QPushButton::clicked, this, &CH21KDlg::Refresh);
    connect(static_cast<QPushButton*>(m_controls[kEraseButton]), &QPushButton::clicked, this, [this] {
        // The list's choice reaches the programmer only now, just before it is needed; Fill
        // afterwards rebuilds the lists from the new state.
        m_programmer.SelectDevice(static_cast<QComboBox*>(m_controls[kDeviceList])->currentIndex());
        m_programmer.Erase();
        Fill();
    });
    connect(static_cast<QPushButton*>(m_controls[kBrowse]), &QPushButton::clicked, this, [this] {
        std::string chosen;
        // A caller may supply its own chooser; otherwise the file dialog opens. An empty answer
        // keeps the file already entered.
        if (chooseFile)
            chosen = chooseFile(FirmwareFolder());
        else
            chosen = ChooseFirmwareFile(this, FirmwareFolder());
        if (!chosen.empty())
            static_cast<QLineEdit*>(m_controls[kFileEdit])->setText(vld::FileNameToQt(chosen));
    });
    connect(static_cast<QPushButton*>(m_controls[kProgramButton]), &QPushButton::clicked, this, &CH21KDlg::ProgramClicked);
    connect(static_cast<QPushButton*>(m_controls[kDone]), &QPushButton::clicked, this, &QDialog::accept);
    // Progress arrives from the writing thread, so the connection is queued and the labels change
    // on the GUI thread. An empty text means no news and leaves the label as it was, because
    // address and time are refreshed at different intervals.
    connect(this, &CH21KDlg::status, this,
            [this](QString address, QString time, int progress) {
                if (!address.isEmpty())
                    static_cast<QLabel*>(m_controls[kAddress])->setText(address);
                if (!time.isEmpty())
                    static_cast<QLabel*>(m_controls[kTimeLeft])->setText(time);
                static_cast<QProgressBar*>(m_controls[kProgressBar])->setValue(progress);
            },
            Qt::QueuedConnection);
    // This must stay queued: Finish joins the thread that emits the signal, and a direct call
    // would have that thread wait for itself.
    connect(this, &CH21KDlg::written, this, &CH21KDlg::Finish, Qt::QueuedConnection);
    m_programmer.writer.onStatus = [this](const WriteStatus& s) {
        emit status(QString::fromStdString(s.address), QString::fromStdString(s.timeRemaining), s.progress);
    };
    // The automatic steps, once, after the dialog has opened.
    QTimer::singleShot(50, this, [this] {
        // The device lists are filled first, since the label tested below comes from this refresh.
        m_programmer.Refresh();
        Fill();
        // A label beginning with "H21" means the device is in its boot state already, so there is
        // nothing to erase; rfind with position 0 is a prefix test.
        if (m_preselected && m_programmer.deviceLabel().rfind("H21", 0) != 0) {
            // The image is read and checked first: without a usable one the device would be
            // left erased, since the file cannot be changed here.
            if (!m_programmer.CheckImage(vld::FileNameFromQt(static_cast<QLineEdit*>(m_controls[kFileEdit])->text()))) {
                reject();
                return;
            }
            m_programmer.SelectDevice(m_programmer.deviceIndex());
            // Without a successful erase there is nothing to write to, so the dialog closes
            // instead of offering the program button.
            if (!m_programmer.Erase()) {
                reject();
                return;
            }
            if (m_programmer.deviceLabel().rfind("KQ", 0) == 0)
                Box("KQ device erased, please release the\nMode button before continuing.", vld::ui::MB_OK);
            Fill();
        }
        // An update goes on by itself, also for a device already in its boot state.
        if (m_update)
            QTimer::singleShot(500, this, &CH21KDlg::ProgramClicked);
        if (!m_preselected)
            m_programmer.ForgetDevice();
    });
}

// The flag is cleared before the join, otherwise the destructor would wait for the whole image.
// The join itself is required, as destroying a std::thread that is still joinable ends the
// program.
CH21KDlg::~CH21KDlg() {
    m_programmer.writer.programming = false;
    if (m_thread.joinable())
        m_thread.join();
}

QWidget* CH21KDlg::control(int id) const {
    // Uses find, not the subscript operator, so asking for an unknown id gives null and adds no
    // entry to the map.
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CH21KDlg::Refresh() {
    // With no interface selected the user is asked to cycle power first; the box blocks, so the
    // reconnection starts only after OK.
    if (m_programmer.interfaceCode() == 0)
        Box("Cycle system power then press OK.", vld::ui::MB_OK);
    InterfaceChanged();
}

// Reconnects even when the selected interface is unchanged, which is what lets Refresh use it to
// look for devices again.
void CH21KDlg::InterfaceChanged() {
    const int i = static_cast<QComboBox*>(m_controls[kInterfaceList])->currentIndex();
    WaitCursor(true);
    m_programmer.Connect(i == 1 ? kUsb : i == 2 ? kOptical : 0);
    m_programmer.Refresh();
    WaitCursor(false);
    Fill();
}

// Copies the programmer's state into the lists and buttons. It is called after each step that may
// change devices, type or connection, and may be repeated freely.
void CH21KDlg::Fill() {
    auto fill = [](QComboBox* box, const std::vector<DeviceProgrammer::Entry>& entries, int index) {
        box->clear();
        for (const auto& e : entries)
            box->addItem(QString::fromStdString(e.text));
        // An empty list gets index -1, Qt's value for no selection; ProgramClicked raises it to 0
        // before use.
        box->setCurrentIndex(entries.empty() ? -1 : index);
    };
    fill(static_cast<QComboBox*>(m_controls[kDeviceList]), m_programmer.devices(), m_programmer.deviceIndex());
    fill(static_cast<QComboBox*>(m_controls[kProgrammerList]), m_programmer.programmers(), m_programmer.programmerIndex());
    const bool connected = m_programmer.interfaceCode() != 0;
    // Erasing needs both an open interface and at least one listed device.
    m_controls[kEraseButton]->setEnabled(connected && !m_programmer.devices().empty());
    static_cast<QPushButton*>(m_controls[kEraseButton])
        ->setText(m_programmer.type() >= 15 ? "Prepare Device... " : "Erase Device...");
    // Types 10 to 14 have no erase button; below 10 it erases, and from 15 it is the "Prepare"
    // step.
    if (!m_preselected)
        m_controls[kEraseButton]->setVisible(m_programmer.type() < 10 || m_programmer.type() >= 15);
    // Has to be set before the instructions below, whose visibility depends on whether this button
    // is enabled.
    m_controls[kProgramButton]->setEnabled(connected && !m_programmer.programmers().empty());
    // A multi-processor device is reached over the optical interface only.
    auto* ifaces = static_cast<QComboBox*>(m_controls[kInterfaceList]);
    if (m_programmer.type() >= 15)
        ifaces->setCurrentIndex(2);
    ifaces->setEnabled(m_programmer.type() < 15);
    // How to clear a KQ device, while no boot-programming device is there to program.
    if (!m_preselected)
        m_controls[kInstructions]->setVisible(ProgrammerTypes()[static_cast<std::size_t>(m_programmer.type())].find("KQ") !=
                                                  std::string::npos &&
                                              !m_controls[kProgramButton]->isEnabled());
}

bool CH21KDlg::AskStop() { return Box(kStopQuestion, vld::ui::MB_YESNO) == vld::ui::IDYES; }

// One button starts and stops. The first click prepares the image and starts the thread; a click
// while it writes only asks whether to stop.
void CH21KDlg::ProgramClicked() {
    if (writing()) {
        // Stopping only clears the flag. The writer notices before its next instruction and
        // reports back, and Finish then restores the dialog.
        if (AskStop())
            m_programmer.writer.programming = false;
        return;
    }
    m_closedByWriter = false;
    m_programmer.SelectProgrammer(std::max(0, static_cast<QComboBox*>(m_controls[kProgrammerList])->currentIndex()));
    // The image lives in a member because the thread reads it while writing. It is not replaced
    // meanwhile, since a click during a write returned above.
    m_image = m_programmer.PrepareProgram(vld::FileNameFromQt(static_cast<QLineEdit*>(m_controls[kFileEdit])->text()));
    if (!m_image) {
        // An update runs unattended with a fixed file, so nothing could be corrected here;
        // otherwise the dialog stays open for another file.
        if (m_update)
            reject();
        return;
    }
    // The program button is left out so that it can stop the write; disabling the group box does
    // not reach it, as the button is not its child.
    for (int id : {kConnection, kTypeList, kInterfaceList, kEraseGroup, kDeviceList, kEraseButton, kProgramGroup,
                   kProgrammerList, kFileEdit, kBrowse, kRefresh, int(kDone)})
        m_controls[id]->setEnabled(false);
    static_cast<QPushButton*>(m_controls[kProgramButton])->setText("Stop Programming");
    // The writer reports instructions / 16, so 800 instructions give a range of 50. The minimum of
    // 1 matters below 16, because Qt shows a range of 0 to 0 as an endless busy bar.
    static_cast<QProgressBar*>(m_controls[kProgressBar])->setRange(0, std::max(1, m_image->instructions / 16));
    if (m_preselected) {
        static_cast<QLabel*>(m_controls[kTimeLeft])->setText("Time remaining: hh:mm:ss");
        m_controls[kTimeLeft]->show();
    }
    // Set before the thread starts: set afterwards, the writer could find it false and stop at
    // once, or a stop request could be overwritten.
    m_programmer.writer.programming = true;
    // The thread does nothing but write and emit its result, leaving all widget work to Finish.
    m_thread = std::thread([this] { emit written(m_programmer.WriteImage(*m_image)); });
}

void CH21KDlg::Finish(bool ok) {
    // The report is emitted just before the thread ends, so this wait is short. When reject has
    // joined the thread already, there is nothing left to join.
    if (m_thread.joinable())
        m_thread.join();
    m_controls[kTimeLeft]->hide();
    m_programmer.FinishProgram(ok);
    static_cast<QPushButton*>(m_controls[kProgramButton])->setText("Program Device!");
    // Everything is enabled first, then the fixed file field and Fill switch off what must not be
    // used; the other order would undo their work.
    for (auto& [id, w] : m_controls)
        w->setEnabled(true);
    static_cast<QLabel*>(m_controls[kAddress])->setText("---");
    static_cast<QProgressBar*>(m_controls[kProgressBar])->reset();
    if (m_preselected)
        m_controls[kFileEdit]->setEnabled(false);
    Fill();
    // Emitted while the dialog is still open, before it may accept or close below.
    emit programmingEnded(ok);
    // A preselected device is done once programmed; an update closes whatever came of it.
    if (ok && m_preselected) {
        // Set before closing, so that a reject still waiting in its question can tell that the
        // dialog has ended and must not close it again.
        m_closedByWriter = true;
        accept();
    } else if (m_update) {
        m_closedByWriter = true;
        // The base class is called directly because the write is over and the question in this
        // class's reject no longer applies.
        QDialog::reject();
    }
}

// Escape and the window's close button end up here as well, so none of them can leave a write
// running unasked.
void CH21KDlg::reject() {
    if (writing()) {
        if (!AskStop())
            return;
        // The writer may have ended while the question was open, and the dialog with it.
        if (m_closedByWriter)
            return;
        // Clearing the flag first keeps the join short; the GUI thread is blocked until the writer
        // returns.
        m_programmer.writer.programming = false;
        if (m_thread.joinable()) {
            m_thread.join();
            // Its report is handled here and now, not after the dialog has gone.
            QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
            // The queued report was just removed, so the result is taken from the programmer. It
            // can still be true, if the last word was written before the flag was seen.
            Finish(m_programmer.programmed());
            if (m_closedByWriter)
                return;
        }
    }
    QDialog::reject();
}

// ---- Network check

CCheckNetwork::CCheckNetwork(NetworkScanner scanner, QWidget* parent) : QDialog(parent), m_scanner(std::move(scanner)) {
    setObjectName("143");
    setWindowTitle("Check Network Devices");
    m_list = new QListWidget(this);
    m_list->setObjectName("1102");
    m_copy = new QPushButton("Copy Selection", this);
    m_copy->setObjectName("1104");
    auto* scan = new QPushButton("Scan", this);
    scan->setObjectName("1");
    auto* exit = new QPushButton("Exit", this);
    exit->setObjectName("2");
    // The list is 300 wide from x = 10 and the buttons form a column at 320, which leaves a
    // 10-pixel gap.
    m_list->setGeometry(10, 10, 300, 200);
    m_copy->setGeometry(320, 10, 110, 26);
    scan->setGeometry(320, 150, 110, 26);
    exit->setGeometry(320, 184, 110, 26);
    setFixedSize(440, 220);
    // The copy button follows the selection, so it cannot be pressed with nothing to copy.
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_copy->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(m_copy, &QPushButton::clicked, this, &CCheckNetwork::CopySelection);
    connect(scan, &QPushButton::clicked, this, &CCheckNetwork::Scan);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    // The zero timer puts the first scan off until the event loop runs, so the constructor returns
    // without waiting for the network.
    QTimer::singleShot(0, this, &CCheckNetwork::Scan);
}

// Scans on the GUI thread, so the window does not react until the result is there. The old lines
// and the copied text are cleared first and cannot be mistaken for new results.
void CCheckNetwork::Scan() {
    m_copy->setEnabled(false);
    m_copied.clear();
    WaitCursor(true);
    m_list->clear();
    const NetworkScanner::Result result = m_scanner.Scan();
    for (const std::string& line : result.lines)
        m_list->addItem(QString::fromStdString(line));
    // The cursor goes back before the messages, so their boxes are not shown under a wait cursor,
    // and the list is already filled behind them.
    WaitCursor(false);
    for (const std::string& message : result.messages)
        Box(message, vld::ui::MB_OK);
}

void CCheckNetwork::CopySelection() {
    const auto selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    // The first selected line is taken. It is also kept in m_copied, so the last copied text can
    // be known without reading the clipboard.
    m_copied = selected.front()->text().toStdString();
    QGuiApplication::clipboard()->setText(QString::fromStdString(m_copied));
}

// ---- Main dialog

std::atomic<bool>& CjBusMonDlg::inputSeen() {
    // Shared by two threads, hence atomic: the GUI thread sets it on input or on a close request,
    // and the tester takes it back with an exchange.
    static std::atomic<bool> seen{false};
    return seen;
}

CjBusMonDlg::CjBusMonDlg(StartOptions options, QWidget* parent) : QDialog(parent), m_model(options) {
    setWindowTitle("jBus Device Map");
    setObjectName("102");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(ProgramIcon());
    // The tester calls this from its own thread, so it only emits on the bridge, whose queued
    // connections carry the call to the GUI thread. Progress travels in lParam, the result in
    // wParam.
    m_tester = std::make_unique<SystemTester>([this](unsigned message, int wParam, int lParam) {
        if (message == SystemTester::kProgress)
            emit m_bridge.progress(lParam);
        else
            emit m_bridge.ended(wParam);
    });
    connect(&m_bridge, &TesterBridge::progress, this, &CjBusMonDlg::OnProgress, Qt::QueuedConnection);
    connect(&m_bridge, &TesterBridge::ended, this, &CjBusMonDlg::OnEnd, Qt::QueuedConnection);
    m_model.showMessage = [](const std::string& text, bool error) {
        Box(text, error ? vld::ui::MB_ICONERROR : vld::ui::MB_OK);
    };
    m_model.waitCursor = WaitCursor;
    // Firmware programming opens the device programmer unless something else was put in.
    if (!Hooks::programmer())
        Hooks::programmer() = [](int iface, int code, bool preselected, bool update) {
            // The dialog runs modally and the answer is whether the device was programmed, not how
            // the dialog was closed: "Done" after a failed write must not count as success.
            CH21KDlg programmer(iface, code, preselected, update, QApplication::activeWindow());
            programmer.exec();
            return programmer.programmer().programmed();
        };

    auto add = [this](int id, QWidget* w) {
        w->setObjectName(QString::number(id));
        w->setToolTip(QString::fromStdString(ToolTip(id, true)));
        m_controls[id] = w;
        return w;
    };
    for (int id : {kReboot, kHardwareReset, kFlush, kTransferTest, kUpdateAll, kCheckNetwork, kDone}) {
        auto* b = new QPushButton(QString::fromStdString(m_model.button(id).text), this);
        add(id, b);
        // The id is captured by value, so each button keeps its own after the loop has moved on.
        connect(b, &QPushButton::clicked, this, [this, id] { OnButton(id); });
    }
    for (int id : {kShowVersion, kShowStatistics}) {
        auto* c = new QCheckBox(QString::fromStdString(m_model.button(id).text), this);
        add(id, c);
        // The clicked signal is not sent by setChecked, so Refresh can set the boxes without
        // starting another scan.
        connect(c, &QCheckBox::clicked, this, [this, id] { OnButton(id); });
    }
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    add(kProgress, bar)->setToolTip({});
    auto* version = new QLabel(this);
    add(kInterfaceVersion, version);
    auto* mismatch = new QLabel("INTERFACE VERSION MISMATCH", this);
    mismatch->setStyleSheet("color: rgb(200, 0, 0); font-weight: bold;");
    add(kMismatch, mismatch);
    auto* none = new QLabel("NO DEVICES FOUND", this);
    none->setAlignment(Qt::AlignCenter);
    add(kNoDevices, none);
    m_frame = new QFrame(this);
    m_frame->setFrameShape(QFrame::StyledPanel);
    add(kFrame, m_frame);
    QPushButton* done = static_cast<QPushButton*>(m_controls[kDone]);
    done->setDefault(true);
    // Must come last: it refreshes the widgets at once and looks up each control created above.
    Initialise();
}

// The order counts: the tester is told to stop, its thread is ended, and only then is the driver
// it works with closed.
CjBusMonDlg::~CjBusMonDlg() {
    m_tester->Cancel();
    m_tester->StopThread();
    jStop();
}

QWidget* CjBusMonDlg::control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CjBusMonDlg::Initialise() {
    m_tester->StartThread();
    m_timer = new QTimer(this);
    m_timer->setInterval(700);
    // The blink touches just this label, as a full Refresh every 700 ms would repaint all panels.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_model.Tick();
        m_controls[kMismatch]->setVisible(m_model.mismatchVisible());
    });
    m_timer->start();
    m_model.Start();
    Refresh();
    if (m_model.options().boot) {
        // Put off until the event loop runs, because exec() resets the dialog's result and shows
        // it, so a done() called from the constructor would be lost.
        QTimer::singleShot(0, this, [this] {
            // A reboot that failed ends the run rejected, as a failed boot test does.
            const bool rebooted = m_model.Reboot();
            Refresh();
            done(rebooted ? QDialog::Accepted : QDialog::Rejected);
        });
    } else if (m_model.options().test) {
        QTimer::singleShot(0, this, [this] { done(RunBootTest() ? QDialog::Accepted : QDialog::Rejected); });
    }
}

namespace {

// While the boot test runs, a key or mouse button pressed anywhere in the program ends it after
// the current round; the input itself is taken, so it presses no button of the dialog.
class BootInputWatch : public QObject {
public:
    // Installed on the application object, so it sees events for all windows of this thread before
    // they do. The watch lasts exactly as long as this object.
    BootInputWatch() { qApp->installEventFilter(this); }
    ~BootInputWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        // Returning true consumes the event; the flag is what the tester looks at.
        case QEvent::MouseButtonDblClick: CjBusMonDlg::inputSeen().store(true); return true;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        // Swallowed without setting the flag: releasing a key that was pressed before the test
        // began must not end it.
        case QEvent::ShortcutOverride: return true;
        default: return QObject::eventFilter(o, e);
        }
    }
};

}  // namespace

// Runs one request to the tester and returns whether it passed. It looks like a blocking call, but
// a nested event loop keeps the window painted and lets progress and input through.
bool CjBusMonDlg::RunBootRounds(int rounds) {
    // Input left over from an earlier run would otherwise end this one after its first round.
    inputSeen().store(false);
    // Read by the tester thread: set before the request that starts it.
    m_tester->inputWaiting = [] { return inputSeen().exchange(false); };
    bool passed = false;
    {
        // The test runs on the tester thread; events are dispatched here meanwhile, so that
        // input reaches the watch. The tester's end report (OnEnd) ends the loop.
        BootInputWatch watch;
        QEventLoop loop;
        // Both pointers refer to locals of this call and are set before the request, since OnEnd
        // uses them; they are cleared before the locals go out of scope.
        m_bootLoop = &loop;
        m_bootPassed = &passed;
        m_tester->RequestTest(rounds);
        loop.exec();
        m_bootLoop = nullptr;
        m_bootPassed = nullptr;
    }
    // Cleared only after the end report, when the tester no longer asks.
    m_tester->inputWaiting = nullptr;
    return passed;
}

// Repeats reboot and test until one passes or the user gives up. The wait cursor is on during the
// work and off on each way out, with one off for each on.
bool CjBusMonDlg::RunBootTest(int rounds) {
    WaitCursor(true);
    bool passed = false;
    for (;;) {
        // The result is not looked at here: if the interface did not restart, the test that
        // follows shows it.
        m_model.Reboot();
        Refresh();
        QThread::msleep(1000);
        passed = RunBootRounds(rounds);
        if (passed)
            break;
        WaitCursor(false);
        // A run for a script or a job has nobody to answer the box: it says so where it logs
        // and ends with a failed exit status.
        if (m_model.options().test) {
            // With the tester's own reason and the device it names: the box's text alone
            // leaves whoever reads the log nothing to go on.
            LogNotice("VLD system boot test has failed.\n" + m_tester->message());
            return false;
        }
        const int answer = Box("VLD system boot test has failed.\n\nCycle power on VLD system and test again.",
                               vld::ui::MB_RETRYCANCEL | vld::ui::MB_ICONERROR);
        // Closing the box counts as cancel too, so only an explicit retry goes round again.
        if (answer != vld::ui::IDRETRY)
            return false;
        WaitCursor(true);
        QThread::msleep(1000);
    }
    WaitCursor(false);
    return passed;
}

void CjBusMonDlg::Rescan() {
    m_model.Scan();
    Refresh();
}

void CjBusMonDlg::StartTest(int rounds) {
    // The state is set before the request, so the controls count as locked by the time the tester
    // can report.
    m_model.SetTestState(true);
    m_tester->RequestTest(rounds);
    Refresh();
}

// Handles all main buttons and check boxes. Most cases fall through to the Refresh at the end;
// those that return early have refreshed already or are closing the dialog.
void CjBusMonDlg::OnButton(int id) {
    switch (id) {
    case kReboot:
        m_model.Reboot();
        break;
    case kHardwareReset: m_model.HardwareReset(); break;
    case kFlush: m_model.Flush(); break;
    case kShowVersion:
        // Stored before the scan, because Scan passes the choice to each rack's query and builds
        // the version text from it.
        m_model.setShowVersion(static_cast<QCheckBox*>(m_controls[kShowVersion])->isChecked());
        m_model.Scan();
        break;
    case kShowStatistics:
        m_model.setShowStatistics(static_cast<QCheckBox*>(m_controls[kShowStatistics])->isChecked());
        m_model.Scan();
        break;
    case kTransferTest:
        if (m_model.testRunning()) {
            // The tester finishes its round before it stops, so further clicks in that time are
            // ignored.
            if (!m_model.cancelling()) {
                m_model.SetCancelling();
                m_tester->Cancel();
            }
        } else if (m_model.anyTestable()) {
            // Fifty rounds is the normal length; the mouse shortcut in mouseDoubleClickEvent uses
            // other counts.
            StartTest(50);
            return;
        } else {
            Box("No testable devices are currently connected.", vld::ui::MB_ICONINFORMATION);
        }
        break;
    case kUpdateAll:
        if (Box("Updating all devices can take significant time.  Continue?\n\nNOTE:  Do NOT use VLD hardware or "
                "software while\nprogramming is in progress.",
                vld::ui::MB_YESNO) == vld::ui::IDYES) {
            // Goes through both positions of each rack and programs them one at a time. Nothing
            // scans inside the loop, since a scan may shrink the list being walked; the one after
            // it shows the result.
            for (auto& rack : m_model.racks())
                for (int p = 0; p < 2; ++p)
                    if (rack->NeedsUpdate(p))
                        rack->OpenProgrammer(p, true, false, false, m_model.options().interfaceCode, Hooks::programmer());
            m_model.Scan();
        }
        break;
    case kCheckNetwork:
        if (Hooks::checkNetwork()) {
            Hooks::checkNetwork()(this);
        } else {
            CCheckNetwork check(NetworkScanner{}, this);
            check.exec();
        }
        break;
    case kDone: done(QDialog::Accepted); return;
    default: break;
    }
    Refresh();
}

void CjBusMonDlg::OnProgress(int position) {
    m_model.OnProgress(position);
    Refresh();
}

// Takes the tester's end report for both kinds of run. During a boot test it only passes on the
// result; otherwise it shows the message, unlocks the controls and scans.
void CjBusMonDlg::OnEnd(int wParam) {
    m_model.OnEnd();
    Refresh();
    // The boot test says itself whether it passed (one box, asking to retry, when it failed).
    if (m_bootLoop) {
        *m_bootPassed = wParam != 0;
        // Ends the nested loop in RunBootRounds, which then returns the result stored just before.
        m_bootLoop->quit();
        return;
    }
    Box(m_tester->message(), wParam ? vld::ui::MB_ICONINFORMATION : vld::ui::MB_ICONERROR);
    // Done after the box is answered, so the bus controls stay locked while it is open. The scan
    // then enables the transfer button if a rack is testable.
    m_model.SetTestState(false);
    m_model.Scan();
    Refresh();
    emit testEnded(wParam != 0);
}

// A hidden way to choose the length: Ctrl and a left double click start 20000000 rounds, in effect
// until cancelled, and Shift with it makes that 200. Ignored while a test is running.
void CjBusMonDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    const auto mods = e->modifiers();
    if (e->button() == Qt::LeftButton && !m_model.testRunning() && (mods & Qt::ControlModifier))
        StartTest(mods & Qt::ShiftModifier ? 200 : 20000000);
}

void CjBusMonDlg::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* about = menu.addAction("&About jBusMon...");
    if (menu.exec(e->globalPos()) == about)
        ShowAbout();
}

void CjBusMonDlg::ShowAbout() {
    // The box lives on the stack and runs modally; its labels and button are its children and are
    // deleted with it.
    QDialog box(this);
    box.setObjectName("100");
    box.setWindowTitle("About jBusMon");
    auto* icon = new QLabel(&box);
    icon->setObjectName("128");
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    auto* version = new QLabel(QString::fromStdString(AboutVersionText()), &box);
    version->setObjectName("1012");
    auto* notice = new QLabel(kAboutNotice, &box);
    notice->setObjectName("1013");
    auto* build = new QLabel(kAboutBuild, &box);
    build->setObjectName("1011");
    auto* ok = new QPushButton("OK", &box);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    icon->setGeometry(16, 16, 32, 32);
    version->setGeometry(60, 14, 260, 20);
    notice->setGeometry(60, 36, 260, 20);
    build->setGeometry(60, 58, 260, 20);
    ok->setGeometry(250, 88, 70, 26);
    box.setFixedSize(336, 126);
    box.exec();
}

// Each way of closing the dialog with a result passes through here, so the tester is stopped
// before the base class ends the dialog.
void CjBusMonDlg::done(int r) {
    // Closing while the boot test runs ends the test, which then closes the dialog.
    if (m_bootLoop) {
        // Acts like a key press: the tester ends after its round, RunBootTest returns, and done is
        // called again with the loop gone.
        inputSeen().store(true);
        return;
    }
    if (m_model.testRunning()) {
        m_model.SetTestState(false);
        m_tester->Cancel();
    }
    // Waits for the thread on the normal path too, so no test is still on the bus when the caller
    // regains control.
    m_tester->StopThread();
    QDialog::done(r);
}

// Copies the whole model state into the widgets and can be called at any time. Changes go into the
// model first; what is set on a widget alone is overwritten here.
void CjBusMonDlg::Refresh() {
    setWindowTitle(QString::fromStdString(m_model.title()));
    for (int id : {kReboot, kHardwareReset, kFlush, kTransferTest, kUpdateAll, kCheckNetwork, kDone, kShowVersion,
                   kShowStatistics}) {
        const Button& b = m_model.button(id);
        QWidget* w = m_controls[id];
        // Only the push buttons change their text, such as "Cancel Test"; the check boxes keep the
        // one they were created with.
        if (auto* push = qobject_cast<QPushButton*>(w))
            push->setText(QString::fromStdString(b.text));
        w->setEnabled(b.enabled);
        w->setVisible(b.visible);
        // Repeated each time because the "Update All" tip depends on whether the button is
        // enabled.
        w->setToolTip(QString::fromStdString(ToolTip(id, b.enabled)));
    }
    static_cast<QCheckBox*>(m_controls[kShowStatistics])->setChecked(m_model.showStatistics());
    static_cast<QCheckBox*>(m_controls[kShowVersion])->setChecked(m_model.showVersion());
    auto* version = static_cast<QLabel*>(m_controls[kInterfaceVersion]);
    version->setText(QString::fromStdString(m_model.versionText()));
    version->setVisible(m_model.versionTextVisible());
    m_controls[kMismatch]->setVisible(m_model.mismatchVisible());
    auto* bar = static_cast<QProgressBar*>(m_controls[kProgress]);
    bar->setVisible(m_model.progressVisible());
    bar->setValue(m_model.progress());
    m_controls[kNoDevices]->setVisible(m_model.noDevicesVisible());
    m_frame->setVisible(m_model.frameVisible());
    // One panel widget per rack panel, in order.
    auto& racks = m_model.racks();
    // A panel whose rack went is deleted later: this may run under the panel's own handler.
    while (m_panels.size() > racks.size()) {
        RackWidget* gone = m_panels.back();
        m_panels.pop_back();
        // Hidden at once, because its rack is destroyed already and a paint before the deletion
        // would read it.
        gone->hide();
        gone->deleteLater();
    }
    for (std::size_t i = 0; i < racks.size(); ++i) {
        if (i == m_panels.size()) {
            auto* w = new RackWidget(*racks[i], m_frame);
            connect(w, &RackWidget::rescanRequested, this, &CjBusMonDlg::Rescan);
            m_panels.push_back(w);
        }
        // Renewed on each pass: a rack that vanished and came back is a new object at the same
        // index, and the panel must not keep the old pointer.
        m_panels[i]->setRack(*racks[i]);
        m_panels[i]->show();
        m_panels[i]->update();
    }
    Layout();
}

// Places everything by hand from the model's sizes. It runs after the panels have been matched to
// the racks, since it uses both.
void CjBusMonDlg::Layout() {
    auto place = [this](int id, int x, int y, int w, int h) { m_controls[id]->setGeometry(x, y, w, h); };
    place(kReboot, 10, 10, 120, 26);
    place(kHardwareReset, 136, 10, 120, 26);
    place(kFlush, 262, 10, 100, 26);
    place(kTransferTest, 368, 10, 110, 26);
    place(kShowVersion, 12, 44, 120, 22);
    place(kShowStatistics, 136, 44, 130, 22);
    place(kInterfaceVersion, 270, 44, 100, 22);
    place(kCheckNetwork, 368, 42, 110, 26);
    place(kUpdateAll, 10, 74, 150, 26);
    place(kProgress, 170, 78, 190, 18);
    place(kMismatch, 170, 78, 300, 18);
    // The update row begins at 74 and is 26 high; with a gap of 14 the frame starts at 114.
    const int frameTop = 74 + 26 + 14;
    // The minimum of 40 covers an empty list, where the model gives 17 but the "no devices" label
    // needs 40.
    const int frameWidth = m_model.frameWidth(), frameHeight = std::max(m_model.frameHeight(), 40);
    m_frame->setGeometry(10, frameTop, frameWidth, frameHeight);
    place(kNoDevices, 10, frameTop, 288, 40);
    const std::vector<int> tops = m_model.panelTops();
    for (std::size_t i = 0; i < m_panels.size() && i < tops.size(); ++i)
        m_panels[i]->setGeometry(19, tops[i], m_panels[i]->rack().width(), m_panels[i]->rack().height());
    const int doneWidth = 80;
    // The button row sets the minimum, 478 + 10 + 80 + 10 = 578; a frame wider than 558 widens the
    // dialog, and "Done" stays at the right edge.
    const int width = std::max({10 + frameWidth + 10, 478 + 10 + doneWidth + 10});
    place(kDone, width - doneWidth - 10, 10, doneWidth, 26);
    setFixedSize(width, frameTop + frameHeight + 7);
}

}  // namespace jbusmon
