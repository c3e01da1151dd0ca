// Unpacks ZUMEK.LBR from the current directory into HomeDir, keeping its table in LibraryTable.
#pragma once

// False when the library cannot be opened or its table is refused; nothing is written then.
// Every other failure ends the program.
bool UnpackLibrary();
