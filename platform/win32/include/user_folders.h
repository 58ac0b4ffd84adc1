// The user's own folders as the desktop defines them, for the layers that keep the user's files:
// the settings store and the pictures folder read the same configuration folder.
#pragma once

#include <QString>

namespace win32 {

// $HOME, else the user's entry in the password database, else "/".
QString HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path (the XDG rule: a relative one is ignored), else
// home + "/.config".
QString ConfigFolder(const QString& home = HomeFolder());

}  // namespace win32
