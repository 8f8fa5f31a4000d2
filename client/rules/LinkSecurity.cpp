/*
 * Builds the status-bar indicator and its tip from a library's name, host, port and tls flag. The
 * tip joins the host and port with ':', and the tls flag chooses between the two wordings.
 */
#include "client/rules/LinkSecurity.h"

namespace LinkSecurity {

std::string IndicatorText(const LinkNotice::Library& library) { return library.tls ? "TLS" : "Not encrypted"; }

std::string IndicatorTip(const LinkNotice::Library& library) {
  const std::string where = "The library \"" + library.name + "\" at " + library.host + ":" + std::to_string(library.port);
  return library.tls ? where + " is reached over TLS; the server showed the certificate pinned at import."
                     : where + " is reached over plain TCP: what passes is not encrypted.";
}

}  // namespace LinkSecurity
