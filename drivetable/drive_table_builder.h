// The "Build Kravix! drive table" action.
#pragma once

void BuildDriveTable();
