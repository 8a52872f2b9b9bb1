/*
 * Converts text and colours between their Windows and Qt forms, lists the installed fonts, and
 * paints the colour button, small pictures and list rows used by the diagram dialogs. Colours are
 * held as COLORREF and become QColor only for painting or for the colour dialog. The list rows
 * take one number from the model under DataRole, and the delegate's kind decides whether it is a
 * pen style, a width, a hatch, a picture id or a set of font type bits. Rows with an icon get it
 * from DialogBitmap, and their layout depends on its fixed size of 20 by 12 pixels.
 */
#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

#include "vld/codepage.h"
#include "vld/diagram/dialogs/qt_dialogs.h"

namespace vld::diagram::qt {

// Goes through UTF-16 because the bytes are in code page 1252. QString::fromUtf16 copies the
// characters, so the local buffer may die on return.
QString FromWindows(const CString& text) {
    const std::u16string wide = vld::text::Cp1252ToUtf16(text.str());
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

CString ToWindows(const QString& text) {
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    // Passing c_str() ends the result at the first null character, so anything after one embedded
    // in the text is dropped.
    return CString(vld::text::Utf16ToCp1252(wide).c_str());
}

// A COLORREF keeps red in its lowest byte, so 0x0000FF gives QColor(255, 0, 0). The top byte is
// ignored, and ToColorRef leaves it zero and drops any alpha.
QColor ToQColor(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
COLORREF ToColorRef(const QColor& c) { return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16); }

QSize DialogBaseUnits() {
    // Both measures are kept at 1 or more, even if the font reports zero.
    const QFontMetrics m(QApplication::font());
    return QSize(std::max(1, m.averageCharWidth()), std::max(1, m.height()));
}

// ---- fonts ----

std::vector<ODFontFamily> QtFontCatalog::GetFamilies() const {
    std::vector<ODFontFamily> out;
    for (const QString& family : QFontDatabase::families()) {
        const CString face = ToWindows(family);
        // Scalability is asked once per family and decides how many entries each style yields: one
        // without a height when scalable, otherwise one per bitmap size.
        const bool scalable = QFontDatabase::isScalable(family);
        for (const QString& style : QFontDatabase::styles(family)) {
            ODFontFamily f;
            f.face = face;
            f.weight = QFontDatabase::weight(family, style);
            f.italic = QFontDatabase::italic(family, style) ? TRUE : FALSE;
            if (scalable) {
                f.type = OD_TRUETYPE_FONTTYPE;
                out.push_back(f);
                continue;
            }
            f.type = OD_RASTER_FONTTYPE;
            for (int points : QFontDatabase::pointSizes(family, style)) {
                // Turns points into pixels at 96 per inch, with 36 added to round to the nearest:
                // 8 points give 804 / 72 = 11.
                f.height = (points * 96 + 36) / 72;
                out.push_back(f);
            }
        }
    }
    return out;
}

// ---- colour well ----

ColorButton::ColorButton(UINT id, QWidget* parent) : QPushButton(parent), m_id(id) {
    // The name is built from the control id, for example c1005 for id 1005, so the button can be
    // found by name among its parent's children.
    setObjectName(QStringLiteral("c%1").arg(id));
    setMinimumSize(48, 22);
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(ToQColor(m_color), this);
        // A cancelled colour dialog returns an invalid colour; the old one then stays and no
        // signal goes out.
        if (c.isValid()) Choose(ToColorRef(c));
    });
}

// Emits nothing, so code can load a colour without it looking like a user's choice; Choose is the
// path that reports.
void ColorButton::SetColor(COLORREF color) {
    m_color = color;
    update();
}

void ColorButton::Choose(COLORREF color) {
    // The colour is stored before the signal, so a slot that reads the button already sees the new
    // value. The signal goes out even if the colour is the same as before.
    SetColor(color);
    emit colorChanged(m_id, color);
}

