/*
 * Builds the small widgets and dialogs the setup controls share: an arrow pair, a property page
 * with its frame, and an about box with a painted icon. Each constructor assembles its children
 * under a Qt parent, which deletes them with it. The dialogs only close with accepted or rejected;
 * they store nothing themselves. Object names are set so that child widgets can be found by name.
 */
#include "VLDKTSetupCtrl/Widgets.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vld::setup {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setObjectName("up");
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setObjectName("down");
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setFixedSize(16, 11);
        // Without a focus policy the arrows leave the keyboard focus where it was, for example in
        // a field being stepped.
        b->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down makes Qt emit clicked again and again, so Stepped repeats until
        // the button is let go.
        b->setAutoRepeat(true);
        layout->addWidget(b);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_up, &QToolButton::clicked, this, [this] { emit Stepped(true); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit Stepped(false); });
}

SetupPropertyPage::SetupPropertyPage(const PageClassInfo& info, QWidget* parent) : QWidget(parent), m_info(info) {
    setObjectName(info.className);
    setWindowTitle("General");
    setMinimumSize(250, 62);
}

PropertyFrame::PropertyFrame(const ControlClassInfo& info, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(info.typeName) + " Properties");
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("pages");
    // A class without a page still gets a frame, with an empty tab widget.
    if (info.page) {
        auto* page = new SetupPropertyPage(*info.page, tabs);
        // The tab takes its label from the page's window title, so the page's constructor has to
        // set it first.
        tabs->addTab(page, page->windowTitle());
    }
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QPixmap SetupControlIcon(int size) {
    QPixmap pm(size, size);
    // A new pixmap's content is undefined, so it is cleared before painting; what the shapes leave
    // uncovered stays transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates are fractions of the size. At 32 the outline is 1 pixel wide and the panel
    // starts at 2.56, 5.76.
    const qreal s = size;
    // A rack module: a dark front panel with a lit display and two knobs.
    p.setPen(QPen(QColor(40, 40, 48), s / 32));
    p.setBrush(QColor(70, 74, 88));
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.18, s * 0.84, s * 0.64), s * 0.06, s * 0.06);
    p.setBrush(QColor(120, 220, 140));
    // The outline belongs to the panel alone; the shapes painted after this have none.
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(s * 0.16, s * 0.28, s * 0.40, s * 0.20));
    p.setBrush(QColor(230, 230, 235));
    p.drawEllipse(QPointF(s * 0.72, s * 0.38), s * 0.09, s * 0.09);
    p.drawEllipse(QPointF(s * 0.72, s * 0.64), s * 0.09, s * 0.09);
    p.setBrush(QColor(240, 170, 60));
    // The left edges fall at 0.16, 0.30 and 0.44 of the size, which at 32 is 5.12, 9.6 and 14.08.
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(s * (0.16 + 0.14 * i), s * 0.60, s * 0.08, s * 0.10));
    return pm;
}

SetupAboutBox::SetupAboutBox(const ControlClassInfo& info, QWidget* parent) : QDialog(parent) {
    setWindowTitle(info.aboutCaption);
    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    icon->setPixmap(SetupControlIcon(32));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(info.aboutText, this);
    text->setObjectName("text");
    layout->addWidget(text, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    // Enter closes the box as a click on OK does.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignTop);
}

}  // namespace vld::setup
