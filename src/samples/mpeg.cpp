// MPEG audio blocks, unless the host asks for them to be decoded, are kept
// as silence of the sample's full size: the file that comes out keeps the
// sample, its header and loop points.
#include <cstring>

#include "samples/codecs.h"

namespace unkwz {
void DecodeMpegSample(ByteView, int16_t *out, uint32_t n) {
  if (n != 0) std::memset(out, 0, static_cast<size_t>(n) * sizeof *out);
}

}  // namespace unkwz
