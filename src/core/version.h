#pragma once

// The panel's own version, as the overview shows it.
inline constexpr const char* kPanelVersion = "2.0.0";
