/*
 * Turns hunt chains into text, one hunt to a line, and back, and copies chains so that their
 * references stay inside the copy. Reading goes in stages: Tokenize splits a line, ParseLine fills
 * a HuntSpec, and ParseTrackText looks names up only after the last line, so a reference may name
 * a hunt further down. It then links a draft chain over temporary targets and hands out
 * CopyChain's result. Writing walks the chain twice, first to gather targets and names, then to
 * build the lines. Text and chain reach the caller only on success.
 */
#include "track_text.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kdm_file.h"

namespace kdm {
namespace {

// The position is the colour's number, and both the writer and ParseLine index by it, so the order
// must stay. Red is 1, for example.
const char* const kColorNames[] = {"gray", "red", "green", "blue"};  // DOT_GRAY .. DOT_BLUE

// Taking unsigned char matters: a byte such as 0xE9 would be negative as a signed char and count
// as a control character. This way 8-bit names pass.
bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// --- writing --------------------------------------------------------------------------------

void PutDouble(std::string& out, double v) {
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // so 0.1 becomes "0.1" and no value drifts over repeated saves. The longest result has 24
    // characters, well inside the buffer.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out += ' ';
    out.append(buf, r.ptr);
}

// Positions go through here as well as sizes and colours, so they are written as whole numbers.
// The longest long long takes 20 characters.
void PutInt(std::string& out, long long v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out += ' ';
    out.append(buf, r.ptr);
}

// A null name becomes an empty view, so targets without a name share the name "" when names are
// counted. The view points into the target's own storage and must not outlive it.
std::string_view NameOf(const PreyMark* target) {
    const char* name = target->getName();
    return name != nullptr ? std::string_view(name) : std::string_view();
}

// Quotes and backslashes get a backslash in front, which Tokenize takes off again: a"b is written
// as "a\"b". On false, out already holds part of the name, so the caller must drop it.
bool PutName(std::string& out, std::string_view name) {
    out += " \"";
    for (char c : name) {
        if (IsControl(static_cast<unsigned char>(c))) return false;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return true;
}

bool Bad(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// --- reading --------------------------------------------------------------------------------

struct Token {
    // Keeps a name apart from a word of the same letters: "red" in quotes is never taken as a
    // colour. It also lets an empty name exist as a token.
    bool quoted = false;
    std::string text;
};

struct RefSpec {
    enum Kind { None, Name, Point } kind = None;
    std::string name;
    float x = 0, y = 0;
};

// What one line says, before any name is looked up. The defaults stand for words the line leaves
// out, so a bare hunt "A" has size 0, colour 0 and type 0.
struct HuntSpec {
    // Kept for the errors that show up only after all lines are read, such as a reference to an
    // unknown name.
    std::size_t line = 0;
    std::string name;
    int size = 0;
    int color = 0;
    bool isReturn = false;
    int type = 0;
    RefSpec ref[2];
    // Optional, so that an arc the line doesn't give differs from one given as four zeros.
    std::optional<std::vector<double>> arc;
    std::vector<float> points;
    bool hasPoints = false;
    std::optional<std::pair<double, double>> vector;
};

// Splits one line into words and quoted names; false with error on a bad character or quote.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // A carriage return counts as a blank, so text with CR LF line ends reads the same as text
        // with LF alone.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // The rest of the line is a comment. A # inside quotes never gets here, because the
            // quote branch takes in the whole name.
            break;
        } else if (c == '"') {
            Token t{true, {}};
            for (++i;; ++i) {
                if (i >= line.size()) return Bad(error, "a name has no closing quote");
                const char d = line[i];
                if (d == '"') break;
                if (d == '\\') {
                    // The length test comes first, so a backslash at the very end of the line is
                    // refused before the character after it is looked at.
                    if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\'))
                        return Bad(error, "a name has an escape other than \\\" or \\\\");
                    t.text += line[++i];
                } else if (IsControl(static_cast<unsigned char>(d))) {
                    return Bad(error, "a name holds a control character");
                } else {
                    t.text += d;
                }
            }
            ++i;
            tokens.push_back(std::move(t));
        } else {
            Token t;
            // The branches above have ruled out every character that stops this loop, so it takes
            // at least one and the outer loop moves on. A quote ends a word too: hunt"A" gives two
            // tokens without a blank between them.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"' &&
                   line[i] != '#') {
                if (IsControl(static_cast<unsigned char>(line[i]))) return Bad(error, "the line holds a control character");
                t.text += line[i++];
            }
            tokens.push_back(std::move(t));
        }
    }
    return true;
}

