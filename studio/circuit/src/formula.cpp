// The parameter formula evaluator: recursive descent over + - * /, unary minus and
// parentheses, in double precision.
#include "vld/circuit/formula.h"

#include "scan.h"

using namespace vld::circuit;

namespace {

// A null pointer gives an empty string. Only ASCII letters change. Variable names and formula text
// both pass through here, which makes lookups case-insensitive.
std::string Lower(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

CFormulaEvaluator::CFormulaEvaluator() = default;
CFormulaEvaluator::~CFormulaEvaluator() = default;

// Setting a name again replaces its value. A name containing a blank can't be matched, because
// Evaluate strips blanks from the formula.
void CFormulaEvaluator::SetVariable(const char* name, float value) {
    m_variables[Lower(name)] = value;
}

// Since -1 can also be a genuine result, callers must test errorPosition, which stays -1 on
// success. Positions index the text after blanks are removed: in "a + $" the bad character is
// reported at 2, not 4.
double CFormulaEvaluator::Evaluate(const char* text, int& errorPosition, CString& errorText) {
    errorPosition = -1;
    errorText.Empty();
    m_text.clear();
    // Dropping blanks also joins what they separated, so "1 2" reads as 12.
    for (char c : Lower(text))
        if (c != ' ')
            m_text += c;
    m_pos = m_start = 0;
    m_token = Tok::End;
    try {
        // The length limit also bounds the recursion, as each nested parenthesis or minus sign
        // uses up a character.
        if (m_text.size() > static_cast<std::size_t>(kMaxText))
            throw Error{"UnExpected token", kMaxText};
        // The parsing methods expect the current token to be loaded already.
        Next();
        double value = Expression();
        // Expression stops at the first token it can't use; for "2)" that is the parenthesis,
        // reported at 1.
        if (m_token != Tok::End) {
            errorPosition = static_cast<int>(m_start);
            errorText = "UnExpected token";
            return -1;
        }
        return value;
    } catch (const Error& e) {
        errorPosition = e.position;
        errorText = e.text;
        return -1;
    }
}

// Leaves m_start on the token's first character, for error positions, and m_pos just past it.
void CFormulaEvaluator::Next() {
    m_start = m_pos;
    if (m_pos >= m_text.size()) {
        m_token = Tok::End;
        return;
    }
    const char c = m_text[m_pos];
    switch (c) {
    case '(': m_token = Tok::LParen; ++m_pos; return;
    case ')': m_token = Tok::RParen; ++m_pos; return;
    case '*': m_token = Tok::Mul; ++m_pos; return;
    case '+': m_token = Tok::Plus; ++m_pos; return;
    case '-': m_token = Tok::Minus; ++m_pos; return;
    case '/': m_token = Tok::Div; ++m_pos; return;
    default: break;
    }
    const int here = static_cast<int>(m_pos);
    if (IsDigit(c)) {
        std::size_t i = m_pos;
        if (!ScanUnsignedDouble(m_text, i, m_number))
            throw Error{"Unknown token", here};
        // There is no implied multiplication: "2x" fails at position 1.
        if (i < m_text.size() && IsAlpha(m_text[i]))
            throw Error{"Unexpected token", static_cast<int>(i)};
        m_pos = i;
        m_token = Tok::Number;
        return;
    }
    if (IsAlpha(c)) {
        std::size_t i = m_pos;
        while (i < m_text.size() && (IsAlpha(m_text[i]) || IsDigit(m_text[i])))
            ++i;
        if (i - m_pos > static_cast<std::size_t>(kMaxName))
            throw Error{"Unknown token", here};
        m_name.assign(m_text, m_pos, i - m_pos);
        m_pos = i;
        m_token = Tok::Name;
        return;
    }
    throw Error{"Unknown token", here};
}

double CFormulaEvaluator::Expression() {
    double v = Term();
    // Looping keeps equal operators left-associative: 8-3-2 gives 3, not 7.
    while (m_token == Tok::Plus || m_token == Tok::Minus) {
        const bool plus = m_token == Tok::Plus;
        Next();
        const double r = Term();
        v = plus ? v + r : v - r;
    }
    return v;
}

double CFormulaEvaluator::Term() {
    double v = Factor();
    while (m_token == Tok::Mul || m_token == Tok::Div) {
        const bool mul = m_token == Tok::Mul;
        // Saved before Next moves m_start, so "6/0" reports the operator's position, 1.
        const int at = static_cast<int>(m_start);
        Next();
        const double r = Factor();
        if (mul) {
            v *= r;
        } else {
            if (r == 0.0)
                throw Error{"Division by zero", at};
            v /= r;
        }
    }
    return v;
}

double CFormulaEvaluator::Factor() {
    switch (m_token) {
    case Tok::Number: {
        // Copied first because Next may overwrite m_number.
        const double v = m_number;
        Next();
        return v;
    }
    case Tok::Name: {
        auto it = m_variables.find(m_name);
        if (it == m_variables.end())
            throw Error{"Unknown token", static_cast<int>(m_start)};
        Next();
        return it->second;
    }
    case Tok::LParen: {
        Next();
        const double v = Expression();
        // For "(1+2" the position is 4, the end of the text.
        if (m_token != Tok::RParen)
            throw Error{"Missing closing parenthesis", static_cast<int>(m_start)};
        Next();
        return v;
    }
    case Tok::Minus:
        Next();
        // Recursing into Factor binds the sign tighter than * and accepts "2*-3" and "--2".
        return -Factor();
    default:
        throw Error{"Unknown or unexpected token", static_cast<int>(m_start)};
    }
}
