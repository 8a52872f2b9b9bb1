// Circuit objects: the common base, components, target lists, parameter tables, source files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <filesystem>

#include "KTco.h"
#include "KTdatafile.h"
#include "KTdevice.h"
#include "KTpool.h"
#include "ktco/loadrules.h"

using ktco::Device;
using ktco::DriverFailed;

// ---- KTobject -------------------------------------------------------------------------------

KTobject::KTobject() = default;
KTobject::~KTobject() = default;

// A name that would leave no room for its terminator is refused, not cut short, and the refusal
// comes before any field changes. A null name counts as an empty one.
bool KTobject::SetIDs(const char* name, int id, int kind) {
    if (!name) name = "";
    std::size_t n = strnlen(name, sizeof m_name);
    if (n >= sizeof m_name) return false;
    std::memcpy(m_name, name, n);
    // Clearing the whole tail both ends the name and removes what is left of a longer earlier one.
    std::memset(m_name + n, 0, sizeof m_name - n);
    m_id = id;
    m_kind = kind;
    return true;
}

// An id of 0 marks an object without IDs: the call returns 0 and leaves the outputs untouched.
// Each output may be null. The name buffer's size is not passed in, so it must have room for
// sizeof m_name bytes.
int KTobject::GetIDs(char* name, int* id, int* kind) {
    if (m_id == 0) return 0;
    if (name) std::memcpy(name, m_name, strnlen(m_name, sizeof m_name) + 1);
    if (id) *id = m_id;
    if (kind) *kind = m_kind;
    return 1;
}

// ---- KTcomponent ----------------------------------------------------------------------------

KTcomponent::KTcomponent() = default;
KTcomponent::~KTcomponent() = default;

// A count outside 0 to 16 is refused before anything is stored; 16 is also the size of the word
// array in Add2Chain. With null params the words already stored stay as they are, while the other
// fields still change.
int KTcomponent::Set(int processor, int code, void* params, int count, int link, int value) {
    if (count > 16 || count < 0) return 0;
    m_code = code;
    m_processor = processor;
    m_count = count;
    m_link = link;
    m_value = value;
    if (params && count > 0) std::memcpy(m_params, params, std::size_t(count) * sizeof(int32_t));
    return 1;
}

int KTcomponent::Set(int code, void* params, int count, int link, int value) {
    return Set(0, code, params, count, link, value);
}

int KTcomponent::Add2Chain(int device) {
    // The driver prepares the words in place, so it gets a copy.
    int32_t words[16];
    // All 16 words are copied whatever m_count says; the count passed along tells the driver how
    // many matter.
    std::memcpy(words, m_params, sizeof words);
    m_chainHandle = Device().addCmpDSP(device, m_processor, m_code, words, m_count, m_link, m_value);
    return m_chainHandle;
}

// ---- KTtarget -------------------------------------------------------------------------------

