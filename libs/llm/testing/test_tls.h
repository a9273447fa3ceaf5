// Certificates made in the test: a self-signed identity for "localhost", 127.0.0.1 and ::1,
// written as PEM files into a private temporary folder (0700) that goes with the object.
//
//   TlsIdentity id = TlsIdentity::self_signed();
//   config.extra_ca_file = id.cert_file();      // trust it in the client
//   TestServer server({.tls = &id});
#pragma once

#include <memory>
#include <string>

namespace pelm::llm::testing {

// A private temporary folder, removed with everything in it when the object goes.
class PrivateDir {
 public:
  PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir();
  const std::string& path() const { return path_; }
  // Writes `bytes` to `name` inside the folder; returns the file's path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

class TlsIdentity {
 public:
  static TlsIdentity self_signed(const std::string& common_name = "localhost");
  TlsIdentity(TlsIdentity&&) = default;

  const std::string& cert_pem() const { return cert_pem_; }
  const std::string& key_pem() const { return key_pem_; }
  const std::string& cert_file() const { return cert_file_; }

 private:
  TlsIdentity() : dir_(new PrivateDir) {}
  std::string cert_pem_, key_pem_, cert_file_;
  std::unique_ptr<PrivateDir> dir_;
};

}  // namespace pelm::llm::testing
