#include "install/problem_report.h"

// The problem screen comes with the installer.
void ReportProblem(std::uint8_t, std::uint8_t) {}
