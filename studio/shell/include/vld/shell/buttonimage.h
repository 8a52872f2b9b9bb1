#pragma once
// The studio's own tool bar pictures: a command's initials on a tile coloured by its bar. Header
// only, on Qt alone, so the start-up bench's Qt-only reference paints the same pictures.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QString>

namespace vld::shell {

inline QIcon ButtonImage(const QString& text, QColor tile) {
    QString plain = text.section(u'\t', 0, 0);
    plain.remove(u'&');
    plain.remove(QStringLiteral("..."));
    // The first letters of the first two words; words are parted by blanks, '/', '(', ')' and '-'.
    QString initials;
    bool wordStart = true;
    for (const QChar c : plain) {
        const bool parting = c.isSpace() || c == u'/' || c == u'(' || c == u')' || c == u'-';
        if (!parting && wordStart && initials.size() < 2) initials += c;
        wordStart = parting;
    }
    if (initials.size() == 1 && plain.size() > 1) initials += plain.at(1).toLower();
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(tile.darker(150));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0.5, 0.5, 19, 19), 3, 3);
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, initials);
    return QIcon(pm);
}

}  // namespace vld::shell
