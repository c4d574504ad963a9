#pragma once
// The names of the curve and the spectral set and of their lists, for headers that only declare
// functions taking or returning them, so that a change to model/CMSpectral.h or model/SpectralSet.h
// rebuilds only the sources that use them. A source that makes, reads or keeps one includes its
// header.

#include <memory>
#include <vector>

class CMSpectral;
using CMSpectralList = std::vector<std::shared_ptr<CMSpectral>>;
class SpectralSet;
using SpectralSetList = std::vector<std::shared_ptr<SpectralSet>>;
