/*
 * Sets the same fixed security headers on each response it is given, and one caching header that
 * depends on the request path.
 */
#include "server/security_headers.h"

#include <httplib.h>

namespace board {

// default-src 'none' blocks each kind of load that no later directive allows.
const char* const kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self' data:; connect-src 'self'; media-src 'self' blob:; worker-src 'self' blob:; "
    "manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void SetSecurityHeaders(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    // Matches only at the start of the path: /api/runs does, /api alone does not.
    if (req.path.rfind("/api/", 0) == 0) res.set_header("Cache-Control", "no-store");
}

}  // namespace board
