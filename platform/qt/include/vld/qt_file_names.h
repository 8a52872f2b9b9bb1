#pragma once
// File-system names as Qt text and back: the one way a name the file system gave becomes text
// for a window, and the way text from a window becomes a name again.
//
// A name is shown as the file system has it: a well-formed UTF-8 sequence is its character. A
// byte that is no part of one (a name written in Latin-1, say) shows as its Windows-1252
// character followed by the invisible mark U+FE00, which tells it from the same character
// written in UTF-8; a mark the name itself holds is doubled. So every name comes back to its
// very bytes, and a name a user typed (no marks) is taken as UTF-8.
#include <string>
#include <string_view>

#include <QString>
#include <QUrl>

namespace vld {

QString FileNameToQt(std::string_view name);
// Also takes the older form of an escaped byte, the lone surrogate U+DC80..U+DCFF, back to
// its byte; any other lone surrogate becomes U+FFFD.
std::string FileNameFromQt(const QString& text);
// The name a local file's URL (a drop, say) holds, as bytes: its path's percent-encoded bytes,
// which keep a name outside UTF-8 whole. Empty for a URL that names no local file.
std::string FileNameFromUrl(const QUrl& url);

// Text with a name, made ready for a window's title: Qt takes "[*]" there as the place of the
// modified mark, so each of the text's own is written twice, which shows as one.
QString TitleText(QString text);

}  // namespace vld
