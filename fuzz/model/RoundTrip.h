#pragma once
// Checks shared by the model's fuzz targets: a form read, written and read again must give the same
// object; any difference aborts, so the fuzzer reports it.

#include <memory>
#include <optional>
#include <vector>

#include "model/SpectralSet.h"
#include "runtime/Errors.h"

void RequireSameCurve(const CMSpectral& a, const CMSpectral& b);
void RequireSameSet(const SpectralSet& a, const SpectralSet& b);
void Require(bool condition, const char* what);

inline void RequireSame(const CMSpectral& a, const CMSpectral& b) { RequireSameCurve(a, b); }
inline void RequireSame(const SpectralSet& a, const SpectralSet& b) { RequireSameSet(a, b); }

template <class T>
void RequireSameList(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
    Require(a.size() == b.size(), "list length");
    for (size_t i = 0; i < a.size(); ++i) RequireSame(*a[i], *b[i]);
}

// The first read of fuzzed input may fail with the system's errors; the reads of what the writers
// made may not, so those run outside TryRead.
template <class Read>
auto TryRead(Read read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const rt::RuntimeException&) {
        return std::nullopt;
    }
}
