/**************************************************************************
   TAvix generated 'C' function for building circuit: 
   Parameters values used in TAvix:     dn = 0 
                                  SysSRATE = KTX_SRATE_50K 
                               nTimeSlices = 10 
 **************************************************************************/ 

/* The circuit's rate code and time slices, for the host to pass to BuildMyChain, and the
   reason the last BuildMyChain failed ("" when it did not). */
static char BuildMyChainFailure[1024];
int BuildMyChainSRATE(void) { return KTX_SRATE_50K; }
int BuildMyChainTimeSlices(void) { return 10; }
const char *BuildMyChainError(void) { return BuildMyChainFailure; }

int BuildMyChain(int dn, int SysSRATE, int nTimeSlices)
{
    int iPar[16] = {0};
    float *fPar = (float *)iPar;			

    /* Setup system sample rate */			
    if(KTXgetSRATE(dn) != SysSRATE)		
        KTXsetSRATE(dn, SysSRATE);			

    /* Clear the chain and rebuild it */	
    KTXclrchain(dn, nTimeSlices);			

    /* Ncmp=1:1  [  ] -->  Const */
    fPar[0]=2.0f; 
    KTXaddCmpDSP(dn, 0, KTX_CONST, iPar, 1, 0, 0);

    /* Ncmp=1:2  [ Amp ] -->  Gain */
    fPar[0]=0.5f; 
    KTXaddCmpDSP(dn, 0, KTX_GAIN, iPar, 1, 0, 3);

    /* Ncmp=1:3  [  ] -->  Sink */
    KTXaddCmpDSP(dn, 0, KTX_SINK, iPar, 0, 0, 0);

    BuildMyChainFailure[0] = '\0';
    return getJ3err(BuildMyChainFailure);
}
