// The display check and the run parameters from the command line.
#pragma once

void SetUpParameters();
bool CheckTextMode();
bool CheckAdapter();
