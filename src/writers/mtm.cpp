#include "writers/writers.h"
void WriteMtmModule(DecodeContext &) {}
