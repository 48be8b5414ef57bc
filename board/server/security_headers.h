// The page's security policy and the headers every answer of the board
// carries. The front (board/front/orvenhal-headers.conf) sends the same with
// every answer of its own.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace board {

// Scripts, styles, pictures and connections from this origin only; no
// inline script or style (the page has none), no plugins, no framing.
// WebAssembly may compile.
extern const char* const kContentSecurityPolicy;

// Sets the policy and the other security headers on `res`, and keeps API
// answers out of every cache.
void SetSecurityHeaders(const httplib::Request& req, httplib::Response& res);

}  // namespace board
