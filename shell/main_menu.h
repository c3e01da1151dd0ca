// The main screen and its four-entry menu.
#pragma once

char MainMenu();
