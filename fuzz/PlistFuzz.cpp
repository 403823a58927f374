// libFuzzer target for the two property-list readers: the parser behind the
// defaults files and the reader of the audio settings file's custom names.
#include "labels/Originals.h"
#include "platform/Plist.h"
#include "platform/PlistXml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy, terminated like the bytes QFile::readAll gives the readers.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The XML reader's plain-form scanner takes nothing the general reader
    // refuses and reads it the same, bit for bit.
    if (const std::optional<QVariant> plain = PlistXml::readPlainForm(bytes)) {
        QString error;
        const QVariant general = PlistXml::readAnyForm(bytes, error);
        if (!general.isValid() || Plist::serialize(*plain, Plist::Format::Binary) !=
                                      Plist::serialize(general, Plist::Format::Binary))
            std::abort();
    }
    const QVariant root = Plist::parse(bytes);
    if (!root.isValid())
        return 0;
    // Reach every device entry the input names, both sides.
    const QVariantMap map = root.toMap();
    const QString prefix = QStringLiteral("device.");
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().startsWith(prefix)) {
            Originals::customNames(root, it.key().mid(prefix.size()), true);
            Originals::customNames(root, it.key().mid(prefix.size()), false);
        }
    }
    // What was read must also be writable back, as the defaults store does.
    Plist::serialize(root, Plist::Format::Xml);
    Plist::serialize(root, Plist::Format::Binary);
    return 0;
}