// The number must fill the token: for "3x" from_chars stops at the x, ptr differs from last and
// the result is false. By then v may already hold 3, so callers use it only on true.
template <class T>
bool ParseWhole(const Token& t, T& v, int base = 10) {
    if (t.quoted || t.text.empty()) return false;
    const char* first = t.text.data();
    const char* last = first + t.text.size();
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(first, last, v);
    } else {
        r = std::from_chars(first, last, v, base);
    }
    return r.ec == std::errc() && r.ptr == last;
}

bool ParseType(const Token& t, int& type) {
    int v = 0;
    bool ok = false;
    // from_chars takes no 0x prefix, so it is cut off first; "0x80" and "128" both give 128. A
    // bare "0x" goes to the decimal branch and fails at the x.
    if (!t.quoted && t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X')) {
        Token hex{false, t.text.substr(2)};
        ok = ParseWhole(hex, v, 16);
    } else {
        ok = ParseWhole(t, v);
    }
    // The sign needs its own test because from_chars reads a minus in base 16 too: "0x-80" gives
    // -128.
    if (!ok || v < 0 || (v & ~Hunt::TypeMask) != 0) return false;
    type = v;
    return true;
}

// One hunt line into spec; false with error (without the line number).
bool ParseLine(const std::vector<Token>& tok, HuntSpec& spec, std::string& error) {
    // tok must hold at least one token; ParseTrackText skips empty lines before calling.
    if (tok[0].quoted || tok[0].text != "hunt") return Bad(error, "a line must start with \"hunt\"");
    if (tok.size() < 2 || !tok[1].quoted) return Bad(error, "\"hunt\" must be followed by a quoted name");
    spec.name = tok[1].text;
    std::vector<std::string> seen;
    std::size_t i = 2;
    // Tells whether n more tokens stand at i, which is captured by reference and so is the current
    // position. It has to come before each tok[i], and the short-circuit || and && rely on that
    // order.
    auto need = [&](std::size_t n) { return i + n <= tok.size(); };
    while (i < tok.size()) {
        const Token& word = tok[i++];
        if (word.quoted) return Bad(error, "a name stands where a word is expected");
        const std::string& w = word.text;
        for (const auto& s : seen)
            if (s == w) return Bad(error, "\"" + w + "\" is given twice");
        seen.push_back(w);
        if (w == "size") {
            if (!need(1) || !ParseWhole(tok[i++], spec.size)) return Bad(error, "\"size\" needs a whole number");
        } else if (w == "color") {
            if (!need(1)) return Bad(error, "\"color\" needs a colour");
            const Token& c = tok[i++];
            bool named = false;
            // Names are tried before numbers, so "red" and "1" give the same colour. A number
            // outside 0 to 3 is accepted, and the writer puts such colours out as numbers.
            for (int k = 0; k < 4; ++k)
                if (!c.quoted && c.text == kColorNames[k]) spec.color = k, named = true;
            if (!named && !ParseWhole(c, spec.color))
                return Bad(error, "\"color\" needs red, green, blue, gray or a number");
        } else if (w == "return") {
            int r = 0;
            if (!need(1) || !ParseWhole(tok[i++], r) || (r != 0 && r != 1)) return Bad(error, "\"return\" needs 0 or 1");
            spec.isReturn = r != 0;
        } else if (w == "type") {
            if (!need(1) || !ParseType(tok[i++], spec.type))
                return Bad(error, "\"type\" needs a number made of the bits 0x10, 0x20, 0x40 and 0x80");
        } else if (w == "ref0" || w == "ref1") {
            // The fourth character picks the slot: '1' - '0' is 1 for ref1.
            RefSpec& ref = spec.ref[w[3] - '0'];
            if (need(1) && tok[i].quoted) {
                ref.kind = RefSpec::Name;
                ref.name = tok[i++].text;
            } else if (need(3) && !tok[i].quoted && tok[i].text == "at" && ParseWhole(tok[i + 1], ref.x) &&
                       ParseWhole(tok[i + 2], ref.y)) {
                ref.kind = RefSpec::Point;
                i += 3;
            } else {
                return Bad(error, "\"" + w + "\" needs a quoted name or \"at\" and two numbers");
            }
        } else if (w == "arc") {
            std::vector<double> v(4);
            for (double& d : v)
                if (!need(1) || !ParseWhole(tok[i++], d)) return Bad(error, "\"arc\" needs four numbers");
            spec.arc = std::move(v);
        } else if (w == "points") {
            float v = 0;
            // Reads up to the first token that isn't a number and leaves that one for the outer
            // loop: "points 1 2 vector 3 4" gives one pair and then the word vector.
            while (need(1) && ParseWhole(tok[i], v)) {
                spec.points.push_back(v);
                ++i;
            }
            if (spec.points.empty() || spec.points.size() % 2 != 0)
                return Bad(error, "\"points\" needs pairs of numbers");
            spec.hasPoints = true;
        } else if (w == "vector") {
            double a = 0, b = 0;
            if (!need(2) || !ParseWhole(tok[i], a) || !ParseWhole(tok[i + 1], b))
                return Bad(error, "\"vector\" needs two numbers");
            i += 2;
            spec.vector = std::pair(a, b);
        } else {
            return Bad(error, "\"" + w + "\" is not a word of the track text");
        }
    }
    return true;
}

