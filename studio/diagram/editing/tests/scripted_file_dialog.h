#pragma once
// A file dialog that answers from a script: each question takes the next answer (a path, or
// none for Cancel) and records what it was asked.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "vld/diagram/controller/file_dialog.h"

class ScriptedFileDialog : public IODFileDialog {
public:
    BOOL AskOpenFile(const CString& defaultExtension, const CString& filter, CString& path) override {
        asked.push_back({defaultExtension.GetString(), filter.GetString()});
        if (answers.empty()) return FALSE;
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (!answer) return FALSE;
        path = answer->c_str();
        return TRUE;
    }
    struct Question {
        std::string defaultExtension;
        std::string filter;
    };
    std::deque<std::optional<std::string>> answers;
    std::vector<Question> asked;
};
