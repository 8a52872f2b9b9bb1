// Binds the device calls of the circuit objects to the bus device client, the older-bus driver
// and the data file reader when the library is loaded. All are bound lazily: each is loaded
// from the installation's library folder at the first call of one of its functions.
#include "KTdatafile.h"
#include "KTdevice.h"
#include "L2drv32c.h"
#include "jDrvc.h"

namespace {

ktco::DeviceCalls Bound() {
    ktco::DeviceCalls calls = ktco::Device();
    calls.loadDataFile = ktco::LoadDataFileValues;
    calls.setCmpPar = KTXsetCmpPar;
    calls.getCmpPar = KTXgetCmpPar;
    calls.writeCmpDM = KTXwriteCmpDM;
    calls.writeCmpPM = KTXwriteCmpPM;
    calls.readCmpDM = KTXreadCmpDM;
    calls.readCmpPM = KTXreadCmpPM;
    calls.clrDM = KTXclrDM;
    calls.clrPM = KTXclrPM;
    calls.getSizeDM = KTXgetSizeDM;
    calls.getSizePM = KTXgetSizePM;
    calls.addCmpDSP = KTXaddCmpDSP;
    calls.getJ3err_s = getJ3err_s;
    calls.setErr = SetErr;
    calls.L2init = L2init;
    calls.jStart = jStart;
    calls.jBusDeviceAddress = jBusDeviceAddress;
    calls.jTrigA = jTrigA;
    calls.jTrigB = jTrigB;
    calls.KTXhaltchain = KTXhaltchain;
    calls.KTXclrchain = KTXclrchain;
    calls.KTXrunchain = KTXrunchain;
    calls.KTXsoftTRG = KTXsoftTRG;
    calls.KTXgetSRATE = KTXgetSRATE;
    calls.KTXsetSRATE = KTXsetSRATE;
    calls.KTXsetSFREQ = KTXsetSFREQ;
    calls.KTXgetSFreq = KTXgetSFreq;
    calls.KTXgetStatus = KTXgetStatus;
    calls.KTXcycuse = KTXcycuse;
    calls.KTXloadcals = KTXloadcals;
    calls.KTXsetDevCfg = KTXsetDevCfg;
    calls.KTXgetDevCfg = KTXgetDevCfg;
    calls.KTXwriteEE = KTXwriteEE;
    return calls;
}

const bool g_bound = (ktco::SetDevice(Bound()), true);

}  // namespace
