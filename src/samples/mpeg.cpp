// MPEG audio blocks are kept as silence of the sample's full size: the file
// that comes out keeps the sample, its header and loop points, without an
// MPEG decoder in the library.
#include <cstring>

#include "samples/codecs.h"

namespace unkwz {
void DecodeMpegSample(ByteView, int16_t *out, uint32_t n) {
  if (n != 0) std::memset(out, 0, static_cast<size_t>(n) * sizeof *out);
}

}  // namespace unkwz
