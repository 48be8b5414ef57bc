// The operator's admin API under /api/admin/, behind a bearer token read
// from a file (--admin-token-file): hide and show again a run or every run
// of a name, and read the moderation log. Without a token there is no admin
// API at all; the token is never logged.
#pragma once

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace board {

struct ApiContext;

// The token in `path` (its first line, without the line's end); throws
// std::runtime_error, saying why, for a missing, empty or short token.
std::string ReadAdminToken(const std::string& path);

// Whether `given` is `token`, compared in time independent of where they differ.
bool SameToken(const std::string& given, const std::string& token);

void InstallAdmin(httplib::Server& server, const std::shared_ptr<ApiContext>& api,
                  const std::string& token);

}  // namespace board
