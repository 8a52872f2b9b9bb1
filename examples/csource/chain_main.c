/* chain_main.c: a host for a circuit's generated C source (ktcompile --c, or the studio's
   "Generate Code"). It starts the bus over USB, where the built-in rack's single-processor device
   answers, builds the circuit's chain on the device through BuildMyChain at the rate code and
   time slices the circuit was compiled with, runs it, and says what the device reports.
   Usage: chain [DEVICE] (default 0x10001). */
#include <stdio.h>
#include <stdlib.h>

#include <KTXnames.h>

/* The generated source's functions. */
int BuildMyChain(int dn, int SysSRATE, int nTimeSlices);
int BuildMyChainSRATE(void);
int BuildMyChainTimeSlices(void);
const char *BuildMyChainError(void);

int main(int argc, char** argv) {
    char text[1024] = "";
    const int device = argc > 1 ? (int)strtol(argv[1], NULL, 0) : 0x10001;
    const int rate = BuildMyChainSRATE(), slices = BuildMyChainTimeSlices();
    const int started = jStart(4, 0);
    int address, built, running;
    if (started & 0x40000000) {
        getJ3err(text);
        fprintf(stderr, "chain: the bus does not start: %s\n", text);
        return 1;
    }
    /* The bus identifier of a device is its type code (bits 16 to 23 of the device word) plus 35;
       a device the bus does not have has no address. */
    address = jBusDeviceAddress(((device >> 16) & 0xFF) + 35, device);
    if (address <= 0 || (address & 0x40000000)) {
        getJ3err(text);
        fprintf(stderr, "chain: device 0x%X is not on the bus (USB)%s%s\n", (unsigned)device, *text ? ": " : "", text);
        return 1;
    }
    built = BuildMyChain(device, rate, slices);
    if (built) {
        fprintf(stderr, "chain: the chain was not built on device 0x%X: %s\n", (unsigned)device, BuildMyChainError());
        return 1;
    }
    running = KTXrunchain(device);
    printf("chain: built on device 0x%X at rate code %d (%g Hz) with %d time slices, %s\n", (unsigned)device,
           KTXgetSRATE(device), (double)KTXgetSFreq(device), slices, running == 0 ? "running" : "not running");
    KTXhaltchain(device);
    return running != 0;
}