std::string LineError(std::size_t line, const std::string& what) {
    return "Line " + std::to_string(line) + ": " + what + ".";
}

}  // namespace

Chain CopyChain(const Hunt* head) {
    // Both loops walk the original and its clone in step and test only o, so the clone must have
    // as many hunts as the original. The first loop maps each target to its counterpart; the
    // second needs the full map, since a reference may point to a later hunt.
    if (head == nullptr) return nullptr;
    Chain copy(head->clone());
    std::unordered_map<const PreyMark*, PreyMark*> targets;
    for (const Hunt *o = head, *c = copy.get(); o != nullptr; o = o->nextHunt(), c = c->nextHunt())
        if (o->getTarget() != nullptr) targets.emplace(o->getTarget(), c->getTarget());
    // The cast only lets o share one declaration with c, on which setReference is called.
    for (Hunt *o = const_cast<Hunt*>(head), *c = copy.get(); o != nullptr; o = o->nextHunt(), c = c->nextHunt()) {
        for (unsigned k = 0; k < 2; ++k) {
            PreyMark* ref = nullptr;
            if (!o->getReference(k, ref) || ref == nullptr) continue;
            // The copy owns its own copy of ref; a target of the chain is shared instead.
            if (auto it = targets.find(ref); it != targets.end()) c->setReference(k, it->second);
        }
    }
    return copy;
}

bool WriteTrackText(const Hunt* head, std::string& text, std::string& error) {
    std::unordered_map<const PreyMark*, std::size_t> targets;
    std::unordered_map<std::string_view, int> nameCount;
    std::size_t n = 1;
    // This pass has to finish first, because a line may refer to a later target. Names are counted
    // per hunt, as reading makes one target for each line, and a repeated name could not be
    // resolved then.
    for (const Hunt* h = head; h != nullptr; h = h->nextHunt(), ++n) {
        const PreyMark* t = h->getTarget();
        if (t == nullptr) return Bad(error, "Hunt " + std::to_string(n) + " has no target.");
        targets.emplace(t, n);
        ++nameCount[NameOf(t)];
    }
    std::string out;
    n = 1;
    for (const Hunt* h = head; h != nullptr; h = h->nextHunt(), ++n) {
        const std::string which = "Hunt " + std::to_string(n);
        const PreyMark* t = h->getTarget();
        out += "hunt";
        if (!PutName(out, NameOf(t))) return Bad(error, which + ": its name holds a control character.");
        out += " size";
        PutInt(out, t->getSize());
        out += " color";
        if (t->getColor() >= 0 && t->getColor() < 4) {
            out += ' ';
            out += kColorNames[t->getColor()];
        } else {
            PutInt(out, t->getColor());
        }
        out += t->getReturn() ? " return 1" : " return 0";
        double va = 0, vb = 0;
        const bool hasVector = h->getVector(va, vb);
        // With a vector, type 0xc0 is written as 0x80, and the word "vector" brings the bit back
        // on reading. A type of just 0x40 stays as it is.
        int type = h->getType();
        // The vector sets bit 0x40 itself; only a reference hunt shows it in its type.
        if (hasVector && type != Hunt::FlagVector) type &= ~Hunt::FlagVector;
        char hex[16];
        std::snprintf(hex, sizeof hex, " type 0x%02x", static_cast<unsigned>(type));
        out += hex;
        for (unsigned k = 0; k < 2; ++k) {
            out += k == 0 ? " ref0" : " ref1";
            PreyMark* ref = nullptr;
            PlanePos p;
            if (h->getReference(k, ref)) {
                auto it = ref != nullptr ? targets.find(ref) : targets.end();
                if (it == targets.end()) return Bad(error, which + " refers to a target outside the chain.");
                if (nameCount[NameOf(ref)] > 1)
                    return Bad(error, which + " refers to a name that more than one target has.");
                // The result can go unused: ref belongs to a hunt of this chain, whose own line
                // fails on the same control character.
                PutName(out, NameOf(ref));
            } else if (h->getReferencePoint(k, p)) {
                out += " at";
                PutInt(out, p.x);
                PutInt(out, p.y);
            } else {
                // The hunt has no such reference, so the word written above is taken back; " ref0"
                // and " ref1" are five characters each.
                out.resize(out.size() - 5);
            }
        }
        double arc[4];
        if (h->getSearchArc(arc[0], arc[1], arc[2], arc[3])) {
            bool any = false;
            // Compares bits, not values, so an arc with a -0.0 in it is still written. Only four
            // plain zeros count as no arc.
            for (double d : arc) any = any || std::bit_cast<std::uint64_t>(d) != 0;
            if (any) {
                out += " arc";
                for (double d : arc) PutDouble(out, d);
            }
        }
        if (h->getNumPoints() > 0) {
            out += " points";
            for (int k = 0; k < h->getNumPoints(); ++k) {
                PlanePos p;
                h->getPoint(static_cast<unsigned>(k), p);
                PutInt(out, p.x);
                PutInt(out, p.y);
            }
        }
        if (hasVector) {
            out += " vector";
            PutDouble(out, va);
            PutDouble(out, vb);
        }
        out += '\n';
    }
    text = std::move(out);
    return true;
}

