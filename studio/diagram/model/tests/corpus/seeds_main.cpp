// Writes fuzzing seeds for the diagram archive reader from the generated drawing: every
// top-level component of a one-copy drawing as an archive of its own, the background, and
// the model with its first few children. Usage: diagram_corpus_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus/drawing.h"
#include "vld/archive.h"
#include "vld/program_start.h"

namespace {

std::vector<BYTE> archiveOf(const CObject* o) {
    std::vector<BYTE> bytes;
    CArchive ar(bytes);
    ar.WriteObject(o);
    return bytes;
}

void put(const std::filesystem::path& dir, const std::string& name, const std::vector<BYTE>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    vld::StartProgram();
    const char* usage = "usage: diagram_corpus_seeds <folder>\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    // An option is never taken for the folder to write into.
    if (argc != 2 || !*argv[1] || argv[1][0] == '-') {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    using namespace vld::diagram::corpus;
    Drawing d = MakeDrawing(1, 1);
    CODModel& model = *d.model;
    for (int i = 0; i < model.GetChildCount(); ++i) {
        const CODComponent* c = model.GetChild(i);
        put(dir, "child-" + std::to_string(i) + "-" + c->GetRuntimeClass()->m_lpszClassName, archiveOf(c));
    }
    put(dir, "background", archiveOf(model.GetBackground()));
    put(dir, "position", archiveOf(d.position.get()));
    // A small model: the first shapes only, so that the whole record stays short.
    while (model.GetChildCount() > 4) model.RemoveChildAt(model.GetChildCount() - 1);
    put(dir, "model", archiveOf(&model));
    return 0;
}
