#pragma once

// Whether a dial-up link is up now (an up point-to-point interface with an
// IPv4 address), that is, whether the collector would take the SMTP server's
// address from it.
bool DialUpLinkUp();
