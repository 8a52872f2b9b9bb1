#pragma once
// A small drawing built in code: a model of 1000 x 1000 and boxes in it, with an observer that
// records the notices it is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_box.h"
#include "vld/diagram/model.h"

class NoticeRecorder : public IObserver {
public:
    BOOL QueryGuid(REFGUID, void**) override { return FALSE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void OnUpdate(ISubject*, IMessage* message) override { types.push_back(message->GetTypeId()); }
    std::vector<UINT> types;
};

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = new CODModel;
        model->GetRandom().Seed(7);
        model->AddObserver(&notices);
    }
    void TearDown() override {
        model->GetTransactionModel()->Reset();
        // With the history cleared a box is held by the test and by its parent, if any.
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i]->GetRefCount(), boxes[i]->GetParent() ? 2 : 1) << "box " << i << " still held";
        model->RemoveObserver(&notices);
    }
    // A box appended to the model, named A<i>.
    CODComponent* add(LONG l, LONG t, LONG r, LONG b) {
        CODComponent* c = box(l, t, r, b);
        model->AppendChild(c);
        return c;
    }
    // A box the test holds but the model does not.
    CODComponent* box(LONG l, LONG t, LONG r, LONG b) {
        CTestBox* c = MakeBox(l, t, r, b);
        c->SetName(("A" + std::to_string(boxes.size())).c_str());
        boxes.emplace_back(c);
        return c;
    }
    // The names of the model's children in stacking order.
    std::string order() const {
        std::string s;
        for (INT_PTR i = 0; i < model->GetChildCount(); ++i) {
            if (!s.empty()) s += ' ';
            s += model->GetChild(static_cast<int>(i))->GetName().GetString();
        }
        return s;
    }
    static CODComponentSet set(std::initializer_list<CODComponent*> items) {
        CODComponentSet s;
        for (CODComponent* c : items) s.Add(c);
        return s;
    }
    // Runs the command through the history; the test fails when it is refused.
    template <class Cmd>
    Cmd* run(Cmd* c) {
        EXPECT_TRUE(model->Do(c));
        return c;
    }

    SmartPtr<CODModel> model;
    NoticeRecorder notices;
    std::vector<SmartPtr<CODComponent>> boxes;
};
