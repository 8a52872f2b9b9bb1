/*
 * Finds the devices the interface can drive, loads a chain of components on their processors, then
 * checks rounds of random words written, read back and compared. Loop, on the worker thread, polls
 * for a request and hands it to RunTest, which can also be called directly. Requests, cancels and
 * the stop travel through atomics and the result text sits behind a mutex. The two word buffers
 * have no lock, so one object must not run two tests at once.
 */
#include "SystemTester.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "JRack.h"
#include "jDrvc.h"
#include "vld/crt_rand.h"

namespace jbusmon {

namespace {

// Bit 28 marks the word, the processor starts at bit 16 and the low bits hold the component's
// place in the chain: ComponentWord(2, 3) is 0x10030002.
int ComponentWord(int index, int processor) { return 0x10000000 | processor << 16 | index; }

// The pending driver error as getJ3err formats it.
std::string DriverText() {
    char text[1024] = {};
    getJ3err_s(text, sizeof text);
    return text;
}

}  // namespace

SystemTester::SystemTester(Report report)
    : m_report(std::move(report)), m_write(kWords), m_read(kWords) {}

// A std::thread destroyed while still joinable terminates the program, so the worker is joined
// first.
SystemTester::~SystemTester() { StopThread(); }

void SystemTester::StartThread() {
    if (!m_stopped.load())
        return;
    // Cleared before the thread exists, because Loop tests it at once and would end without
    // serving a request.
    m_stopped.store(false);
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        // No thread was made: with the flag back at true, StopThread has nothing to join and a
        // later StartThread can try again.
        m_stopped.store(true);
    }
}

void SystemTester::RequestTest(int rounds) {
    // A cancel that came after the last test had ended would end this one at once.
    m_cancel.store(false);
    // Stored before the start flag, so that Loop finds the new count once it sees the request.
    m_rounds.store(rounds);
    m_start.store(true);
}

// Does not cancel a running test: the join waits until RunTest returns. The exchange lets only the
// first caller join.
void SystemTester::StopThread() {
    if (m_stopped.exchange(true))
        return;
    if (m_thread.joinable())
        m_thread.join();
}