namespace {

// These kinds are reached as a single word through setCmpPar and getCmpPar. 'D' and 'P' stand for
// memory blocks and take the other calls.
bool IsParameterKind(int kind) { return kind == 'A' || kind == 'S' || kind == 'I' || kind == 'L'; }

// Copies the bit pattern instead of converting the value: 1.0f gives 0x3F800000, not 1.
int32_t FloatBits(float f) {
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

}  // namespace

KTtarget::KTtarget() = default;
KTtarget::~KTtarget() = default;

// Only ever grows. The old entries are copied before reset gives up their block, and a failed
// allocation leaves the list as it was.
bool KTtarget::Reserve(int n, ktco::Pool* pool) {
    if (n <= m_room) return true;
    auto* entries = static_cast<Entry*>(ktco::Allocate(std::size_t(n) * sizeof(Entry), pool));
    if (!entries) return false;
    if (m_count) std::memcpy(entries, m_entries.get(), std::size_t(m_count) * sizeof(Entry));
    m_entries.reset(entries);
    m_room = n;
    return true;
}

int KTtarget::Add(int component, int parameter, int kind) {
    // Room goes 2, 4, 8 and so on. The limit is tested before doubling, so the int cannot
    // overflow.
    if (m_count == m_room &&
        (m_room >= std::numeric_limits<int32_t>::max() / 2 || !Reserve(m_room ? m_room * 2 : 2, nullptr)))
        return 0;
    m_entries[std::size_t(m_count++)] = Entry{component, parameter, kind};
    return 1;
}

// The words must be laid out as n Entry records. Clearing first means Reserve has no old entries
// to carry over, and that a failed allocation leaves an empty list.
bool KTtarget::Assign(const void* words, int n, ktco::Pool* pool) {
    Clear();
    if (n > 0 && !Reserve(n, pool)) return false;
    if (n > 0) std::memcpy(m_entries.get(), words, std::size_t(n) * sizeof(Entry));
    m_count = n;
    return true;
}

// Only the count is reset; the block and m_room stay for reuse.
void KTtarget::Clear() { m_count = 0; }

bool KTtarget::FitsMemory(const Entry& e, int device, int offset, int count, const char* call) {
    // Words past a memory's end belong to another component or to no memory at all: a write
    // there corrupts a neighbour, and a read there gives its words, or an error reply that a
    // one-word block cannot tell from data. Such a transfer is refused before it is sent, with
    // the code the device gives for it.
    const auto refuse = [&] {
        // Inside a call scope the refusal is recorded there under the name of the call; without
        // one it becomes the device's error.
        if (auto* scope = ktco::CallScope::Current())
            scope->Refuse(call, ktco::kOutOfRange);
        else
            Device().setErr(ktco::kOutOfRange);
        return false;
    };
    if (offset < 0 || count < 0) return refuse();
    int size = 0;
    if (!ktco::MemorySize(device, e.component, e.kind, size)) return false;  // the query's own failure is pending
    // The sum is taken in 64 bits because a large offset plus count could overflow an int. With a
    // size of 100 and an offset of 90, a count of 10 passes and 11 is refused.
    if (int64_t(offset) + count > size) return refuse();
    return true;
}

// Sends the same buffer to each entry in list order and stops at the first failure, so entries
// before it keep their new values. Parameter kinds use buffer[0] alone and ignore offset and
// count.
int KTtarget::Write(int device, float* buffer, int offset, int count) {
    const auto& dev = Device();
    for (int i = 0; i < m_count; ++i) {
        // Tested inside the loop, so an empty list succeeds even with a null buffer.
        if (!buffer) return 0;
        const Entry& e = m_entries[std::size_t(i)];
        int comp = e.component, par = e.parameter;
        int r;
        switch (e.kind) {
            case 'A':
            case 'S': {
                int32_t w = FloatBits(buffer[0]);
                r = dev.setCmpPar(device, comp, par, &w);
                break;
            }
            case 'I':
            case 'L': {
                // These kinds receive the value as an integer, while 'A' and 'S' above receive the
                // float's own bits.
                int32_t w = ktco::RoundForTarget(buffer[0]);
                r = dev.setCmpPar(device, comp, par, &w);
                break;
            }
            case 'D':
                if (!FitsMemory(e, device, offset, count, "KTXwriteCmpDM")) return 0;
                // The offset counts words in the component's memory, not in the buffer, which is
                // passed from its start. The cast hands the floats over as raw words.
                r = dev.writeCmpDM(device, count, comp, offset, reinterpret_cast<int*>(buffer));
                break;
            case 'P':
                if (!FitsMemory(e, device, offset, count, "KTXwriteCmpPM")) return 0;
                r = dev.writeCmpPM(device, count, comp, offset, reinterpret_cast<int*>(buffer));
                break;
            default:
                return 0;
        }
        if (DriverFailed(r)) return 0;
    }
    return 1;
}

// Reads the first entry only, however many Write serves. An empty list returns 1 with the buffer
// untouched.
int KTtarget::Read(int device, float* buffer, int offset, int count) {
    if (m_count == 0) return 1;
    if (!buffer) return 0;
    const auto& dev = Device();
    int comp = m_entries[0].component, par = m_entries[0].parameter;
    int r;
    switch (m_entries[0].kind) {
        case 'A':
        case 'S': {
            int32_t w = 0;
            r = dev.getCmpPar(device, comp, par, &w);
            if (!DriverFailed(r)) std::memcpy(buffer, &w, sizeof w);
            break;
        }
        case 'I':
        case 'L': {
            int32_t w = 0;
            r = dev.getCmpPar(device, comp, par, &w);
            // Converts the integer back to a float, so values beyond 2^24 may be rounded: 16777217
            // comes back as 16777216.
            if (!DriverFailed(r)) buffer[0] = float(w);
            break;
        }
        case 'D':
            if (!FitsMemory(m_entries[0], device, offset, count, "KTXreadCmpDM")) return 0;
            r = dev.readCmpDM(device, count, comp, offset, reinterpret_cast<int*>(buffer));
            break;
        case 'P':
            if (!FitsMemory(m_entries[0], device, offset, count, "KTXreadCmpPM")) return 0;
            r = dev.readCmpPM(device, count, comp, offset, reinterpret_cast<int*>(buffer));
            break;
        default:
            return 0;
    }
    return DriverFailed(r) ? 0 : 1;
}

// Uses the first entry of kind 'A', 'I' or 'L' and skips the others. If that read fails, later
// entries are not tried. For 'A' the result is the raw word, so a stored 1.0f reads as 1065353216.
int KTtarget::ReadInt32(int device, long* value) {
    for (int i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[std::size_t(i)];
        int k = e.kind;
        if (k != 'A' && k != 'I' && k != 'L') continue;
        int32_t w = 0;
        if (DriverFailed(Device().getCmpPar(device, e.component, e.parameter, &w))) return 0;
        if (value) *value = w;
        return 1;
    }
    return 0;
}

// Memory kinds are cleared through calls that take no range. One zero word suits both float and
// integer parameters, since 0.0f has all bits clear. A failure or unknown kind ends the loop with
// earlier entries already cleared.
int KTtarget::Zero(int device) {
    const auto& dev = Device();
    for (int i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[std::size_t(i)];
        int k = e.kind;
        int r;
        if (IsParameterKind(k)) {
            int32_t w = 0;
            r = dev.setCmpPar(device, e.component, e.parameter, &w);
        } else if (k == 'D') {
            r = dev.clrDM(device, e.component);
        } else if (k == 'P') {
            r = dev.clrPM(device, e.component);
        } else {
            return 0;
        }
        if (DriverFailed(r)) return 0;
    }
    return 1;
}

// Judged by the first entry alone. A result of 0 can mean an empty list, an unknown kind or a
// failed size query.
int KTtarget::GetSize(int device) {
    if (m_count == 0) return 0;
    int k = m_entries[0].kind;
    if (IsParameterKind(k)) return 1;
    if (k != 'D' && k != 'P') return 0;
    int size = 0;
    // Asked as the caller asks it; what the device answers is then known to the transfers.
    return ktco::MemorySize(device, m_entries[0].component, k, size, true) ? size : 0;
}

int KTtarget::GetType() { return m_count == 0 ? 0 : m_entries[0].kind; }

// ---- KThelper -------------------------------------------------------------------------------

KThelper::KThelper() { m_target.Clear(); }
KThelper::~KThelper() = default;

// ---- KTpartable -----------------------------------------------------------------------------

KTpartable::KTpartable() = default;
KTpartable::~KTpartable() = default;

// Each column holds one index cell followed by its rows, and there is an extra column 0. So 3
// columns of 4 rows take 4 * 5 = 20 cells. The old table is dropped first, so a failed call leaves
// none.
int KTpartable::Initialize(int id, int columns, int rows, int /*fourth*/) {
    m_matrix.reset();
    m_columns = 0;
    m_rows = 0;
    if (columns < 0 || rows < 0) return 0;
    // Widened before adding and multiplying, so the limit test sees the true product.
    int64_t cells = (int64_t(columns) + 1) * (int64_t(rows) + 1);
    if (cells > std::numeric_limits<int32_t>::max()) return 0;
    m_matrix.reset(new (std::nothrow) float[std::size_t(cells)]());
    if (!m_matrix) return 0;
    m_tableId = id;
    m_columns = columns;
    m_rows = rows;
    m_selected = 1;
    // Default index values equal the column numbers, so on a fresh table FindCol(2.2f) selects
    // column 2.
    for (int k = 1; k <= columns; ++k) Column(k)[0] = float(k);
    return 1;
}

// Returns a pointer into the table, just past the column's index cell; it is valid until the next
// Initialize. With a buffer it also copies, out of the table when toBuffer is nonzero and into it
// otherwise.
float* KTpartable::AccRow(float* buffer, int column, int count, int toBuffer) {
    // A table of no column (as a file or a blank record may hold) has no values to reach.
    if (!m_matrix || m_columns < 1) return nullptr;
    // A column out of range falls back to the selected one.
    int k = (column >= 1 && column <= m_columns) ? column : m_selected;
    float* values = Column(k) + 1;
    if (buffer) {
        // A count of 0, or one larger than the table, means all rows. A negative count copies
        // nothing.
        int n = (count != 0 && count < m_rows) ? count : m_rows;
        if (n > 0) {
            if (toBuffer)
                std::memcpy(buffer, values, std::size_t(n) * sizeof(float));
            else
                std::memcpy(values, buffer, std::size_t(n) * sizeof(float));
        }
    }
    return values;
}

float KTpartable::GetIndexID(int column) {
    // Column 0 is accepted here, though AccRow does not reach it.
    if (!m_matrix || column < 0 || column > m_columns) return 0.0f;
    return Column(column)[0];
}

void KTpartable::SetIndexID(int column, float value) {
    if (!m_matrix || column < 0 || column > m_columns) return;
    Column(column)[0] = value;
}

void KTpartable::SelectCol(int column) {
    if (column >= 1 && column <= m_columns) m_selected = column;
}

// Selects the column whose index value is nearest, by a full scan, so the index values need no
// order.
void KTpartable::FindCol(float value) {
    m_selected = 1;
    if (m_columns < 2 || !m_matrix) return;
    float best = 1e20f;
    for (int k = 1; k <= m_columns; ++k) {
        float d = std::fabs(value - Column(k)[0]);
        // The strict comparison gives a tie to the lower column: with indexes 1, 2 and 3, a value
        // of 2.5 selects 2. A NaN never compares less, so column 1 stays selected.
        if (d < best) {
            m_selected = k;
            best = d;
        }
    }
}

// Column 0 looks the column up by value and leaves it selected; a negative column sends the
// current selection; a positive one sends that column without changing the selection. The value
// matters only for column 0.
int KTpartable::Send2Target(int device, float value, int column) {
    // With no column or no row there is nothing to send: column 1 of such a table lies past
    // its cells, and a write of no rows would send the next column's index value.
    if (!m_matrix || m_columns < 1 || m_rows < 1) return 0;
    float* values;
    if (column == 0) {
        FindCol(value);
        values = Column(m_selected) + 1;
    } else if (column < 0) {
        values = Column(m_selected) + 1;
    } else {
        values = AccRow(nullptr, column, 0, 0);
    }
    // A memory target gets the whole column from its offset 0, a parameter target only the first
    // row.
    return m_target.Write(device, values, 0, m_rows);
}

// ---- KTsrcfile ------------------------------------------------------------------------------

namespace {
// Text too long for the field is cut to N - 1 characters, unlike in SetIDs, and the rest is
// zeroed.
template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
    std::size_t n = strnlen(text, N - 1);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, N - n);
}
}  // namespace

