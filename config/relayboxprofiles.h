#pragma once

#include <QString>

// Per-relay-box copies of the INI file, "VorlaneRemoteControl.ini.<id>" beside it.
QString relayBoxProfilePath(int relayBoxId);

// Stores the current INI file as the profile of currentValue, then puts the profile of newValue in its
// place, or, when there is none, keeps the current settings under the new identity. Each file replacement
// is complete or not done at all, so a failed copy never leaves the program without its INI file; when the
// current settings cannot be stored, nothing is swapped. Failures are logged. True when the INI file was
// replaced or saved; the caller reads it back to see whether it now holds newValue.
bool switchRelayBoxProfile(int currentValue, int newValue);
