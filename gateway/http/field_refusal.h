// A 400 answer of the HTTP front end's JSON endpoints: the error and the field at fault (empty
// when no one field is), as http_api.h and alertmanager.h give them. Pure.
#pragma once

#include <string>

namespace kestrani {

struct FieldRefusal {
  std::string error;
  std::string field;
};

// A result of type Result (with status, error and field) that refuses the request with 400.
template <typename Result>
Result BadRequest(const FieldRefusal& refusal) {
  Result result;
  result.status = 400;
  result.error = refusal.error;
  result.field = refusal.field;
  return result;
}

}  // namespace kestrani