void ColorButton::SetShowsName(bool on) {
    m_showsName = on;
    update();
}

QString ColorButton::ColorName(COLORREF color) {
    static const struct {
        COLORREF color;
        const char* name;
    } basic[] = {
        {0x000000, "Black"},  {0xFFFFFF, "White"},  {0x0000FF, "Red"},     {0x00FF00, "Green"},
        {0xFF0000, "Blue"},   {0x00FFFF, "Yellow"}, {0xFF00FF, "Magenta"}, {0xFFFF00, "Cyan"},
        {0x000080, "Maroon"}, {0x008000, "Dark Green"}, {0x800000, "Navy"}, {0x008080, "Olive"},
        {0x800080, "Purple"}, {0x808000, "Teal"},   {0x808080, "Gray"},    {0xC0C0C0, "Silver"},
    };
    // Drops the top byte so that it cannot spoil the exact match against the table.
    color &= 0xFFFFFF;
    for (const auto& b : basic)
        if (b.color == color) return QString::fromLatin1(b.name);
    // Colours outside the table are spelled by their parts: 0x0000FE becomes RGB(254, 0, 0).
    return QStringLiteral("RGB(%1, %2, %3)").arg(GetRValue(color)).arg(GetGValue(color)).arg(GetBValue(color));
}

void ColorButton::paintEvent(QPaintEvent* event) {
    if (m_showsName) {
        // The button's own face without its text: the well and the name take its place. The
        // text is left out of the face drawn, never taken from the button: setting it would
        // ask for another paint, and so on for ever.
        QStyleOptionButton face;
        initStyleOption(&face);
        face.text.clear();
        // The painter is a temporary that ends with this statement, which matters because a widget
        // can have only one active painter and another is opened below.
        QStylePainter(this).drawControl(QStyle::CE_PushButton, face);
    } else {
        QPushButton::paintEvent(event);
    }
    QPainter p(this);
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    QRect well = rect().adjusted(6, 5, -6, -5);
    // Beside a name the well is at most twice as wide as high; without one it fills the button
    // inside its margins.
    if (m_showsName) well.setWidth(std::min(well.width(), 2 * well.height()));
    p.fillRect(well, isEnabled() ? ToQColor(m_color) : palette().color(QPalette::Disabled, QPalette::Button));
    p.setPen(ink);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to stay on the filled area.
    p.drawRect(well.adjusted(0, 0, -1, -1));
    if (m_showsName) {
        // Starts 8 pixels past the well and stops short of the right edge. In a button 120 by 30
        // the well ends at x = 45 and the name covers 53 to 112.
        const QRect name(well.right() + 8, well.top(), rect().right() - 6 - well.right() - 8, well.height());
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, ColorName(m_color));
    }
}

// ---- pictures ----

