// Two module files as libxmp sees them, compared structure by structure:
// the header numbers, orders, channels, every pattern cell, instruments with
// their envelopes and note maps, sub-instruments, samples with their loops
// and, where asked, their data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
struct XmpDiffOptions {
  bool sample_data = true;       // compare the sample values exactly
  double min_snr_db = 0;         // when not 0: compare sample data by signal-to-noise ratio instead
  bool module_type = false;      // compare libxmp's format description too
};

// The differences found, each a short text; empty when libxmp sees the same
// song. A file libxmp cannot load gives one entry saying so.
std::vector<std::string> XmpDifferences(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &actual,
                                        const XmpDiffOptions &options = {});

}  // namespace unkwz
