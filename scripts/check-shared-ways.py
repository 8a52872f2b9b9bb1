#!/usr/bin/env python3
"""Keeps each shared way of the project the only way.

    scripts/check-shared-ways.py [--root DIR] [--allowed FILE]
    scripts/check-shared-ways.py --self-test

Looks through the C and C++ sources of the tree (tests/, fuzz/ and bench/ folders aside: they
make fixtures, feed fuzzers and measure, and ship nothing) and names, as file:line, every site
where

  whole-file    a file is read whole or replaced other than through platform/files
                (a file stream or a QFile/QSaveFile made, fopen, rename, copy_file,
                std::filesystem::copy, creat, O_TRUNC, open for writing, a picture Qt reads
                from a name, a picture or document Qt writes to a file itself);
  dialog        a Qt file, print, preview or page set-up dialog is made other than through the
                project's quiet ones in platform/qt (qt_file_dialog.h, qt_quiet_print_dialog.h);
  name-to-qt    a file-system name is turned into Qt text other than through the one conversion
                (vld::FileNameToQt / vld::FileNameFromQt): QFile::decodeName/encodeName anywhere,
                QString::fromStdString/fromUtf8/fromLocal8Bit/fromLatin1 or a Windows-1252
                decode of an expression that names a path, a file, a folder or a name (argv and
                d_name too), a QString, QLatin1String or .arg of such a name's bytes, a
                QFileInfo's or QDir's name taken as text, and the names Qt decodes itself
                (QDir::currentPath and its kin, entryList, toLocalFile);
  qt-to-name    Qt text is turned into a file-system name other than through the one conversion
                (vld::FileNameFromQt / vld::FileNameFromUrl): FromQt, FromQString, a Windows-1252
                encode or QString's toStdString/toUtf8/toLocal8Bit/toLatin1 of a file dialog's
                answer, a QFileInfo's, QDir's or temporary folder's name, a printer's output file
                or an expression that names a path, a file or a folder;
  program-start a program's main (a source of vld_program or add_executable in a CMakeLists.txt)
                does not call vld::StartProgram(.

Comments and the insides of string literals are not looked at. A site stays when a line of the
allowed list (scripts/shared-ways-allowed.txt) names it:

    rule | path (a glob) | line pattern (a Python regex; empty: every line) | reason

Every line needs its reason. Exits 1 naming each site found, 0 when there is none.
"""
import argparse
import fnmatch
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp")
EXEMPT_FOLDERS = {"tests", "fuzz", "bench"}
SKIPPED_FOLDERS = {".git", "build", ".cache"}

RULES = ("whole-file", "dialog", "name-to-qt", "qt-to-name", "program-start")

STREAMS = r"(?:basic_)?(?:i|o)?fstream"
WHOLE_FILE = [
    (re.compile(r"\b(?:std::)?" + STREAMS + r"\s*(?:<[^<>;]*>\s*)?(?:\w+\s*)?[({;]"),
     "a file stream made (opened at once or later)"),
    (re.compile(r"\b(?:std::)?basic_(?:i|o)?fstream\b"), "a file stream made"),
    (re.compile(r"\bmake_(?:unique|shared)\s*<\s*(?:std::)?(?:" + STREAMS + r"|Q(?:Save)?File)\b"), "a file made"),
    (re.compile(r"(?<![\w.>])(?:std::|::)?f(?:re)?open(?:64)?\s*\("), "fopen"),
    (re.compile(r"(?<![\w>])(?:(?:std::)?filesystem::|fs::|::|std::|\.|QFile::|QDir\(\)\.)?rename(?:at2?)?\s*\("), "rename"),
    (re.compile(r"\bcopy_file\s*\(|\b(?:filesystem|fs)::copy\s*\("), "a file copied"),
    (re.compile(r"(?<![\w.>])(?:::)?creat\s*\("), "creat"),
    (re.compile(r"\bO_TRUNC\b"), "O_TRUNC"),
    # A file opened for writing is written in place, whether it is emptied first or not.
    (re.compile(r"(?<![\w.>])(?:::)?open(?:at)?(?:64)?\s*\([^;]*\bO_(?:WRONLY|RDWR|CREAT|APPEND)\b"),
     "a file opened for writing"),
    (re.compile(r"\bQ(?:Save)?File\s+\w+\s*[({;]|\bnew\s+Q(?:Save)?File\b|\bQ(?:Save)?File\s*\(|\bQFile::copy\s*\("),
     "a QFile"),
    # Qt's writers of pictures and documents open the file themselves and write it in place.
    # (A picture's save is told by its receiver: a grab, or a name of a picture.)
    (re.compile(r"(?i)(?:\bgrab\w*\([^;]*\)|\b\w*(?:image|pixmap|picture|shot|icon|frame)\w*(?:\(\))?)\s*(?:\.|->)\s*"
                r"save\s*\(\s*(?!&)[^)\s]|\bQImage::save\s*\(|"
                r"\bQ(?:ImageWriter|PdfWriter)\s*(?:\w+\s*)?[({]|\bnew\s+Q(?:ImageWriter|PdfWriter)\b|"
                r"<\s*Q(?:ImageWriter|PdfWriter)\s*>|\bsetOutputFileName\s*\(|\bQFileDialog::saveFileContent\s*\("),
     "a picture or document written by Qt to its file"),
    # Qt's image readers given a file's name read it themselves (a pipe blocks them for good).
    (re.compile(r"(?i)\bQ(?:Image|Pixmap|Icon|ImageReader|Movie)\s*(?:\w+\s*)?[({]\s*(?!const\s)(?:QString::|QFile::|"
                r"QStringLiteral|[^,(){}]*(?:path|file|folder|name)|[^,(){}]*\.(?:string|native|c_str)\(\))|"
                r"\.load\s*\(\s*(?:QString::|[^,()]*(?:path|file|name))"),
     "a picture read by Qt from its file"),
]

