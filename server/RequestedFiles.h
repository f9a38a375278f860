#pragma once
// The check a request's database parameters pass before its connection loads a client library
// or opens a SQLite file: the server's settings may confine both to chosen folders and forbid
// creating SQLite files (see TServerFileRules).
#include "shared/settings/u_ParamsDB.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

// Raises an error with a clear message when the parameters name a file the rules forbid.
void CheckRequestedFiles(iParamsDB& aParams, const TServerFileRules& aRules);

// The "srv" settings' rules as the settings file holds them now; the file is read again only
// when it changed. Failures to read it are raised as ReadServerFileRules raises them.
TServerFileRules CurrentServerFileRules();

}  // namespace bramble
