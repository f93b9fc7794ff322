/*
 * Creates P-256 keys and X.509 certificates with OpenSSL and leaves them as PEM files that a TLS
 * client or server can load. The constructor makes one self-signed certificate with its key, and
 * issue() then signs a fresh server key pair with them on each call. The files lie in a temporary
 * directory owned by the same object, so the paths handed out are good only while that object
 * lives. A failing OpenSSL or file call is turned into an exception by one shared helper.
 */
#include "support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <cstdio>
#include <stdexcept>

#include "support/temp_dir.h"

namespace vesk::test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

// The context lets OpenSSL derive values such as "hash" and "keyid:always" from the two
// certificates, so their public keys must be set beforehand. X509_add_ext stores a copy; the
// extension is therefore freed before the result is checked, and a throw cannot leak it.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "X509V3_EXT_conf_nid");
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, "X509_add_ext");
}

struct Extension {
    int nid;
    std::string value;
};

// A certificate for `key` named `common_name`, signed by `issuer_key`; a null issuer makes it
// self-signed.
Certificate new_certificate(EVP_PKEY* key, const std::string& common_name, X509* issuer,
                            EVP_PKEY* issuer_key, long serial, std::chrono::seconds from,
                            std::chrono::seconds until, const std::vector<Extension>& extensions) {
    Certificate certificate(X509_new());
    X509* c = certificate.get();
    check(c != nullptr, "X509_new");
    check(X509_set_version(c, X509_VERSION_3) == 1, "X509_set_version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1, "serial number");
    // Both ends are offsets in seconds from now: -3600 gives a certificate valid since an hour
    // ago, and a negative end gives one already expired.
    check(X509_gmtime_adj(X509_getm_notBefore(c), from.count()) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(c), until.count()) != nullptr, "notAfter");
    check(X509_set_pubkey(c, key) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(c);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(common_name.c_str()),
                                     -1, -1, 0) == 1,
          "common name");
    // Without an issuer the certificate signs itself, so issuer name and key identifiers come from
    // its own fields, which must be filled by now.
    X509* signer = issuer != nullptr ? issuer : c;
    check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer name");
    // The subject key identifier goes first because a self-signed certificate's authority
    // identifier is taken from it.
    add_extension(c, signer, NID_subject_key_identifier, "hash");
    add_extension(c, signer, NID_authority_key_identifier, "keyid:always");
    for (const auto& extension : extensions)
        add_extension(c, signer, extension.nid, extension.value);
    // Signing comes last, since the signature covers all fields set above. X509_sign returns the
    // signature's length, hence the test for more than 0.
    check(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

void write_file(const std::filesystem::path& path, const std::vector<X509*>& certificates,
                EVP_PKEY* key) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "fopen");
    bool ok = true;
    for (X509* certificate : certificates) ok = ok && PEM_write_X509(file, certificate) == 1;
    if (key != nullptr) {
        // No cipher is given, so the key is written unencrypted and needs no passphrase to load.
        ok = ok && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    }
    // fclose stands first so that it runs even after a failed write; its result also reports data
    // that could not be flushed.
    ok = std::fclose(file) == 0 && ok;
    check(ok, "writing PEM");
}

}  // namespace

struct TestCa::Keys {
    TempDir dir;
    Key key;
    Certificate certificate;
    // The CA's own certificate has serial 1. Issued ones count up from 2, which keeps their file
    // names apart too.
    long next_serial = 2;
};

TestCa::TestCa(const std::string& name) : keys_(std::make_unique<Keys>()) {
    keys_->key = new_key();
    keys_->certificate = new_certificate(keys_->key.get(), name, nullptr, nullptr, 1,
                                         std::chrono::hours(-1), std::chrono::hours(24 * 30),
                                         {{NID_basic_constraints, "critical,CA:TRUE"},
                                          {NID_key_usage, "critical,keyCertSign,cRLSign"}});
    write_file(keys_->dir.path() / "ca.pem", {keys_->certificate.get()}, nullptr);
}

TestCa::~TestCa() = default;

std::string TestCa::certificate_file() const {
    return (keys_->dir.path() / "ca.pem").string();
}

ScriptedServer::Tls TestCa::issue(const std::vector<std::string>& names, std::chrono::seconds from,
                                  std::chrono::seconds until, Chain chain) {
    std::string alt_names;
    for (const std::string& name : names) {
        boost::system::error_code not_an_address;
        boost::asio::ip::make_address(name, not_an_address);
        if (!alt_names.empty()) alt_names += ',';
        alt_names += not_an_address ? "DNS:" : "IP:";
        alt_names += name;
    }
    std::vector<Extension> extensions = {{NID_basic_constraints, "CA:FALSE"},
                                         {NID_key_usage, "critical,digitalSignature"},
                                         {NID_ext_key_usage, "serverAuth"}};
    if (!alt_names.empty()) extensions.push_back({NID_subject_alt_name, alt_names});
    const long serial = keys_->next_serial++;
    Key key = new_key();
    Certificate certificate = new_certificate(key.get(), names.empty() ? "server" : names.front(),
                                              keys_->certificate.get(), keys_->key.get(), serial,
                                              from, until, extensions);

    const std::string stem = "server-" + std::to_string(serial);
    ScriptedServer::Tls files{(keys_->dir.path() / (stem + ".pem")).string(),
                              (keys_->dir.path() / (stem + ".key")).string()};
    // The server's certificate must come first in the chain file, followed by its signer.
    std::vector<X509*> certificates = {certificate.get()};
    if (chain == Chain::with_ca) certificates.push_back(keys_->certificate.get());
    write_file(files.certificate_chain_file, certificates, nullptr);
    write_file(files.private_key_file, {}, key.get());
    return files;
}

}  // namespace vesk::test