# A dialog is made the quiet way when vld::qt::UseQuietIcons (or, for a print preview,
# UseQuietPrintDialog) is given it (the variable made, or
# *this in a constructor of a class derived from it) at once: on its line or within the next
# QUIET_WITHIN lines. The static QFileDialog::get* functions can take no provider.
DIALOG_CLASSES = r"(?:QFileDialog|QPrintDialog|QPrintPreviewDialog|QPageSetupDialog)"
DIALOG = [
    (re.compile(r"(\w+)\s*=\s*new\s+" + DIALOG_CLASSES + r"\b|\b(new)\s+" + DIALOG_CLASSES + r"\b"), "made with new"),
    # Any template that makes one: make_unique, make_shared or a helper of the program's own.
    (re.compile(r"(?:(\w+)\s*=\s*)?[\w:]+\s*<\s*" + DIALOG_CLASSES + r"\s*(?:,[^<>;]*)?>\s*[({]"), "made"),
    # A class that takes the dialog's constructors as its own makes dialogs no constructor of
    # its own makes quiet.
    (re.compile(r"\busing\s+" + DIALOG_CLASSES + r"::" + DIALOG_CLASSES + r"\s*;"), "made through inherited constructors"),
    (re.compile(r"\b" + DIALOG_CLASSES + r"\s+(\w+)\s*[({;]"), "made"),
    # A temporary, or the base of a class's constructor: quiet only through *this.
    (re.compile(r"(?<!public )(?<!protected )(?<!private )\b" + DIALOG_CLASSES + r"\s*[({]"), "made"),
]
STATIC_DIALOG = re.compile(r"\bQFileDialog::get\w+\s*\(")
QUIET = re.compile(r"\bUseQuiet(?:Icons|PrintDialog)\s*\(\s*\*?\s*(\w+)\s*[,)]")
QUIET_WITHIN = 6
QUIET_NEW = re.compile(r"\bUseQuiet(?:Icons|PrintDialog)\s*\(\s*\*\s*new\s+" + DIALOG_CLASSES + r"\b")


def made_quiet(lines, index, variable):
    """Whether UseQuietIcons or UseQuietPrintDialog is given the dialog made on lines[index]."""
    if variable == "new":
        # Made and handed on at once: quiet only when the provider is given it there.
        return QUIET_NEW.search(lines[index]) is not None
    if variable == "using":
        return False
    for line in lines[index:index + QUIET_WITHIN + 1]:
        for m in QUIET.finditer(line):
            if variable is None or m.group(1) == variable:
                return True
    return False

# What names a file-system name in an expression: a word holding path, file, folder or dir, a
# name, leaf or stem (but not the file dialog's filters), or a std::filesystem::path's text.
PATH_WORD = re.compile(
    r"(?i)\b\w*(?:path|file|folder|dir(?!ect)|directory)\w*\b|\b(?:m_)?(?:name|names|leaf|stem)\b|\bargv\b|"
    r"\bd_name\b|\.(?:c_str|string|native|generic_string|u8string)\s*\(\)")
