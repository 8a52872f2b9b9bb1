// Macro variable texts at the size a large macro merges: parsing and writing 5,000 full lines,
// and updating them from 5,000 short lines, each against a plain tokenizer in the same run
// that cuts the same text into trimmed key/value pairs and joins them back.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paired.h"
#include "vld/macros/smartvalue.h"

namespace {

constexpr int kVariables = 5000;

const std::string& FullText() {
    static const std::string text = [] {
        std::string lines;
        for (int i = 0; i < kVariables; ++i) {
            const char* types = "DLTBO";
            const char type = types[i % 5];
            // The value follows the type: variable 7 has type T (7 % 5 = 2) and gets "text 7",
            // variable 3 has type B and gets "T", and variable 16 has type L and gets 16 % 7 = 2,
            // in Group4.
            lines += "NAME=var" + std::to_string(i) + ";GROUPID=Group" + std::to_string(i % 12) + ";TYPE=" + type +
                     ";VALUE=" + (type == 'T' ? "text " + std::to_string(i) : type == 'B' ? "T" : std::to_string(i % 7)) +
                     ";MINVAL=-100;MAXVAL=1000.5;OPLIST=(Off,Low,High);HELPSTRING=Help for variable " +
                     std::to_string(i) + ";\r\n";
        }
        // One pass through the list turns the lines into the text CSmartList itself writes; that
        // text is what both full-line benchmarks read and count.
        CSmartList list;
        list.ParseText(CString(lines));
        return list.GetText("*", "*").str();
    }();
    return text;
}

const std::string& ShortText() {
    static const std::string text = [] {
        std::string lines;
        // The names are those of the full text, so each short line has a variable to meet. Many
        // values differ from the full ones: var5 goes from 5 to 15 % 11 = 4, while var0 stays 0.
        for (int i = 0; i < kVariables; ++i)
            lines += "NAME=var" + std::to_string(i) + ";VALUE=" + std::to_string((i * 3) % 11) + ";\r\n";
        return lines;
    }();
    return text;
}

// Returns a view into the same characters and copies nothing, so the text behind s must outlive
// the result. A string of blanks comes back empty; the empty() tests must come first, since
// front() and back() need a character.
std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The yardstick: lines at CR LF, items at ";", key and value at the first "=", both trimmed,
// kept as pairs and joined back into text.
std::string Tokenize(std::string_view text) {
    // Declared outside the loop so that clear() keeps the capacity from line to line. The views
    // point into the caller's text.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        // Without a CR LF, end is npos: substr then takes all that is left, and text becomes
        // empty, which ends the loop.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        pairs.clear();
        while (!line.empty()) {
            const std::size_t semi = line.find(';');
            const std::string_view item = line.substr(0, semi);
            // A ";" at the end of the line leaves nothing behind it, so no empty item follows.
            line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
            const std::size_t eq = item.find('=');
            // An item without "=" is dropped, and "A=b=c" gives the key "A" and the value "b=c".
            // Lines such as "NAME=var0;VALUE=0;" come out unchanged.
            if (eq != std::string_view::npos) pairs.emplace_back(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
        }
        for (const auto& [key, value] : pairs) out.append(key).append(1, '=').append(value).append(1, ';');
        out += "\r\n";
    }
    return out;
}

void BM_ParseAndWriteFullLines(benchmark::State& state) {
    const CString text(FullText());
    for (auto _ : state) {
        // A new list per iteration, so parsing always starts from an empty one and the list's
        // destruction is timed too.
        CSmartList list;
        list.ParseText(text);
        CString written = list.GetText("*", "*");
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FullText().size()));
}
BENCHMARK(BM_ParseAndWriteFullLines)->Unit(benchmark::kMillisecond);

void BM_TokenizeFullLines(benchmark::State& state) {
    const std::string& text = FullText();
    for (auto _ : state) {
        std::string written = Tokenize(text);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TokenizeFullLines)->Unit(benchmark::kMillisecond);

void BM_UpdateFromShortLines(benchmark::State& state) {
    // The list is filled once and kept. The update text never changes, so after the first
    // iteration the list is offered values it has already been given; the figure is mostly that of
    // a repeated update.
    CSmartList list;
    list.ParseText(CString(FullText()));
    // Converted to CString before the loop, to keep the copy out of the time.
    const CString update(ShortText());
    for (auto _ : state) {
        const bool all = list.UpdateFromText(update, false);
        benchmark::DoNotOptimize(all);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ShortText().size()));
}
BENCHMARK(BM_UpdateFromShortLines)->Unit(benchmark::kMillisecond);

void BM_TokenizeShortLines(benchmark::State& state) {
    const std::string& text = ShortText();
    for (auto _ : state) {
        std::string written = Tokenize(text);
        benchmark::DoNotOptimize(written);
    }
    // Both short-line rows count the size of the short text, so their rates compare directly; the
    // 5,000 full lines already in the updated list are not counted.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TokenizeShortLines)->Unit(benchmark::kMillisecond);

}  // namespace

VLD_BENCHMARK_MAIN()
