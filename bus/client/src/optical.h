/*
 * Declares the calls through which the client reaches the optical layer. optical.cpp defines them
 * by forwarding to the jGB_ functions, optical_absent.cpp by fixed answers. Both define the same
 * symbols, so a build links one of them, and a changed signature has to be changed in both.
 */
#pragma once
// The optical gigabit layer as jDrvc calls it; one place to meet the layer's interface.
namespace vld::jdrvc::gb {

int Start(int flags);
int Stop();
int Cmd(int id, int index, int command, int argument, int* reply);
int CmdKW(int id, int index, int processor, int command, int argument, int* reply, const int* wordsOut,
          int countOut, int* wordsIn, int countIn);
int SeqSend(int id, int index, int command, int count, const int* words);
int SeqRec(int id, int index, int command, int count, int* words);
int GetDeviceAddress(int id, int index);
int GetDeviceAt(int rack, int position, char* name, int* index);
int GetRackVersion(int rack);
int GetRackStats(int rack, int* a, int* b, int* c);
int GetDevInfo(int rack, int flag);
int SetSampDiv(int rack, int divider);
int SetOptions(int rack, int options);
int HardwareReset(int rack);
int Flush(int rack);
int Trig(int rack, int line, int mode, int delay);
int GetErrorString(char* text);
int RawOut(const char* bytes, int count);
int RawIn(int ignored, int count);
int RawErr(int* status);

}  // namespace vld::jdrvc::gb