# A std::string's or path's bytes handed on as text (.arg takes them as UTF-8).
RAW_NAMES = re.compile(r"\b(?:argv|d_name)\b")
AS_CHARS = re.compile(r"\.(?:c_str|data|string|native|generic_string|u8string)\s*\(\)")
NOT_A_PATH_WORD = re.compile(r"(?i)^(?:\w*filter\w*|\w*typename\w*|\w*classname\w*|\w*fontname\w*|\w*facename\w*|"
                             r"\w*propertyname\w*|\w*tagname\w*|\w*objectname\w*|setobjectname|name_?space)$")
CONVERSIONS = re.compile(r"\b(?:QString::)?(fromStdString|fromUtf8|fromLocal8Bit|fromLatin1)\s*\(|"
                         r"\b(Cp1252ToUtf8|Cp1252ToUtf16|(?<![\w:])ToQt|ToQString|qtext|QLatin1String(?:View)?|"
                         r"(?<![\w:])QString(?=\s*\())\s*\(")
ARG = re.compile(r"\.arg\s*\(")
# Qt's own names of the file system, taken as text: decoded by Qt, not by the one conversion.
QT_NAMES = re.compile(r"\bQDir::(?:current|home|temp|root)Path\s*\(|\bQDir::current\s*\(\s*\)\s*\.|"
                      r"\bentry(?:Info)?List\s*\(|\btoLocalFile\s*\(")
ALWAYS_NAMES = re.compile(r"\bQFile::(?:decodeName|encodeName)\s*\(")
INFO_TO_TEXT = re.compile(r"\b(?:QFileInfo|QDir)\b[^;]*\.(?:fileName|filePath|absoluteFilePath|canonicalFilePath|"
                          r"baseName|completeBaseName|absolutePath|canonicalPath|dirName|path)\s*\(\)")

# Qt text made a name: the conversions of a window's text (the studio's FromQt, the controls'
# FromQString and the Windows-1252 encodes take it as a document's text; QString's own take it
# as UTF-8 or the locale's, and lose a name's bytes outside UTF-8) ...
TEXT_TO_BYTES = re.compile(r"\b(FromQt|FromQString|Utf8ToCp1252|Utf16ToCp1252)\s*\(|"
                           r"\.(toStdString|toUtf8|toLocal8Bit|toLatin1|toStdU16String|toStdWString)\s*\(")
# ... of text that holds a name: what Qt answers with one, or an expression named for one.
QT_NAME_SOURCE = re.compile(r"\b(?:selectedFiles?|selectedUrls|getOpenFileNames?|getSaveFileName|getExistingDirectory|"
                            r"outputFileName|QFileInfo|QDir|QTemporaryDir|QTemporaryFile|QStandardPaths)\b|"
                            r"\.(?:fileName|filePath|absoluteFilePath|canonicalFilePath|absolutePath|canonicalPath|"
                            r"path)\s*\(\)|(?i:\b\w*(?:path|file|folder|dir(?!ect)|directory)\w*\b)")


def receiver(line, end):
    """The expression whose method call starts at end: back to the start of its statement or
    argument."""
    depth = 0
    k = end - 1
    while k >= 0:
        c = line[k]
        if c in ")]":
            depth += 1
        elif c in "([":
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and (c in ",;{}=" or line.startswith("<<", k - 1)):
            break
        k -= 1
    return line[k + 1:end]


def names_from_qt(line):
    """What makes Qt text a name on the line other than the one conversion, or None."""
    for m in TEXT_TO_BYTES.finditer(line):
        text = balanced_argument(line, m.end() - 1) if m.group(1) else receiver(line, m.start())
        found = QT_NAME_SOURCE.search(text)
        if found and not NOT_A_PATH_WORD.match(found.group(0)):
            return (m.group(1) or m.group(2)) + " of a name"
    return None


