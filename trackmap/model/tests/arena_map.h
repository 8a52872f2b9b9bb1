#pragma once
// The README's arena map as earlier editors wrote it: a 640x480 canvas and the hunt chain of
// demo sets 1 and 3, whose vectors came back from float positions (40 as 39.9999885559082).
#include <string>

#include "KDTParser.h"

inline const char* const kArenaTrack =
    "hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 330 230\n"
    "hunt \"T2\" size 3 color blue return 1 type 0x20 ref0 \"T1\" arc 53 27 -179.00001525878906 180.99998474121094 "
    "vector 39.9999885559082 0.9999915957450867\n"
    "hunt \"T3\" size 3 color red return 1 type 0x20 ref0 \"T1\" ref1 \"T2\" arc 113 87 -114.99995422363281 "
    "-64.99995422363281 vector 100 -90.99998474121094\n"
    "hunt \"R1\" size 3 color gray return 1 type 0x40 ref0 \"T1\" vector 124.99999237060547 135.00006103515625\n"
    "hunt \"T4\" size 3 color red return 1 type 0x80 ref0 at 250 250\n"
    "hunt \"T5\" size 3 color blue return 1 type 0x20 ref0 \"T4\" arc 225 205 -109.99996185302734 "
    "-69.99996185302734 vector 215 -90\n"
    "hunt \"R2\" size 3 color gray return 1 type 0x40 ref0 \"T4\" vector 130 -45.00011444091797\n"
    "hunt \"R3\" size 3 color gray return 1 type 0x40 ref0 \"T4\" ref1 \"T5\" vector 219.99998474121094 "
    "59.99992370605469\n";

// Writes the arena map to path through the parser (which forgets what it held).
inline HRESULT WriteArenaMap(IKDTParser& parser, const std::string& path) {
    parser.Clear();
    parser.SetNumber("CANVAS", "x", 640);
    parser.SetNumber("CANVAS", "y", 480);
    parser.SetNumber("BORDER", "*", 20);
    if (parser.SetTrackText(kArenaTrack) != S_OK) return E_FAIL;
    parser.SetImagePath("");
    return parser.Save(path.c_str());
}
