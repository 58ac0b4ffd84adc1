// Inside the window core: how its windows present themselves to assistive technologies (screen
// readers), beyond the names the dialog manager gives its controls.
#pragma once

namespace win32::core {

// Makes the core's dialog windows and combo boxes answer screen readers as the platform's do;
// once, before the first window exists.
void InstallAccessibleInterfaces();

}  // namespace win32::core
