#pragma once
// The query service: one database connection and one query, configured from the database
// parameters that arrive with each request, and one operation per route. The connection
// test, the query and the statement report their outcome as the JSON text of a status object
// {"success","message"} and never let a database failure escape.
//
// Each request thread has its own instance (getInstancia / freeInstancia act on the calling
// thread's), so requests in progress at the same time never share a connection, query, status
// object or parameters, and no lock makes one wait for another.
//
// Queries and statements arrive as a TQueryRequest, read whole and checked before anything
// runs (server/QueryRequest.h); the service keeps the parameters of the request it serves
// only for FDConnectionBeforeConnect.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/data/connection/DriverLink.h"
#include "platform/data/connection/FDConnection.h"
#include "platform/data/connection/FDQuery.h"
#include "server/QueryRequest.h"
#include "shared/settings/u_ParamsDB.h"

namespace bramble {

class TJsonObject;
class TSelectAnswer;
class TAnswerBytes;

class TDM {
 public:
  TDM();   // runs DataModuleCreate
  ~TDM();  // runs DataModuleDestroy
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // The calling thread's instance, created when it has none.
  static TDM* getInstancia();
  // Destroys the calling thread's instance, if any.
  static void freeInstancia();

  // {"can_header": Value is not blank, "ide": IdeName}.
  std::string checkRequest(const std::string& Value);
  // Connects with the parameters object aJson (checked as ReadConnectionParams does) and
  // disconnects again.
  std::string TesteDatabase(const std::string& aJson);
  // True when the request body has the shape of a request (an object with "params" and
  // "sql"); otherwise the status object holds the reason and the result is false.
  bool IsValidJson(const std::string& Value);
  // The status object itself (owned by the instance).
  TJsonObject* loadJson();
  // Runs the query of a request read by ReadQueryRequest and appends its result to aStream:
  // the binary dataset stream when "binario" is true, else {"structure":[...],"data":[...]}.
  // A command without a result set runs once and gives a result with no fields and no rows.
  // A refused request runs nothing and reports its refusal.
  std::string Select(const TQueryRequest& aRequest, std::string& aStream);
  // As above, into aAnswer after its first aStart bytes (which a failure keeps); a large
  // answer goes on in a temporary file, and one beyond aAnswer's limit is refused.
  std::string Select(const TQueryRequest& aRequest, TAnswerBytes& aAnswer, std::size_t aStart = 0);
  // Executes the request's SQL as a statement; a refused request runs nothing and reports its
  // refusal.
  std::string Exec(const TQueryRequest& aRequest);
  // Reads aJson with ReadQueryRequest, then executes it as above.
  std::string Exec(const std::string& aJson);
  // Stops the statement running on the connection, from any thread (the request's client has
  // gone away); the operation running it then reports the database's message. The connection
  // runs nothing more and is closed, never pooled.
  void Cancel() noexcept { FDConnection.Cancel(); }

  TFDConnection FDConnection;
  TFDQuery qryBase;
  TFDPhysFBDriverLink FDPhysFBDriverLink;
  TFDPhysIBDriverLink FDPhysIBDriverLink;
  TFDPhysPgDriverLink FDPhysPgDriverLink;
  TFDPhysMySQLDriverLink FDPhysMySQLDriverLink;
  TFDPhysMSSQLDriverLink FDPhysMSSQLDriverLink;
  TFDPhysSQLiteDriverLink FDPhysSQLiteDriverLink;

 private:
  void DataModuleCreate();
  void DataModuleDestroy() noexcept;
  // Sets the client library, driver and connection parameters from FParamsDB, the parameters
  // of the request being served.
  void FDConnectionBeforeConnect(TFDConnection& aConnection);
  // Empties the status object and puts "success" and "message"; returns its JSON text.
  std::string Status(bool aSuccess, const std::string& aMessage);
  // Both set the query's text to aSql unchanged; openQuery opens it (rows fetched), execCommand
  // executes it. Failures are raised again as plain errors with their message only.
  bool openQuery(const std::string& aSql);
  bool execCommand(const std::string& aSql);
  bool RunSql(const std::string& aSql, bool aExecute);
  // Runs aSql with its rows going straight into aAnswer; returns their number. Failures are
  // raised again as plain errors with their message only (TFetchAgain as it is: see
  // TFDQuery::FetchInBatches).
  std::int64_t FetchAnswer(const std::string& aSql, TSelectAnswer& aAnswer, bool aKeepWhole);
  // Drops what an answer got after its first aStart bytes.
  static void DropAnswer(TAnswerBytes& aAnswer, std::size_t aStart);

  std::unique_ptr<TJsonObject> FJson;
  iParamsDB::Ptr FParamsDB;
};

}  // namespace bramble
