// The query service itself: one instance per thread, and the connection settings it derives
// from the parameters of a request.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/u_DM.h"
#include "shared/json/JsonObject.h"

namespace bramble {
namespace {

TEST(Service, EachThreadHasItsOwnInstanceAndAFreshOneAfterRelease) {
  TDM* mine = TDM::getInstancia();
  EXPECT_EQ(TDM::getInstancia(), mine);
  TDM* other = std::async(std::launch::async, [] {
                 TDM* instance = TDM::getInstancia();
                 TDM::freeInstancia();
                 return instance;
               }).get();
  EXPECT_NE(other, mine);

  EXPECT_FALSE(mine->IsValidJson("{\"params\":{}}"));
  EXPECT_EQ(mine->loadJson()->Stringify(), "{\"success\":false,\"message\":\"SQL invalid!\"}");
  TDM::freeInstancia();
  EXPECT_EQ(TDM::getInstancia()->loadJson()->Count(), 0);
  TDM::freeInstancia();
}

TEST(Service, ConnectionSettingsComeFromTheRequestAsTheyAre) {
  TDM service;
  // An empty object: Firebird with nothing set and the port "0".
  EXPECT_NE(service.TesteDatabase("{}").find("\"success\":false"), std::string::npos);
  EXPECT_EQ(service.FDConnection.DriverName(), "FB");
  EXPECT_EQ(service.FDConnection.Params().Value("Port"), "0");
  EXPECT_EQ(service.FDConnection.Params().Value("Server"), "");
  EXPECT_EQ(service.FDConnection.Params().UserName(), "");

  service.TesteDatabase(
      "{\"tipo_sgdb\":2,\"host\":\"h\",\"port\":5433,\"charset\":\"LATIN1\",\"database\":\"d\",\"user\":\"u\","
      "\"password\":\"p\",\"lib\":\"/nowhere/libpq.so.5\"}");
  EXPECT_EQ(service.FDConnection.DriverName(), "PG");
  EXPECT_EQ(service.FDConnection.Params().Value("Server"), "h");
  EXPECT_EQ(service.FDConnection.Params().Value("Port"), "5433");
  EXPECT_EQ(service.FDConnection.Params().Value("CharacterSet"), "LATIN1");
  EXPECT_EQ(service.FDConnection.Params().Database(), "d");
  EXPECT_EQ(service.FDConnection.Params().UserName(), "u");
  EXPECT_EQ(service.FDConnection.Params().Password(), "p");
  EXPECT_EQ(service.FDPhysPgDriverLink.VendorLib(), "/nowhere/libpq.so.5");

  // No kind 9: refused before anything is set up, so no link gets the library path.
  const std::string unknown = service.TesteDatabase("{\"tipo_sgdb\":9,\"lib\":\"x\"}");
  EXPECT_NE(unknown.find("must be a database kind from 0 to 5, not 9"), std::string::npos) << unknown;
  for (const TFDPhysDriverLink* link : {static_cast<TFDPhysDriverLink*>(&service.FDPhysFBDriverLink),
                                        static_cast<TFDPhysDriverLink*>(&service.FDPhysSQLiteDriverLink)})
    EXPECT_EQ(link->VendorLib(), "");
}

TEST(Service, RequestsAtTheSameTimeLoadTheClientLibraryTheyName) {
  // Each service's connection uses its own links, so each reports the library it was given.
  constexpr int kThreads = 8;
  std::vector<std::future<std::string>> answers;
  answers.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    answers.push_back(std::async(std::launch::async, [i] {
      TDM* service = TDM::getInstancia();
      std::string answer;
      for (int round = 0; round < 20; ++round)
        answer = service->TesteDatabase("{\"tipo_sgdb\":2,\"lib\":\"/nowhere/lib" + std::to_string(i) + ".so\"}");
      TDM::freeInstancia();
      return answer;
    }));
  }
  for (int i = 0; i < kThreads; ++i) {
    const std::string answer = answers[i].get();
    EXPECT_NE(answer.find("\\/nowhere\\/lib" + std::to_string(i) + ".so"), std::string::npos) << answer;
  }
}

}  // namespace
}  // namespace bramble