QPixmap DialogBitmap(UINT id) {
    QPixmap pm(20, 12);
    // A new pixmap has undefined contents, so it is cleared first. An id without a case below
    // returns this blank picture.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink(0, 0, 128), fill(255, 255, 192);
    p.setPen(ink);
    switch (id) {
        case OD_BMP_RECT: p.setBrush(fill); p.drawRect(3, 1, 13, 9); break;
        case OD_BMP_ELLIPSE: p.setBrush(fill); p.drawEllipse(2, 1, 15, 9); break;
        case OD_BMP_LINE: p.drawLine(2, 10, 17, 1); break;
        case OD_BMP_POLYGON: {
            const QPoint pts[] = {{2, 10}, {6, 1}, {17, 3}, {14, 10}};
            p.setBrush(fill);
            p.drawPolygon(pts, 4);
            break;
        }
        case OD_BMP_CURVE:
        case OD_BMP_CLOSEDCURVE: {
            QPainterPath path(QPointF(2, 9));
            path.cubicTo(QPointF(6, -3), QPointF(12, 15), QPointF(17, 2));
            // Only the closed curve gets a brush: drawPath would fill an open path too, as if its
            // ends were joined.
            if (id == OD_BMP_CLOSEDCURVE) {
                path.closeSubpath();
                p.setBrush(fill);
            }
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawPath(path);
            break;
        }
        case OD_BMP_TEXT: {
            QFont f = p.font();
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRect(0, 0, 20, 12), Qt::AlignCenter, QStringLiteral("Ab"));
            break;
        }
        case OD_BMP_IMAGE:
            p.fillRect(3, 1, 14, 10, QColor(160, 200, 255));
            p.fillRect(3, 7, 14, 4, QColor(60, 150, 60));
            p.setBrush(QColor(255, 220, 0));
            p.setPen(Qt::NoPen);
            p.drawEllipse(12, 2, 3, 3);
            p.setPen(ink);
            // Without clearing the brush, the frame drawn next would fill over the picture inside
            // it.
            p.setBrush(Qt::NoBrush);
            p.drawRect(3, 1, 13, 9);
            break;
        case OD_BMP_PORT:
            p.setBrush(fill);
            p.drawEllipse(6, 2, 7, 7);
            p.drawLine(9, 0, 9, 11);
            break;
        case OD_BMP_SYMBOL:
            p.setBrush(fill);
            p.drawRect(6, 1, 8, 9);
            p.drawLine(1, 3, 6, 3);
            p.drawLine(1, 8, 6, 8);
            p.drawLine(14, 5, 19, 5);
            break;
        case OD_BMP_LINK: {
            p.drawLine(1, 6, 16, 6);
            const QPoint head[] = {{18, 6}, {13, 3}, {13, 9}};
            p.setBrush(ink);
            p.drawPolygon(head, 3);
            break;
        }
        case OD_BMP_TRUETYPE: {
            QFont f = p.font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            // The grey letter goes first so that the dark one, 5 pixels to the right, overlaps it.
            p.setPen(QColor(128, 128, 128));
            p.drawText(QRect(1, 1, 12, 11), Qt::AlignCenter, QStringLiteral("T"));
            p.setPen(ink);
            p.drawText(QRect(6, 0, 12, 11), Qt::AlignCenter, QStringLiteral("T"));
            break;
        }
        case OD_BMP_LABELPOS:
            p.setBrush(fill);
            p.drawRect(5, 3, 9, 6);
            p.fillRect(1, 0, 3, 2, ink);
            p.fillRect(16, 10, 3, 2, ink);
            break;
        default: break;
    }
    return pm;
}

// ---- owner-drawn items ----

SampleDelegate::SampleDelegate(Kind kind, QObject* parent) : QStyledItemDelegate(parent), m_kind(kind) {}

QSize SampleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int text = option.fontMetrics.height();
    switch (m_kind) {
        // The height matters beyond the text, since paint sizes the hatch swatch from the row
        // height.
        case Hatch: return QSize(1000, std::max(text, 25));
        case Font: return QSize(500, text + 2);
        default: return QSize(200, std::max(text + 4, 16));
    }
}

void SampleDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The view shares one painter among its rows, so the pen, brush, font and brush origin changed
    // below must be put back by the restore at the end.
    p->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool enabled = option.state & QStyle::State_Enabled;
    const QPalette& pal = option.palette;
    p->fillRect(r, pal.color(QPalette::Base));
    // With focus, the highlight leaves a one-pixel ring of base colour, where the dotted focus
    // frame is drawn last.
    if (selected) p->fillRect((option.state & QStyle::State_HasFocus) ? r.adjusted(1, 1, -1, -1) : r, pal.color(QPalette::Highlight));
    const QColor textColor = !enabled ? pal.color(QPalette::Disabled, QPalette::Text)
                                      : selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    // A row without this data reads as 0.
    const int data = index.data(DataRole).toInt();
    const int h = r.height(), mid = r.top() + h / 2;
    const int textHeight = option.fontMetrics.height();
    const int bx = DialogBaseUnits().width();
    int textLeft = r.left() + 4;
    switch (m_kind) {
        case LineStyle: {
            static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                       Qt::DashDotDotLine};
            // An index outside the table takes the nearest end, so 7 draws as dash-dot-dot.
            p->setPen(QPen(enabled ? ToQColor(fore) : textColor, 1, kStyles[std::clamp(data, 0, 4)]));
            p->drawLine(r.left() + 2, mid, r.left() + 3 * h - 3, mid);
            // The sample takes three row heights, and the text follows after a quarter of its own
            // height. With a row of 17 and text of 13 it starts at 51 + 3 = 54 pixels.
            textLeft = r.left() + textHeight / 4 + 3 * h;
            break;
        }
        case LineWidth: {
            // The width is in points, converted at 96 pixels per inch: 2 gives 228 / 72 = 3
            // pixels. Zero means the thinnest line, 1 pixel.
            const int w = data == 0 ? 1 : std::max(1, (data * 96 + 36) / 72);
            // Flat caps keep a thick line from growing past its end points.
            p->setPen(QPen(enabled ? ToQColor(fore) : textColor, w, Qt::SolidLine, Qt::FlatCap));
            p->drawLine(r.left() + 8, mid, r.left() + 3 * h - 8, mid);
            textLeft = r.left() + textHeight / 4 + 3 * h;
            break;
        }
        case Hatch: {
            const QRect swatch(QPoint(r.left() + 2, r.top() + 2), QPoint(r.left() + h - 2, r.bottom() - 2));
            // Hatch patterns paint only their lines, so the background has to be filled first;
            // when it is transparent the row's own colour shows between them.
            if (!transparentBack || data == 255) p->fillRect(swatch, ToQColor(back));
            // Values other than 0 to 5 keep the solid pattern.
            Qt::BrushStyle style = Qt::SolidPattern;
            switch (data) {
                case 0: style = Qt::HorPattern; break;
                case 1: style = Qt::VerPattern; break;
                case 2: style = Qt::BDiagPattern; break;
                case 3: style = Qt::FDiagPattern; break;
                case 4: style = Qt::CrossPattern; break;
                case 5: style = Qt::DiagCrossPattern; break;
                default: break;
            }
            // Ties the pattern to the row, so that each swatch shows its hatch from the same
            // offset wherever the row lies in the list.
            p->setBrushOrigin(r.center());
            p->fillRect(swatch, QBrush(ToQColor(fore), style));
            p->setPen(pal.color(QPalette::Text));
            p->drawRect(swatch);
            textLeft = r.left() + (h - textHeight) / 4 + h;
            break;
        }
        case Component: {
            const QPixmap icon = DialogBitmap(UINT(data));
            if (data) p->drawPixmap(r.left(), r.top() + (h - 12) / 2, icon);
            // The space for the icon is kept even when data is 0 and none is drawn, so the names
            // line up.
            textLeft = r.left() + bx / 4 + 20;
            break;
        }
        case Font:
            // The type is tested as a bit, so other bits may be set along with it. Fonts without
            // the icon keep the same text indent.
            if (data & OD_TRUETYPE_FONTTYPE) p->drawPixmap(r.left() + bx / 4, r.top() + (h - 12) / 2, DialogBitmap(OD_BMP_TRUETYPE));
            textLeft = r.left() + (bx / 4) * 2 + 20;
            break;
    }
    // The samples above left their own pen behind, so the text colour is set only now.
    p->setPen(textColor);
    p->setFont(option.font);
    p->drawText(QRect(textLeft, r.top(), r.right() - textLeft, h), Qt::AlignVCenter | Qt::TextSingleLine,
                index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
        QPen dotted(pal.color(QPalette::Text), 1, Qt::DotLine);
        p->setPen(dotted);
        p->setBrush(Qt::NoBrush);
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    p->restore();
}

}  // namespace vld::diagram::qt
