// The installer's problem screen: " Sorry, " and a message, a reference number, a short wait.
#pragma once

#include <cstdint>

void ReportProblem(std::uint8_t code, std::uint8_t reference);
