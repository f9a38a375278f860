#include "server/u_DM.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/core/Exception.h"
#include "server/RequestedFiles.h"
#include "server/AnswerBytes.h"
#include "server/SelectAnswer.h"
#include "shared/json/JsonObject.h"
#include "shared/json/JsonValue.h"
#include "shared/settings/u_Consts.h"

namespace bramble {

namespace {

thread_local std::unique_ptr<TDM> tInstancia;

bool IsBlankText(const std::string& aText) { return TJsonBase::Trim(aText).empty(); }

std::string RecordCountMessage(int aCount) {
  char text[32];
  std::snprintf(text, sizeof text, "Registro(s) %d", aCount);
  return text;
}

}  // namespace

TDM::TDM() : qryBase(&FDConnection) {
  DataModuleCreate();
}

TDM::~TDM() { DataModuleDestroy(); }

TDM* TDM::getInstancia() {
  if (!tInstancia) tInstancia = std::make_unique<TDM>();
  return tInstancia.get();
}

void TDM::freeInstancia() {
  // Forgotten first, then destroyed, so the thread never sees a half-destroyed instance.
  std::unique_ptr<TDM> instancia = std::move(tInstancia);
  instancia.reset();
}

void TDM::DataModuleCreate() {
  FDConnection.SetLoginPrompt(false);
  FDConnection.BeforeConnect = [this](TFDConnection& aConnection) { FDConnectionBeforeConnect(aConnection); };
  // The module's own links, so that the client library named by this request is the one its
  // connection loads, whatever other requests name at the same moment.
  FDConnection.AddDriverLink(&FDPhysFBDriverLink);
  FDConnection.AddDriverLink(&FDPhysIBDriverLink);
  FDConnection.AddDriverLink(&FDPhysPgDriverLink);
  FDConnection.AddDriverLink(&FDPhysMySQLDriverLink);
  FDConnection.AddDriverLink(&FDPhysMSSQLDriverLink);
  FDConnection.AddDriverLink(&FDPhysSQLiteDriverLink);
  qryBase.ResourceOptions().SilentMode = true;  // a console program: no wait cursor
  FJson = std::make_unique<TJsonObject>();
  FJson->AutoAdd(true);
  FParamsDB = TParamsDB::New("db");
}

void TDM::DataModuleDestroy() noexcept {
  FJson.reset();
  // Nothing may escape a destructor: a failure to close leaves nothing to undo here.
  try {
    qryBase.Close();
  } catch (...) {
  }
  try {
    FDConnection.Close();
  } catch (...) {
  }
}

void TDM::FDConnectionBeforeConnect(TFDConnection& aConnection) {
  if (!FParamsDB) return;
  // Before anything is loaded or opened: the server's settings may confine both.
  const TServerFileRules rules = CurrentServerFileRules();
  CheckRequestedFiles(*FParamsDB, rules);
  TFDPhysDriverLink* links[] = {&FDPhysFBDriverLink,    &FDPhysIBDriverLink,    &FDPhysPgDriverLink,
                                &FDPhysMySQLDriverLink, &FDPhysMSSQLDriverLink, &FDPhysSQLiteDriverLink};
  const unsigned kind = FParamsDB->TipoSgdb();
  if (kind < std::size(links)) links[kind]->SetVendorLib(FParamsDB->LibPath());
  aConnection.SetDriverName(FParamsDB->Driver());
  aConnection.Params().SetValue("Server", FParamsDB->Host());
  aConnection.Params().SetValue("Port", FParamsDB->PortString());
  aConnection.Params().SetValue("CharacterSet", FParamsDB->CharacterSet());
  aConnection.Params().SetDatabase(FParamsDB->Database());
  aConnection.Params().SetUserName(FParamsDB->User());
  aConnection.Params().SetPassword(FParamsDB->Password());
  PassFileRules(rules, aConnection.Params());
}

std::string TDM::Status(bool aSuccess, const std::string& aMessage) {
  FJson->Clear();
  FJson->Put("success", aSuccess);
  FJson->Put("message", std::string_view(aMessage));
  return FJson->Stringify();
}

std::string TDM::checkRequest(const std::string& Value) {
  TJsonObject answer;
  answer.Put("can_header", !IsBlankText(Value));
  answer.Put("ide", std::string_view(IdeName()));
  return answer.Stringify();
}

std::string TDM::TesteDatabase(const std::string& aJson) {
  TJsonObject answer;
  try {
    FParamsDB = ReadConnectionParams(aJson);
    FDConnection.Close();
    // The test is of the credentials against the database as it is now: always a new
    // connection, never one kept from an earlier request.
    FDConnection.SetPooled(false);
    FDConnection.Open();
    FDConnection.Close();
    answer.Put("success", true);
    answer.Put("message", std::string_view("Teste de conex\xC3\xA3o ok!"));
  } catch (const std::exception& e) {
    answer.Clear();
    answer.Put("success", false);
    answer.Put("message", std::string_view(e.what()));
  }
  return answer.Stringify();
}

bool TDM::IsValidJson(const std::string& Value) {
  FJson->Clear();
  const TQueryRequest request = ReadQueryRequest(Value, TRequestRoute::Exec);
  if (request.State != TQueryRequest::TState::BodyInvalid) return true;
  Status(false, request.Refusal);
  return false;
}

TJsonObject* TDM::loadJson() { return FJson.get(); }

std::string TDM::Select(const TQueryRequest& aRequest, std::string& aStream) {
  // All in memory, after what aStream holds already.
  TAnswerOptions inMemory;
  inMemory.InMemoryOnly = true;
  TAnswerBytes answer(inMemory);
  answer.Tail() = std::move(aStream);
  const std::size_t start = answer.Tail().size();
  const std::string status = Select(aRequest, answer, start);
  aStream = std::move(answer.Tail());
  return status;
}

std::string TDM::Select(const TQueryRequest& aRequest, TAnswerBytes& aAnswer, std::size_t aStart) {
  try {
    if (!aRequest.Ready()) throw Exception(aRequest.Refusal);
    FDConnection.Close();
    FParamsDB = aRequest.Params;
    // The answer is written while the rows arrive, a batch at a time, instead of from a
    // dataset holding the whole result: the same bytes in a fraction of the memory.
    std::unique_ptr<TSelectAnswer> writer = TSelectAnswer::New(aRequest.Binario, aAnswer);
    std::int64_t records = 0;
    try {
      records = FetchAnswer(aRequest.Sql, *writer, false);
    } catch (const TFetchAgain&) {
      // A date column turned into text after records were written with its old kind; the
      // command only reads, so it runs again with the records kept until the end.
      DropAnswer(aAnswer, aStart);
      writer = TSelectAnswer::New(aRequest.Binario, aAnswer);
      records = FetchAnswer(aRequest.Sql, *writer, true);
    }
    writer->Finish(records);
    return Status(true, RecordCountMessage(static_cast<int>(std::min<std::int64_t>(records, INT32_MAX))));
  } catch (const std::exception& e) {
    // No part of an answer that failed part way: the error answer has no rows.
    DropAnswer(aAnswer, aStart);
    return Status(false, e.what());
  }
}

std::string TDM::Exec(const TQueryRequest& aRequest) {
  try {
    if (!aRequest.Ready()) throw Exception(aRequest.Refusal);
    FDConnection.Close();
    FParamsDB = aRequest.Params;
    execCommand(aRequest.Sql);
    return Status(true, "Comando executado com sucesso.");
  } catch (const std::exception& e) {
    return Status(false, e.what());
  }
}

std::string TDM::Exec(const std::string& aJson) { return Exec(ReadQueryRequest(aJson, TRequestRoute::Exec)); }

bool TDM::openQuery(const std::string& aSql) { return RunSql(aSql, false); }

void TDM::DropAnswer(TAnswerBytes& aAnswer, std::size_t aStart) {
  if (aAnswer.InFile() || aAnswer.Tail().size() < aStart)
    aAnswer.Clear();
  else
    aAnswer.Tail().resize(aStart);
}

std::int64_t TDM::FetchAnswer(const std::string& aSql, TSelectAnswer& aAnswer, bool aKeepWhole) {
  try {
    qryBase.Close();
    qryBase.SQL().Clear();
    qryBase.SQL().SetText(aSql);
    return qryBase.FetchInBatches(aAnswer, TSelectAnswer::kFirstBatchRecords, aKeepWhole);
  } catch (const TFetchAgain&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}

bool TDM::execCommand(const std::string& aSql) { return RunSql(aSql, true); }

bool TDM::RunSql(const std::string& aSql, bool aExecute) {
  try {
    qryBase.Close();
    qryBase.SQL().Clear();
    qryBase.SQL().SetText(aSql);
    if (aExecute) {
      qryBase.ExecSQL();
    } else {
      qryBase.Open();
    }
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
  return true;
}

}  // namespace bramble
