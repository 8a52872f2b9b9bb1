/*
 * Report appends records the object owns, NewestProblem lends out the last of them, and
 * ShowProblem only logs its arguments, so that ShownSheets can list the requested sheets in call
 * order.
 */
#pragma once
// A document's problem list as the build pane sees it, filled by the tests.
#include <memory>
#include <utility>
#include <vector>

#include "vld/circuit/compiler.h"
#include "vld/shell/buildinfo.h"

class FakeProblemSource : public vld::shell::IBuildProblemSource {
public:
    // Null stands for an empty list. The pointer survives later reports, because each record has
    // its own heap allocation and only the owning pointers move when the vector grows.
    const CompileProblem* NewestProblem() const override { return problems.empty() ? nullptr : problems.back().get(); }
    CString SheetName(int sheet) const override {
        CString s;
        s.Format("Sheet %d", sheet);
        return s;
    }
    void ShowProblem(int sheet, CODComponent* component) override { shown.push_back({sheet, component}); }

    void Report(bool isError, int sheet, const char* name, const char* message) {
        auto p = std::make_unique<CompileProblem>();
        p->isError = isError;
        p->sheet = sheet;
        p->name = name;
        p->message = message;
        problems.push_back(std::move(p));
    }
    std::vector<int> ShownSheets() const {
        std::vector<int> sheets;
        for (const auto& s : shown) sheets.push_back(s.first);
        return sheets;
    }
    std::vector<std::unique_ptr<CompileProblem>> problems;
    std::vector<std::pair<int, CODComponent*>> shown;
};
