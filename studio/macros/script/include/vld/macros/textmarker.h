#pragma once
// A text of a macro component may begin with a marker that chooses its editor in the parameter
// dialog: "[Script]" for BASIC code ("VBA Script"), "[String]" for a formatted help text
// ("Macro Helper"). The marker is no part of the code or the text: editors show what follows
// it and put it back, and whatever runs or shows the text skips it.
//
//     "[Script]\r\nSub Main()..."  ->  prefix "[Script]\r\n", body "Sub Main()..."
//     "[Script]Sub Main()..."      ->  prefix "[Script]",     body "Sub Main()..."
#include <string_view>

namespace vld::macros {

inline constexpr std::string_view kScriptMarker = "[Script]";
inline constexpr std::string_view kStringMarker = "[String]";

// The marker and the one line break that may follow it, when the text begins with the marker;
// otherwise empty. Taking the line break with it keeps the lines of the body those an editor
// shows, so that an error's line number is one the user finds.
inline std::string_view MarkerPrefix(std::string_view text, std::string_view marker) {
    if (text.substr(0, marker.size()) != marker) return {};
    std::size_t end = marker.size();
    if (text.substr(end, 2) == "\r\n") end += 2;
    else if (end < text.size() && (text[end] == '\n' || text[end] == '\r')) end += 1;
    return text.substr(0, end);
}

// What follows the marker and its line break; the whole text when it has no marker.
inline std::string_view MarkedBody(std::string_view text, std::string_view marker) {
    return text.substr(MarkerPrefix(text, marker).size());
}

}  // namespace vld::macros
