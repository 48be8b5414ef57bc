#include "server/api_reply.h"

#include <charconv>

namespace board {

using nlohmann::json;

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void Error(httplib::Response& res, int status, const std::string& code,
           const std::string& message) {
    Reply(res, status, {{"error", code}, {"message", message}});
}

std::optional<std::int64_t> Number(const std::string& text, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> NumberParam(const httplib::Request& req, const char* name,
                                        std::int64_t low, std::int64_t high,
                                        std::int64_t fallback) {
    if (!req.has_param(name)) return fallback;
    return Number(req.get_param_value(name), low, high);
}

}  // namespace board
