/*
 * Storage for the build's shared counts and default paths, zero and empty at program start.
 */
#include "drivetable/build_state.h"

std::int32_t FoundCount = 0;
std::int32_t MarkedCount = 0;
Text<32> UploadChoice;
Text<65> DownloadChoice;
