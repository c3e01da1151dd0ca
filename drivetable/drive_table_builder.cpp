#include "drivetable/drive_table_builder.h"

// The builder comes with the drive table; until then the menu simply comes back.
void BuildDriveTable() {}
