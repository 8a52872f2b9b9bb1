/*
 * Gives the lazy-binding tests simple functions and a class whose results show whether arguments
 * and object state came through the call intact.
 */
#include "DelayTarget.h"

#include <cstdarg>
#include <cstdio>

int DT_Add(int a, int b) { return a + b; }

// The differing weights make a swapped or lost argument change the sum; 1 to 9 in order give
// 54401.
double DT_Mix(int a, double x, float y, long long b, double z, int c, int d, int e, int f) {
    return a + x * 10 + y * 100 + double(b) * 1000 + z * 10000 + c + d * 2 + e * 3 + f * 4;
}

int DT_Format(char* out, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, size_t(size), format, args);
    va_end(args);
    return n;
}

#ifndef DT_OLDER_BUILD
int DT_Later(int x) { return -x; }
#endif

DTCounter::DTCounter() : m_total(0) {}
DTCounter::~DTCounter() = default;
int DTCounter::Add(int n) { return int(m_total += n); }
double DTCounter::Scale(double f) const { return double(m_total) * f; }
