#include <gtest/gtest.h>

#include <string>

#include "vld/qt_file_names.h"

namespace {

QString U(const char16_t* text) { return QString::fromUtf16(text); }

// Every name comes back to its bytes; a name in UTF-8 shows as the same text, a byte outside
// UTF-8 as its Windows-1252 character with the invisible mark after it.
TEST(FileNames, ShownAsTheFileSystemHasThemAndBackToTheSameBytes) {
    const struct {
        std::string name;
        QString shown;
    } cases[] = {
        {"/tmp/plain/y.kho", U(u"/tmp/plain/y.kho")},
        {"caf\xc3\xa9 \xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x92\x80.khx",
         U(u"caf\u00e9 \u043f\u0430\u043f\u043a\u0430/\u4e2d\u6587 \U0001F480.khx")},
        {"caf\xe9.khx", U(u"caf\u00e9\ufe00.khx")},                     // Latin-1
        {"\x80\x81\xff", U(u"\u20ac\ufe00\u0081\ufe00\u00ff\ufe00")},  // no lead byte
        {"a\xc0\xaf" "b", U(u"a\u00c0\ufe00\u00af\ufe00b")},              // an overlong '/'
        {"\xed\xa0\x80x", U(u"\u00ed\ufe00\u00a0\ufe00\u20ac\ufe00x")},  // an encoded surrogate
        {"\xf4\x90\x80\x80", U(u"\u00f4\ufe00\u0090\ufe00\u20ac\ufe00\u20ac\ufe00")},  // beyond U+10FFFF
        {"\xe6\x96", U(u"\u00e6\ufe00\u2013\ufe00")},                    // cut short
        {"\xc3\xa9\xe9\xc3\xa9", U(u"\u00e9\u00e9\ufe00\u00e9")},        // valid around invalid
        // Above U+FFFF, the second half of each in the older escapes' range.
        {"\xf0\xa0\x83\x8c\xf4\x80\x83\xbf", U(u"\U000200CC\U001000FF")},
        // The mark itself, alone, after a character it could mark and after a marked byte.
        {"\xef\xb8\x80", U(u"\ufe00\ufe00")},
        {"\xc3\xa9\xef\xb8\x80", U(u"\u00e9\ufe00\ufe00")},
        {"\xe9\xef\xb8\x80\xef\xb8\x80", U(u"\u00e9\ufe00\ufe00\ufe00\ufe00\ufe00")},
        {std::string("a\0b", 3), QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = vld::FileNameToQt(c.name);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(vld::FileNameFromQt(shown), c.name);
    }
    for (int b = 0; b < 256; ++b) {
        const std::string name = "x" + std::string(1, static_cast<char>(b)) + "\xc3\xa9";
        EXPECT_EQ(vld::FileNameFromQt(vld::FileNameToQt(name)), name) << b;
    }
}

// Text a user typed or another program gave, not shown from a name: UTF-8, a lone mark kept,
// the older escaped byte (a lone U+DC80..U+DCFF) back to its byte.
TEST(FileNames, TextNotShownFromANameIsTakenAsUtf8) {
    const struct {
        QString text;
        std::string name;
    } cases[] = {
        {U(u"caf\u00e9.khx"), "caf\xc3\xa9.khx"},
        {U(u"\u0441\u0442\u043e\u0439\u043a\u0430.json"), "\xd1\x81\xd1\x82\xd0\xbe\xd0\xb9\xd0\xba\xd0\xb0.json"},
        {U(u"a\ufe00"), "a\xef\xb8\x80"},                // no byte has "a" as its character
        {U(u"\ufe00x"), "\xef\xb8\x80x"},
        {U(u"\u00e9\ufe00\ufe00\ufe00\ufe00"), "\xc3\xa9\xef\xb8\x80\xef\xb8\x80"},  // marks in pairs: the name's own
        {U(u"caf\xdce9.khx"), "caf\xe9.khx"},
        {U(u"\U0001F480\xdc80"), "\xf0\x9f\x92\x80\x80"},
        {QString(QChar(0xD800)) + QStringLiteral("x"), "\xef\xbf\xbdx"},  // a lone first half
        {QString(QChar(0xDC10)), "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(vld::FileNameFromQt(c.text), c.name);
    }
}

// A dropped file's URL as a file manager writes it (its bytes percent-encoded) or as Qt makes
// it from text: the name is its bytes, whatever they are.
TEST(FileNames, AUrlGivesTheBytesOfItsName) {
    const struct {
        QUrl url;
        std::string name;
    } cases[] = {
        {QUrl(QStringLiteral("file:///tmp/caf%E9%20R&D.ktx")), "/tmp/caf\xe9 R&D.ktx"},
        {QUrl(QStringLiteral("file:///tmp/%D0%BF%D0%B0%D0%BF%D0%BA%D0%B0/%E4%B8%AD.ktx")),
         "/tmp/\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/\xe4\xb8\xad.ktx"},
        {QUrl::fromLocalFile(U(u"/tmp/\u043f\u0430\u043f\u043a\u0430 #1/100%.ktx")),
         "/tmp/\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 #1/100%.ktx"},
        {QUrl(QStringLiteral("file:///tmp/a%FFb%2541.ktx")), "/tmp/a\xff" "b%41.ktx"},
        {QUrl(QStringLiteral("file://server/share/x.ktx")), "//server/share/x.ktx"},
        {QUrl(QStringLiteral("https://example.com/x.ktx")), ""},
        {QUrl(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(vld::FileNameFromUrl(c.url), c.name);
    }
}

}  // namespace