# Every site above holds one of these words: lines without any are passed over at once.
MAY_HOLD_A_SITE = re.compile(r"fstream|open|rename|copy|creat|O_TRUNC|QFile|QSaveFile|Dialog|QImage|QPixmap|QIcon|"
                             r"QMovie|load|save|Writer|setOutputFileName|from(?:StdString|Utf8|"
                             r"Local8Bit|Latin1)|Cp1252|ToQt|ToQString|qtext|QFileInfo|QDir|decodeName|encodeName|"
                             r"QString|QLatin1String|\.arg|entryList|toLocalFile|FromQt|FromQString|"
                             r"Utf8ToCp1252|Utf16ToCp1252|toStdString|toUtf8|toLocal8Bit|toLatin1|"
                             r"toStdU16String|toStdWString")

MAIN = re.compile(r"\bint\s+main\s*\(")
START = re.compile(r"\bStartProgram\s*\(")
VLD_PROGRAM = re.compile(r"\bvld_program\s*\(\s*([\w.+-]+)\s+SOURCES\s+([^)]*)\)", re.S)
# A program made by CMake's own command starts the same way; build-time tools are allowed by name.
ADD_EXECUTABLE = re.compile(r"\badd_executable\s*\(\s*([\w.+-]+)\s+(?:WIN32\s+|MACOSX_BUNDLE\s+|"
                            r"EXCLUDE_FROM_ALL\s+)*([^)]*)\)", re.S)
SET = re.compile(r"\bset\s*\(\s*(\w+)\s+([^)]*)\)", re.S)


SPECIAL = re.compile(r"""[/"'R]""")


def strip_code(text):
    """The text with comments blanked and string and character literals emptied, line for line."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('"', i + 1) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('R""' + re.sub(r"[^\n]", " ", text[i + 3:end - 1])[: max(0, end - i - 3)])
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()) and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" and j + 1 < n and text[j + 1] != "\n" else 1
            if j < n and text[j] == c:
                j += 1
                out.append(c + " " * (j - i - 2) + c)
            else:
                out.append(c + " " * (j - i - 1))  # unclosed at the line's end: the line break stays
            i = j
        else:
            # Plain code up to the next character that may start a comment or literal.
            m = SPECIAL.search(text, i + 1)
            j = m.start() if m else n
            out.append(text[i:j])
            i = j
    return "".join(out)


def balanced_argument(line, start):
    """The text between the parenthesis at start and its partner (to the end of the line)."""
    depth = 0
    for k in range(start, len(line)):
        if line[k] == "(":
            depth += 1
        elif line[k] == ")":
            depth -= 1
            if depth == 0:
                return line[start + 1:k]
    return line[start + 1:]


def names_a_path(expression):
    for m in PATH_WORD.finditer(expression):
        word = m.group(0)
        if word.startswith("."):
            return True
        if not NOT_A_PATH_WORD.match(word):
            return True
    return False


def sources(root):
    for folder, subfolders, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        subfolders[:] = sorted(d for d in subfolders
                               if d not in SKIPPED_FOLDERS and d not in EXEMPT_FOLDERS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_folder, name))


def program_sources(root):
    """{source path: program} of every shipped program (vld_program) in the CMake files."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("build")]
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        # Lists set in the same file stand for their sources: SOURCES ${VAR}.
        variables = {m.group(1): m.group(2) for m in SET.finditer(text)}
        expand = lambda words: re.sub(r"\$\{(\w+)\}", lambda v: variables.get(v.group(1), ""), words)
        for m in list(VLD_PROGRAM.finditer(text)) + list(ADD_EXECUTABLE.finditer(text)):
            for source in expand(m.group(2)).split():
                if source.isupper() or "$" in source:
                    break  # the next keyword (LIBS ...)
                if not source.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.normpath(os.path.relpath(os.path.join(folder, source), root))
                found[path] = m.group(1)
    return found


def main_body(code):
    """(line of main, its body's text) or None."""
    m = MAIN.search(code)
    if not m:
        return None
    line = code.count("\n", 0, m.start()) + 1
    brace = code.find("{", m.end())
    semicolon = code.find(";", m.end())
    if brace < 0 or 0 <= semicolon < brace:
        return None  # a declaration
    depth = 0
    for k in range(brace, len(code)):
        if code[k] == "{":
            depth += 1
        elif code[k] == "}":
            depth -= 1
            if depth == 0:
                return line, code[brace:k + 1]
    return line, code[brace:]


