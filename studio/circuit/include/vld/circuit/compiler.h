#pragma once
// The compiler of one circuit document; every document embeds one.
class CCircuitCompiler {
public:
    CCircuitCompiler() = default;
    ~CCircuitCompiler() = default;
    CCircuitCompiler(const CCircuitCompiler&) = delete;
    CCircuitCompiler& operator=(const CCircuitCompiler&) = delete;
};
