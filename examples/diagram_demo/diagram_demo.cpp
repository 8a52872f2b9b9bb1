// The diagram editor in a window: a scrolled, buffered view over a model read from a file (the
// model's archive record) or over a small sample drawing. Select, band-select and move with
// the mouse; the editor's menus, its context menu and dialogs are the controller's command
// set; Save writes the model back, Print to PDF prints it.
//
//   diagram_demo [FILE]                      edits FILE, or the sample; New, Open and Save
//                                            work on drawing files (".dgm")
//   diagram_demo [FILE] --screenshot out.png selects the first component, saves the window's
//                                            picture and exits
//   diagram_demo --screenshot-menu out.png   the same with the context menu open (screen grab)
//   diagram_demo --screenshot-sheet out.png  the same with the component property sheet open
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo_window.h"
#include "vld/program_start.h"
#include "vld/qt_notice.h"
#include "vld/qt_image_codec.h"

namespace {

// Grabs the screen around the window once a menu or dialog opened over it has been painted,
// then closes that menu or dialog.

void grabWhenShown(QWidget& window, const std::string& path, bool& saved) {
    QTimer::singleShot(700, &window, [&window, path, &saved] {
        QApplication::processEvents();
        QWidget* top = QApplication::activePopupWidget();
        if (!top) top = QApplication::activeModalWidget();
        QRect area = window.frameGeometry();
        if (top) area = area.united(top->frameGeometry());
        QScreen* screen = window.screen();
        saved = screen &&
                vld::qt::SavePixmapFile(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()), path);
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
}

constexpr const char* kUsage =
    "usage: diagram_demo [FILE] [--screenshot OUT.png | --screenshot-menu OUT.png | --screenshot-sheet OUT.png]\n";

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram(vld::qt::ShowNoticeBox);
    // The command line is read before the window system starts, so usage needs no display.
    std::string path, shot, menuShot, sheetShot;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* value = arg == "--screenshot" ? &shot
                             : arg == "--screenshot-menu" ? &menuShot
                             : arg == "--screenshot-sheet" ? &sheetShot
                                                            : nullptr;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (value && i + 1 < argc) {
            *value = argv[++i];
        } else if (value || arg.empty() || arg[0] == '-' || !path.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            path = arg;
        }
    }
    QApplication app(argc, argv);
    vld::qt::InstallQtScreenDC();
    SmartPtr<CODModel> model;
    if (!path.empty()) {
        std::string error;
        model = readModel(path, error);
        if (!model) {
            std::fprintf(stderr, "diagram_demo: %s\n", error.c_str());
            return 1;
        }
    } else {
        model = SmartPtr<CODModel>(new CODModel);
        buildSample(*model);
    }
    DemoWindow window(model, path);
    if (path.empty() && window.Controller()) {
        linkBlocks(window.Model(), *window.Controller());
        window.Model().GetTransactionModel()->Reset();
        window.Model().SetModifiedFlag(FALSE);
    }
    window.UpdateCommands();
    window.show();
    if (shot.empty() && menuShot.empty() && sheetShot.empty()) return app.exec();

    (void)QTest::qWaitForWindowExposed(&window);
    CODController* ctl = window.Controller();
    if (window.Model().GetChildCount() > 0 && ctl) {
        ctl->Select(window.Model().GetChild(menuShot.empty() ? 0 : 1));
        window.View().InvalidateComponents(ctl->GetSelection());
    }
    window.UpdateCommands();
    QApplication::processEvents();
    const std::string& out = !shot.empty() ? shot : !menuShot.empty() ? menuShot : sheetShot;
    bool saved = false;
    if (!shot.empty()) {
        saved = vld::qt::SavePixmapFile(window.grab(), shot);
    } else if (ctl) {
        grabWhenShown(window, out, saved);
        if (!menuShot.empty()) {
            // The context menu over the selected ellipse, as a right click there opens it.
            const CRect box = window.Model().GetChild(1)->GetBounds();
            CPoint at(box.CenterPoint());
            window.View().LPtoDP(&at, 1);
            window.View().GetWindow()->ClientToScreen(&at);
            window.View().GetWindow()->SendMessage(WM_CONTEXTMENU,
                                                   reinterpret_cast<WPARAM>(window.View().GetWindow()->GetSafeHwnd()),
                                                   MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
        } else {
            window.Command(ID_OD_PROPERTIES);
        }
    }
    if (!saved) {
        std::fprintf(stderr, "diagram_demo: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
