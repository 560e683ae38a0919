#pragma once

#include <QString>

// Replaces target with a copy of source, complete or not at all: the copy goes to a temporary file
// beside the target and is renamed over it only once it is whole. Copying a file onto itself keeps it.
bool copyFileAtomically(const QString &source, const QString &target);