KTsrcfile::KTsrcfile() = default;
KTsrcfile::~KTsrcfile() = default;

// A null text, a negative offset or a length of 0 or less keeps the stored value.
void KTsrcfile::Set(char* name, char* folder, int length, int offset) {
    if (name) CopyText(m_fileName, name);
    if (folder) CopyText(m_folder, folder);
    if (offset >= 0) m_offset = offset;
    if (length > 0) m_length = length;
}

// An offset or length given here replaces the stored one and also holds for later calls.
int KTsrcfile::LoadFile(int device, int offset, int length) {
    if (offset >= 0) m_offset = offset;
    if (length > 0) m_length = length;
    // Folder and name are joined with nothing between them, so the folder must carry its own
    // trailing separator.
    std::string path = std::string(m_folder, strnlen(m_folder, sizeof m_folder)) +
                       std::string(m_fileName, strnlen(m_fileName, sizeof m_fileName));
    std::vector<float> values = Device().loadDataFile(path.c_str(), m_length, m_offset);
    if (values.empty()) return 0;
    // The number of values loaded becomes the count, so a file too large for a memory target is
    // refused whole by FitsMemory.
    return m_target.Write(device, values.data(), 0, int(values.size()));
}

// Loads the file just to count its values. Targets that are not memory return false with both
// outputs 0.
bool KTsrcfile::LargerThanItsMemory(int device, int& words, int& room) {
    words = room = 0;
    if (m_target.GetType() != 'D' && m_target.GetType() != 'P') return false;
    std::string path = std::string(m_folder, strnlen(m_folder, sizeof m_folder)) +
                       std::string(m_fileName, strnlen(m_fileName, sizeof m_fileName));
    const std::size_t n = Device().loadDataFile(path.c_str(), m_length, m_offset).size();
    room = m_target.GetSize(device);
    words = int(std::min<std::size_t>(n, std::size_t(std::numeric_limits<int>::max())));
    // Compares the unclamped count. If the file gave no values or the size query failed, the
    // answer is false, as nothing is known to be too large.
    return n > 0 && room > 0 && n > std::size_t(room);
}

// Finds a reason for a load that gave no values. The tests run from the path to the contents, and
// the first that applies is reported.
std::string KTsrcfile::WhyNoValues() const {
    const std::string path = std::string(m_folder, strnlen(m_folder, sizeof m_folder)) +
                             std::string(m_fileName, strnlen(m_fileName, sizeof m_fileName));
    // The limit includes the terminator, hence the - 1 in the message.
    if (path.size() >= ktco::kDataFilePathBytes)
        return "its path is " + std::to_string(path.size()) + " bytes long, longer than the " +
               std::to_string(ktco::kDataFilePathBytes - 1) + " the file reader takes";
    std::error_code ec;
    // The error_code overloads report a failure through ec instead of throwing.
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return "file is missing";
    if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return "it cannot be read: " + ec.message();
    if (size == 0) return "file is empty";
    if (m_offset > 0) return "it holds no values after the first " + std::to_string(m_offset);
    return "it holds no values the file reader loads";
}
