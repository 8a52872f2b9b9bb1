// Device executable images: open, read sections and walk the function table.
#include <cstdint>
#include <cstring>

#include "AQ6Ldr.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteFuzzFile("dxe", data, size);
    AQ6Ldr ldr;
    char error[AQ6Ldr::kErrorBytes];
    if (ldr.Open(path.c_str())) {
        static const char* const kSections[] = {"seg_pmco", "seg_dmda", ".text", ".symtab", ".shstrtab", ""};
        for (const char* s : kSections) {
            int addr = 0, bytes = 0;
            if (ldr.GetSegment(s, &addr, &bytes) && (bytes < 0 || bytes > AQ6Ldr::kResultBytes)) __builtin_trap();
            ldr.GetError(error);
        }
        ldr.GetDataFormat();
        const int total = ldr.GetAQ6Functions("seg_pmco");
        ldr.GetError(error);
        for (int i = 0; i < total + 1; ++i) {
            ldr.GetNextFunction();
            ldr.GetError(error);
        }
        ldr.GetFunctionByIndex(1);
        ldr.GetFunctionByName("main");
        ldr.SetnCurrentFunc(1);
        ldr.GetNextFunction();
        ldr.GetnTotalFunc();
    }
    ldr.GetError(error);
    ldr.Close();
    ::unlink(path.c_str());
    return 0;
}
