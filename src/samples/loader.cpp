#include "samples/loader.h"
Status LoadSamples(DecodeContext &, Song &) { return Status::kOk; }
