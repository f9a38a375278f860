#pragma once
// A query or statement request read from its body whole, every member checked, before
// anything connects or runs; the query service then works from this value alone.
//
// Readings the database parameters have always allowed stay: member names in any letter
// case, numbers given as text ("5", "3050"), text members given as numbers, a boolean given
// as text or number, absent members read as 0 or the empty text. Refused, each with a message
// naming the member:
// - a member whose JSON kind cannot be read as the member's (an object or array where a
//   value belongs, a "params" that is no object): the JSON model's conversion message;
// - "tipo_sgdb" that is not a whole number from 0 to 5, "port" that is not one from 0 to
//   65535 (null and booleans included: neither is a number);
// - a NUL character in the SQL or in any text parameter: the databases take these texts as
//   C strings, so what follows a NUL would be dropped or never reached.
#include <string>
#include <string_view>

#include "shared/settings/u_ParamsDB.h"

namespace bramble {

class TJsonObject;

enum class TRequestRoute { Select, Exec };

struct TQueryRequest {
  enum class TState {
    Ready,          // may run
    BodyInvalid,    // the body is no request: "Request Invalid!" ... "SQL invalid!" or the parser's message
    MemberInvalid,  // a request whose members are refused ("Tipo invalid!" or a member's message)
  };
  TState State = TState::Ready;
  std::string Refusal;  // the status message, when not Ready

  // Set only when Ready.
  iParamsDB::Ptr Params;
  std::string Sql;
  bool Binario = false;  // "/select": the binary transport

  bool Ready() const { return State == TState::Ready; }
};

// Reads a "/select" or "/exec" body. Never raises for what the body holds: a refused body
// comes back as a request that is not Ready, with the message that refuses it. Checks run in
// the order the answers have always taken: the body's shape, then (for "/select") a missing
// "binario" ("Tipo invalid!"), then "params", "sql" and "binario" themselves.
TQueryRequest ReadQueryRequest(std::string_view aBody, TRequestRoute aRoute);

// The connection test's body, which is the parameters object itself: "Params not found!"
// when blank, the parser's message when it is no object, else checked as "params" is. Raises
// the refusal.
iParamsDB::Ptr ReadConnectionParams(std::string_view aBody);

// Checks a parameters object as described above and loads it. Raises the refusal.
iParamsDB::Ptr ReadParamsObject(TJsonObject& aParams);

}  // namespace bramble
