#pragma once
// The map model's tests: the parser from the staged library folder, and message boxes recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vld/dynlib.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

class MapModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* stage = std::getenv("VLD_STAGE");
        ASSERT_NE(stage, nullptr);
        vld::dynlib::setSearchFolder(std::filesystem::path(stage) / "lib64");
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned) {
            messages.push_back(text);
            return static_cast<int>(vld::ui::IDYES);
        });
        model = std::make_unique<CKDMapModel>(codec);
        ASSERT_NE(model->GetParser(), nullptr);
    }
    void TearDown() override {
        model.reset();
        vld::ui::setMessageBoxPresenter({});
        vld::dynlib::setSearchFolder({});
    }

    // A target placed by hand in a given slot, as the dialog would leave it.
    KDTarget& Put(int slot, int kind, const std::string& name, float x, float y, int primary = -1,
                  int secondary = -1) {
        KDTarget& t = model->Target(slot);
        t = KDTarget{};
        t.kind = kind;
        t.name = name;
        t.pos = {x, y};
        t.primary = primary;
        t.secondary = secondary;
        t.radius = 3;
        return t;
    }

    std::string TrackText() {
        BSTR b = nullptr;
        EXPECT_EQ(model->GetParser()->GetTrackText(&b), S_OK);
        std::string s;
        for (UINT i = 0; i < SysStringLen(b); ++i) s += static_cast<char>(b[i]);
        SysFreeString(b);
        return s;
    }

    IImageCodec* codec = nullptr;  // set by a fixture before SetUp
    std::unique_ptr<CKDMapModel> model;
    std::vector<std::string> messages;
};
