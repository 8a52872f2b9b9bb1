#pragma once
// Test-only: writes a macro file whose group inputs carry the given names, each feeding a gain of
// its own, with the design script given. Tests of other libraries include it by path.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "vld/circuit/ktmodel.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/support.h"

inline std::filesystem::path WriteGainMacroFile(vld::circuit::testing::CircuitBuilder& builder, CDC& dc,
                                                const std::filesystem::path& file,
                                                const std::vector<const char*>& inputs,
                                                const char* designScript = nullptr) {
    using vld::circuit::testing::kGain;
    CKTModel design;
    int y = 0;
    for (const char* name : inputs) {
        KTSymbol* in = builder.Place(design, kMacroGroupIn, 0, y);
        in->SetLabelText(name, TRUE);
        KTSymbol* gain = builder.Place(design, kGain, 200, y);
        EXPECT_NE(builder.Link(design, in, "OUT1", gain, "INP1"), nullptr);
        y += 100;
    }
    if (designScript) {
        KTSymbol* script = builder.Place(design, kMacroScript, 400, 0);
        script->SetStringParameter(1, designScript);
        script->SetParameter(2, 0.0f);  // the design script
    }
    CBigSymbol body;
    EXPECT_TRUE(body.CollectGroupPorts(design.GetChildren(), nullptr, nullptr));
    EXPECT_TRUE(body.CreateDiagramSymbol(design.GetChildren(), &dc));
    const std::vector<BYTE> bytes = WriteMacroFile(body);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return file;
}
