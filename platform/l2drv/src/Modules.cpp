// The older modules as the driver sees them: each call is logged with its arguments and can
// be made to fail; generators and switches report running until a number of status polls.
// Every host that plays signals calls them (the lock on each play), so the log is bounded as the
// racks' transcript is.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ArrayProcessor.h"
#include "L2drv32c.h"
#include "vld/bounded_record.h"

namespace vld::l2drv {
namespace {

// Measures an entry for the log's byte limit: the struct plus the room its strings and vector
// hold. It takes capacity, not size, because reserved room is memory too. A short string kept
// inside its own object is counted twice, so the figure leans high.
std::size_t CallBytes(const ModuleCall& c) {
    return sizeof(ModuleCall) + c.module.capacity() + c.call.capacity() + c.args.capacity() * sizeof(double);
}

// What the calls and the test controls share. One mutex guards it, and it is not recursive, so a
// function holding it must not go through call(), setOn() or status().
struct State {
    std::mutex lock;
    BoundedRecord<ModuleCall> log{kModuleLogLimit, kModuleLogBytes, CallBytes};
    // Keyed by the full call name, such as "GU2on", without the module number: the failure hits
    // whichever number makes that call first.
    std::map<std::string, std::string> failing;  // call name -> text
    // Status polls answered since the last on or off, per module name and number.
    std::map<std::pair<std::string, int>, int> polls;
    std::map<std::pair<std::string, int>, bool> on;
    // How many polls answer "running" after a start; with 0 the first poll already reports a stop.
    int stopAfter = 0;
    bool locked = false;
};
// Built on first use, so a call made during another file's static initialisation still finds it
// ready.
State& state() {
    static State s;
    return s;
}

// The common path of the module functions: logs the call, then returns 1, or 0 when a failure was
// armed for this name with failCall.
int call(const char* module, int n, const char* name, std::vector<double> args) {
    State& s = state();
    std::string text;
    {
        std::lock_guard g(s.lock);
        // Logged before the failure is looked up, so a call that fails is in the log as well.
        s.log.push({module, n, name, std::move(args)});
        const auto f = s.failing.find(name);
        if (f == s.failing.end())
            return 1;
        // The text is copied out before the erase destroys it. Erasing makes the failure a single
        // one: the next call of that name succeeds unless it is armed again.
        text = f->second;
        s.failing.erase(f);
    }
    // Runs after the block has released the mutex, so no other lock is taken while ours is held.
    setPendingError(text.c_str());
    return 0;
}

// Clears the poll count along with the change, so a restarted module gets its full number of
// running polls again.
void setOn(const char* module, int n, bool running) {
    State& s = state();
    std::lock_guard g(s.lock);
    s.on[{module, n}] = running;
    s.polls[{module, n}] = 0;
}

// Returns 1 while running and 0 once stopped. An armed failure also gives 0, told apart by the
// pending error, and does not use up a poll. With stopAfter 2, the polls after a start return 1,
// 1, 0, and then 0 until the module is switched on again.
int status(const char* module, int n, const char* name) {
    if (!call(module, n, name, {}))
        return 0;
    // The mutex is taken here and not earlier, because call() above locks it itself.
    State& s = state();
    std::lock_guard g(s.lock);
    const std::pair<std::string, int> key{module, n};
    // A module never switched on gets a new entry with the value false and so reads as stopped.
    if (!s.on[key])
        return 0;
    // Compares the count from before this poll, then adds one: with stopAfter 2 the counts seen
    // are 0, 1 and 2, and the third one stops it.
    if (s.polls[key]++ >= s.stopAfter) {
        s.on[key] = false;
        return 0;
    }
    return 1;
}

}  // namespace

// The result is built under the lock and belongs to the caller; later calls do not change it.
std::vector<ModuleCall> moduleLog() {
    std::lock_guard g(state().lock);
    return state().log.entries();
}

// Drops armed failures that never fired, too. An error text already handed to setPendingError is
// not taken back.
void resetModules() {
    State& s = state();
    std::lock_guard g(s.lock);
    s.log.clear();
    s.failing.clear();
    s.polls.clear();
    s.on.clear();
    s.stopAfter = 0;
}

// Also affects modules already running, since status() reads the limit at each poll: after 3
// polls, lowering it to 2 makes the next poll report a stop.
void setStopAfterPolls(int polls) {
    std::lock_guard g(state().lock);
    state().stopAfter = polls;
}

// Arms one failure. Arming the same name again before it fires replaces the text. The name is not
// checked, so one that no function uses stays until resetModules.
void failCall(const std::string& name, const std::string& text) {
    std::lock_guard g(state().lock);
    state().failing[name] = text;
}

}  // namespace vld::l2drv

using vld::l2drv::call;

// These calls carry no module number, so 0 is logged. The double() casts are needed because a
// braced list refuses to narrow an int to a double; floats widen without one.
int EKlock(int timeoutMs, int flags) { return call("EK", 0, "EKlock", {double(timeoutMs), double(flags)}); }
int EKunlock(int flags) { return call("EK", 0, "EKunlock", {double(flags)}); }

// The number goes into the entry's own field; args holds the remaining parameters in the order of
// the signature.
int VE4atten(int n, float dB) { return call("VE4", n, "VE4atten", {dB}); }
int VE4mute(int n, int on) { return call("VE4", n, "VE4mute", {double(on)}); }