bool ParseTrackText(std::string_view text, Chain& chain, std::string& error) {
    if (text.size() > kMaxTrackText) return Bad(error, "The track text is longer than 1 MiB.");
    std::vector<HuntSpec> specs;
    std::size_t lineNo = 0;
    for (std::size_t at = 0; at < text.size();) {
        ++lineNo;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::vector<Token> tokens;
        std::string what;
        if (!Tokenize(text.substr(at, end - at), tokens, what)) return Bad(error, LineError(lineNo, what));
        // Without a final newline this ends one past the size, which is why the loop tests with <
        // and doesn't look for equality.
        at = end + 1;
        if (tokens.empty()) continue;
        HuntSpec spec;
        spec.line = lineNo;
        if (!ParseLine(tokens, spec, what)) return Bad(error, LineError(lineNo, what));
        specs.push_back(std::move(spec));
    }

    // Names to hunts: -1 for a name more than one target has.
    std::unordered_map<std::string_view, long> byName;
    // The keys are views of the names inside specs, so this waits until specs has stopped growing;
    // a reallocation would move short names away from under them.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        auto [it, added] = byName.emplace(specs[i].name, static_cast<long>(i));
        if (!added) it->second = -1;
    }
    // A chain over targets held here; its copy owns its own.
    std::vector<std::unique_ptr<PreyMark>> targets;
    targets.reserve(specs.size());
    for (const HuntSpec& s : specs)
        targets.push_back(std::make_unique<PreyMark>(s.size, s.color, s.name.c_str(), s.isReturn));
    // Declared after targets and so destroyed before them, on the error returns too: its hunts
    // point at those targets.
    Chain draft;
    Hunt* tail = nullptr;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const HuntSpec& s = specs[i];
        // The draft takes each hunt over at once, as its head or behind tail, before anything can
        // fail, so an early return frees it with the chain.
        auto* h = new Hunt(targets[i].get(), s.type);
        if (tail == nullptr) {
            draft.reset(h);
        } else {
            tail->appendHunt(h);
        }
        tail = h;
        for (unsigned k = 0; k < 2; ++k) {
            const RefSpec& ref = s.ref[k];
            if (ref.kind == RefSpec::Point) {
                h->setReference(k, ref.x, ref.y);
            } else if (ref.kind == RefSpec::Name) {
                auto it = byName.find(ref.name);
                if (it == byName.end()) return Bad(error, LineError(s.line, "no target is named \"" + ref.name + "\""));
                if (it->second < 0)
                    return Bad(error, LineError(s.line, "more than one target is named \"" + ref.name + "\""));
                h->setReference(k, targets[static_cast<std::size_t>(it->second)].get());
            }
        }
        if (s.arc && !h->setSearchArc((*s.arc)[0], (*s.arc)[1], (*s.arc)[2], (*s.arc)[3]))
            return Bad(error, LineError(s.line, "a point-list hunt (type 0x10) has no search area"));
        // ParseLine lets only an even count through, so k + 1 is always in range.
        for (std::size_t k = 0; k < s.points.size(); k += 2)
            if (!h->appendPoint(s.points[k], s.points[k + 1]))
                return Bad(error, LineError(s.line, "an area hunt (type 0x20) has no point list"));
        if (s.vector) h->setVector(s.vector->first, s.vector->second);
    }
    // The copy is needed because the temporary targets die with this call. Text without a hunt
    // leaves the draft null, and the caller's chain becomes empty.
    chain = CopyChain(draft.get());
    return true;
}

}  // namespace kdm
