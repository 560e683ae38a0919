#pragma once

// Attaches standard output and standard error to the console of the parent process where the platform
// separates GUI programs from consoles. Elsewhere the process already writes to the terminal that started it.
void attachParentConsole();
