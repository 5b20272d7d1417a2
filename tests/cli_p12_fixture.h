// PKCS#12 containers made once per test program with the openssl tool: an
// RSA key and its certificate under several passwords, without a MAC and as
// base64 text, an EC key, and a container of certificates only.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cli_run.h"

namespace clitest {

// Builds throwaway keys, certificates and containers in one TempDir when a suite starts, removes
// them when it ends, and checks what a successful run prints against them. GoogleTest repeats the
// static set-up for each suite that uses the class, derived fixtures included. Tests within a
// suite share the files, so a test must not alter them. path dereferences dir_, so it may be
// called only between set-up and tear-down.
class Containers : public testing::Test {
public:
    static constexpr const char* kAccented = "p\xc3\xa4ss \xe2\x82\xac";  // "päss €"

    static std::string path(const std::string& name) { return *dir_ / name; }

protected:
    static void SetUpTestSuite() {
        // Comes first because path dereferences dir_, which is null until now.
        dir_ = std::make_unique<TempDir>();
        make({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"), "-out", path("cert.pem"),
              "-subj", "/CN=container test", "-days", "2"});
        make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              path("ec-key.pem"), "-out", path("ec-cert.pem"), "-subj", "/CN=ec test", "-days", "2"});
        exportRsa("secret.p12", "secret");
        exportRsa("empty.p12", "");
        exportRsa("accented.p12", kAccented);
        make({"pkcs12", "-export", "-in", path("ec-cert.pem"), "-inkey", path("ec-key.pem"), "-out", path("ec.p12"),
              "-passout", "pass:secret"});
        make({"pkcs12", "-export", "-nomac", "-in", path("cert.pem"), "-inkey", path("key.pem"), "-out",
              path("nomac.p12"), "-passout", "pass:secret"});
        // Encodes secret.p12, so it has to follow that container's export.
        make({"base64", "-in", path("secret.p12"), "-out", path("secret.b64")});
        make({"pkcs12", "-export", "-nokeys", "-in", path("cert.pem"), "-out", path("certs-only.p12"), "-passout",
              "pass:secret"});
        modulus_ = openssl({"rsa", "-noout", "-modulus", "-in", path("key.pem")}).out;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // stdout of a successful run: the container's certificate, then its key unencrypted.
    static void expectCertificateThenKey(const Outcome& r) {
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto blocks = pemBlocks(r.out);
        ASSERT_EQ(pemLabels(r.out), (std::vector<std::string>{"CERTIFICATE", "RSA PRIVATE KEY"}));
        // The two blocks joined must give all of stdout, so no text may stand before, between or
        // after them.
        EXPECT_EQ(blocks[0] + blocks[1], r.out);
        EXPECT_EQ(blocks[0], readFile(path("cert.pem")));
        EXPECT_EQ(blocks[1].find("ENCRYPTED"), std::string::npos);
        // The key is matched by modulus, since its PEM text may differ from key.pem while holding
        // the same key. The block goes to openssl on standard input.
        EXPECT_EQ(openssl({"rsa", "-noout", "-modulus"}, blocks[1]).out, modulus_);
    }

private:
    static void make(std::vector<std::string> args) {
        const auto r = openssl(std::move(args));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void exportRsa(const std::string& name, const std::string& password) {
        make({"pkcs12", "-export", "-in", path("cert.pem"), "-inkey", path("key.pem"), "-out", path(name), "-passout",
              "pass:" + password});
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::string modulus_;
};

}  // namespace clitest