def find_sites(root):
    """[(path, line number, rule, what, raw line)] of every site, allowed or not."""
    sites = []
    programs = program_sources(root)
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            raw = f.read()
        code = strip_code(raw)
        raw_lines = raw.split("\n")
        code_lines = code.split("\n")
        for number, line in enumerate(code_lines, start=1):
            here = raw_lines[number - 1] if number <= len(raw_lines) else ""
            if not MAY_HOLD_A_SITE.search(line) or line.lstrip().startswith("#"):
                continue  # most lines; #include <fstream> and the like
            for pattern, what in WHOLE_FILE:
                if pattern.search(line):
                    sites.append((path, number, "whole-file", what, here))
                    break
            if STATIC_DIALOG.search(line):
                sites.append((path, number, "dialog", "a static QFileDialog::get, which takes no quiet icons", here))
            else:
                for pattern, what in DIALOG:
                    m = pattern.search(line)
                    if m:
                        variable = next((g for g in m.groups() if g), None) if m.groups() else "this"
                        if what.endswith("inherited constructors"):
                            variable = "using"
                        if not made_quiet(code_lines, number - 1, variable):
                            sites.append((path, number, "dialog", what + " without vld::qt::UseQuietIcons", here))
                        break
            named = None
            if ALWAYS_NAMES.search(line):
                named = "QFile::decodeName/encodeName"
            else:
                for m in CONVERSIONS.finditer(line):
                    argument = balanced_argument(line, m.end() - 1)
                    # A QString or QLatin1String made of bytes: only a name's bytes count.
                    bytes_only = (m.group(2) or "").startswith(("QString", "QLatin1String"))
                    if bytes_only and not (AS_CHARS.search(argument) or RAW_NAMES.search(argument)):
                        continue
                    if names_a_path(argument):
                        named = (m.group(1) or m.group(2)) + " of a name"
                        break
                if named is None:
                    for m in ARG.finditer(line):
                        argument = balanced_argument(line, m.end() - 1)
                        if (AS_CHARS.search(argument) or RAW_NAMES.search(argument)) and names_a_path(argument) and \
                                "FileNameToQt" not in argument:
                            named = ".arg of a name's bytes"
                            break
                if named is None and INFO_TO_TEXT.search(line):
                    named = "a QFileInfo's or QDir's name as text"
                if named is None and QT_NAMES.search(line):
                    named = "a name of the file system as Qt decodes it"
            if named:
                sites.append((path, number, "name-to-qt", named, here))
            from_qt = names_from_qt(line)
            if from_qt:
                sites.append((path, number, "qt-to-name", from_qt, here))
        if path in programs:
            body = main_body(code)
            if body and not START.search(body[1]):
                sites.append((path, body[0], "program-start",
                              f"the main of {programs[path]} does not call vld::StartProgram(", raw_lines[body[0] - 1]))
    return sites


class Allowed:
    def __init__(self, rule, glob, pattern, reason, where):
        self.rule, self.glob, self.reason, self.where = rule, glob, reason, where
        self.pattern = re.compile(pattern) if pattern else None
        self.used = False

    def covers(self, path, rule, line):
        return (self.rule == rule and fnmatch.fnmatchcase(path, self.glob)
                and (self.pattern is None or self.pattern.search(line) is not None))


def read_allowed(path):
    """([Allowed], [problems with the list])."""
    entries, problems = [], []
    if not os.path.exists(path):
        return entries, problems
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, start=1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            fields = [x.strip() for x in text.split(" | ")]
            where = f"{path}:{number}"
            if len(fields) != 4 or not fields[3]:
                problems.append(f"{where}: want 'rule | path | line pattern | reason', with the reason")
                continue
            if fields[0] not in RULES:
                problems.append(f"{where}: no rule '{fields[0]}' (rules: {', '.join(RULES)})")
                continue
            try:
                entries.append(Allowed(fields[0], fields[1], fields[2], fields[3], where))
            except re.error as e:
                problems.append(f"{where}: the line pattern is no regex: {e}")
    return entries, problems


def check(root, allowed_path, out=sys.stdout):
    """The sites not allowed and the list's problems, printed; their count."""
    entries, problems = read_allowed(allowed_path)
    bad = 0
    for problem in problems:
        print(problem, file=out)
        bad += 1
    for path, number, rule, what, line in find_sites(root):
        covering = [e for e in entries if e.covers(path, rule, line)]
        for e in covering:
            e.used = True
        if not covering:
            print(f"{path}:{number}: {rule}: {what}: {line.strip()}", file=out)
            bad += 1
    for e in entries:
        if not e.used:
            print(f"note: {e.where} allows nothing any more; take it out", file=out)
    return bad


