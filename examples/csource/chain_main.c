/* chain_main.c: a host for a circuit's generated C source (ktcompile --c, or the studio's
   "Generate Code"). It connects to the built-in rack's single-processor device over USB, builds
   the circuit's chain through BuildMyChain, runs it, and says what the device reports.
   Usage: chain [DEVICE] (default 0x10001). */
#include <stdio.h>
#include <stdlib.h>

#include <KTXnames.h>

int BuildMyChain(int dn, int SysSRATE, int nTimeSlices);

int main(int argc, char** argv) {
    char text[1024] = "";
    const int device = argc > 1 ? (int)strtol(argv[1], NULL, 0) : 0x10001;
    const int started = jStart(4, 0);
    int built, pending, running;
    if (started & 0x40000000) {
        getJ3err(text);
        fprintf(stderr, "chain: the bus does not start: %s\n", text);
        return 1;
    }
    built = BuildMyChain(device, KTX_SRATE_50K, 1);
    pending = getJ3err(text);
    if (built || pending) {
        fprintf(stderr, "chain: the chain was not built on device 0x%X: %s\n", (unsigned)device, text);
        return 1;
    }
    running = KTXrunchain(device);
    printf("chain: built on device 0x%X at rate code %d, %s\n", (unsigned)device, KTXgetSRATE(device),
           running == 0 ? "running" : "not running");
    KTXhaltchain(device);
    return running != 0;
}
