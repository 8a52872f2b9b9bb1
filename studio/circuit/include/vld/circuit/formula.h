#pragma once
// The small expression evaluator of parameter formulas ("{a*2+1}"): numbers, named values,
// + - * /, unary minus and parentheses.
#include <string>
#include <unordered_map>

#include "vld/cstring.h"
#include "vld/export.h"

class VLD_EXPORT CFormulaEvaluator {
public:
    CFormulaEvaluator();
    ~CFormulaEvaluator();
    CFormulaEvaluator(const CFormulaEvaluator&) = delete;
    CFormulaEvaluator& operator=(const CFormulaEvaluator&) = delete;

    // Names are case-insensitive; a later value replaces an earlier one.
    void SetVariable(const char* name, float value);
    // The value of the text, or -1 with the error position and text set (the text is empty
    // on success).
    double Evaluate(const char* text, int& errorPosition, CString& errorText);

    // Longest expression read; longer texts are refused rather than cut.
    static constexpr int kMaxText = 999;
    // Longest name: a longer identifier is an unknown token, never a shorter name.
    static constexpr int kMaxName = 19;

private:
    enum class Tok { End, LParen, RParen, Mul, Plus, Minus, Div, Number, Name };
    struct Error {
        const char* text;
        int position;
    };

    void Next();
    double Expression();
    double Term();
    double Factor();

    std::unordered_map<std::string, float> m_variables;
    std::string m_text;
    std::size_t m_pos = 0;     // scan position after the current token
    std::size_t m_start = 0;   // where the current token began
    Tok m_token = Tok::End;
    double m_number = 0;
    std::string m_name;
};
