#pragma once
// A document's sheet in a viewport with the circuit editor's controller, on a fake window host:
// messages sent to the view reach the controller as the studio's sheet gets them.
#include "gesture_driver.h"
#include "vld/circuit/ktmodel.h"
#include "vld/fake_window_host.h"
#include "vld/shell/ctavix.h"

class SheetViewport : public CODViewport {
public:
    BOOL CreateController() override {
        SetController(new CTAvixController(this), TRUE);
        return 1;
    }
};

// Shows the sheet (1000 x 800) in the view, 400 x 300 pixels; false when the view cannot attach.
inline bool ShowSheet(CKTModel& sheet, SheetViewport& view, GestureWindow& window,
                      vld::testing::FakeWindowHost& host) {
    sheet.SetCanvasSize(SIZE{1000, 800});
    view.SetModel(&sheet);
    window.view = &view;
    host.SetWindow(&window);
    if (!view.AttachWindow(&window, nullptr)) return false;
    view.OnInitialUpdate();
    view.SetSize(400, 300);
    return true;
}
