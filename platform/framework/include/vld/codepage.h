#pragma once
// Text in files and in the diagram is Windows-1252 bytes; the boundaries (Qt, D-Bus, BSTR)
// speak Unicode. Characters without a Windows-1252 form become the replacement byte, as the
// system's own narrowing does.
#include <string>
#include <string_view>

#include "vld/export.h"

namespace vld::text {

VLD_EXPORT std::string Cp1252ToUtf8(std::string_view cp1252);
// Malformed UTF-8 sequences count as one unmappable character each.
VLD_EXPORT std::string Utf8ToCp1252(std::string_view utf8, char replacement = '?');
// Whether Utf8ToCp1252 keeps every character of utf8: none becomes the replacement byte.
VLD_EXPORT bool Cp1252Holds(std::string_view utf8);
VLD_EXPORT std::u16string Cp1252ToUtf16(std::string_view cp1252);
// A surrogate pair is one character (one replacement byte); a lone surrogate is one too.
VLD_EXPORT std::string Utf16ToCp1252(std::u16string_view utf16, char replacement = '?');
// The length of the well-formed UTF-8 sequence at the start of text (no overlong forms,
// surrogates or code points beyond U+10FFFF), its code point in `code`; 0 when there is none.
VLD_EXPORT std::size_t Utf8Sequence(std::string_view text, char32_t& code);
// A file-system name (UTF-8 here), or a message that carries one beside the system's 8-bit
// text, as UTF-8: every well-formed UTF-8 sequence stays as it is, any other byte is read as
// Windows-1252, so a name is shown as the file system has it and a byte outside UTF-8 still
// shows as a character.
VLD_EXPORT std::string NameToUtf8(std::string_view name);
// A file-system name as the system's 8-bit text (a title made of it, the clipboard's text): each
// well-formed UTF-8 character as its Windows-1252 byte, or the replacement where it has none;
// a byte outside UTF-8 stays, as it already shows as its Windows-1252 character.
VLD_EXPORT std::string NameToCp1252(std::string_view name, char replacement = '?');

}  // namespace vld::text
