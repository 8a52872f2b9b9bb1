#pragma once
// The transfer tester: loads a small chain on every processor of every processor device, then
// in each round writes random words to three memory areas of one device and processor, reads
// them back and compares. Runs on a worker thread of its own, or directly for the boot test.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jbusmon {

class SystemTester {
public:
    static constexpr unsigned kProgress = 0x8000;   // lParam: the progress position
    static constexpr unsigned kEnd = 0x8001;        // wParam: 1 passed, 0 failed or cancelled
    static constexpr int kWords = 50000;

    // Progress and end reports, called on the thread that runs the test.
    using Report = std::function<void(unsigned message, int wParam, int lParam)>;
    explicit SystemTester(Report report);
    ~SystemTester();
    SystemTester(const SystemTester&) = delete;
    SystemTester& operator=(const SystemTester&) = delete;

    void StartThread();
    void RequestTest(int rounds);
    void Cancel() { m_cancel.store(true); }
    void StopThread();
    bool running() const { return m_busy.load(); }

    // Runs a test; true when it failed (driver error or data mismatch).
    bool RunTest(int rounds, std::string& message);
    // The text of the last result.
    std::string message() const;
    // Whether input waits for the thread that runs the test (the boot test ends on it).
    std::function<bool()> inputWaiting;

    struct Entry {
        int device;   // type code << 16 | number
        int mask;
        std::string name;
    };
    // The processor devices of racks 1 to 15 that the interface in use can drive; those it
    // cannot (multi-processor devices away from the gigabit interface) go to unreachable.
    static std::vector<Entry> Discover(std::vector<Entry>* unreachable = nullptr);
    static constexpr int kFirstMultiProcessorId = 50;

private:
    void Loop();
    int BuildChain(int device, int processor);
    void Post(unsigned message, int wParam, int lParam) {
        if (m_report)
            m_report(message, wParam, lParam);
    }

    Report m_report;
    std::atomic<bool> m_stopped{true}, m_start{false}, m_cancel{false}, m_busy{false};
    std::atomic<int> m_rounds{0};
    std::thread m_thread;
    mutable std::mutex m_messageLock;
    std::string m_message;
    std::vector<int> m_write, m_read;   // allocated once
};

}  // namespace jbusmon
