// A stack of at most six saved copies of the upper 25 rows.
#pragma once

#include "common/saved_screen.h"

constexpr int SavedScreenBytes = 4000;
constexpr int MaxSavedScreens = 6;

void SaveScreen(SavedScreen& handle);
void RestoreScreen(SavedScreen& handle);
void ReleaseScreen(SavedScreen& handle);
int SaveDepth();
