#pragma once
// Drag and drop of a Qt program behind the drag and drop port: a drag runs as a QDrag whose
// QMimeData carries each format under the clipboard's MIME type for it, and the targets
// registered for windows whose hosts are widgets receive that widget's drag events (client
// pixels, MK_ flags from the modifiers). Installing it turns drag and drop on for the program.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>

#include "vld/dragdrop.h"
#include "vld/qt_clipboard.h"

class QDrag;

namespace vld::qt {

class QtDragDrop : public IDragDrop {
public:
    // The formats' MIME types come from the clipboard, which outlives this object.
    explicit QtDragDrop(const QtClipboard& formats);
    ~QtDragDrop() override;

    // The widget drags start from (the window the press went to), when not the one under
    // the pointer.
    void SetSourceWidget(QWidget* widget) { m_source = widget; }

    DROPEFFECT DoDragDrop(const COleDataSource& data, DROPEFFECT allowed, COleDropSource* source) override;
    // The first half of DoDragDrop: waits while the press on from is held still, and says
    // whether it became a drag (CancelDragStart ends the wait with no drag).
    bool WaitForDragStart(QWidget* from);
    void CancelDragStart() override;
    BOOL RegisterTarget(CWnd* window, COleDropTarget* target) override;
    void RevokeTarget(COleDropTarget* target) override;

    // The drag DoDragDrop runs, owned by the widget: the data under the formats' MIME types,
    // and the program's moving (1026) and copying (1027) cursors as the window host draws them.
    // The source hears of each change of the drop action.
    QDrag* CreateDrag(const COleDataSource& data, QWidget* from, COleDropSource* source) const;
    // The drag data a mime block offers in the known formats.
    COleDataObject DataOf(const QMimeData& mime) const;
    // Event filters of the registered widgets.
    class Filter;
    // The wait of a press to become a drag.
    class DragStartWatch;

private:
    const QtClipboard& m_formats;
    QPointer<QWidget> m_source;
    DragStartWatch* m_waiting = nullptr;
    std::map<COleDropTarget*, Filter*> m_filters;
};

}  // namespace vld::qt