# ---- the self-test: each rule on planted files ------------------------------------------

PLANTED = {
    "app/reader.cpp": """#include <fstream>
// std::ifstream in(path) in a comment is no site
const char* text = "fopen(name) in a string is none either";
void Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);            // 5
    std::ofstream(path + ".new") << "x";                  // 6
    std::FILE* f = std::fopen(path.c_str(), "rb");       // 7
    std::filesystem::rename(path + ".new", path);         // 8
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);    // 9
    QFile file(QString()); file.open(QIODevice::WriteOnly);  // 10
    std::filesystem::copy_file(path, path + ".bak");      // 11
    std::FILE* g = fopen(path.c_str(), "ab");             // 12 allowed: an append
    m_list.rename(1, 2);                                  // 13 a member's rename: a site all the same
    QImage picture(fileName);                             // 14 Qt reads the file itself
    QImage made(16, 16, QImage::Format_RGB32);            // none: a picture made
}
""",
    "app/dialogs.cpp": """void Ask(QWidget* parent) {
    QFileDialog dialog(parent);                                    // 2
    const QString name = QFileDialog::getSaveFileName(parent);     // 3
    auto* print = new QPrintDialog(&printer, parent);              // 4
    QPrintPreviewDialog preview(&printer);                          // 5
    QPageSetupDialog(&printer, parent).exec();                     // 6
    vld::QuietFileDialog quiet(parent);                            // none
    QFileDialog::Options options;                                   // none: no dialog made
    QFileDialog asked(parent);                                      // none: made quiet at once
    vld::qt::UseQuietIcons(asked);
    auto* other = new QPrintDialog(&printer, parent);               // 11: another is made quiet
    vld::qt::UseQuietIcons(asked);
    QPrintPreviewDialog shown(&printer, parent);                    // none: its printer button made quiet
    vld::qt::UseQuietPrintDialog(shown, printer, [] {});
}
class Browse : public QFileDialog {                                 // none: a class, not a dialog made
    Browse(QWidget* parent) : QFileDialog(parent) {                 // none: quiet in its constructor
        vld::qt::UseQuietIcons(*this);
    }
};
""",
    "app/names.cpp": """void Show(const std::filesystem::path& file, const std::string& text, QLabel* label) {
    label->setText(QString::fromStdString(file.string()));         // 2
    label->setText(QFile::decodeName(QByteArray()));                // 3
    label->setText(QString::fromLocal8Bit(m_folder.c_str()));       // 4
    label->setText(QString::fromUtf8(vld::text::Cp1252ToUtf8(line)) + QFileInfo(q).fileName());  // 5
    label->setText(QString::fromStdString(vld::text::Cp1252ToUtf8(m_pathLine)));  // 6
    label->setText(QString::fromStdString(text));                   // none: not a name
    label->setText(QString::fromLatin1(f.filter));                  // none: a filter
    label->setText(vld::FileNameToQt(file.native()));               // none: the conversion
}
""",
    "app/CMakeLists.txt": """vld_program(bare SOURCES bare.cpp LIBS x)
vld_program(started SOURCES started.cpp)
# vld_program(commented SOURCES commented.cpp)
add_executable(tool tool.cpp)
set(LISTED_SOURCES listed.cpp)
vld_program(listed SOURCES ${LISTED_SOURCES} LIBS x)
add_executable(plain plain.cpp)
""",
    "app/listed.cpp": "int main() { return 0; }\n",
    "app/plain.cpp": "int main() { return 0; }\n",
    "app/writers.cpp": """void Write(const std::string& path, const QString& target, const QImage& image) {
    std::filesystem::copy(path, path + ".bak");                  // 2
    std::ofstream later;                                          // 3 opened below
    later.open(path);
    QFile file;                                                   // 5 named below
    file.setFileName(target);
    auto out = std::make_unique<std::ofstream>(path);             // 7
    auto qfile = std::make_unique<QFile>(target);                 // 8
    std::basic_ofstream<char> wide(path);                         // 9
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);      // 10 written in place
    image.save(target);                                           // 11
    QImageWriter writer(target);                                  // 12
    QPdfWriter pdf(target);                                       // 13
    printer.setOutputFileName(target);                            // 14
    QFileDialog::saveFileContent(bytes, target);                  // 15
    view.grab().save(target, "PNG");                              // 16
    image.save(&buffer, "PNG");                                   // none: into memory
    painter.save();                                               // none: a painter's state
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);          // none: read in parts
    void Take(std::ofstream& out);                                // none: no stream made
}
""",
    "app/qtnames.cpp": """void Name(const std::string& path, char** argv, const dirent* entry, const QUrl& url, QLabel* label) {
    label->setText(QString(path.c_str()));                        // 2
    label->setText(QLatin1String(path.c_str()));                  // 3
    label->setText(QStringLiteral("%1").arg(path.c_str()));       // 4
    label->setText(QString::fromLocal8Bit(argv[1]));              // 5
    label->setText(QString::fromUtf8(entry->d_name));             // 6
    label->setText(QDir::currentPath());                          // 7
    const QStringList listed = QDir(there).entryList();           // 8
    const QString local = url.toLocalFile();                      // 9
    label->setText(QString("%1 items").arg(count));               // none
    label->setText(QLatin1String(kObjectPath));                   // none: a constant, no name's bytes
    label->setText(QString("%1").arg(vld::FileNameToQt(path.c_str())));  // none: the conversion
}
""",
    "app/fromqt.cpp": """void Take(QFileDialog& dialog, QLineEdit* pathEdit, QLineEdit* nameEdit, const QTemporaryDir& temp) {
    const CString chosen = FromQt(dialog.selectedFiles().front());           // 2
    const std::string typed = pathEdit->text().toStdString();                // 3
    Open(printer.outputFileName().toUtf8().constData());                     // 4
    Write(temp.path().toLocal8Bit(), 1);                                     // 5
    const std::string folder = vld::text::Utf8ToCp1252(m_folderEdit->text().toStdString());  // 6
    const CString title = FromQt(nameEdit->text());                          // none: a component's name
    const std::string caption = QApplication::applicationName().toStdString();  // none: not a name
    const std::string kept = vld::FileNameFromQt(dialog.selectedFiles().front());  // none: the conversion
    const std::string shown = vld::FileNameFromQt(pathEdit->text());         // none: the conversion
}
""",
    "app/moredialogs.cpp": """template <class D> D* Make(QWidget* parent) { return new D(parent); }
void More(QWidget* parent, std::vector<QFileDialog*>& all) {
    auto* made = Make<QFileDialog>(parent);                       // 3
    all.push_back(new QFileDialog(parent));                       // 4: the next one's quiet is not its
    QFileDialog asked(parent);                                     // none
    vld::qt::UseQuietIcons(asked);
    vld::qt::UseQuietIcons(*new QFileDialog(parent));              // none: quiet where made
    QPointer<QFileDialog> kept;                                    // none: no dialog made
}
class Picker : public QFileDialog {
    using QFileDialog::QFileDialog;                                // 11
};
""",
    "app/bare.cpp": """#include "x.h"

int main(int argc, char** argv) {
    // vld::StartProgram(argc, argv) in a comment does not count
    return Run(argc, argv);
}
""",
    "app/started.cpp": """int main(int argc, char** argv) {
    vld::StartProgram(argc, argv);
    return 0;
}
""",
    "app/commented.cpp": "int main() { return 0; }\n",
    "app/tool.cpp": "int main() { std::ofstream out(\"x\"); return 0; }\n",
    "app/tests/fixture_test.cpp": "void F() { std::ofstream(\"x\") << 1; QFileDialog d; }\n",
    "allowed.txt": """# planted exceptions
whole-file | app/reader.cpp | fopen\\(.*"ab"\\) | an append
whole-file | app/tool.cpp |  | a build-time tool
program-start | app/tool.cpp |  | a build-time tool
dialog | app/none.cpp |  | allows nothing: noted, not a failure
""",
}

