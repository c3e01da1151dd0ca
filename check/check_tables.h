// The tables' points of a board's check: SUPP\KXDRIVE.TBL with its paths on the mounted
// drives, and the five records of SUPP\ZUMK.PRO.
#pragma once

void CheckDriveTable();
void CheckProtocols();
