#pragma once
// The check a request's database parameters pass before its connection loads a client library
// or opens a database: the server's settings may confine client libraries and SQLite files to
// chosen folders, forbid creating SQLite files and keep Firebird/InterBase databases from being
// opened inside the server's own process (see TServerFileRules).
#include "platform/data/connection/FDConnection.h"
#include "shared/settings/u_ParamsDB.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

// Raises an error with a clear message when the parameters name a file or target the rules
// forbid.
void CheckRequestedFiles(iParamsDB& aParams, const TServerFileRules& aRules);

// Hands the SQLite rules to the connection, whose session then holds every file it opens, also
// from SQL, to them ("AllowedFolders", "CreateFiles").
void PassFileRules(const TServerFileRules& aRules, TFDConnectionParams& aParams);

// The "srv" settings' rules as the settings file holds them now; the file is read again only
// when it changed. Failures to read it are raised as ReadServerFileRules raises them.
TServerFileRules CurrentServerFileRules();

}  // namespace bramble
