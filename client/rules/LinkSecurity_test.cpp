/*
 * Checks both texts for two libraries that share a name, host and port, so only the tls flag
 * differs between the cases.
 */
#include "client/rules/LinkSecurity.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkSecurity, TheIndicatorTellsATlsLinkFromAPlainOne) {
  const struct {
    bool tls;
    const char* text;
    const char* tip;
  } cases[] = {
      {true, "TLS",
       "The library \"Drawings\" at files.example:5443 is reached over TLS; the server showed the certificate "
       "pinned at import."},
      {false, "Not encrypted",
       "The library \"Drawings\" at files.example:5443 is reached over plain TCP: what passes is not encrypted."},
  };
  for (const auto& c : cases) {
    // The fourth value, the user name, appears in neither text.
    const LinkNotice::Library library{"Drawings", "files.example", 5443, "ann", c.tls};
    EXPECT_EQ(LinkSecurity::IndicatorText(library), c.text);
    EXPECT_EQ(LinkSecurity::IndicatorTip(library), c.tip);
  }
}

}  // namespace
