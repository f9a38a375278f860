// The REST client underneath the fluent layer: limits on what a server may send, redirects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/core/Exception.h"
#include "platform/rest/Client.h"
#include "platform/rest/Request.h"
#include "platform/rest/Response.h"
#include "tests/integration/rest/EchoServer.h"
#include "tests/support/TrackedAllocations.h"

namespace bramble::rest {
namespace {

using testing::Answer;
using testing::EchoServer;
using ::testing::HasSubstr;
using testing::Received;
using test::tFailAllocationsFrom;

struct Fixture {
  Client AClient;
  Response AResponse;
  Request ARequest;
  explicit Fixture(const std::string& Url) {
    AClient.BaseURL = Url;
    ARequest.Client = &AClient;
    ARequest.Response = &AResponse;
  }
};

// A 5000-byte body against the 4096-byte limit set below. When the limit trips, the error must
// leave the Response as if nothing had arrived: no status, no bytes and no headers from the
// partial transfer.
TEST(RestClient, OversizedBodyFailsAndLeavesTheResponseEmpty) {
  EchoServer Server([](const Received&) { return Answer("200 OK", std::string(5000, 'x')); });
  Fixture F(Server.Url());
  F.ARequest.MaxResponseBodyBytes = 4096;
  try {
    F.ARequest.Execute();
    ADD_FAILURE() << "no error";
  } catch (const Exception& E) {
    EXPECT_THAT(E.Message(), HasSubstr("exceeds 4096 bytes"));
  }
  // A status of 0 shows that no status line from the refused transfer was kept.
  EXPECT_EQ(F.AResponse.StatusCode(), 0);
  EXPECT_TRUE(F.AResponse.RawBytes().empty());
  EXPECT_TRUE(F.AResponse.Headers().Empty());
}

TEST(RestClient, AllocationFailingInsideTheTransferFailsThatRequestOnly) {
  // The body grows in steps; one of a megabyte or more fails while the client receives it. The
  // failure must reach the caller as the request's error, not unwind through libcurl.
  EchoServer Server([](const Received&) { return Answer("200 OK", std::string(4 << 20, 'x')); });
  Fixture F(Server.Url());
  // Set to 1 << 20 = 1,048,576, so only the large buffers of the 4 MiB body fail. The small
  // allocations made while setting up the request still succeed.
  tFailAllocationsFrom = 1 << 20;
  try {
    F.ARequest.Execute();
    ADD_FAILURE() << "no error";
  } catch (const Exception& E) {
    EXPECT_THAT(E.Message(), HasSubstr("out of memory"));
  }
  // Restored to SIZE_MAX so that no allocation size reaches the threshold. Without this the retry
  // below would fail the same way.
  tFailAllocationsFrom = SIZE_MAX;
  EXPECT_TRUE(F.AResponse.RawBytes().empty());
  // The same Request and Response are reused. The failed transfer must leave nothing behind that
  // stops a second Execute, which then receives all 4 << 20 = 4,194,304 bytes.
  F.ARequest.Execute();
  EXPECT_EQ(F.AResponse.RawBytes().size(), std::size_t{4} << 20);
}

TEST(RestClient, RedirectShowsOnlyTheFinalAnswer) {
  EchoServer Server([](const Received& R) {
    // Only "/old" redirects, and its 302 carries its own header "x-first". Every other path,
    // including the "/new" it points to, answers 200.
    if (R.Path() == "/old") return Answer("302 Found", "", {"Location: /new", "x-first: 1"});
    return Answer("200 OK", "moved", {"x-final: 1"});
  });
  Fixture F(Server.Url() + "/old");
  F.ARequest.Execute();
  EXPECT_EQ(F.AResponse.StatusCode(), 200);
  EXPECT_EQ(F.AResponse.Headers().Values("x-final"), "1");
  // IndexOfName gives -1 for an absent name. Headers of the intermediate 302 are dropped, not
  // merged into the final answer.
  EXPECT_EQ(F.AResponse.Headers().IndexOfName("x-first"), -1);
  // The server's last request went to "/new", which shows that the client followed the Location
  // header itself.
  EXPECT_EQ(Server.Last().Target, "/new");
}

TEST(RestClient, OnlyHttpAddressesAreFetched) {
  // A file: URL must be refused before anything is read, so the response stays empty.
  Fixture F("file:///etc/hostname");
  EXPECT_THROW(F.ARequest.Execute(), Exception);
  EXPECT_TRUE(F.AResponse.RawBytes().empty());
}

}  // namespace
}  // namespace bramble::rest
