#pragma once
// The in-place text editor of a diagram view: the view's side of the text component's editor
// port, made of Qt widgets. A control is a child of the view's widget, created hidden; a style
// with ES_MULTILINE makes a QPlainTextEdit (wrapping only without ES_AUTOHSCROLL, that is for a
// multi-line, word-wrapping text), one without a QLineEdit. Texts cross as Windows-1252 with
// CR LF line ends; soft wraps never enter the text.
//
// Return, Enter and the arrow keys are offered to the view first (SetKeyFilter, normally the
// editor's PreTranslateKeyDown): a key the filter takes is not typed. They are also claimed when
// shortcuts are looked for, so the view's own shortcuts for them do not fire while editing.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "vld/diagram/text.h"

namespace vld::qt {

class QtTextEditHost : public IODTextEditHost {
public:
    // parent: the view's widget, holding the controls. The mapping turns logical points into
    // the parent's pixels.
    using Mapping = std::function<void(POINT* points, int count)>;
    using Notifier = std::function<void(UINT controlId, UINT code)>;
    using KeyFilter = std::function<bool(UINT virtualKey)>;

    QtTextEditHost(QWidget* parent, Mapping mapping = {}, Notifier notify = {});

    void SetZoomPercentY(int percent) { m_zoomY = percent; }
    void SetKeyFilter(KeyFilter filter) { m_keyFilter = std::move(filter); }
    void SetNotifier(Notifier notify) { m_notify = std::move(notify); }

    std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) override;
    int GetZoomPercentY() const override { return m_zoomY; }
    void LPtoDP(POINT* points, int count) const override;
    void Notify(UINT controlId, UINT code) override;

    // What a control asks of its host when a key is pressed in it.
    bool FilterKey(UINT virtualKey) const { return m_keyFilter && m_keyFilter(virtualKey); }

private:
    QPointer<QWidget> m_parent;
    Mapping m_mapping;
    Notifier m_notify;
    KeyFilter m_keyFilter;
    int m_zoomY = 100;
};

// The Qt widget of a control made by a QtTextEditHost (null once it is gone), for a view that
// places or inspects it.
QWidget* EditControlWidget(IODEditControl& control);

}  // namespace vld::qt
