// A user of the map parser built with what pkg-config gives for KDTParser alone: the texts the
// parser answers are BSTRs that the user frees.
#include <cstdio>

#include "KDTParser.h"

int main() {
    IKDTParser* parser = nullptr;
    if (CreateKDTParser(&parser) != S_OK) return 1;
    BSTR text = nullptr;
    if (parser->SetTextValue("RANGE_UNITS", "yards") != S_OK ||
        parser->GetTextValue("RANGE_UNITS", &text) != S_OK)
        return 1;
    std::printf("RANGE_UNITS %s\n", vld::com::AnsiFromBstr(text).c_str());
    SysFreeString(text);
    parser->Release();
    return 0;
}
