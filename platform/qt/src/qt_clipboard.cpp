/*
 * Translates numbered clipboard formats to MIME types and moves their bytes through Qt's
 * clipboard. Writing goes in the order Open, Empty, SetData, Close: the formats collect in
 * m_pending and reach the system clipboard in Close. Reading goes straight to the system
 * clipboard, so it does not see what is still pending. Put and Take convert single formats and
 * touch no clipboard, which lets drag and drop use them on its own QMimeData.
 */
#include "vld/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cctype>

#include "vld/codepage.h"
#include "vld/emf.h"
#include "vld/qt_dc.h"

namespace vld::qt {

namespace {

const QString kEmf = QStringLiteral("image/emf");

// The picture for programs that take no metafiles: played at 96 pixels per inch on white.
QImage renderMetafile(const std::vector<BYTE>& bytes) {
    const auto emf = CEnhMetafile::FromBytes(bytes);
    if (!emf) return {};
    const RECT f = emf->GetFrame();
    // The frame counts hundredths of a millimetre, 2540 to the inch: a width of 5080 gives 192
    // pixels, and one of 26 rounds down to 0 and yields no image. Widening before the subtraction
    // keeps extreme corners from overflowing.
    const long long w = (static_cast<long long>(f.right) - f.left) * 96 / 2540;
    const long long h = (static_cast<long long>(f.bottom) - f.top) * 96 / 2540;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return {};
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    CQtPainterDC dc(painter);
    emf->Play(dc, CRect(0, 0, static_cast<int>(w), static_cast<int>(h)));
    return image;
}

}  // namespace

QtClipboard::QtClipboard() = default;
// The connected lambda holds this, so it must not outlive the object.
QtClipboard::~QtClipboard() { QObject::disconnect(m_changes); }

UINT QtClipboard::RegisterFormat(const char* name) {
    if (!name || !*name) return 0;
    auto it = m_names.find(name);
    if (it != m_names.end()) return it->second;
    // Ids follow the count of names, read before the new one is added: the first gets
    // CF_FIRST_REGISTERED, the second one more. Removing a name would let an id be given out
    // twice.
    const UINT id = CF_FIRST_REGISTERED + static_cast<UINT>(m_names.size());
    m_names.emplace(name, id);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    m_mime[id] = QStringLiteral("application/x-") + QString::fromLatin1(lower.c_str());
    return id;
}

// An empty string means the format is unknown; Put, Offers and SetData test for it.
QString QtClipboard::MimeType(UINT format) const {
    if (format == CF_TEXT) return QStringLiteral("text/plain");
    if (format == CF_ENHMETAFILE) return kEmf;
    auto it = m_mime.find(format);
    return it == m_mime.end() ? QString() : it->second;
}

UINT QtClipboard::FormatOf(const QString& mimeType) const {
    if (mimeType == kEmf) return CF_ENHMETAFILE;
    // The prefix test also accepts types with parameters, such as text/plain;charset=utf-8.
    if (mimeType.startsWith(QStringLiteral("text/plain"))) return CF_TEXT;
    for (const auto& [id, mime] : m_mime)
        if (mime == mimeType) return id;
    return 0;
}

BOOL QtClipboard::Open(IWindowHost*) {
    if (m_open) return FALSE;
    m_open = true;
    return TRUE;
}

BOOL QtClipboard::Close() {
    if (!m_open) return FALSE;
    m_open = false;
    // With nothing pending, an Open and Close pair leaves the clipboard as it was. Otherwise the
    // clipboard takes ownership of the data.
    if (m_pending) {
        m_offered.clear();
        QGuiApplication::clipboard()->setMimeData(m_pending.release());
    }
    return TRUE;
}

BOOL QtClipboard::Empty() {
    if (!m_open) return FALSE;
    m_pending = std::make_unique<QMimeData>();
    return TRUE;
}

void QtClipboard::Put(QMimeData& mime, UINT format, const std::vector<BYTE>& bytes) const {
    if (format == CF_TEXT) {
        // Text ends at its first zero byte, or at the end of the buffer if there is none.
        const auto end = std::find(bytes.begin(), bytes.end(), BYTE{0});
        const std::string text(bytes.begin(), end);
        mime.setText(QString::fromStdString(vld::text::Cp1252ToUtf8(text)));
        return;
    }
    const QString type = MimeType(format);
    if (type.isEmpty()) return;
    mime.setData(type, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    if (format == CF_ENHMETAFILE) {
        const QImage image = renderMetafile(bytes);
        if (!image.isNull()) mime.setImageData(image);
    }
}

BOOL QtClipboard::Offers(const QMimeData& mime, UINT format) const {
    if (format == CF_TEXT) return mime.hasText();
    const QString type = MimeType(format);
    return !type.isEmpty() && mime.hasFormat(type);
}

BOOL QtClipboard::Take(const QMimeData& mime, UINT format, std::vector<BYTE>& out) const {
    out.clear();
    if (!Offers(mime, format)) return FALSE;
    if (format == CF_TEXT) {
        const std::string text = vld::text::Utf8ToCp1252(mime.text().toStdString());
        out.assign(text.begin(), text.end());
        // Put's counterpart restores the terminator: "Hi" comes back as three bytes, empty text as
        // one.
        out.push_back(0);
        return TRUE;
    }
    const QByteArray data = mime.data(MimeType(format));
    out.assign(data.begin(), data.end());
    return TRUE;
}

BOOL QtClipboard::SetData(UINT format, std::vector<BYTE> bytes) {
    if (!m_open) return FALSE;
    // Without a preceding Empty the set still starts blank, so Close replaces the old contents and
    // does not merge with them.
    if (!m_pending) m_pending = std::make_unique<QMimeData>();
    if (MimeType(format).isEmpty()) return FALSE;
    Put(*m_pending, format, bytes);
    return TRUE;
}

BOOL QtClipboard::IsFormatAvailable(UINT format) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Connected before the first answer is cached, so that a later change clears it. Refusals are
    // cached as well.
    if (!m_changes) m_changes = QObject::connect(clipboard, &QClipboard::dataChanged, [this] { m_offered.clear(); });
    if (const auto known = m_offered.find(format); known != m_offered.end()) return known->second;
    const QMimeData* mime = clipboard->mimeData();
    const BOOL offered = mime && Offers(*mime, format);
    m_offered[format] = offered;
    return offered;
}

BOOL QtClipboard::GetData(UINT format, std::vector<BYTE>& out) const {
    out.clear();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime ? Take(*mime, format, out) : FALSE;
}

}  // namespace vld::qt
