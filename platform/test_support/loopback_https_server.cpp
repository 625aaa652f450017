/*
 * Builds a two-level certificate chain in memory and serves HTTPS with it on a loopback port. The
 * constructor makes a self-signed authority, uses its key to sign a second certificate for the
 * server, and writes only the authority's certificate to the temporary folder, where
 * authority_file() points clients. Handlers go in through routes(), then start() binds the port
 * and hands the accept loop to a thread; base_url() holds port 0 until then. Any setup step
 * checked by require() throws, so a test never runs against a half-built server.
 */
#include "platform/test_support/loopback_https_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace vrl::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");
  return key;
}

// The certificate's public key must be set before this runs with "hash", because OpenSSL computes
// that identifier from the subject's key in the context.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "extension");
  // X509_add_ext appends (-1) a copy, so the extension made here is still ours to free.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A null issuer makes a self-signed authority; then issuer_key must be the private half of key
// itself. Otherwise the result is a server certificate signed by issuer_key.
Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  Certificate certificate(X509_new());
  require(certificate != nullptr, "certificate");
  // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Valid from an hour ago until a day from now, so a clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24L * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // An authority is its own signer, so its subject name has to be filled in before it is copied as
  // the issuer name.
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  if (issuer) {
    add_extension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // Clients connect by address, so the address must stand here as an IP entry; a common name
    // alone does not satisfy a host check.
    add_extension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
  } else {
    add_extension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  add_extension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, or 0 on failure.
  require(X509_sign(certificate.get(), issuer_key, EVP_sha256()) > 0, "signature");
  return certificate;
}

void write_pem(const std::filesystem::path& path, X509* certificate) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  require(file != nullptr, "authority file");
  const bool written = PEM_write_X509(file, certificate) == 1;
  // Closed before the check, so a failed write does not leak the file when require() throws.
  std::fclose(file);
  require(written, "authority file");
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer() {
  Key authority_key = make_key();
  Certificate authority = make_certificate(authority_key.get(), "VRL test authority", nullptr, authority_key.get(), 1);
  Key server_key = make_key();
  Certificate server_certificate =
      make_certificate(server_key.get(), "127.0.0.1", authority.get(), authority_key.get(), 2);
  write_pem(folder_.path() / "authority.pem", authority.get());
  server_ = std::make_unique<httplib::SSLServer>(server_certificate.get(), server_key.get());
  require(server_->is_valid(), "server context");
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  server_->stop();
  // Not joinable when start() was never called or threw before making the thread.
  if (serving_.joinable()) serving_.join();
}

httplib::Server& LoopbackHttpsServer::routes() { return *server_; }

void LoopbackHttpsServer::start() {
  // A client that a busy machine holds up is still served.
  server_->set_read_timeout(kHangGuard);
  server_->set_write_timeout(kHangGuard);
  // Binding happens on the caller's thread, so port_ is known and a failure is thrown before the
  // serving thread exists.
  port_ = server_->bind_to_any_port("127.0.0.1");
  require(port_ > 0, "listening");
  serving_ = std::thread([this] { server_->listen_after_bind(); });
}

std::string LoopbackHttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackHttpsServer::authority_file() const { return (folder_.path() / "authority.pem").string(); }

}  // namespace vrl::testing
