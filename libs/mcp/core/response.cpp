/*
 * Builds the core's HTTP answers and reads header values with a check on their bytes. Results and
 * refusals go through the same JSON path, so both carry the same content type; further headers are
 * chained onto the temporary.
 */
#include "mcp/core/response.h"

#include "json/write.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {

Response Response::json(uint16_t status, const json::Value& value) {
  Response r;
  r.status = status;
  r.headers.push_back({"content-type", "application/json"});
  r.body = json::write(value);
  return r;
}

Response Response::reject(uint16_t status, int64_t code, std::string_view message) {
  return json(status, rpc::error(nullptr, code, message));
}

Response Response::with_header(std::string_view name, std::string_view value) && {
  // Bytes are read as unsigned, so those of 128 and above pass; as signed chars they would be
  // negative and count as below 32.
  for (unsigned char c : value)
    if ((c < 32 && c != '\t') || c == 127) return std::move(*this);
  std::string lower(name);
  // The name comparison below is exact, so the name must be in lower case first.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (http::Header& h : headers)
    if (h.name == lower) {
      h.value = value;
      return std::move(*this);
    }
  headers.push_back({std::move(lower), std::string(value)});
  return std::move(*this);
}

const std::string* Response::header(std::string_view name) const {
  return http::find_header(headers, name);
}

std::optional<std::string_view> header_str(const http::Headers& headers, std::string_view name) {
  const std::string* value = http::find_header(headers, name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  // The view points into `headers`, which must outlive it.
  return std::string_view(*value);
}

}  // namespace pelm::mcp
