#pragma once
// A small library bound lazily by the import-stub tests.
#include "vld/export.h"

VLD_EXTERN_C int DT_Add(int a, int b);
VLD_EXTERN_C double DT_Mix(int a, double x, float y, long long b, double z, int c, int d, int e, int f);
VLD_EXTERN_C int DT_Format(char* out, int size, const char* format, ...);
VLD_EXTERN_C int DT_Later(int x);  // missing from the older build

class VLD_EXPORT DTCounter {
public:
    DTCounter();
    ~DTCounter();
    int Add(int n);
    double Scale(double f) const;

private:
    long long m_total;
};
