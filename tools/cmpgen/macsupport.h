#pragma once
// The macro support files of the component folder: "Macro.cmp" with the macro class names and
// the pictures of "MacSupport" that a macro symbol shows (class icon and requirement mark).
#include <string>
#include <utility>
#include <vector>

namespace cmpgen {

constexpr int kMacroClasses = 16;
// The mark index is 2 x (Wyvane cycle) | (device requirement).
constexpr int kMacroMarks = 4;

// "Macro.cmp": one "=<number>:<name>" line per class after a heading.
std::string MacroClassFile(const std::vector<std::string>& names);
// File name and bytes of each picture, "MAC_Class_<n>.bmp" and "MAC_Mark_<n>.bmp".
std::vector<std::pair<std::string, std::string>> MacroSupportPictures();

}  // namespace cmpgen
