#include "writers/writers.h"
void WriteS3mModule(DecodeContext &) {}
