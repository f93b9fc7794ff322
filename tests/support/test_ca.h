#pragma once
// A certificate authority that a test makes at run time, and the server certificates it
// issues, as PEM files in a private directory that goes with it.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_server.h"

namespace vesk::test {

class TestCa {
  public:
    /// A new CA key and its self-signed certificate, with `name` as its common name.
    explicit TestCa(const std::string& name = "vesk test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    /// The CA's certificate (PEM), for a client that is to trust this CA.
    std::string certificate_file() const;

    /// What a server sends as its certificate chain.
    enum class Chain { with_ca, leaf_only };

    /// A server certificate and key signed by this CA for `names` (each a DNS name or an IP
    /// address, put in subjectAltName), valid from now + `from` to now + `until`; its chain
    /// file holds the certificate and, unless leaf_only, then the CA's.
    ScriptedServer::Tls issue(const std::vector<std::string>& names,
                              std::chrono::seconds from = std::chrono::hours(-1),
                              std::chrono::seconds until = std::chrono::hours(24),
                              Chain chain = Chain::with_ca);

  private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

}  // namespace vesk::test