EXPECTED = {
    ("app/reader.cpp", 5, "whole-file"), ("app/reader.cpp", 6, "whole-file"), ("app/reader.cpp", 7, "whole-file"),
    ("app/reader.cpp", 8, "whole-file"), ("app/reader.cpp", 9, "whole-file"), ("app/reader.cpp", 10, "whole-file"),
    ("app/reader.cpp", 11, "whole-file"), ("app/reader.cpp", 13, "whole-file"), ("app/reader.cpp", 14, "whole-file"),
    ("app/dialogs.cpp", 2, "dialog"), ("app/dialogs.cpp", 3, "dialog"), ("app/dialogs.cpp", 4, "dialog"),
    ("app/dialogs.cpp", 5, "dialog"), ("app/dialogs.cpp", 6, "dialog"), ("app/dialogs.cpp", 11, "dialog"),
    ("app/names.cpp", 2, "name-to-qt"), ("app/names.cpp", 3, "name-to-qt"), ("app/names.cpp", 4, "name-to-qt"),
    ("app/names.cpp", 5, "name-to-qt"), ("app/names.cpp", 6, "name-to-qt"),
    ("app/bare.cpp", 3, "program-start"),
    ("app/listed.cpp", 1, "program-start"), ("app/plain.cpp", 1, "program-start"),
    ("app/writers.cpp", 2, "whole-file"), ("app/writers.cpp", 3, "whole-file"), ("app/writers.cpp", 5, "whole-file"),
    ("app/writers.cpp", 7, "whole-file"), ("app/writers.cpp", 8, "whole-file"), ("app/writers.cpp", 9, "whole-file"),
    ("app/writers.cpp", 10, "whole-file"), ("app/writers.cpp", 11, "whole-file"), ("app/writers.cpp", 12, "whole-file"),
    ("app/writers.cpp", 13, "whole-file"), ("app/writers.cpp", 14, "whole-file"), ("app/writers.cpp", 15, "whole-file"),
    ("app/writers.cpp", 16, "whole-file"),
    ("app/qtnames.cpp", 2, "name-to-qt"), ("app/qtnames.cpp", 3, "name-to-qt"), ("app/qtnames.cpp", 4, "name-to-qt"),
    ("app/qtnames.cpp", 5, "name-to-qt"), ("app/qtnames.cpp", 6, "name-to-qt"), ("app/qtnames.cpp", 7, "name-to-qt"),
    ("app/qtnames.cpp", 8, "name-to-qt"), ("app/qtnames.cpp", 9, "name-to-qt"),
    ("app/fromqt.cpp", 2, "qt-to-name"), ("app/fromqt.cpp", 3, "qt-to-name"), ("app/fromqt.cpp", 4, "qt-to-name"),
    ("app/fromqt.cpp", 5, "qt-to-name"), ("app/fromqt.cpp", 6, "qt-to-name"),
    ("app/moredialogs.cpp", 3, "dialog"), ("app/moredialogs.cpp", 4, "dialog"), ("app/moredialogs.cpp", 11, "dialog"),
}


