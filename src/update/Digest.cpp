/*
 * Streams a file through one OpenSSL digest context, which is set up once, fed block by block and
 * finalised once. A failure at any step gives the empty text, never a partial digest.
 */
#include "update/Digest.h"

#include <QFile>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace Digest {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Large enough to keep the digest, not the reads, the bottleneck.
constexpr qint64 chunkSize = 1 << 20;

} // namespace

QString sha256File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> buffer(chunkSize);
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunkSize);
        // A negative count is a read error, while 0 marks the end. Treating both as the end would
        // return a plausible digest of a truncated file.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) != 1)
            return {};
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), length).toHex());
}

} // namespace Digest
