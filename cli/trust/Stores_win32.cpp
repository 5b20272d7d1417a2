// Windows: the root store, through the system's own certificate functions.
// As an administrator the machine's (every user's programs: Edge, Chrome,
// curl and Python built on Schannel or the system's roots); otherwise the
// user's own, where Windows asks the user to confirm the new authority.
// NSS databases and Java's cacerts are not changed here: their lines say so.
#include <windows.h>
#include <wincrypt.h>

#include "TrustStore.h"

namespace pwcli {
namespace {

std::string errorText(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n ? std::string(text, n) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
    return message;
}

struct StoreCloser {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using StoreHandle = std::unique_ptr<void, StoreCloser>;

struct ContextFreer {
    void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using ContextHandle = std::unique_ptr<const CERT_CONTEXT, ContextFreer>;

// The machine's is its registry store, which certutil -addstore Root changes
// too; the user's goes through the system store, which asks the user.
StoreHandle openRoot(DWORD location, bool writable) {
    const LPCSTR provider =
        location == CERT_SYSTEM_STORE_LOCAL_MACHINE ? CERT_STORE_PROV_SYSTEM_REGISTRY_W : CERT_STORE_PROV_SYSTEM_W;
    return StoreHandle(CertOpenStore(provider, 0, 0,
                                     location | (writable ? 0 : CERT_STORE_READONLY_FLAG) | CERT_STORE_OPEN_EXISTING_FLAG,
                                     L"ROOT"));
}

class RootStore : public TrustStore {
public:
    RootStore(DWORD location, std::string label, const Anchor& anchor)
        : location_(location), label_(std::move(label)),
          context_(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                reinterpret_cast<const BYTE*>(anchor.der.data()),
                                                static_cast<DWORD>(anchor.der.size()))) {}

    std::string label() const override { return label_; }

    std::string unreadable() override {
        if (!context_) return "the certificate cannot be read: " + errorText(GetLastError());
        if (!openRoot(location_, false)) return "it cannot be opened: " + errorText(GetLastError());
        return "";
    }

    std::string unchangeable(TrustAction) override {
        if (openRoot(location_, true)) return "";
        return "it cannot be changed by this user (" + errorText(GetLastError()) + ")";
    }

    Found find() override {
        const StoreHandle store = openRoot(location_, false);
        if (!store) throw StoreFailure("it cannot be opened: " + errorText(GetLastError()));
        const ContextHandle found(CertFindCertificateInStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                             CERT_FIND_EXISTING, context_.get(), nullptr));
        return {found ? Presence::Trusted : Presence::Absent, ""};
    }

    // Each change is looked at again through a store opened after it.
    std::string add() override {
        {
            const StoreHandle store = openRoot(location_, true);
            if (!store || !CertAddCertificateContextToStore(store.get(), context_.get(), CERT_STORE_ADD_USE_EXISTING, nullptr))
                throw StoreFailure("it was not added: " + errorText(GetLastError()));
        }
        if (find().presence != Presence::Trusted) throw StoreFailure("it was added, but the store does not hold it");
        return "added";
    }

    void remove() override {
        {
            const StoreHandle store = openRoot(location_, true);
            if (!store) throw StoreFailure("it cannot be opened: " + errorText(GetLastError()));
            while (const CERT_CONTEXT* found = CertFindCertificateInStore(
                       store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_EXISTING, context_.get(), nullptr))
                // Deleting frees the context found, whether it succeeds or not.
                if (!CertDeleteCertificateFromStore(found))
                    throw StoreFailure("it was not removed: " + errorText(GetLastError()));
        }
        if (find().presence != Presence::Absent) throw StoreFailure("it was removed, but the store still holds it");
    }

private:
    DWORD location_;
    std::string label_;
    ContextHandle context_;
};

}  // namespace

TrustStores trustStores(const Anchor& anchor) {
    TrustStores stores;
    // The machine's store when this user may change it (an administrator), else the user's own.
    if (openRoot(CERT_SYSTEM_STORE_LOCAL_MACHINE, true))
        stores.push_back(std::make_unique<RootStore>(CERT_SYSTEM_STORE_LOCAL_MACHINE, "Windows root store of the machine", anchor));
    else
        stores.push_back(std::make_unique<RootStore>(CERT_SYSTEM_STORE_CURRENT_USER, "Windows root store of this user", anchor));
    stores.push_back(skippedStore("Firefox profiles", "not changed by the Windows build: Firefox takes the Windows root "
                                                      "store when its setting security.enterprise_roots.enabled is true"));
    stores.push_back(skippedStore("Java cacerts", "not changed by the Windows build: keytool -importcert -cacerts "
                                                  "(docs/commands.md, Trusting the certificates)"));
    return stores;
}

}  // namespace pwcli
