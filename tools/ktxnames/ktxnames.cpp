// ktxnames: writes the header that the C source of a circuit is compiled with, from the tables
// the compiler writes that source by: the sample rate codes, the parameter slots, the component
// addresses, the link blocks and every component of the component folder.
//
//   ktxnames <CmpSym folder> <header>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vld/circuit/csource.h"
#include "vld/circuit/spectable.h"
#include "vld/program_start.h"

namespace fs = std::filesystem;

namespace {

std::string Hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

bool Identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The same text is not written again, so what includes it is not rebuilt.
bool WriteIfChanged(const fs::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        if (in && (old << in.rdbuf()) && old.str() == text) return true;
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) return false;
    }
    fs::rename(temporary, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc != 3) {
        std::cerr << "usage: ktxnames <CmpSym folder> <header>\n";
        return 2;
    }
    CCmpSpecTable table;
    std::vector<CString> messages;
    const bool loaded = table.LoadComponentSpecs(argv[1], messages);
    for (const CString& m : messages) std::cerr << "ktxnames: " << m.str() << '\n';
    if (!loaded) return 1;

    std::ostringstream h;
    std::set<std::string> defined;
    bool wrong = false;
    const auto define = [&](const std::string& name, const std::string& value, const std::string& comment = {}) {
        // A name the C source could not use, or one given twice, would make every such file wrong.
        if (!Identifier(name) || !defined.insert(name).second) {
            std::cerr << "ktxnames: \"" << name << "\" cannot be defined in C as " << value << '\n';
            wrong = true;
        }
        h << "#define " << name << ' ' << value;
        if (!comment.empty()) h << "  /* " << comment << " */";
        h << '\n';
    };

    h << "/* KTXnames.h: the names the C source of a circuit uses (the studio's \"Generate Code\",\n"
         "   ktcompile --c), with their values. Put\n"
         "       #include <KTXnames.h>\n"
         "   before the generated function BuildMyChain; it brings the bus device client's calls\n"
         "   (jDrvc.h) too. Written when the system was built, from the compiler's own tables. */\n"
         "#ifndef KTXNAMES_H\n#define KTXNAMES_H\n\n#include \"jDrvc.h\"\n\n";

    h << "/* Sample rate codes */\n";
    for (int k = 0; k < 6; ++k) define(vld::csource::kRateNames[k], std::to_string(k));

    h << "\n/* Parameter slots of a component */\n";
    for (int k = 0; k < 16; ++k) define(vld::csource::kSlotNames[k], std::to_string(k));

    h << "\n/* Component addresses: DSP_n+i is component i on processor n */\n";
    for (int p = 0; p < CCircuitCompiler::kMaxProcessors; ++p)
        define("DSP_" + std::to_string(p + 1), Hex(vld::csource::ComponentAddress(p, 0), 8));

    h << "\n/* Link blocks */\n";
    for (const vld::csource::LinkName& l : vld::csource::kLinkNames) define(l.constant, Hex(l.code, 8));

    h << "\n/* Components */\n";
    for (int code = 0; code <= 0xFFF; ++code) {
        const CmpSpec* spec = table.GetCmpSpec(code);
        if (!spec || !table.Has(code)) continue;
        const std::string name(spec->m_name, strnlen(spec->m_name, sizeof spec->m_name));
        define(vld::csource::ComponentConstant(spec), Hex(vld::csource::ComponentCode(spec, code), 4), name);
    }
    h << "\n#endif\n";

    if (wrong) return 1;
    if (!WriteIfChanged(argv[2], h.str())) {
        std::cerr << "ktxnames: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
