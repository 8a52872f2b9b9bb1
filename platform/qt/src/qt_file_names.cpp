/*
 * Carries file names between raw bytes and QString so that bytes which are not UTF-8 survive the
 * round trip. FileNameToQt shows such a byte as its Windows-1252 character followed by the mark
 * U+FE00, and doubles a mark that belongs to the name itself. FileNameFromQt reads the parity of
 * each run of marks to undo this, so the two must change together.
 */
#include "vld/qt_file_names.h"

#include "vld/codepage.h"

namespace vld {
namespace {

constexpr char16_t kRawByteMark = 0xFE00;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The byte 0x80..0xFF whose Windows-1252 character c is, or -1.
int RawByteOf(char16_t c) {
    if (c < 0x80 || QChar::isSurrogate(c)) return -1;
    const std::string b = text::Utf16ToCp1252(std::u16string_view(&c, 1), '\0');
    return b.size() == 1 && static_cast<unsigned char>(b[0]) >= 0x80 ? static_cast<unsigned char>(b[0]) : -1;
}

}  // namespace

QString FileNameToQt(std::string_view name) {
    QString out;
    out.reserve(static_cast<qsizetype>(name.size()));
    while (!name.empty()) {
        char32_t code = 0;
        std::size_t length = text::Utf8Sequence(name, code);
        // Byte 0xE9 on its own becomes U+00E9 U+FE00; the same letter in valid UTF-8 gets no mark,
        // which keeps the two names distinct.
        if (length == 0) {
            out += QChar(text::Cp1252ToUtf16(name.substr(0, 1)).front());
            out += QChar(kRawByteMark);
            length = 1;
        } else if (code == kRawByteMark) {
            out += QChar(kRawByteMark);
            out += QChar(kRawByteMark);
        } else if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(static_cast<char16_t>(code));
        }
        name.remove_prefix(length);
    }
    return out;
}

std::string FileNameFromQt(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const qsizetype n = text.size();
    const auto marksAt = [&](qsizetype i) {
        qsizetype end = i;
        while (end < n && text[end].unicode() == kRawByteMark) ++end;
        return end - i;
    };
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            i += 2;
            continue;
        }
        // A lone low surrogate in this range stands for the byte in its low eight bits: U+DCE9
        // gives 0xE9. Real pairs were taken above, so none is split here.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c & 0xFF);
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c)) {
            AppendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        qsizetype marks = 0;
        if (c == kRawByteMark) {
            marks = marksAt(i);
        } else {
            // An odd run after a character that can stand for a byte means its first mark makes it
            // raw, and the rest are doubled marks. U+00E9 with three marks gives byte 0xE9 and one
            // U+FE00; with two marks it gives UTF-8 U+00E9 and one U+FE00.
            const qsizetype after = marksAt(i + 1);
            const int raw = RawByteOf(c);
            if (raw >= 0 && after % 2 == 1) out += static_cast<char>(raw);
            else AppendUtf8(out, c);
            i += 1;
            marks = raw >= 0 ? after - after % 2 : after;
            if (raw >= 0 && after % 2 == 1) i += 1;
        }
        // Doubled marks are the name's own; a lone one (typed, not shown from a name) stays.
        for (qsizetype k = 0; k < (marks + 1) / 2; ++k) AppendUtf8(out, kRawByteMark);
        i += marks;
    }
    return out;
}

std::string FileNameFromUrl(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // Qt's own text of the path has lost the bytes that are no UTF-8; the encoded form has not.
    const auto bytes = [](const QString& encoded) {
        const QByteArray b = QByteArray::fromPercentEncoding(encoded.toLatin1());
        return std::string(b.constData(), static_cast<std::size_t>(b.size()));
    };
    const std::string path = bytes(url.path(QUrl::FullyEncoded));
    const QString host = url.host(QUrl::FullyEncoded);
    return host.isEmpty() ? path : "//" + bytes(host) + path;  // as Qt names a file on a host
}

// Qt takes a single [*] in a window title as the place of the modified sign and shows a doubled
// one as plain text.
QString TitleText(QString text) {
    text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return text;
}

}  // namespace vld