void SystemTester::Loop() {
    while (!m_stopped.load()) {
        // Taken before the run: a test requested once this one has reported its end is kept.
        if (m_start.exchange(false)) {
            m_busy.store(true);
            std::string message;
            RunTest(m_rounds.load(), message);
            // RunTest has posted kEnd by now, so a receiver of that report can still see running()
            // return true.
            m_busy.store(false);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

std::string SystemTester::message() const {
    std::lock_guard<std::mutex> hold(m_messageLock);
    return m_message;
}

std::vector<SystemTester::Entry> SystemTester::Discover(std::vector<Entry>* unreachable) {
    std::vector<Entry> list;
    // A multi-processor device takes its commands one processor at a time, which only the
    // gigabit interface carries: through another one it cannot be driven, let alone tested.
    const bool perProcessor = jGetIntMode() == kOptical;
    // Up to two devices per rack are asked for, and the list stops growing at 100 entries.
    for (int rack = 1; rack <= 15; ++rack)
        for (int position = 0; position < 2 && list.size() < 100; ++position) {
            char name[64] = {};
            int number = 0;
            const int id = jBusDeviceAt(rack, position, name, &number);
            const int mask = jBusGetDevInfo(rack, 0);
            if (id <= 34 || (id >> 24) != 0 || CallFailed(id))
                continue;
            // Id 35 becomes type code 0, so id 36 with number 1 gives 0x10001.
            const Entry entry{(id - 35) << 16 | (number & 0xFFFF), mask, name};
            if (id >= kFirstMultiProcessorId && !perProcessor) {
                if (unreachable) unreachable->push_back(entry);
                continue;
            }
            list.push_back(entry);
        }
    return list;
}

// Loads seven components on one processor and returns 0 on success. RunTest relies on their
// places: 1 is the small component and 2 the one that takes the full kWords.
int SystemTester::BuildChain(int device, int processor) {
    // Rate and clearing belong to the whole device and are done with processor 0, which RunTest
    // builds first; the other processors then add to the cleared chain.
    if (processor == 0) {
        if (KTXgetSRATE(device) != 2)
            KTXsetSRATE(device, 2);
        KTXclrchain(device, 10);
    }
    int one[16] = {128};
    if ((KTXaddCmpDSP(device, processor, 0x1801033, one, 1, 0, -1) & 0xFF) != 1)
        return 1;
    int xm[16] = {1000000, 0, 0};
    if ((KTXaddCmpDSP(device, processor, 0x3E01050, xm, 3, 0, 0) & 0xFF) != 2)
        return 1;
    // The parameters travel as ints, so the floats are copied bit for bit; a plain conversion
    // would pass 1 instead of 0x3F800000.
    float f1 = 1.0f, f0 = 0.0f;
    int fill[16] = {};
    std::memcpy(&fill[0], &f1, 4);
    std::memcpy(&fill[1], &f0, 4);
    for (int index = 3; index <= 7; ++index)
        if ((KTXaddCmpDSP(device, processor, 0x4301063, fill, 4, 0, 0) & 0xFF) != index)
            return 1;
    // A driver error that the place checks did not reveal still makes the result non-zero.
    return getJ3err(nullptr);
}

// True means failed. A cancelled test returns false like a passed one, and only the wParam of
// kEnd, 0 against 1, tells them apart.
bool SystemTester::RunTest(int rounds, std::string& message) {
    auto setMessage = [&](std::string text) {
        message = text;
        std::lock_guard<std::mutex> hold(m_messageLock);
        m_message = std::move(text);
    };
    auto deviceName = [&](const Entry& e) {
        char line[128];
        std::snprintf(line, sizeof line, "%s - %d", e.name.c_str(), e.device & 0xFF);
        return std::string(line);
    };
    auto deviceLine = [&](const Entry& e) { return "Device: " + deviceName(e); };
    std::vector<Entry> unreachable;
    const std::vector<Entry> list = Discover(&unreachable);
    // What a passed test leaves out is said with it: the devices this interface cannot test.
    std::string untested;
    for (const Entry& e : unreachable)
        untested += (untested.empty() ? "\nNot tested through this interface (multi-processor devices take the "
                                        "gigabit interface): "
                                      : ", ") +
                    deviceName(e);
    // Set in advance: the passing ends below only post kEnd, while the other ends replace the text
    // first. Until kEnd arrives the text therefore says nothing about the outcome.
    setMessage("Test Passed." + untested);
    if (list.empty()) {
        // Nothing to test is a failed test: the boot test must not pass an empty system.
        setMessage("No testable device detected." + untested);
        Post(kEnd, 0, 0);
        return true;
    }
    const Entry* current = nullptr;
    auto driverFailure = [&]() {
        char text[1400];
        std::snprintf(text, sizeof text, "System Test Error:\n    %s\nCycle power on system and test again.",
                      DriverText().c_str());
        setMessage(std::string(text) + "\n" + (current ? deviceLine(*current) : std::string()));
        Post(kEnd, 0, 0);
        return true;
    };
    for (const Entry& e : list) {
        current = &e;
        if (KTXhaltchain(e.device) != 0)
            return driverFailure();
        // Processor 0 is built whatever the mask says; a mask of 0b0100 builds processors 0 and 2.
        for (int j = 0; j < 8; ++j)
            if ((j == 0 || (e.mask & (1 << j))) && BuildChain(e.device, j) != 0)
                return driverFailure();
        if (KTXrunchain(e.device) != 0)
            return driverFailure();
    }
    Post(kProgress, 0, 0);
    // Without rounds, loading and starting the chains is the whole test. This also keeps the
    // percentage below from dividing by zero.
    if (rounds <= 0) {
        Post(kEnd, 1, 0);
        return false;
    }
    vld::CrtRand& rand = vld::ProcessRand();
    int processor = 0;
    const int n = static_cast<int>(list.size());
    for (int round = 0;;) {
        // Looked at only between rounds, so a cancel takes effect after the current transfers. The
        // exchange uses it up.
        if (m_cancel.exchange(false)) {
            setMessage("Test Canceled");
            Post(kEnd, 0, 0);
            return false;
        }
        for (int& w : m_write) {
            // Separate variables fix the order of the draws; within one expression the order of
            // the two calls would be unspecified.
            const int r1 = rand.Next(), r2 = rand.Next();
            w = r1 << 16 | r2;
        }
        // Starting at n forces a first draw, and a result outside the list is drawn again. With 3
        // devices a draw of 16384 gives 49152 >> 15, which is 1.
        int k = n;
        while (k >= n)
            k = (rand.Next() * n) >> 15;
        const Entry& e = list[static_cast<std::size_t>(k)];
        current = &e;
        // One counter for all devices: on to the next processor the mask holds, wrapping round.
        for (int step = 0; step < 8; ++step) {
            // With mask 0b0101 and processor 0, this passes 1 and stops at 2; the next search
            // wraps round to 0.
            processor = (processor + 1) & 7;
            if (e.mask & (1 << processor))
                break;
        }
        // A mask with none of the eight bits set falls back to processor 0, the one that has a
        // chain in any case.
        if (!(e.mask & (1 << processor)))
            processor = 0;
        const int xm = ComponentWord(2, processor), small = ComponentWord(1, processor);
        // All three areas are written before any is read, so a later write that disturbs an
        // earlier area shows up too. The small areas get the first 100 of the same words.
        if (KTXwriteCmpDM(e.device, kWords, xm, 0, m_write.data()) != 0 ||
            KTXwriteCmpDM(e.device, 100, small, 0, m_write.data()) != 0 ||
            KTXwriteCmpPM(e.device, 100, small, 0, m_write.data()) != 0)
            return driverFailure();
        struct Check {
            bool program;
            int component, count;
            const char* text;
        };
        for (const Check& c : {Check{false, xm, kWords, "Bad XM data read."}, Check{false, small, 100, "Bad DM data read."},
                               Check{true, small, 100, "Bad PM data read."}}) {
            // The previous read left the very words the next area should hold, so without
            // clearing, a read that delivered nothing would pass.
            std::fill(m_read.begin(), m_read.end(), 0);
            const int r = c.program ? KTXreadCmpPM(e.device, c.count, c.component, 0, m_read.data())
                                    : KTXreadCmpDM(e.device, c.count, c.component, 0, m_read.data());
            if (r != 0)
                return driverFailure();
            if (!std::equal(m_write.begin(), m_write.begin() + c.count, m_read.begin())) {
                setMessage(std::string(c.text) + "\n" + deviceLine(e));
                Post(kEnd, 0, 0);
                return true;
            }
        }
        // With 4 rounds the positions are 1, 26, 51 and 76.
        Post(kProgress, 0, round * 100 / rounds + 1);
        // Waiting input ends the test as passed, but only after this round has been checked in
        // full.
        if (inputWaiting && inputWaiting())
            round = rounds;
        else
            ++round;
        if (round >= rounds) {
            Post(kEnd, 1, 0);
            return false;
        }
    }
}

}  // namespace jbusmon
