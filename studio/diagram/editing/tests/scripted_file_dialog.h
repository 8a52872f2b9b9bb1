#pragma once
// A file dialog that answers from a script: each question takes the next answer (a path, or
// none for Cancel) and records what it was asked.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vld/diagram/controller/file_dialog.h"

class ScriptedFileDialog : public IODFileDialog {
public:
    BOOL AskOpenFile(const CString& defaultExtension, const CString& filter, CString& path) override {
        return Answer({defaultExtension.GetString(), filter.GetString(), "", ""}, path);
    }
    BOOL AskOpenFileTitled(const CString& title, const CString& initialName, const CString& defaultExtension,
                           const CString& filter, CString& path) override {
        return Answer({defaultExtension.GetString(), filter.GetString(), title.GetString(), initialName.GetString()},
                      path);
    }
    struct Question {
        std::string defaultExtension;
        std::string filter;
        std::string title;  // empty: the plain question
        std::string initialName;
    };
    std::deque<std::optional<std::string>> answers;
    std::vector<Question> asked;

private:
    BOOL Answer(Question question, CString& path) {
        asked.push_back(std::move(question));
        if (answers.empty()) return FALSE;
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (!answer) return FALSE;
        path = answer->c_str();
        return TRUE;
    }
};
