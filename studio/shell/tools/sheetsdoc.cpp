// Writes a small circuit document for the circuit view's picture: three sheets of linked
// chains, each on its own processors of an eight-processor device, the second one current.
//   sheets-doc FILE
#include <cstdio>
#include <string>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/program_start.h"

int main(int argc, char** argv) {
    vld::StartProgram();
    if (argc != 2) {
        std::fprintf(stderr, "usage: sheets-doc FILE\n");
        return 2;
    }
    // No device is looked for while the document is made.
    CKTDoc::SetProcessLister([] { return std::vector<std::string>{"tarnwell"}; });
    vld::circuit::testing::CircuitBuilder build;
    if (!build.Loaded()) {
        std::fprintf(stderr, "sheets-doc: the component folder could not be loaded\n");
        return 1;
    }
    CKTDoc doc;
    build.BuildLargeDocument(doc, 48, 3);
    const struct {
        const char* name;
        DWORD processors;
    } sheets[] = {{"Stimulus", 0x00010001}, {"Filter Bank", 0x0002000E}, {"Recording", 0x00050010}};
    for (int i = 0; i < 3; ++i) {
        doc.GetPageModel(i)->SetSheetName(CString(sheets[i].name));
        doc.GetPage(i)->processorMask = sheets[i].processors;
    }
    doc.SelectPage(1);
    if (!doc.OnSaveDocument(CString(argv[1]))) {
        std::fprintf(stderr, "sheets-doc: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