def self_test():
    failures = []
    with tempfile.TemporaryDirectory(prefix="shared-ways-") as root:
        for name, text in PLANTED.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        allowed = os.path.join(root, "allowed.txt")

        class Lines:
            def __init__(self):
                self.lines = []

            def write(self, s):
                self.lines.append(s)

        told = Lines()
        count = check(root, allowed, told)
        printed = "".join(told.lines).splitlines()
        found = set()
        for line in printed:
            m = re.match(r"(\S+?):(\d+): ([\w-]+): ", line)
            if m:
                found.add((m.group(1), int(m.group(2)), m.group(3)))
        for site in sorted(EXPECTED - found):
            failures.append(f"not found: {site}")
        for site in sorted(found - EXPECTED):
            failures.append(f"found, though no site: {site}")
        if count != len(EXPECTED):
            failures.append(f"counted {count} sites, want {len(EXPECTED)}")
        if not any("allows nothing" in line and "allowed.txt:5" in line for line in printed):
            failures.append("the exception that allows nothing was not noted")
        # An exception without its reason, or of no rule, is a problem of the list.
        with open(allowed, "a", encoding="utf-8") as f:
            f.write("whole-file | app/reader.cpp |  | \nnaming | app/names.cpp |  | a rule that is not\n")
        told = Lines()
        if check(root, allowed, told) != len(EXPECTED) + 2:
            failures.append("an exception without a reason or rule was taken: " + "".join(told.lines))
    for failure in failures:
        print("self-test: " + failure)
    print("self-test: " + ("failed" if failures else f"each rule found its {len(EXPECTED)} planted sites"))
    return 1 if failures else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--allowed", default=os.path.join(here, "shared-ways-allowed.txt"))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    count = check(args.root, args.allowed)
    if count:
        print(f"{count} sites bypass a shared way; mend each, or allow it with its reason in {args.allowed}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
