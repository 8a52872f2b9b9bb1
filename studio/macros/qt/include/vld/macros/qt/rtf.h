#pragma once
// The formatted help texts of macros in the rich-text form other editors read: a small reader
// and writer of RTF that know paragraphs, bold, italic, underline, the font size and the colour
// table, with the text as UTF-8: RTF carries any character (as \uN with a stand-in for older
// readers), so a help text keeps every character its author typed. Anything else the reader
// meets (fonts, pictures, destinations it does not know) is passed over. No windows and no Qt
// here: the help editor and the pages turn the runs into their own documents.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vld::macros::rtf {

struct Format {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0;    // font size in half points; 0: the editor's own
    bool hasColor = false;
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Format&) const = default;
    bool IsPlain() const { return *this == Format{}; }
};

// A stretch of text (UTF-8) in one format; '\n' ends a paragraph.
struct Run {
    std::string text;
    Format format;
};

// True for a text the help windows show formatted: it begins with "{\rtf".
bool IsRtf(std::string_view text);

// The text and formats of an RTF text; runs of one format are joined. Any bytes are taken:
// nesting deeper than the reader keeps track of is read as text of the innermost format kept.
std::vector<Run> Read(std::string_view rtf);

// An RTF text that Read gives back as the same runs (joined alike): a character Windows-1252
// has as its byte, any other as its 16-bit units. A byte outside UTF-8 is taken as the
// Windows-1252 character it stands for.
std::string Write(const std::vector<Run>& runs);

}  // namespace vld::macros::rtf
