// What one build of the drive table shares between the scan, the picker and the save.
#pragma once

#include <cstdint>

#include "common/text.h"

// Records in the work file. Wider than the table's needs so that a huge tree cannot wrap it.
extern std::int32_t FoundCount;
// Records currently marked; counted again while the marks are stored.
extern std::int32_t MarkedCount;
// Default paths chosen in the picker or detected by the scan; empty when there is none.
extern Text<32> UploadChoice;
extern Text<65> DownloadChoice;
