/*
 * Creates a key and a self-signed certificate in memory, writes the certificate out for the
 * client, and runs an https server with both on its own thread. Requests below "/pkg/" are
 * redirected to a target that tests may change while the server runs, so a mutex guards it on both
 * sides. The port is bound before the thread starts, which lets Url() be used as soon as the
 * constructor returns.
 */
#include "update/tls_redirect_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace korvela::test {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Returns false when OpenSSL cannot parse the value or add the extension. X509_add_ext() stores a
// copy, so the extension made here is freed in either case.
bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A self-signed certificate for 127.0.0.1, valid for a day.
CertPtr SelfSigned(EVP_PKEY* key) {
  CertPtr cert(X509_new(), X509_free);
  // The field counts from zero, so 2 means X.509 version 3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a minute in the past keeps the certificate valid for a clock that runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // The signature covers names, dates and extensions, so signing comes last. The address stands in
  // the subject alternative name as an IP entry, which is where clients look when they connect to
  // a bare address.
  if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1") || X509_sign(cert.get(), key, EVP_sha256()) == 0)
    throw std::runtime_error("cannot make a certificate");
  return cert;
}

}  // namespace

TlsRedirectServer::TlsRedirectServer(const std::filesystem::path& root, const std::filesystem::path& certFile) {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) throw std::runtime_error("cannot make a key");
  CertPtr cert = SelfSigned(key.get());
  std::FILE* out = std::fopen(certFile.c_str(), "w");
  if (out == nullptr || PEM_write_X509(out, cert.get()) != 1) throw std::runtime_error("cannot write the certificate");
  // Closing flushes the file, so the client can load the complete certificate once the constructor
  // returns.
  std::fclose(out);
  server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server_->is_valid()) throw std::runtime_error("no https server");
  server_->set_mount_point("/direct", root.string());
  server_->Get(R"(/pkg/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    res.set_redirect(target_ + req.path, 302);
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("cannot listen on loopback");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TlsRedirectServer::~TlsRedirectServer() {
  server_->stop();
  // The handler uses `mutex_` and `target_`, so the thread has to end before the members are
  // destroyed.
  thread_.join();
}

void TlsRedirectServer::RedirectTo(const std::string& target) {
  std::lock_guard lock(mutex_);
  target_ = target;
}

std::string TlsRedirectServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace korvela::test
