// Which update server addresses Kestrova fetches from or opens: https to
// any host; plain http only to this computer (localhost, 127.0.0.0/8, ::1),
// where no one on the network path can read or change a reply. Every
// address built from the UpdateServer setting passes here, and so does
// every redirect the server answers with.
//
// Stateless; any thread. A refusal is a text for the user that names the
// setting to change.
#pragma once

#include <QString>

class QUrl;

class CServerAddress
{
public:
    // Empty when url may be used; otherwise why not.
    static QString refusal(const QUrl& url);
    // The same for a redirect from one address to another: the target must
    // pass the rule, and https never leads to http, not even on loopback.
    static QString redirect_refusal(const QUrl& from, const QUrl& to);

    // localhost, 127.0.0.0/8 or ::1 (as QUrl gives hosts: no brackets).
    static bool is_loopback_host(const QString& host);
};
