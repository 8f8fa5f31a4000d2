#pragma once
// What the main window's status bar says of the active library's link: whether it
// is encrypted, so a TLS link is told from a plain one at a glance.
#include <string>

#include "client/link/LinkNotice.h"

namespace LinkSecurity {

// The indicator: "TLS" or "Not encrypted".
std::string IndicatorText(const LinkNotice::Library& library);
// The indicator's tip: the library, where it is reached and how.
std::string IndicatorTip(const LinkNotice::Library& library);

}  // namespace LinkSecurity
