#include "tests/support/http_server.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <utility>

namespace test {
namespace {

// The certificate is for the right host and in date: only its issuer is unknown.
std::unique_ptr<httplib::Server> MakeSelfSignedServer() {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"),
                                                                &EVP_PKEY_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  X509_set_pubkey(certificate.get(), key.get());
  X509_sign(certificate.get(), key.get(), EVP_sha256());
  return std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
}

}  // namespace

HttpServer::HttpServer(httplib::Server::Handler handler, Security security)
    : server_(security == Security::PLAIN ? std::make_unique<httplib::Server>()
                                          : MakeSelfSignedServer()) {
  const auto serve = [this, handler = std::move(handler)](const httplib::Request& request,
                                                          httplib::Response& response) {
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    handler(request, response);
  };
  server_->Get(".*", serve).Put(".*", serve);
  // The server cannot stop while a connection is kept open.
  server_->set_keep_alive_max_count(1);

  const int port = server_->bind_to_any_port("127.0.0.1");
  url_ =
      (security == Security::PLAIN ? "http" : "https") + ("://127.0.0.1:" + std::to_string(port));
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop that came before this would be lost, and the library has no event for it.
  while (!server_->is_running()) std::this_thread::yield();
}

HttpServer::~HttpServer() {
  server_->stop();
  thread_.join();
}

std::vector<httplib::Request> HttpServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace test