int GU2clear(int n) { return call("GU2", n, "GU2clear", {}); }
int GU2trig(int n, int mode) { return call("GU2", n, "GU2trig", {double(mode)}); }
int GU2shape(int n, int shape) { return call("GU2", n, "GU2shape", {double(shape)}); }
int GU2rftime(int n, float ms) { return call("GU2", n, "GU2rftime", {ms}); }
// The running state is set through setOn first; both functions take the mutex, so they run one
// after the other and not nested.
int GU2on(int n) {
    vld::l2drv::setOn("GU2", n, true);
    return call("GU2", n, "GU2on", {});
}
int GU2off(int n) {
    vld::l2drv::setOn("GU2", n, false);
    return call("GU2", n, "GU2off", {});
}
int GU2status(int n) { return vld::l2drv::status("GU2", n, "GU2status"); }

// Defines the whole set of calls for one generator. The name is pasted into the function names and
// turned into the logged strings, so VLD_GENERATOR(MH1) gives MH1freq, logged as module "MH1",
// call "MH1freq". The on, off and status calls share their state through the same module string,
// which must therefore match in all three.
#define VLD_GENERATOR(M)                                                                          \
    int M##clear(int n) { return call(#M, n, #M "clear", {}); }                                  \
    int M##shape(int n, int shape) { return call(#M, n, #M "shape", {double(shape)}); }          \
    int M##freq(int n, float hz) { return call(#M, n, #M "freq", {hz}); }                        \
    int M##phase(int n, float degrees) { return call(#M, n, #M "phase", {degrees}); }            \
    int M##sweep(int n, float rate) { return call(#M, n, #M "sweep", {rate}); }                  \
    int M##rftime(int n, float ms) { return call(#M, n, #M "rftime", {ms}); }                    \
    int M##trig(int n, int mode) { return call(#M, n, #M "trig", {double(mode)}); }              \
    int M##on(int n) {                                                                           \
        vld::l2drv::setOn(#M, n, true);                                                          \
        return call(#M, n, #M "on", {});                                                         \
    }                                                                                            \
    int M##off(int n) {                                                                          \
        vld::l2drv::setOn(#M, n, false);                                                         \
        return call(#M, n, #M "off", {});                                                        \
    }                                                                                            \
    int M##status(int n) { return vld::l2drv::status(#M, n, #M "status"); }
VLD_GENERATOR(MH1)
VLD_GENERATOR(MH2)
#undef VLD_GENERATOR

namespace {
// Logs the section count, then the coefficients, three from each array per section: 2 sections
// give 1 + 12 = 13 values. With a null array or a count outside 1 to 16 the arrays are not read
// and the count alone is logged. Otherwise num and den must each hold 3 * sections floats.
int biquads(int n, const char* name, int sections, const float* num, const float* den) {
    std::vector<double> args{double(sections)};
    if (num && den && sections > 0 && sections <= 16)
        for (int i = 0; i < 3 * sections; ++i) {
            // The two arrays are interleaved: num[0], den[0], num[1], den[1] and so on.
            args.push_back(num[i]);
            args.push_back(den[i]);
        }
    return call("VH1", n, name, std::move(args));
}
}  // namespace

int VH1clear(int n) { return call("VH1", n, "VH1clear", {}); }
int VH1nopass(int n) { return call("VH1", n, "VH1nopass", {}); }
// Differs from VH1biq32 in the logged name alone; the coefficients are recorded alike.
int VH1biq16(int n, int sections, const float* num, const float* den) { return biquads(n, "VH1biq16", sections, num, den); }
int VH1biq32(int n, int sections, const float* num, const float* den) { return biquads(n, "VH1biq32", sections, num, den); }
int VH1bypass(int n) { return call("VH1", n, "VH1bypass", {}); }

int VL1clear(int n) { return call("VL1", n, "VL1clear", {}); }
int VL1config(int n, int config) { return call("VL1", n, "VL1config", {double(config)}); }
int VL1mode(int n, int mode) { return call("VL1", n, "VL1mode", {double(mode)}); }
int VL1speaker(int n, int speaker, int on) { return call("VL1", n, "VL1speaker", {double(speaker), double(on)}); }

int GQ1clear(int n) { return call("GQ1", n, "GQ1clear", {}); }
int GQ1mode(int n, int mode) { return call("GQ1", n, "GQ1mode", {double(mode)}); }
int GQ1select(int n, int slot, int input) { return call("GQ1", n, "GQ1select", {double(slot), double(input)}); }

int VN2clear(int n) { return call("VN2", n, "VN2clear", {}); }
int VN2outs(int n, int value) { return call("VN2", n, "VN2outs", {double(value)}); }
int VN2outsX(int n, int k, int value) { return call("VN2", n, "VN2outsX", {double(k), double(value)}); }
int VN2autotime(int n, int line, float ms) { return call("VN2", n, "VN2autotime", {double(line), ms}); }
int VN2write(int n, int value) { return call("VN2", n, "VN2write", {double(value)}); }
int VN2writeX(int n, int k, int value) { return call("VN2", n, "VN2writeX", {double(k), double(value)}); }

// ZB6 has no status call here, so a stop is logged and there is no running state to clear.
int ZB6stop(int n) { return call("ZB6", n, "ZB6stop", {}); }
int ZB6clear(int n) { return call("ZB6", n, "ZB6clear", {}); }
int ZB6base(int n, int rate, int unit) { return call("ZB6", n, "ZB6base", {double(rate), double(unit)}); }
int ZB6timing(int n, float total) { return call("ZB6", n, "ZB6timing", {total}); }
// For example, mask 3, on 0.5 and off 0.25 are logged as {3, 0.5, 0.25}.
int ZB6out(int n, int mask, float on, float off) { return call("ZB6", n, "ZB6out", {double(mask), on, off}); }
int ZB6reps(int n, int count, int mode) { return call("ZB6", n, "ZB6reps", {double(count), double(mode)}); }
